// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "convert/sounded_song.h"

namespace tunx {

// The MIDI file's fixed choices, which a reader of it needs too.
//
// Time: the default tempo of 120 beats per minute (written out all the same) at 5000 ticks a
// beat, so a tick is 100 us. A period (1716.4 us) is no whole number of ticks at any tempo a
// file can hold, so each period boundary goes to its nearest tick, within 50 us; the rounding
// does not add up along the song. Ticks of 100 us also keep the longest song the player can
// sound (1001 lines of 112.5 s) inside the 31 bits a reader counts a file's ticks in.
//
// Pitch: each tone is the nearest note with a pitch bend for the exact frequency, on
// channel 1 with the square-wave lead, in a bend range of +-2 semitones that the file sets
// itself (registered parameter 0) so that every player agrees on it.
inline constexpr int kMidiTicksPerBeat = 5000;
inline constexpr int kMidiMicrosecondsPerBeat = 500000;
inline constexpr int kMidiTicksPerSecond = 10000;
inline constexpr int kMidiBendSemitones = 2;
inline constexpr int kMidiBendCentre = 8192;
inline constexpr int kMidiBendPerSemitone = 4096;
inline constexpr int kMidiVelocity = 100;
inline constexpr int kMidiSquareLead = 80;  // General MIDI program 81, counted from 0
// The highest pitch a note can carry: note 127 bent fully up (14080 Hz, to within the
// bend's last step).
inline constexpr int kMidiHighestNote = 127;

struct MidiNote {
  int note = 0;  // 0..127
  int bend = 0;  // 0..16383, kMidiBendCentre for none
};
// The note and bend nearest to `hertz`; above what note 127 reaches, note 127 bent fully up.
MidiNote NearestMidiNote(double hertz);
// The pitch a note and bend sound at, in this file's bend range.
double MidiNoteHertz(const MidiNote& note);

struct MidiExport {
  std::string bytes;     // a Standard MIDI File, format 0: one track
  int tonesLimited = 0;  // tones too high for a MIDI note, written at its highest pitch
  std::string problem;   // why the file could not be made; bytes empty then
};
// The song as one MIDI track: a note for each tone, silence for everything else.
MidiExport ExportMidi(const SoundedSong& song);

}  // namespace tunx

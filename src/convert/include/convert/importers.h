// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/melody.h"

namespace tunx {

// Which part of a source holds the melody, where it has several: a track (1-based; 0 for the
// format's default; for ABC the tune's X: number), for MIDI a channel (1 to 16; 0 for all but
// percussion), and for ABC a voice (its V: name; empty for the first).
struct MelodyChoice {
  int track = 0;
  int channel = 0;
  std::string voice{};
};

// A source's bytes, read where they are asked for: a large file read in place, not held.
struct ByteSource {
  std::size_t size = 0;
  // Up to `n` bytes from `at` into `to`: how many there were (fewer only at the end, or where
  // they cannot be read).
  std::function<std::size_t(std::size_t at, char* to, std::size_t n)> read;
};
ByteSource BytesOf(std::string_view bytes);

// RTTTL ringtones, "name:d=4,o=6,b=63:8c,8d#.,p,2g5", one a line or each wrapped over several
// (a line without a name and its ":" goes on with the ringtone before); blanks and case are
// free. The variants ringtone collections hold are read as they mean, with a warning where
// something is skipped or guessed: "_" or "#" before or after the letter, "h" for b, octaves
// 0 to 8, durations 1 to 64, a dot around the pitch or octave, "b=0", "b=Slow", "b=80BPM",
// a ":" in the name, empty notes and unknown defaults.
MelodyResult ImportRtttl(std::string_view text, const MelodyChoice& choice);
// The same, read through `source` a window at a time, each note handed to `note` as it is
// read instead of kept: the melody comes back without its notes.
MelodyResult ImportRtttl(const ByteSource& source, const MelodyChoice& choice,
                         const std::function<void(const MelodyNote&)>& note);

// MML play strings, "T120 L8 O4 C D E- F# P4 > C4.": notes A to G (# or + sharp, - flat) or
// N0 to N84 (N37 middle C, 0 a rest) with a length 1 to 64 and dots, rests P and ~, octaves
// O0 to O6 (O3 starts at middle C) moved by > and <, L, T (quarters a minute), MN, ML, MS
// (7/8, all or 3/4 of each note sounding), MF and MB, and octave tracking OL and ON. Case
// and blanks are free; a file is one play string, or one a line going on from the one before.
MelodyResult ImportMml(std::string_view text);
// The same, read through `source` a window at a time, each note handed to `note` as it is
// read instead of kept: the melody comes back without its notes.
MelodyResult ImportMml(const ByteSource& source, const std::function<void(const MelodyNote&)>& note);

// Standard MIDI Files of format 0 or 1, read with libsmf: tempo changes followed (a file timed
// in SMPTE frames counts seconds, which tempo events do not change), channel 10 (percussion)
// left out, the highest note sounding at each moment taken, pitch bend applied at each note's
// start.
MelodyResult ImportMidi(std::string_view bytes, const MelodyChoice& choice);
// The same, each note handed to `note` as it is laid instead of kept: the melody comes back
// without its notes, so that a file of millions of notes is never held as notes.
MelodyResult ImportMidi(std::string_view bytes, const MelodyChoice& choice,
                        const std::function<void(const MelodyNote&)>& note);

// The same, reading the file through `source`, a window of each track at a time.
MelodyResult ImportMidi(const ByteSource& source, const MelodyChoice& choice,
                        const std::function<void(const MelodyNote&)>& note);

// ABC tunes (ABC standard 2.1) for what one voice sounds: the tune chosen by its X: number
// (the first without one), its voice by its V: name; repeats, endings and parts played out,
// a chord's top note taken, chord symbols and decorations skipped, grace notes played as
// abc2midi plays them (a quarter of their written length, taken from the note after them).
MelodyResult ImportAbc(std::string_view text, const MelodyChoice& choice);
// The same, read through `source` a window at a time, each note handed to `note` as it is
// played instead of kept: the melody comes back without its notes. A tune's music is held
// as written (up to a million notes and bar lines), never the file or the notes as played.
MelodyResult ImportAbc(const ByteSource& source, const MelodyChoice& choice,
                       const std::function<void(const MelodyNote&)>& note);

// GRUB's tunes ("play" and GRUB_INIT_TUNE): a tempo, then frequency and duration pairs.
MelodyResult ImportGrub(std::string_view text);
// Each a window at a time, the notes handed to `note` as they are read instead of kept.
MelodyResult ImportGrub(const ByteSource& source, const std::function<void(const MelodyNote&)>& note);

// Command lines of the beep tool, one after another, with "sleep" commands between them for
// pauses (a shell script such as --export writes: "#!/bin/sh", "&&", "\" at a line's end).
MelodyResult ImportBeep(std::string_view text);
MelodyResult ImportBeep(const ByteSource& source, const std::function<void(const MelodyNote&)>& note);

// The tracks a source offers for MelodyChoice::track, one description each ("Intro", or
// "Piano, 120 notes"); an error where the source cannot be read.
struct TrackList {
  std::vector<std::string> tracks;
  std::vector<int> numbers;  // the numbers the source gives them (ABC's X:), where it does
  std::optional<ImportMessage> error;
};
TrackList RtttlTracks(std::string_view text);
TrackList RtttlTracks(const ByteSource& source);
TrackList MidiTracks(std::string_view bytes);
TrackList AbcTracks(std::string_view text);
TrackList AbcTracks(const ByteSource& source);
TrackList MidiTracks(const ByteSource& source);

// The formats --import reads.
enum class SourceFormat { kRtttl, kMidi, kGrub, kBeep, kTuneSong, kMml, kAbc };

// The format named by --from ("rtttl", "midi", "grub", "beep", "tn", "mml", "abc"), any case.
std::optional<SourceFormat> FormatNamed(std::string_view name);
// The format told by the file's extension, else by its first bytes; nothing when neither tells.
std::optional<SourceFormat> DetectFormat(std::string_view fileName, std::string_view bytes);

}  // namespace tunx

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
// format's default) and, for MIDI, a channel (1 to 16; 0 for all but percussion).
struct MelodyChoice {
  int track = 0;
  int channel = 0;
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
// free.
MelodyResult ImportRtttl(std::string_view text, const MelodyChoice& choice);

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
  std::optional<ImportMessage> error;
};
TrackList RtttlTracks(std::string_view text);
TrackList MidiTracks(std::string_view bytes);
TrackList MidiTracks(const ByteSource& source);

// The formats --import reads.
enum class SourceFormat { kRtttl, kMidi, kGrub, kBeep, kTuneSong };

// The format named by --from ("rtttl", "midi", "grub", "beep", "tn"), any case.
std::optional<SourceFormat> FormatNamed(std::string_view name);
// The format told by the file's extension, else by its first bytes; nothing when neither tells.
std::optional<SourceFormat> DetectFormat(std::string_view fileName, std::string_view bytes);

}  // namespace tunx

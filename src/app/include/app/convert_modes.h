// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace tunx {

// --import: a melody in another format written as a tune song the player plays.
struct ImportRequest {
  std::string in;                   // a host path, or "-" for standard input
  std::string out;                  // a host path; empty or "-" for standard output
  std::optional<std::string> from;  // --from: rtttl, midi, grub, beep, tn or mml
  int track = 0;                    // --track N (0: the format's default)
  int channel = 0;                  // --channel N, MIDI only (0: every channel but percussion)
  bool listTracks = false;          // --list-tracks: the tracks of IN, one a line, and no song
  bool split = false;               // --split: OUT-1.TN, OUT-2.TN... when one song cannot hold it
};
int ImportMode(const ImportRequest& request);

}  // namespace tunx

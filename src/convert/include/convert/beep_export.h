// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "convert/sounded_song.h"

namespace tunx {

// A shell script of beep commands. beep takes whole hertz below 20000 and whole milliseconds,
// so each onset is the sounded one's nearest millisecond and a tone of 20000 Hz or more (which
// nobody hears) is silence. A silence is the delay after the tone before it (-D); one that
// opens the song is a sleep. Each beep command holds at most kBeepNotesPerCommand notes, far
// inside the system's limits on a command line, and the commands are joined with && so that
// an interrupted beep ends the script. A note or delay lasts at most kBeepLongestMs; a longer
// one is split.
inline constexpr int kBeepHighestHertz = 19999;
inline constexpr int kBeepNotesPerCommand = 100;
inline constexpr int64_t kBeepLongestMs = 30000;

TextExport ExportBeep(const SoundedSong& song);

}  // namespace tunx

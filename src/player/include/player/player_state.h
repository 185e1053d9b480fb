// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "services/text.h"

namespace tunx {

// The song's lines as read from its file. Slot 0 exists and is never used; slot 1001 holds
// the 1001st line of an over-long song (it is played once, after the truncation comment).
struct SongStore {
  static constexpr int kSlots = 1002;
  std::array<Text, kSlots> lines;
  float lineCount = 0;  // 0..1000
};

// Every piece of the player's state, alive from start-up to the end of the exit screen and
// handed by reference to every screen. Numbers are singles holding small whole numbers
// (flags 0 or 1), as the player has always kept them; errNum alone is a 16-bit integer.
struct PlayerState {
  Text cmdLine;  // the command tail, upper-cased; "/" + the entry after a "P=" command
  float monoMode = 0;
  float notesOn = 0;
  Text searchPath;     // "" (current directory) or text ending in "\"
  float savedRow = 0;  // where the directory view ended; playback output resumes there
  float savedCol = 0;
  Text entry;  // the prompt's entry; after resolution the song's full file name
  Text dirPart;
  Text namePart;  // the song's display name
  Text extPart;
  Text lastLoaded;  // full name of the song held in songStore; "" before the first song
  SongStore songStore;
  float repeatOn = 0;
  float replays = 0;
  float lineIndex = 0;
  float skipComments = 0;
  float abortFlag = 0;
  float commentLines = 0;
  float seconds = 0;
  float minutes = 0;
  Text lastTime;
  float errorFlag = 0;
  int16_t errNum = 0;
  Text errText;
};

}  // namespace tunx

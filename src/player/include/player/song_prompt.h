// SPDX-License-Identifier: MIT
#pragma once

#include "player/player_state.h"
#include "services/services.h"
#include "services/text.h"

namespace tunx {

// Where the prompt leads.
enum class PromptOutcome {
  kSong,        // entry holds the full file name of a song that can be opened
  kQuit,        // "Q": on to the exit screen
  kChangePath,  // "P=": the search path changed; the directory view comes again
  kBreak,       // Ctrl-C or break ended the line entry: the program ends at once
};

// The status-line prompt, repeated until it has a song, a quit, a new path or a break.
PromptOutcome PromptForSong(Services& services, PlayerState& state);

// Splits a DOS file name into directory (with its "\"), base name (at most 8 characters)
// and extension (at most 3, after the leftmost "." behind the last "\"). `full` is rewritten
// trimmed and upper-cased. An empty `full` leaves all four as they were.
void SplitFileName(Text& full, Text& dir, Text& name, Text& ext);

// The low two-tone buzz of a refused entry; returns at once while it sounds.
void ErrorBeep(Services& services);

}  // namespace tunx

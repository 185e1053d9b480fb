// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "player/player_state.h"
#include "services/services.h"

namespace tunx {

// Sets searchPath from the "/P" switch in cmdLine, if there is one: the text after "/P", an
// optional "=" dropped, leading blanks trimmed, cut at the first blank, ending in "\".
// Used at start-up and by the prompt's "P=" command.
void ParsePathOption(PlayerState& state);

// The player, from start-up to the end of the exit screen; returns the exit status.
// `monochrome` sets monoMode as the "/M" switch does.
int PlayerMain(Services& services, std::string_view dosTail, bool monochrome = false);

}  // namespace tunx

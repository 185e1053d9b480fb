#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "player/player_state.h"
#include "services/services.h"
#include "services/text.h"

namespace tunx {

// The text DOS would hand the program after its name: the arguments joined by single
// blanks, at most 126 characters.
std::string DosTailFromArguments(const std::vector<std::string>& arguments);
// The command tail as the player reads it: leading blanks skipped, cut at CR or NUL,
// a-z upper-cased.
Text CommandTail(std::string_view dosTail);

// Sets searchPath from the "/P" switch in cmdLine, if there is one: the text after "/P", an
// optional "=" dropped, leading blanks trimmed, cut at the first blank, ending in "\".
// Used at start-up and by the prompt's "P=" command.
void ParsePathOption(PlayerState& state);

// The player, from start-up to the end of the exit screen; returns the exit status.
int PlayerMain(Services& services, std::string_view dosTail);

}  // namespace tunx

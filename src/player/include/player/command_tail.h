// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/text.h"

namespace tunx {

// The text DOS would hand the program after its name: the arguments joined by single
// blanks, at most 126 characters.
std::string DosTailFromArguments(const std::vector<std::string>& arguments);
// The command tail as the player reads it: leading blanks skipped, cut at CR or NUL,
// a-z upper-cased.
Text CommandTail(std::string_view dosTail);

}  // namespace tunx

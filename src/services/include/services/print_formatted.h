// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tunx {

// The field that PrintFormatted writes for x under a template of '#' digit places with an
// optional '.' and more places after it (the player uses "#####" and "#####.###").
// exponentLetter is 'E' for a single and 'D' for a double; a single is passed widened.
std::string FormatField(std::string_view templ, double x, char exponentLetter);

}  // namespace tunx

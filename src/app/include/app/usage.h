// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace tunx {

// What --help prints: the forms of the command line and the options, in 80 columns and a
// screenful. The whole reference is the manual page.
std::string_view UsageText();

}  // namespace tunx

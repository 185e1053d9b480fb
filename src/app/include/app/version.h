// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tunx {

// What --version prints: tunx's own version, then the versions of SDL2 and libsndfile found
// at run time (or why SDL2 could not be loaded), a line each.
std::string VersionText();

}  // namespace tunx

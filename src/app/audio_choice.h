// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/audio_output.h"
#include "platform/sdl_audio.h"

namespace tunx {

// The device the user named must be one there is: otherwise a usage error that lists the
// devices to choose from, and its status. Nothing when no device was named or it exists.
std::optional<int> RefuseUnknownDevice(const AudioOptions& options);

// The closing note of a mode that played through `backend` ("libpulse", "SDL2"): which
// output played, as a line for standard error after "tunx: ".
std::string PlayedThroughNote(std::string_view backend, const AudioStatus& status);

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "platform/audio_output.h"

namespace tunx {

// The device the user named must be one there is: otherwise a usage error that lists the
// devices to choose from, and its status. Nothing when no device was named or it exists.
std::optional<int> RefuseUnknownDevice(const AudioOptions& options);

}  // namespace tunx

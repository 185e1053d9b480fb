// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "services/text.h"
#include "services/tone_generator.h"

namespace tunx {

// The sounds a song queues when it plays through with no key pressed and the repeat question
// answered no: the player's own playback of it on virtual time, as --render plays it. A sound
// output that renders ahead of the player takes these for what comes next, for as long as
// the live playback queues the same.
std::shared_ptr<const std::vector<SoundRecord>> ForecastSong(const std::filesystem::path& folder,
                                                             const Text& dosName);

}  // namespace tunx

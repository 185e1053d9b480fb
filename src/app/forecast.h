// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "services/clock.h"
#include "services/services.h"
#include "services/text.h"
#include "services/tone_generator.h"

namespace tunx {

// How far a twin plays a song that repeats: it would never end. Every sound lasts a tone-clock
// period at least, so the generator's log holds all that the twin queues in this time.
inline constexpr Clock::Duration kForecastHorizon = std::chrono::minutes(5);
static_assert(kForecastHorizon / (std::chrono::nanoseconds(1000000000LL) * kPeriodDivisor / kTimerHz) <
              static_cast<int64_t>(ToneGenerator::kLogLimit));

// The sounds a playback queues on virtual time with no key pressed, `play` being the playback
// on the services it is given, up to kForecastHorizon of virtual time (then the twin stops as
// Esc stops it). The repeat question, when it comes, is answered as `repeat` says. A sound
// output that renders ahead of the player takes these for what comes next, for as long as the
// live playback queues the same.
std::shared_ptr<const std::vector<SoundRecord>> Forecast(const std::filesystem::path& folder, bool repeat,
                                                         const std::function<void(Services&)>& play);

// The same for a song file (a DOS name in `folder`) played as the player plays it once chosen.
std::shared_ptr<const std::vector<SoundRecord>> ForecastSong(const std::filesystem::path& folder,
                                                             const Text& dosName, bool repeat = false);

}  // namespace tunx

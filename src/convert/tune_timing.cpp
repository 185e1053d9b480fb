// SPDX-License-Identifier: MIT
#include "convert/tune_timing.h"

#include <array>
#include <cstddef>
#include <string>

#include "player/playback.h"
#include "services/text.h"
#include "services/tone_generator.h"

namespace tunx {

namespace {

// The periods of every duration a line can hold, read as the player reads a rest line and
// rounded as the generator rounds it. Tone lines read their duration by the same rule.
const std::array<uint32_t, kLongestLineHundredths + 1>& PeriodTable() {
  static const auto table = [] {
    std::array<uint32_t, kLongestLineHundredths + 1> periods{};
    for (int d = 1; d <= kLongestLineHundredths; ++d) {
      const NoteFields rest = ReadRestFields(Text("WAIT" + std::to_string(d)));
      periods[static_cast<std::size_t>(d)] = SoundPeriods(rest.ticks);
    }
    return periods;
  }();
  return table;
}

}  // namespace

uint32_t RestPeriods(int hundredths) {
  return PeriodTable()[static_cast<std::size_t>(hundredths)];
}

uint32_t GapPeriods() {
  static const uint32_t gap = SoundPeriods(kGapTicks);
  return gap;
}

uint32_t TonePeriods(int hundredths) {
  return RestPeriods(hundredths) + GapPeriods();
}

}  // namespace tunx

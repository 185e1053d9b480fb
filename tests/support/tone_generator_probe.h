// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "services/tone_generator.h"

namespace tunx {

// What tests and benchmarks read of the generator's timeline, which the program itself never
// asks: whether it is idle, the period it is in, and when a period begins.
struct ToneGeneratorProbe {
  static bool IsIdle(ToneGenerator& tones) { return tones.IsIdle(); }
  static int64_t CurrentPeriod(ToneGenerator& tones) { return tones.CurrentPeriod(); }
  static Clock::Duration TimeOfPeriod(ToneGenerator& tones, int64_t period) {
    return tones.TimeOfPeriod(period);
  }
};

}  // namespace tunx

// SPDX-License-Identifier: MIT
// Clock time and sample counts at a sample rate, for every backend and the offline render.
#pragma once

#include <cstdint>

#include "services/clock.h"
#include "services/exact_division.h"

namespace tunx {

// The one rounding: a moment belongs to the sample that has begun by then (the count rounds
// down, before zero too), and a count of samples lasts its exact length rounded down to the
// nanosecond. So SamplesIn(DurationOf(n)) is n, and no conversion of a day's time at any rate
// overflows (the products are taken in 128 bits).
inline constexpr int64_t kNsPerSecond = 1000000000;

inline int64_t SamplesIn(Clock::Duration t, int sampleRate) {
  return FloorDiv(static_cast<Int128>(t.count()) * sampleRate, kNsPerSecond);
}

inline Clock::Duration DurationOf(int64_t samples, int sampleRate) {
  return Clock::Duration(FloorDiv(static_cast<Int128>(samples) * kNsPerSecond, sampleRate));
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>

namespace tunx {

// The program's one source of time. Real runs use the host's steady clock and local time;
// tests and renders use a virtual clock that jumps straight to the moment a wait ends, so a
// 30-second wait takes no real time at all.
class Clock {
 public:
  using Duration = std::chrono::nanoseconds;  // since the clock's own epoch

  virtual ~Clock() = default;
  // Monotonic time.
  virtual Duration Now() = 0;
  // Blocks until Now() >= t (returns at once when t has passed). Never spins.
  virtual void SleepUntil(Duration t) = 0;
  // Local wall-clock time of day at Now(), in microseconds since midnight.
  virtual int64_t LocalTimeOfDayUs() = 0;
};

}  // namespace tunx

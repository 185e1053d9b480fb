// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

#include "services/clock.h"

namespace tunx {

// Time that moves only when someone waits: SleepUntil jumps straight to its deadline. The
// local time of day starts at `startOfDayUs` (noon by default) and runs with the clock.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(int64_t startOfDayUs = 12LL * 3600 * 1000000);

  Duration Now() override { return Duration(nowNs_.load()); }
  void SleepUntil(Duration t) override;
  int64_t LocalTimeOfDayUs() override;

  // Moves time on by hand, as if the program had been busy that long.
  void Advance(Duration d);

 private:
  int64_t startOfDayUs_;
  std::atomic<int64_t> nowNs_{0};
};

}  // namespace tunx

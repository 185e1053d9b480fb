// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "services/clock.h"

namespace tunx {

// The host's steady clock for waiting, and its local time for the time of day.
class HostClock : public Clock {
 public:
  Duration Now() override;
  void SleepUntil(Duration t) override;
  int64_t LocalTimeOfDayUs() override;
};

// For a thread that queues the tone generator's sounds: its wait holds for one 1.7 ms period
// only, and the kernel's default 50 us of timer slack on every sleep makes late wake-ups, and
// so late sounds, more likely. Sets the calling thread's slack to the least there is.
void KeepTimerSlackShort();

}  // namespace tunx

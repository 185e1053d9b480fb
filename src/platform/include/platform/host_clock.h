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

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "virtual/virtual_clock.h"

namespace tunx {

namespace {
constexpr int64_t kDayUs = 24LL * 3600 * 1000000;
}

VirtualClock::VirtualClock(int64_t startOfDayUs) : startOfDayUs_(startOfDayUs) {}

void VirtualClock::SleepUntil(Duration t) {
  int64_t now = nowNs_.load();
  // A failed exchange loads the current time into now, so the loop ends if time has already
  // reached t, and the clock never moves back.
  while (t.count() > now && !nowNs_.compare_exchange_weak(now, t.count())) {
  }
}

void VirtualClock::Advance(Duration d) {
  nowNs_ += d.count();
}

int64_t VirtualClock::LocalTimeOfDayUs() {
  return (startOfDayUs_ + nowNs_.load() / 1000) % kDayUs;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "platform/device_clock.h"

#include <algorithm>
#include <chrono>

#include "services/exact_division.h"

namespace tunx {

namespace {

constexpr int64_t kBillion = 1000000000;

}  // namespace

DeviceClock::DeviceClock(Clock& host) : host_(host), baseHost_(host.Now()), baseTime_(baseHost_) {}

Clock::Duration DeviceClock::At(Duration host) const {
  const int64_t elapsed = (host - baseHost_).count();
  return baseTime_ + Duration(elapsed + FloorDiv(static_cast<Int128>(elapsed) * ppb_, kBillion));
}

Clock::Duration DeviceClock::Now() {
  std::lock_guard lock(mutex_);
  return At(host_.Now());
}

void DeviceClock::SleepUntil(Duration t) {
  for (;;) {
    Duration wake;
    {
      std::lock_guard lock(mutex_);
      const Duration host = host_.Now();
      if (At(host) >= t) return;
      // The first host moment at which the reading reaches t at the present rate; rounding
      // may leave it a nanosecond short, which the next look takes up.
      wake = baseHost_ +
             Duration(CeilDiv(static_cast<Int128>((t - baseTime_).count()) * kBillion, kBillion + ppb_));
      wake = std::max(wake, host + Duration(1));
    }
    host_.SleepUntil(wake);
  }
}

void DeviceClock::Steer(Duration ahead) noexcept {
  const int64_t limit = kMaxSteerPpm * 1000;
  // ahead / kSteerSeconds is the rate that takes the difference up in that time; as a share of
  // a second, in ppb, that is ahead in ns over kSteerSeconds.
  const int64_t ppb = std::clamp<int64_t>(ahead.count() / kSteerSeconds, -limit, limit);
  std::lock_guard lock(mutex_);
  if (ppb == ppb_) return;
  const Duration host = host_.Now();
  baseTime_ = At(host);
  baseHost_ = host;
  ppb_ = ppb;
}

int64_t DeviceClock::rateDeviationPpb() const {
  std::lock_guard lock(mutex_);
  return ppb_;
}

}  // namespace tunx

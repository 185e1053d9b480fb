// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <mutex>

#include "services/clock.h"

namespace tunx {

// The generator's timeline while an audio device is open: the host clock, run a little fast or
// slow so that it keeps step with the device's own sample clock. The device plays its samples
// at its own pace and nothing ever adds a sample to or takes one from what it plays; instead
// this clock is steered, from how far the rendering runs ahead of or behind it, so that the
// player's waits follow the device. Steering changes only the rate, never the reading, so the
// clock stays continuous and monotonic; the rate stays within kMaxSteerPpm of the host's.
class DeviceClock final : public Clock {
 public:
  explicit DeviceClock(Clock& host);

  Duration Now() override;
  // Sleeps on the host clock to the moment this one reaches `t`, looking again on waking in
  // case the rate was changed meanwhile.
  void SleepUntil(Duration t) override;
  int64_t LocalTimeOfDayUs() override { return host_.LocalTimeOfDayUs(); }

  // The rendering runs `ahead` of the timeline (negative: behind) by this much, as measured
  // against where it should be; the rate is set in proportion, so that a steady difference is
  // taken up in about kSteerSeconds. Called from the audio callback: quick, never throws.
  void Steer(Duration ahead) noexcept;
  // The present rate against the host clock, in parts per billion (positive: faster).
  int64_t rateDeviationPpb() const;

  static constexpr int64_t kMaxSteerPpm = 2000;
  static constexpr int64_t kSteerSeconds = 10;

 private:
  // This clock's reading at host time `host`, from the present base; mutex_ held.
  Duration At(Duration host) const;

  Clock& host_;
  mutable std::mutex mutex_;
  Duration baseHost_{};
  Duration baseTime_{};
  int64_t ppb_ = 0;
};

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "platform/host_clock.h"

#include <sys/prctl.h>
#include <sys/time.h>
#include <ctime>

#include <chrono>
#include <thread>

namespace tunx {

Clock::Duration HostClock::Now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void HostClock::SleepUntil(Duration t) {
  // `t` must be on the scale of Now, the steady clock's time since its epoch.
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(t));
}

int64_t HostClock::LocalTimeOfDayUs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  localtime_r(&tv.tv_sec, &local);
  // Local 01:02:03.5 gives 3723 s, so 3723500000; the 60LL keeps the product in 64 bits.
  return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000000 + tv.tv_usec;
}

void KeepTimerSlackShort() {
  // The slack is one nanosecond and applies to the calling thread.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "services/time_of_day.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

// Checks the time-of-day text, rounded to the nearest second, and the wait for that text to
// change. Us gives local times as microseconds after midnight; each test starts a virtual clock at
// one, then compares the text, the moment a wait returns, or both. Time here moves only through
// the sleeps of the wait under test, so a wait's length can be checked to the microsecond.
constexpr int64_t Us(int h, int m, int s, int64_t us) {
  // The 60LL factor makes the whole sum 64-bit: 13:07:42 is 47262 s, or 47262000000 us, more than
  // a 32-bit int holds.
  return ((h * 60LL + m) * 60 + s) * 1000000 + us;
}

// Counts how often the code under test goes to sleep: a wait must be one computed sleep,
// not a loop of small ones.
class CountingClock : public Clock {
 public:
  explicit CountingClock(int64_t startOfDayUs) : clock_(startOfDayUs) {}
  Duration Now() override { return clock_.Now(); }
  void SleepUntil(Duration t) override {
    ++sleeps;
    clock_.SleepUntil(t);
  }
  int64_t LocalTimeOfDayUs() override { return clock_.LocalTimeOfDayUs(); }
  int sleeps = 0;

 private:
  VirtualClock clock_;
};

TEST(TimeOfDay, HalfSecondsCarryIntoTheNextSecond) {
  struct Case {
    int64_t us;
    const char* text;
  };
  // A half second rounds up: 42.499999 s stays 42 and 42.5 s reads 43. The carry runs on into
  // minutes and hours, but the last half second of the day reads 24:00:00 and does not wrap to
  // 00:00:00.
  const Case cases[] = {
      {Us(13, 7, 42, 490000), "13:07:42"},  {Us(13, 7, 42, 499999), "13:07:42"},
      {Us(13, 7, 42, 500000), "13:07:43"},  {Us(13, 7, 42, 990000), "13:07:43"},
      {Us(13, 59, 59, 500000), "14:00:00"}, {Us(9, 5, 3, 0), "09:05:03"},
      {Us(0, 0, 0, 0), "00:00:00"},         {Us(0, 0, 59, 510000), "00:01:00"},
      {Us(23, 59, 59, 490000), "23:59:59"}, {Us(23, 59, 59, 500000), "24:00:00"},
      {Us(23, 59, 59, 999999), "24:00:00"},
  };
  for (const Case& c : cases) {
    VirtualClock clock(c.us);
    EXPECT_EQ(c.text, TimeOfDay(clock).Str()) << "at " << c.us << " us";
  }
}

TEST(TimeOfDay, WaitForChangeSleepsOnceToTheNextHalfSecond) {
  struct Case {
    int64_t startUs;
    const char* previous;  // null: the text at the start
    int64_t wakeUs;        // local time when the wait returns
    const char* text;
  };
  // The text changes at half seconds, except around midnight. At 23:59:59.7 it already reads
  // 24:00:00, and the next change is to 00:00:00 at midnight itself, 0.3 s on.
  const Case cases[] = {
      {Us(13, 7, 42, 300000), nullptr, Us(13, 7, 42, 500000), "13:07:43"},
      {Us(13, 7, 42, 500000), nullptr, Us(13, 7, 43, 500000), "13:07:44"},
      {Us(13, 7, 42, 499999), nullptr, Us(13, 7, 42, 500000), "13:07:43"},
      {Us(23, 59, 59, 700000), nullptr, Us(0, 0, 0, 0), "00:00:00"},
      {Us(23, 59, 59, 200000), nullptr, Us(23, 59, 59, 500000), "24:00:00"},
  };
  for (const Case& c : cases) {
    CountingClock clock(c.startUs);
    const Text previous = c.previous ? Text(c.previous) : TimeOfDay(clock);
    WaitForTimeOfDayChange(clock, previous);
    EXPECT_EQ(c.wakeUs, clock.LocalTimeOfDayUs()) << "from " << c.startUs;
    EXPECT_EQ(c.text, TimeOfDay(clock).Str()) << "from " << c.startUs;
    // A loop of short sleeps could reach the same moment and text, so only the count tells it from
    // a single sleep.
    EXPECT_EQ(1, clock.sleeps) << "from " << c.startUs;
  }
}

TEST(TimeOfDay, WaitForChangeReturnsAtOnceWhenTheTextAlreadyDiffers) {
  CountingClock clock(Us(13, 7, 42, 300000));
  WaitForTimeOfDayChange(clock, "13:07:41");
  EXPECT_EQ(0, clock.sleeps);
  EXPECT_EQ(Clock::Duration(0), clock.Now());
}

// The first change takes from just over nothing to 1 s, and the other 29 take 1 s each. From
// 12:00:00.499999 that makes 29.000001 s; from 12:00:00.5 it is exactly 30 s, hence the strict
// lower and inclusive upper bound.
TEST(TimeOfDay, ThirtyChangesTakeBetweenTwentyNineAndThirtySeconds) {
  for (int64_t startUs :
       {Us(12, 0, 0, 0), Us(12, 0, 0, 499999), Us(12, 0, 0, 500000), Us(12, 0, 0, 999999)}) {
    VirtualClock clock(startUs);
    Text t = TimeOfDay(clock);
    for (int i = 0; i < 30; ++i) {
      WaitForTimeOfDayChange(clock, t);
      t = TimeOfDay(clock);
    }
    EXPECT_GT(clock.Now(), std::chrono::seconds(29)) << "from " << startUs;
    EXPECT_LE(clock.Now(), std::chrono::seconds(30)) << "from " << startUs;
  }
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "services/time_of_day.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace tunx {

namespace {

constexpr int64_t kSecondUs = 1000000;
constexpr int64_t kDayUs = 24 * 3600 * kSecondUs;

}  // namespace

Text TimeOfDay(Clock& clock) {
  // Hundredths of 50 or more count as the next second, and the carry runs into the hour
  // without wrapping it: the last half second of the day reads "24:00:00".
  const int64_t seconds = (clock.LocalTimeOfDayUs() + kSecondUs / 2) / kSecondUs;
  const int h = static_cast<int>(seconds / 3600), m = static_cast<int>(seconds / 60 % 60),
            sec = static_cast<int>(seconds % 60);
  const char text[8] = {static_cast<char>('0' + h / 10),   static_cast<char>('0' + h % 10),  ':',
                        static_cast<char>('0' + m / 10),   static_cast<char>('0' + m % 10),  ':',
                        static_cast<char>('0' + sec / 10), static_cast<char>('0' + sec % 10)};
  return Text(std::string_view(text, sizeof text));
}

void WaitForTimeOfDayChange(Clock& clock, const Text& previous) {
  // The text can change only at a half second (or at midnight, where "24:00:00" becomes
  // "00:00:00"), so sleep to the next such moment and look again; a host clock that is set
  // or slewed meanwhile costs at most one more sleep.
  while (TimeOfDay(clock) == previous) {
    const int64_t us = clock.LocalTimeOfDayUs();
    int64_t toHalf = (kSecondUs / 2 - us % kSecondUs + kSecondUs) % kSecondUs;
    if (toHalf == 0) toHalf = kSecondUs;
    const int64_t wait = std::min(toHalf, kDayUs - us);
    clock.SleepUntil(clock.Now() + std::chrono::microseconds(wait));
  }
}

}  // namespace tunx

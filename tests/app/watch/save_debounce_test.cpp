// SPDX-License-Identifier: MIT
#include "watch/save_debounce.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

using std::chrono::milliseconds;

// Changes seen at the given moments, the debounce looked at every millisecond (as often as
// any wake-up could come): the moments at which a save was taken.
std::vector<int> SavesTaken(const std::vector<int>& changes, int until) {
  VirtualClock clock;
  SaveDebounce debounce;
  std::vector<int> taken;
  std::size_t next = 0;
  for (int ms = 0; ms <= until; ++ms) {
    clock.SleepUntil(milliseconds(ms));
    while (next < changes.size() && changes[next] == ms) {
      debounce.Changed(clock.Now());
      ++next;
    }
    if (debounce.Take(clock.Now())) taken.push_back(ms);
  }
  return taken;
}

TEST(SaveDebounce, ABurstOfWritesCountsAsOneSave) {
  struct Case {
    std::vector<int> changes;
    std::vector<int> taken;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{10}, {110}},
      // A truncate and writes in place, then the close.
      {{10, 11, 12, 13}, {113}},
      // A backup renamed away, a new file written over 90 ms, the backup removed.
      {{0, 30, 60, 90}, {190}},
      // Two saves with a pause of more than 100 ms between them.
      {{0, 150}, {100, 250}},
      {{0, 99, 198}, {298}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SavesTaken(c.changes, 1000), c.taken) << ::testing::PrintToString(c.changes);
  }
}

TEST(SaveDebounce, TheWaitEndsWhenTheSaveIsDue) {
  SaveDebounce debounce;
  EXPECT_FALSE(debounce.Due());
  debounce.Changed(milliseconds(40));
  debounce.Changed(milliseconds(70));
  EXPECT_EQ(debounce.Due(), milliseconds(170));
  EXPECT_FALSE(debounce.Take(milliseconds(169)));
  EXPECT_TRUE(debounce.Take(milliseconds(170)));
  EXPECT_FALSE(debounce.Due());
}

}  // namespace
}  // namespace tunx

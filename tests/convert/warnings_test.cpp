// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/melody.h"

namespace tunx {
namespace {

// Checks how import warnings are condensed: texts that differ only in their numbers are one kind,
// a kind is shown three times and then counted, and kinds past a limit share one count. The helper
// flattens each message to "line:column text", so one comparison covers place, wording and order.
std::vector<std::string> Told(const Warnings& warnings) {
  std::vector<std::string> lines;
  for (const ImportMessage& m : warnings.Told())
    lines.push_back(std::to_string(m.place.line) + ":" + std::to_string(m.place.column) + " " + m.message);
  return lines;
}

TEST(Warnings, AlikeOnesAreShownThreeTimesThenCountedAfterTheLastShown) {
  Warnings warnings;
  for (int i = 1; i <= 6; ++i)
    warnings.push_back({{i, 1}, "a note of " + std::to_string(i) + ".5 ms is dropped"});
  warnings.push_back({{7, 2}, "an unknown default x, skipped"});
  // Arrives after another kind, yet is counted in the line at 3:1, ahead of 7:2; "9" matches "1.5"
  // as a number.
  warnings.push_back({{8, 1}, "a note of 9 ms is dropped"});
  EXPECT_EQ(warnings.Total(), 8);
  // Three notes and the unknown default are held; the other four notes only raise the total to 8.
  EXPECT_EQ(warnings.size(), 4u);
  EXPECT_EQ(Told(warnings),
            (std::vector<std::string>{"1:1 a note of 1.5 ms is dropped", "2:1 a note of 2.5 ms is dropped",
                                      "3:1 a note of 3.5 ms is dropped", "3:1 and 4 more like it",
                                      "7:2 an unknown default x, skipped"}));
}

TEST(Warnings, FewAreToldAsTheyCame) {
  Warnings warnings;
  warnings.push_back({{1, 1}, "one"});
  warnings.push_back({{2, 1}, "two"});
  warnings.push_back({{3, 1}, "one"});
  EXPECT_EQ(Told(warnings), (std::vector<std::string>{"1:1 one", "2:1 two", "3:1 one"}));
}

TEST(Warnings, KindsPastTheLimitAreCountedTogether) {
  Warnings warnings;
  // The names differ in length, not in a number, which would make them all one kind.
  for (std::size_t i = 0; i < Warnings::kKinds + 5; ++i)
    warnings.push_back({{1, 1}, "kind " + std::string(i + 1, 'x')});
  const std::vector<ImportMessage> told = warnings.Told();
  ASSERT_EQ(told.size(), Warnings::kKinds + 1);
  EXPECT_EQ(told.back().message, "and 5 more warnings of other kinds");
  EXPECT_EQ(warnings.Total(), static_cast<int64_t>(Warnings::kKinds + 5));
}

TEST(Warnings, CountsHaveTheirThousandsMarked) {
  // The minus sign is no digit: -4321 groups as 4,321 does.
  const struct {
    int64_t n;
    const char* text;
  } cases[] = {{0, "0"},          {999, "999"},           {1000, "1,000"},
               {99990, "99,990"}, {1234567, "1,234,567"}, {-4321, "-4,321"}};
  for (const auto& c : cases) EXPECT_EQ(Thousands(c.n), c.text) << c.n;
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "services/print_formatted.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace tunx {
namespace {

struct FieldCase {
  const char* templ;
  double x;
  bool single;  // x is the widened single x, shown with "E"
  const char* field;
};

std::ostream& operator<<(std::ostream& out, const FieldCase& c) {
  return out << (c.single ? "single " : "double ") << c.x << " under " << c.templ;
}

class FormatFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FormatFieldTest, ShowsTheField) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(FormatField(c.templ, c.x, c.single ? 'E' : 'D'), c.field) << c;
}

// A single passes through float first, exactly as the player's single variables hold it.
constexpr double S(float x) {
  return x;
}

// clang-format off
const FieldCase kIntegerFields[] = {
    {"#####", S(440), true, "  440"},
    {"#####", S(0.4f), true, "    0"},
    {"#####", S(0.5f), true, "    1"},
    {"#####", S(-2.5f), true, "   -3"},
    {"#####", S(-0.4f), true, "   -0"},
    {"#####", S(32767), true, "32767"},
    {"#####", S(-9999), true, "-9999"},
    {"#####", S(100000), true, "%100000"},
    {"#####", S(-10000), true, "%-10000"},
    {"#####", 1e10, false, "% 1000D+07"},
    {"#####", S(1e10f), true, "% 1000E+07"},
    {"#####", -1e10, false, "%-1000D+07"},
    {"#####", 0, false, "    0"},
    {"#####", -0.0, false, "    0"},            // negative zero has no sign
    {"#####", S(12.5f), true, "   13"},          // a half goes up
    {"#####", S(99999.5f), true, "%100000"},     // the carry widens the field
    {"#####", 999999999, false, "%999999999"},   // w - p = 4: still plain
    {"#####", 9999999999.0, false, "% 1000D+07"},  // rounds to 4 digits with a carry
    {"#####", -999999999, false, "%-1000D+06"},
    {"#####", 123456789012.0, false, "% 1235D+08"},
    {"#####", 1e300, false, "% 1000D+297"},      // three exponent digits, shown rather than cut
    {"#####", 1e-300, false, "    0"},
};

const FieldCase kPointFields[] = {
    {"#####.###", S(0.3f), true, "    0.300"},
    {"#####.###", S(0), true, "    0.000"},
    {"#####.###", S(-0.0004f), true, "   -0.000"},
    {"#####.###", S(65535), true, "65535.000"},
    {"#####.###", S(123456), true, "%123456.000"},
    {"#####.###", 1e10, false, "% 1000.000D+07"},
    {"#####.###", S(1e10f), true, "% 1000.000E+07"},
    {"#####.###", 0.1235, false, "    0.124"},   // 0.12349999999999999867 rounds up at 16 digits first
    {"#####.###", 0.0625, false, "    0.063"},   // an exact half goes up
    {"#####.###", 0.0005, false, "    0.001"},
    {"#####.###", -0.0125, false, "   -0.013"},
    {"#####.###", 0.0996, false, "    0.100"},   // the carry reaches the point
    {"#####.###", 12.5, false, "   12.500"},
    {"#####.###", -1234.5678, false, "-1234.568"},
    {"#####.###", 99999.9996, false, "%100000.000"},
    {"#####.###", S(-0.6f), true, "   -0.600"},
    {"#####.###", 1234567890123.0, false, "% 1234.568D+09"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(IntegerTemplate, FormatFieldTest, ::testing::ValuesIn(kIntegerFields));
INSTANTIATE_TEST_SUITE_P(PointTemplate, FormatFieldTest, ::testing::ValuesIn(kPointFields));

TEST(FormatField, TheLargestValuesStillShowAFiniteField) {
  EXPECT_EQ(FormatField("#####", DBL_MAX, 'D'), "% 1798D+305");
  EXPECT_EQ(FormatField("#####.###", -FLT_MAX, 'E'), "%-3402.823E+35");
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "services/conversions.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "services/run_time_error.h"
#include "services/text.h"

namespace tunx {
namespace {

// One input and the double it must read as. The tests compare with ==, so there is no tolerance:
// the literal in value has to round to the very same double. Equality cannot tell -0 from 0.
struct ParseCase {
  std::string input;
  double value;
};

// Reading takes the longest beginning that still makes a number, and a text without one gives 0
// rather than an error. In "1.2.3" the second point ends the number at 1.2. In "5E-" the exponent
// has no digits and changes nothing, leaving 5. In "+-5" the second sign comes where a digit or
// point is needed, so no digit is read at all.
TEST(ParseNumber, ReadsTheNumberAtTheStartAndIgnoresTheRest) {
  const ParseCase cases[] = {
      {"", 0},
      {"abc", 0},
      {"  -12.5xyz", -12.5},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d3", 1000},
      {"1E+3", 1000},
      {"1e-3", 0.001},
      {".5", 0.5},
      {"1.2.3", 1.2},
      {"5-3", 5},
      {"+5", 5},
      {"5E", 5},
      {"5E-", 5},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"-0", 0},
      {"440", 440},
      {"0.1", 0.1},
      {"00012", 12},
      {"0.00012", 0.00012},
      {"1.", 1},
      {"+-5", 0},
      {"1e3e4", 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, ParseNumber(Text(c.input))) << "input '" << c.input << "'";
}

// Blanks, tabs and line ends separate nothing in a decimal number: the digits on both sides join.
// "440\t10" is therefore 44010, and "2E1 0" has the exponent 10, not 1. They may also stand
// between a sign, the point or the "E" and the digits.
TEST(ParseNumber, PassesOverBlanksTabsAndLineEndsInsideTheNumber) {
  const ParseCase
      cases[] =
          {
              {"440\t10", 44010}, {"1 2", 12},     {"1\r2", 12},   {"1\n2", 12},
              {" \t\n 7", 7},     {"- 5", -5},     {"1 . 5", 1.5}, {"1 E 3", 1000},
              {"1E - 2", 0.01},   {"2E1 0", 2e10}, {"\r5", 5},  // a decimal number may begin with a carriage
                                                                // return, which it then ignores
          };
  for (const auto& c : cases) EXPECT_EQ(c.value, ParseNumber(Text(c.input))) << "input '" << c.input << "'";
}

// The count of eighteen starts at the first digit that is not zero, so leading zeros use none of
// it, even after the point. Digits past it lose their value but keep their place:
// "123456789012345678999" has 21 digits and becomes 123456789012345678 followed by three zeros,
// not a number a thousand times smaller.
TEST(ParseNumber, KeepsEighteenSignificantDigitsAndCountsTheRestAsZero) {
  const ParseCase cases[] = {
      {"1234567890123456789", 1234567890123456780.0},
      {"123456789012345678999", 123456789012345678000.0},
      {"123456789012345678.9", 123456789012345678.0},
      {"0.0000000000000000001234567890123456789", 1.23456789012345678e-19},
      {"000000000000000000001.5", 1.5},
      {"1.00000000000000000099", 1.0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, ParseNumber(Text(c.input))) << "input '" << c.input << "'";
}

// The cases sit on or beside rounding borders. 9007199254740993 is 2^53 + 1, midway between two
// doubles. The border to overflow lies near 1.7976931348623158079E308, so a nineteenth digit 9
// after ...580 would cross it if it were read; counted as 0, it leaves the number at the largest
// double. At the small end the result sinks to 0 without an error.
TEST(ParseNumber, RoundsCorrectlyToDouble) {
  const ParseCase cases[] = {
      {"9007199254740993", 9007199254740992.0},  // halfway: ties go to even
      {"9007199254740995", 9007199254740996.0},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157E308", DBL_MAX},
      {"1.79769313486231580E308", DBL_MAX},   // below halfway to 2^1024
      {"1.797693134862315809E308", DBL_MAX},  // the 9 past the eighteenth digit counts as 0
      {"2.4703282292062328E-324", std::numeric_limits<double>::denorm_min()},  // above half of it
      {"2.4703282292062327E-324", 0},                                          // below half of it
      {"4.9E-324", std::numeric_limits<double>::denorm_min()},
      {"1E-400", 0},
      {"1E-99999", 0},
      {"0E99999", 0},
      {"0.000E400", 0},  // a mantissa of zeros never overflows
      {"123456789012345678E-300", 1.23456789012345678e-283},
      {"0.3", 0.3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, ParseNumber(Text(c.input))) << "input '" << c.input << "'";
}

TEST(ParseNumber, ClampsTheExponentAt32767) {
  // 10^-32461 written out, scaled by an exponent that counts only as 32767: 10^306, finite.
  const std::string tiny = "." + std::string(32460, '0') + "1";
  EXPECT_EQ(1e306, ParseNumber(Text(tiny + "E32767")));
  // One past the limit tells a clamp from plain arithmetic: an exponent of 32768 taken at its word
  // would give 10^307 here.
  EXPECT_EQ(1e306, ParseNumber(Text(tiny + "E32768")));
  EXPECT_EQ(1e306, ParseNumber(Text(tiny + "E99999999999")));
  // The clamp works the same way downwards: 10^32460 scaled by 10^-32767 is 10^-307, whereas
  // -99999 taken literally would give 0.
  EXPECT_EQ(1e-307, ParseNumber(Text("1" + std::string(32460, '0') + "E-99999")));
  // With no long run of zeros to balance it, the clamped exponent is still far too large: 100
  // times 10^32767 overflows.
  EXPECT_EQ(err::kOverflow, ErrorOf([&] { ParseNumber(Text("1" + std::string(2, '0') + "E32767")); }));
}

// Without a sign or suffix, a value that fits 16 bits is read as a signed 16-bit pattern, so
// &HFFFF is -1 and &H8000 is -32768. From &H10000 up the pattern is a 32-bit one, and &HFFFFFFFF
// is -1 again. A minus sign turns off the 16-bit reading: &H-FFFF is -65535, not 1. The letter "O"
// may be left out of the octal form.
TEST(ParseNumber, ReadsTheIntegerForms) {
  const ParseCase cases[] = {
      {"&H1B8", 440},
      {"&h1b8", 440},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", 65536},
      {"&HFFFF&", 65535},  // a long integer keeps all its bits
      {"&H-1", -1},
      {"&H-FFFF", -65535},
      {"&H+10", 16},
      {"&HFFFFFFFF", -1},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&H123456789", 0x12345678},  // the ninth digit would overflow 32 bits and ends the number
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&-17", -15},
      {"&O177777", -1},
      {"&37777777777", -1},
      {"&O8", 0},
      {"&H", 0},
      {"&", 0},
      {"&Z", 0},
      {"&H1G", 1},
      {" \t\n&H10", 16},
      {"&H 10", 0},  // nothing is skipped inside an integer form
      {"&H1 0", 1},
      {"&H10 %", 16},  // the blank ends the number, so the "%" is no suffix
      {"&HFFFF%", -1},
      {"&H10&", 16},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, ParseNumber(Text(c.input))) << "input '" << c.input << "'";
}

// "%" needs a value within 16 bits and "&" one within 32 bits, with both ends included. The value
// decides, not the number of digits, so "00032767%" passes. "#" and "!" also go with a fraction.
// Blanks may come before the suffix of a decimal number.
TEST(ParseNumber, HonoursTypeSuffixesOnlyOnPlainIntegersInRange) {
  const ParseCase fine[] = {
      {"12%", 12},
      {"12 %", 12},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"00032767%", 32767},
      {"0%", 0},
      {"1.5#", 1.5},
      {"2!", 2},
      {"70000&", 70000},
      {"-2147483648&", -2147483648.0},
      {"2147483647&", 2147483647},
      {"12\t&", 12},
  };
  for (const auto& c : fine) EXPECT_EQ(c.value, ParseNumber(Text(c.input))) << "input '" << c.input << "'";
}

// For "%" and "&" the way a number is written matters as much as its value: "1E2%" is only 100 and
// "5.%" only 5, yet the exponent or the bare point is enough for a type mismatch. A suffix without
// digits is refused too, though an empty text reads as 0. &H-8001 is -32769, one below the 16-bit
// range.
TEST(ParseNumber, RaisesItsErrors) {
  struct Case {
    std::string input;
    int error;
  };
  const Case cases[] = {
      {"1E400", err::kOverflow},
      {"-1E400", err::kOverflow},
      {"1E400#", err::kOverflow},
      {"1.8E308", err::kOverflow},
      {"1.79769313486231581E308", err::kOverflow},  // just past halfway to 2^1024
      {"%", err::kTypeMismatch},
      {"-%", err::kTypeMismatch},
      {"1.5%", err::kTypeMismatch},
      {"40000%", err::kTypeMismatch},
      {"32768%", err::kTypeMismatch},
      {"-32769%", err::kTypeMismatch},
      {"1E2%", err::kTypeMismatch},
      {"5.%", err::kTypeMismatch},
      {"4 0 0 0 0 %", err::kTypeMismatch},
      {"&&", err::kTypeMismatch},  // a bare "&" form without digits,
                                   // then an "&" suffix
      {"2147483648&", err::kTypeMismatch},
      {"1.0&", err::kTypeMismatch},
      {"&H10000%", err::kTypeMismatch},
      {"&H%", err::kTypeMismatch},
      {"&H-8001%", err::kTypeMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error, ErrorOf([&] { ParseNumber(Text(c.input)); })) << "input '" << c.input << "'";
  }
}

TEST(RoundToInteger, RoundsHalvesToEvenWithin16Bits) {
  struct Case {
    // The input is a long double because 0x1.0000000000000002p-1 needs 64 significant bits.
    // Narrowed to double first, it would become exactly 0.5 and round to 0 instead of 1.
    long double x;
    int result;
  };
  const Case cases[] = {
      {2.5L, 2},
      {3.5L, 4},
      {-2.5L, -2},
      {-3.5L, -4},
      {0.5L, 0},
      {-0.5L, 0},
      {1.5L, 2},
      {0.49999L, 0},
      {2.5000001L, 3},
      {-2.5000001L, -3},
      {0x1.0000000000000002p-1L, 1},
      {32767.4L, 32767},
      {32766.5L, 32766},
      {-32768.5L, -32768},
      {-32768.4L, -32768},
      {0, 0},
      {-0.0L, 0},
      {440.7L, 441},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, RoundToInteger(c.x)) << "x = " << static_cast<double>(c.x);
}

// The two ends differ because halves go to even. 32767.5 rounds to 32768, which is out of range,
// while -32768.5 rounds back to -32768 and is accepted in the test above; below zero the first
// refusal comes just past that half. NaN compares false with any bound, so a test such as x >
// limit alone would let it through.
TEST(RoundToInteger, OverflowsOutside16Bits) {
  const long double cases[] = {32767.5L,
                               32768.0L,
                               -32768.5000001L,
                               -32769.0L,
                               1e10L,
                               -1e10L,
                               std::numeric_limits<long double>::infinity(),
                               std::numeric_limits<long double>::quiet_NaN()};
  for (const long double x : cases) {
    EXPECT_EQ(err::kOverflow, ErrorOf([x] { RoundToInteger(x); })) << "x = " << static_cast<double>(x);
  }
}

TEST(StoreSingle, RoundsToNearestSingleTiesToEven) {
  struct Case {
    long double x;
    float stored;
  };
  // Midway between FLT_MAX, which is 2^128 - 2^104, and 2^128, the next value if the exponent had
  // room. The neighbour of this point towards zero must still store as FLT_MAX.
  const long double overflowAt = 0x1p128L - 0x1p103L;
  const Case cases[] = {
      {1e38L, 1e38f},
      {FLT_MAX, FLT_MAX},
      {std::nextafter(overflowAt, 0.0L), FLT_MAX},
      {-std::nextafter(overflowAt, 0.0L), -FLT_MAX},
      {1 + 0x1p-24L, 1.0f},
      {1 + 0x3p-24L, 1 + 0x1p-22f},
      {0.1L, 0.1f},
      {1e-40L, 1e-40f},  // subnormal
      {0x1p-149L, 0x1p-149f},
      {1e-46L, 0.0f},
      {-1e-46L, -0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.stored, StoreSingle(c.x)) << "x = " << static_cast<double>(c.x);
    // 0.0f == -0.0f holds, so the check above would miss a lost sign when -1e-46 underflows; this
    // one compares the sign itself.
    EXPECT_EQ(std::signbit(c.stored), std::signbit(StoreSingle(c.x))) << "x = " << static_cast<double>(c.x);
  }
}

// The midpoint itself already overflows: FLT_MAX has an odd last bit, so the tie goes to 2^128,
// which no single can hold.
TEST(StoreSingle, OverflowsFromHalfwayPastTheLargestSingle) {
  const long double overflowAt = 0x1p128L - 0x1p103L;
  const long double cases[] = {overflowAt,
                               -overflowAt,
                               0x1p128L,
                               1e39L,
                               -1e39L,
                               std::numeric_limits<long double>::infinity(),
                               std::numeric_limits<long double>::quiet_NaN()};
  for (const long double x : cases) {
    EXPECT_EQ(err::kOverflow, ErrorOf([x] { StoreSingle(x); })) << "x = " << static_cast<double>(x);
  }
}

// The place of the last digit kept chooses the form, not the size alone. 1e-7 ends in the seventh
// decimal and is written out, while the larger 0.00012345 ends in the eighth and takes an
// exponent. Upwards, seven places are the most before the point: 1000000 is written out and
// 10000000 is not. Trailing zeros are dropped first, and positive numbers and zero begin with a
// blank.
TEST(NumberToText, WritesSinglesWithSevenSignificantDigits) {
  struct Case {
    float x;
    const char* text;
  };
  const Case cases[] = {
      {5, " 5"},
      {12.5f, " 12.5"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {1000000, " 1000000"},
      {10000000, " 1E+07"},
      {12345678, " 1.234568E+07"},
      {0.00012345f, " 1.2345E-04"},
      {0.0000001f, " .0000001"},
      {0, " 0"},
      {-0.0f, " 0"},
      {-5, "-5"},
      {100, " 100"},
      {9999999, " 9999999"},
      {1234567, " 1234567"},
      {0.1f, " .1"},
      {0.01f, " .01"},
      {1.0f / 3, " .3333333"},
      {2.0f / 3, " .6666667"},
      {123.456f, " 123.456"},
      {1.5e-7f, " 1.5E-07"},
      {1e-8f, " 1E-08"},
      {0.0000012f, " .0000012"},
      {1.2e-7f, " 1.2E-07"},
      {99999992, " 9.999999E+07"},
      {16777215, " 1.677722E+07"},
      {-1e20f, "-1E+20"},
      {FLT_MAX, " 3.402823E+38"},
      {FLT_MIN, " 1.175494E-38"},
      {0x1p-149f, " 1.401298E-45"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.text), NumberToText(c.x)) << "x = " << c.x;
}

// Only a tie after an even seventh digit separates this rule from ties to even: 10000005 would
// otherwise give 1E+07. 1234567.5 goes to 1234568 under both rules.
TEST(NumberToText, RoundsHalfUpOnTheEighthDigitOfTheExactValue) {
  struct Case {
    float x;
    const char* text;
  };
  const Case cases[] = {
      {1234566.5f, " 1234567"},  // an exact tie goes up, not to the even 1234566
      {1234567.5f, " 1234568"},
      {8388607.5f, " 8388608"},
      {10000005, " 1.000001E+07"},
      {10000015, " 1.000002E+07"},
      // The exact value is 0.0024997964501...: its eighth digit is 4, although rounding it to
      // eight digits first would make that a 5.
      {0x1.47a74p-9f, " 2.499796E-03"},
      {0x1.8485e2p+93f, " 1.503025E+28"},  // 1.5030254774...E+28
      {9999999.5f, " 1E+07"},              // 9999999.5 is not a single: it is 10000000
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.text), NumberToText(c.x)) << "x = " << c.x;
}

// StoreSingle raises the same overflow for infinity and NaN, so a value that went through it never
// gets here as either.
TEST(NumberToText, RefusesValuesNoStoreCanMake) {
  EXPECT_EQ(err::kOverflow, ErrorOf([] { NumberToText(std::numeric_limits<float>::infinity()); }));
  EXPECT_EQ(err::kOverflow, ErrorOf([] { NumberToText(std::numeric_limits<float>::quiet_NaN()); }));
}

TEST(NumberToText, WritesIntegersWithASignPlace) {
  struct Case {
    int16_t x;
    const char* text;
  };
  // -32768 has no positive counterpart in 16 bits, so its digits cannot come from a magnitude kept
  // in an int16_t.
  const Case cases[] = {{0, " 0"},     {5, " 5"},         {-1, "-1"},
                        {440, " 440"}, {32767, " 32767"}, {-32768, "-32768"}};
  for (const auto& c : cases) EXPECT_EQ(Text(c.text), NumberToText(c.x)) << "x = " << c.x;
}

TEST(NumberToText, RaisesOutOfStringSpaceWhenThePoolIsFull) {
  const std::size_t saved = TextPoolLimit();
  // The limit is set relative to what is in use now, so texts held elsewhere do not matter. Two
  // bytes are too few for " 12.5" with five and "-12" with three.
  SetTextPoolLimit(TextPoolInUse() + 2);
  const int singleError = ErrorOf([] { NumberToText(12.5f); });
  const int integerError = ErrorOf([] { NumberToText(int16_t{-12}); });
  // This fits only if the two refused conversions left nothing behind in the pool.
  const int fittingError = ErrorOf([] { NumberToText(int16_t{}); });  // " 0" takes the two bytes left
  // The limit is shared by the whole process, so it is put back before the results are checked and
  // before other tests make texts.
  SetTextPoolLimit(saved);
  EXPECT_EQ(err::kOutOfStringSpace, singleError);
  EXPECT_EQ(err::kOutOfStringSpace, integerError);
  EXPECT_EQ(0, fittingError);
}

}  // namespace
}  // namespace tunx

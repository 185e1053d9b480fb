// SPDX-License-Identifier: MIT
// ParseNumber and NumberToText against independent references: the C library's strtod on the
// same digits, and a seven-digit formatter built on printf. Random inputs, fixed seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "services/conversions.h"
#include "services/run_time_error.h"
#include "services/text.h"

namespace tunx {
namespace {

constexpr int kRounds = 100000;

// One decimal number as the player might meet it, and the same digits as strtod reads them.
struct DecimalPair {
  std::string written;
  std::string forStrtod;
};

DecimalPair RandomDecimal(std::mt19937_64& random) {
  const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
  DecimalPair p;
  const char* signs[] = {"", "+", "-"};
  p.written = p.forStrtod = signs[pick(3)];

  const int length = 1 + pick(pick(4) == 0 ? 30 : 18);
  const int pointAt = pick(length + 2) - 1;  // -1: no point
  int significant = 0;
  for (int i = 0; i < length; ++i) {
    if (i == pointAt) p.written += '.', p.forStrtod += '.';
    const char digit = static_cast<char>('0' + (pick(5) == 0 ? 0 : pick(10)));
    p.written += digit;
    if (significant > 0 || digit != '0') ++significant;
    // The reference gets what we promise: digits past the eighteenth count as zeros.
    p.forStrtod += significant > 18 ? '0' : digit;
  }
  if (pointAt == length) p.written += '.', p.forStrtod += '.';

  if (pick(3) != 0) {
    p.written += "EeDd"[pick(4)];
    p.forStrtod += 'e';
    const char* exponentSigns[] = {"", "+", "-"};
    const std::string sign = exponentSigns[pick(3)];
    const std::string exponent = std::to_string(pick(pick(4) == 0 ? 400 : 40));
    p.written += sign + exponent;
    p.forStrtod += sign + exponent;
  }
  // Passed over inside the number, and an ending that is no part of it.
  if (pick(4) == 0) {
    std::string spread;
    for (const char c : p.written) {
      spread += c;
      if (pick(3) == 0) spread += " \t\r\n"[pick(4)];
    }
    p.written = spread;
  }
  const char* endings[] = {"", "x", "#", "!", ";", " ,5"};
  p.written = std::string(pick(3), ' ') + p.written + endings[pick(6)];
  return p;
}

// ctest: cpu-heavy
TEST(ParseNumberOracle, AgreesWithStrtodOnTheSameDigits) {
  std::mt19937_64 random(20260101);
  int overflows = 0;
  for (int i = 0; i < kRounds; ++i) {
    const DecimalPair p = RandomDecimal(random);
    const double expected = std::strtod(p.forStrtod.c_str(), nullptr);
    if (std::isinf(expected)) {
      ++overflows;
      int error = 0;
      try {
        ParseNumber(Text(p.written));
      } catch (const RunTimeError& e) {
        error = e.number();
      }
      ASSERT_EQ(err::kOverflow, error) << "'" << p.written << "' as '" << p.forStrtod << "'";
      continue;
    }
    const double got = ParseNumber(Text(p.written));
    ASSERT_EQ(expected, got) << "'" << p.written << "' as '" << p.forStrtod << "'";
    if (expected != 0) {
      ASSERT_EQ(std::signbit(expected), std::signbit(got)) << "'" << p.written << "'";
    }
  }
  EXPECT_GT(overflows, 0) << "the random numbers should reach beyond the double range now and then";
}

TEST(ParseNumberOracle, ReadsBackEveryDoubleFromSeventeenDigits) {
  std::mt19937_64 random(77);
  for (int i = 0; i < kRounds; ++i) {
    double x;
    const std::uint64_t bits = random();
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    char written[40];
    std::snprintf(written, sizeof written, "%.17g", x);
    ASSERT_EQ(x, ParseNumber(Text(written))) << written;
  }
}

// The reference formatter. printf's "%.6e" rounds the exact value correctly, ties to even;
// the player's cut rounds an exact tie up, so ties are found in the exact expansion and moved.
std::string PrintfSevenDigits(float x) {
  const double magnitude = std::fabs(static_cast<double>(x));
  char rounded[32];
  std::snprintf(rounded, sizeof rounded, "%.6e", magnitude);  // d.dddddde+XX
  std::string digits = std::string(1, rounded[0]) + std::string(rounded + 2, 6);
  int exponent = std::atoi(rounded + 9);

  char exact[200];
  std::snprintf(exact, sizeof exact, "%.150e", magnitude);  // every digit of a single
  const std::string exactDigits = std::string(1, exact[0]) + std::string(exact + 2, 150);
  const bool tie = exactDigits[7] == '5' && exactDigits.find_first_not_of('0', 8) == std::string::npos;
  if (tie) {
    long up = std::stol(exactDigits.substr(0, 7)) + 1;
    exponent = std::atoi(exact + 153);
    if (up == 10000000) up = 1000000, ++exponent;
    digits = std::to_string(up);
  }

  const std::size_t kept = digits.find_last_not_of('0');
  const int n = kept == std::string::npos ? 1 : static_cast<int>(kept) + 1;
  const int e = exponent - (n - 1);  // power of ten of the last digit
  const double value = std::strtod((digits + "e" + std::to_string(exponent - 6)).c_str(), nullptr);

  char body[64];
  if (std::abs(e) <= 7 && n + e <= 7) {
    std::snprintf(body, sizeof body, "%.*f", e < 0 ? -e : 0, value);
  } else {
    std::snprintf(body, sizeof body, "%.*E", n - 1, value);
  }
  std::string text = body;
  if (text.rfind("0.", 0) == 0) text.erase(0, 1);
  return (x < 0 ? "-" : " ") + text;
}

void ExpectAgreement(float x) {
  ASSERT_EQ(PrintfSevenDigits(x), NumberToText(x).Str()) << "x = " << std::hexfloat << x;
}

// ctest: cpu-heavy
TEST(NumberToTextOracle, AgreesWithPrintfOnRandomSingles) {
  std::mt19937 random(4242);
  for (int i = 0; i < kRounds; ++i) {
    float x;
    const auto bits = static_cast<std::uint32_t>(random());
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    ExpectAgreement(x);
  }
}

TEST(NumberToTextOracle, AgreesWithPrintfOnEverydayValues) {
  std::mt19937 random(1991);
  std::uniform_real_distribution<float> hertz(0, 20000);
  for (int i = 0; i < kRounds / 4; ++i) {
    ExpectAgreement(hertz(random));
    ExpectAgreement(static_cast<float>(random() % 100000000));
    ExpectAgreement(static_cast<float>(random() % 1000000) / 100.0f);
    ExpectAgreement(static_cast<float>(random() % 10000) / 5.494505405426025f);
  }
}

// Singles whose exact value has eight significant digits ending in 5: N / 2^j has exactly j
// decimals, the last a 5, and with 8 - j digits before the point that is eight in all.
TEST(NumberToTextOracle, AgreesWithPrintfOnExactTies) {
  std::mt19937 random(5);
  int ties = 0;
  for (int j = 0; j <= 7; ++j) {
    const double low = std::pow(10.0, 7 - j) * std::ldexp(1.0, j);
    const double high = std::min(std::pow(10.0, 8 - j) * std::ldexp(1.0, j), 16777216.0);
    for (int i = 0; i < 2000; ++i) {
      auto n = static_cast<std::uint32_t>(
          low + static_cast<double>(random() % static_cast<std::uint32_t>(high - low)));
      if (j == 0) n = n / 10 * 10 + 5;
      if (j > 0) n |= 1;
      if (n >= high) continue;
      const auto x = static_cast<float>(std::ldexp(static_cast<double>(n), -j));
      ExpectAgreement(x);
      ExpectAgreement(-x);
      ++ties;
    }
  }
  EXPECT_GT(ties, 10000);
}

TEST(NumberToTextOracle, WritesEvery16BitIntegerAsPrintfDoes) {
  for (int i = -32768; i <= 32767; ++i) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "% d", i);
    ASSERT_EQ(expected, NumberToText(static_cast<int16_t>(i)).Str());
  }
}

}  // namespace
}  // namespace tunx

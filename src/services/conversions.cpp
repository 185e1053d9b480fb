// SPDX-License-Identifier: MIT
#include "services/conversions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "services/run_time_error.h"

namespace tunx {

namespace {

constexpr int kNoCharacter = -1;
constexpr std::size_t kSignificantDigits = 18;
constexpr int kExponentLimit = 32767;

// Before a number only blanks, tabs and line feeds are skipped; once a decimal number has
// begun, carriage returns are passed over as well, between any two of its characters.
bool IsLeadingSkip(int c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool IsIgnoredInNumber(int c) {
  return IsLeadingSkip(c) || c == '\r';
}
bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

struct Cursor {
  std::string_view bytes;
  std::size_t at = 0;

  int Peek() const { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : kNoCharacter; }
  void Skip(bool (*skipped)(int)) {
    while (at < bytes.size() && skipped(Peek())) ++at;
  }
  // Takes the current character when it is one of the two given.
  bool Take(char a, char b) {
    const int c = Peek();
    if (c != a && c != b) return false;
    ++at;
    return true;
  }
};

// The character that ends a number may claim a type for it: "%" a 16-bit and "&" a 32-bit
// integer. The claim holds only for a number written with digits and nothing else.
void CheckTypeSuffix(int suffix, bool writtenAsInteger, double value) {
  if (suffix == '%' && !(writtenAsInteger && value >= -32768.0 && value <= 32767.0)) {
    throw RunTimeError(err::kTypeMismatch);
  }
  if (suffix == '&' && !(writtenAsInteger && value >= -2147483648.0 && value <= 2147483647.0)) {
    throw RunTimeError(err::kTypeMismatch);
  }
}

int DigitValue(int c, int base) {
  int value = 99;
  if (IsDigit(c)) value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

// "&H", "&O" or a bare "&" (octal): the cursor stands just past the "&". Nothing is skipped
// here, so the ending character is the one right after the last digit.
double ParseIntegerForm(Cursor& in) {
  int base = 8;
  if (in.Take('H', 'h')) {
    base = 16;
  } else {
    in.Take('O', 'o');
  }
  const bool negative = in.Peek() == '-';
  in.Take('+', '-');
  std::uint64_t magnitude = 0;
  bool anyDigit = false;
  for (int digit; (digit = DigitValue(in.Peek(), base)) >= 0; ++in.at) {
    const std::uint64_t next = magnitude * base + digit;
    if (next > 0xFFFFFFFFu) break;  // the digit that would not fit in 32 bits ends the number
    magnitude = next;
    anyDigit = true;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  std::int32_t value = static_cast<std::int32_t>(bits);
  const int ending = in.Peek();
  // Without an "&" suffix, four hex digits are a 16-bit pattern: &HFFFF is -1.
  if (value >= 0 && value <= 65535 && ending != '&') value = static_cast<std::int16_t>(value);
  CheckTypeSuffix(ending, anyDigit, value);
  return value;
}

// The significant digits of a decimal number, the first nonzero one first, at most 18 of
// them, and the power of ten of the last digit kept.
struct DecimalDigits {
  std::array<char, kSignificantDigits> digits{};
  std::size_t count = 0;
  int powerOfTen = 0;
};

// from_chars does the rounding, which multiplying by powers of ten in floating point would
// not get right; it reads the C form whatever the locale, from a buffer on the stack.
double CorrectlyRounded(bool negative, const DecimalDigits& d) {
  // Sign, digits, "e" and an exponent within a few times 32767: far below the size.
  std::array<char, 48> buffer{};
  char* end = buffer.data();
  if (negative) *end++ = '-';
  end = std::copy_n(d.digits.begin(), d.count, end);
  *end++ = 'e';
  end = std::to_chars(end, buffer.data() + buffer.size(), d.powerOfTen).ptr;
  double value = 0;
  if (std::from_chars(buffer.data(), end, value).ec == std::errc::result_out_of_range) {
    // Out of range either way: at or past one it overflowed, below one it is too small
    // even for a subnormal and reads as zero, with its sign as a rounding would leave it.
    if (static_cast<int>(d.count) + d.powerOfTen > 0) throw RunTimeError(err::kOverflow);
    return negative ? -0.0 : 0.0;
  }
  return value;
}

double ParseDecimal(Cursor& in) {
  const auto skip = [&in] { in.Skip(IsIgnoredInNumber); };
  skip();
  const bool negative = in.Peek() == '-';
  in.Take('+', '-');

  DecimalDigits d;
  bool anyDigit = false;
  bool point = false;
  for (;;) {
    skip();
    const int c = in.Peek();
    if (IsDigit(c)) {
      anyDigit = true;
      if (d.count < kSignificantDigits) {
        if (d.count > 0 || c != '0') d.digits[d.count++] = static_cast<char>(c);
        if (point) --d.powerOfTen;
      } else if (!point) {
        ++d.powerOfTen;  // a digit past the eighteenth counts as 0 but still scales
      }
      ++in.at;
    } else if (c == '.' && !point) {
      point = true;
      ++in.at;
    } else {
      break;
    }
  }

  const bool exponentLetter = in.Take('E', 'e') || in.Take('D', 'd');
  if (exponentLetter) {
    skip();
    const bool negativeExponent = in.Peek() == '-';
    in.Take('+', '-');
    int exponent = 0;
    for (skip(); IsDigit(in.Peek()); skip()) {
      exponent = std::min(exponent * 10 + (in.Peek() - '0'), kExponentLimit);
      ++in.at;
    }
    d.powerOfTen += negativeExponent ? -exponent : exponent;
  }

  // A mantissa of zeros is 0 whatever the exponent, even one that would overflow.
  const double value = d.count == 0 ? 0.0 : CorrectlyRounded(negative, d);
  CheckTypeSuffix(in.Peek(), anyDigit && !point && !exponentLetter, value);
  return value;
}

struct Decimal {
  std::uint32_t digits;  // no trailing zeros, except the single digit of zero
  int powerOfTen;        // of the last digit
};

// Every single is a double, and its exact decimal expansion has at most 112 significant
// digits (the most, 2^24 * 5^149 over 10^149, is near the bottom of the normal range), so
// to_chars with that many writes it without rounding.
constexpr int kExactSingleDigits = 112;
// Enough digits that rounding to them cannot carry the value across the half at the eighth
// digit without leaving it reading exactly as that half.
constexpr int kNearDigits = 17;

// A magnitude written by to_chars with some significant digits, rounded to nearest.
struct Leading {
  std::uint32_t eight = 0;   // the first eight digits
  int firstPower = 0;        // the power of ten of the first digit
  bool readsAsHalf = false;  // the digits after the seventh are a 5 and zeros
};

Leading LeadingDigits(double magnitude, int significant) {
  // d.ddd...e[+-]x: the first digit, a point, the other digits, the power of the first.
  std::array<char, kExactSingleDigits + 8> buffer{};
  const char* const text = buffer.data();
  const char* const end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                        std::chars_format::scientific, significant - 1)
                              .ptr;
  const char* const exponent = std::find(text, end, 'e');
  Leading l;
  l.eight = static_cast<std::uint32_t>(text[0] - '0');
  for (const char* c = text + 2; c < text + 9; ++c)
    l.eight = l.eight * 10 + static_cast<std::uint32_t>(*c - '0');
  l.readsAsHalf = l.eight % 10 == 5 && std::all_of(text + 9, exponent, [](char c) { return c == '0'; });
  const char* const power = exponent + 1;
  std::from_chars(power + (*power == '+' ? 1 : 0), end, l.firstPower);  // it takes "-" but not "+"
  return l;
}

// Seven significant digits of a single's exact value, the eighth digit rounding half up.
// Only the eighth digit decides: what follows it plays no part.
Decimal SevenDigits(float magnitude) {
  if (magnitude == 0) return {0, 0};
  Leading l = LeadingDigits(magnitude, kNearDigits);
  // What reads as a half after rounding may have been a little less or a little more
  // before it, or an exact tie, which goes up: only the exact digits tell. (A search of every
  // single found only exact ties reading so; looking again keeps the answer from resting on it.)
  if (l.readsAsHalf) l = LeadingDigits(magnitude, kExactSingleDigits);

  Decimal d{l.eight / 10 + (l.eight % 10 >= 5 ? 1 : 0), l.firstPower - 6};
  while (d.digits % 10 == 0) {  // also turns a carry to 10000000 into 1
    d.digits /= 10;
    ++d.powerOfTen;
  }
  return d;
}

}  // namespace

double ParseNumber(const Text& text) {
  Cursor in{text.View()};
  in.Skip(IsLeadingSkip);
  if (in.Take('&', '&')) return ParseIntegerForm(in);
  return ParseDecimal(in);
}

int16_t RoundToInteger(long double x) {
  // 32767.5 goes to the even 32768 and so overflows, while -32768.5 goes to -32768.
  if (!(x >= -32768.5L && x < 32767.5L)) throw RunTimeError(err::kOverflow);
  const long double below = std::floor(x);
  const long double fraction = x - below;  // exact for these magnitudes
  const auto whole = static_cast<int>(below);
  const bool up = fraction > 0.5L || (fraction == 0.5L && whole % 2 != 0);
  return static_cast<int16_t>(up ? whole + 1 : whole);
}

float StoreSingle(long double x) {
  // Halfway between the largest single and 2^128: from here on rounding reaches 2^128.
  constexpr long double kOverflowAt = 0x1p128L - 0x1p103L;
  // No arithmetic of the player's makes a NaN; one would be a fault, so it is refused too.
  if (std::isnan(x) || std::fabs(x) >= kOverflowAt) throw RunTimeError(err::kOverflow);
  return static_cast<float>(x);  // one rounding from the 64-bit significand; tiny values go subnormal
}

Text NumberToText(float x) {
  // A single that got past StoreSingle is finite; anything else cannot be written.
  if (!std::isfinite(x)) throw RunTimeError(err::kOverflow);
  const Decimal d = SevenDigits(std::fabs(x));
  const std::string digits = std::to_string(d.digits);
  const int n = static_cast<int>(digits.size());
  const int e = d.powerOfTen;
  const int pointAt = n + e;  // digits before the decimal point

  std::string out(1, x < 0 ? '-' : ' ');  // -0 is not below 0: it gets the blank
  if (std::abs(e) <= 7 && pointAt <= 7) {
    if (pointAt <= 0) {
      out += '.' + std::string(-pointAt, '0') + digits;
    } else if (e >= 0) {
      out += digits + std::string(e, '0');
    } else {
      out += digits.substr(0, pointAt) + '.' + digits.substr(pointAt);
    }
  } else {
    out += digits[0];
    if (n > 1) out += '.' + digits.substr(1);
    const int power = pointAt - 1;
    out += power < 0 ? "E-" : "E+";
    if (std::abs(power) < 10) out += '0';
    out += std::to_string(std::abs(power));
  }
  return Text(out);
}

Text NumberToText(int16_t x) {
  const std::string digits = std::to_string(x);
  return Text(x < 0 ? digits : ' ' + digits);
}

}  // namespace tunx

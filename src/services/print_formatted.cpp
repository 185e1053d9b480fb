// SPDX-License-Identifier: MIT
#include "services/print_formatted.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tunx {

namespace {

// A positive magnitude as significant decimal digits (no trailing zeros; zero is "0") and
// the count of digits that stand before the point (may be zero or negative).
struct Decimal {
  std::string digits;
  int before = 1;
};

// The field first cuts the value to 16 significant digits, and only then rounds to the
// places shown: the second rounding is a half-up on those 16 digits, so a double just below
// a half (0.1235 is 0.12349999...) still rounds up. to_chars rounds the binary value to
// nearest, which is the first rounding.
Decimal SixteenDigits(double magnitude) {
  if (magnitude == 0) return {"0", 1};
  // d.ddddddddddddddde[+-]x: the first digit, a point, fifteen more, the power of the first.
  std::array<char, 32> buffer{};
  const char* const text = buffer.data();
  const char* const end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                        std::chars_format::scientific, 15)
                              .ptr;
  const char* const exponent = std::find(text, end, 'e');
  Decimal d;
  d.digits.assign(1, text[0]).append(text + 2, exponent);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  const char* const power = exponent + 1;
  int firstPower = 0;
  std::from_chars(power + (*power == '+' ? 1 : 0), end, firstPower);  // it takes "-" but not "+"
  d.before = firstPower + 1;
  return d;
}

// The first `count` digits (zeros past the last), plus one when the next digit is 5 or more.
// Sets `carried` when all kept digits were nines and the result grew by a digit.
std::string KeepRounded(const std::string& digits, int count, bool& carried) {
  std::string kept = digits.substr(0, std::min<std::size_t>(count, digits.size()));
  kept.resize(count, '0');
  const char next = static_cast<std::size_t>(count) < digits.size() ? digits[count] : '0';
  carried = false;
  if (next < '5') return kept;
  for (int i = count - 1; i >= 0; --i) {
    if (kept[i] != '9') {
      ++kept[i];
      return kept;
    }
    kept[i] = '0';
  }
  carried = true;
  return "1" + kept;
}

}  // namespace

std::string FormatField(std::string_view templ, double x, char exponentLetter) {
  const std::size_t point = templ.find('.');
  const bool hasPoint = point != std::string_view::npos;
  const int p = static_cast<int>(hasPoint ? point : templ.size());
  const int q = hasPoint ? static_cast<int>(templ.size() - point - 1) : 0;
  const bool negative = x < 0;  // negative zero shows no sign
  // Every single and double the program holds is finite (a store beyond the range raises
  // an overflow first), so these never show; they are here so no input can misbehave.
  if (std::isnan(x)) return "%NAN";
  if (std::isinf(x)) return negative ? "%-INF" : "% INF";

  const Decimal value = SixteenDigits(std::fabs(x));
  int k = value.before;
  std::string kept;
  bool zero = k + q < 0;
  if (!zero) {
    bool carried = false;
    kept = KeepRounded(value.digits, k + q, carried);
    if (carried) ++k;
    zero = kept.find_first_not_of('0') == std::string::npos;
  }
  if (zero) {
    k = 0;
    kept.clear();
  }

  const int w = std::max(k, 0) + (negative ? 1 : 0);
  if (w - p < 5) {
    const bool leadingZero = k <= 0 && w < p;
    std::string field;
    if (w <= p)
      field.assign(p - w - (leadingZero ? 1 : 0), ' ');
    else
      field = "%";
    if (negative) field += '-';
    if (k > 0)
      field += kept.substr(0, k);
    else if (leadingZero)
      field += '0';
    if (hasPoint) {
      std::string fraction = k < 0 ? std::string(-k, '0') : std::string();
      fraction += kept.substr(std::min<std::size_t>(std::max(k, 0), kept.size()));
      fraction.resize(q, '0');
      field += '.';
      field += fraction;
    }
    return field;
  }

  // Too wide even for the overflow mark: p - 1 digits before the point and a power of ten.
  const int significant = p - 1 + q;
  bool carried = false;
  std::string shown = KeepRounded(value.digits, significant, carried);
  shown.resize(significant);  // after a carry the extra digit is a zero
  const int power = value.before + (carried ? 1 : 0) - (p - 1);
  std::string field = "%";
  field += negative ? '-' : ' ';
  field += shown.substr(0, p - 1);
  if (hasPoint) {
    field += '.';
    field += shown.substr(p - 1);
  }
  char exponent[16];
  // Two digits cover every single; the largest doubles need a third, shown rather than cut.
  std::snprintf(exponent, sizeof exponent, "%c%c%02d", exponentLetter, power < 0 ? '-' : '+',
                std::abs(power));
  return field + exponent;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "services/text.h"

namespace tunx {

// Numbers. Singles are float, ParseNumber gives double, integers are 16-bit; arithmetic is
// done in long double (64-bit significand) and rounded to single only when stored.
double ParseNumber(const Text& text);   // 6 beyond the double range; 13 for the type suffixes
int16_t RoundToInteger(long double x);  // halves to even; 6 outside -32768..32767
float StoreSingle(long double x);       // 6 at 2^128 - 2^103 and above in magnitude, and for NaN
Text NumberToText(float x);             // 7 significant digits; 6 for infinity or NaN
Text NumberToText(int16_t x);

}  // namespace tunx

#pragma once

#include <cstdint>

#include "services/text.h"

namespace tunx {

// Text operations. Positions and counts are 1-based; each raises 5 for the out-of-range
// arguments listed beside it, and any of them can raise 14 when the text pool is full.
Text MidText(const Text& text, int start, int count);  // count < 0 or start < 1: 5
Text MidText(const Text& text, int start);             // from start to the end
Text LeftText(const Text& text, int n);                // n < 0: 5
Text RightText(const Text& text, int n);               // n < 0: 5
int16_t FindText(const Text& text, const Text& pattern);
Text TrimLeft(const Text& text);   // blanks (32) only
Text TrimRight(const Text& text);  // blanks (32) only
Text UpperCase(const Text& text);  // a-z only
Text CharText(int code);                        // 0..255, else 5
Text Blanks(int n);                             // n < 0: 5
Text RepeatChar(int n, const Text& character);  // first character of the text; empty or n < 0: 5

// Numbers. Singles are float, ParseNumber gives double, integers are 16-bit; arithmetic is
// done in long double (64-bit significand) and rounded to single only when stored.
double ParseNumber(const Text& text);  // 6 beyond the double range; 13 for the type suffixes
int16_t RoundToInteger(long double x);  // halves to even; 6 outside -32768..32767
float StoreSingle(long double x);       // 6 at 2^128 - 2^103 and above in magnitude
Text NumberToText(float x);
Text NumberToText(int16_t x);

}  // namespace tunx

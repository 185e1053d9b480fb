// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace tunx {

// Integer division rounding toward minus and plus infinity, for the timeline's conversions
// between nanoseconds, tone-clock periods and samples. The dividend is 128 bits wide so that a
// product of a day's nanoseconds and a sample rate never overflows.
__extension__ typedef __int128 Int128;  // a GCC and Clang extension, named once

inline int64_t FloorDiv(Int128 a, int64_t b) {
  Int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<int64_t>(q);
}

inline int64_t CeilDiv(Int128 a, int64_t b) {
  return -FloorDiv(-a, b);
}

}  // namespace tunx

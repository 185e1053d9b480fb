// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to ParseNumber. A run-time error is an answer, not a fault; what must
// never happen is a crash, another error, a NaN or infinity, or a number that does not read
// back from its own seven-digit text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/conversions.h"
#include "services/run_time_error.h"
#include "services/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tunx;
  if (size > static_cast<size_t>(kMaxTextLength)) size = kMaxTextLength;
  const Text text(std::string_view(reinterpret_cast<const char*>(data), size));
  double value = 0;
  try {
    value = ParseNumber(text);
  } catch (const RunTimeError& e) {
    if (e.number() != err::kOverflow && e.number() != err::kTypeMismatch) std::abort();
    return 0;
  }
  if (!std::isfinite(value)) std::abort();
  try {
    const float stored = StoreSingle(value);
    // What the player writes it must read back to within half a unit of the seventh digit
    // (plus the rounding of a subnormal).
    const float reread = StoreSingle(ParseNumber(NumberToText(stored)));
    if (std::fabs(static_cast<double>(reread) - stored) > 6e-7 * std::fabs(stored) + 0x1p-149) std::abort();
  } catch (const RunTimeError& e) {
    if (e.number() != err::kOverflow) std::abort();
  }
  return 0;
}

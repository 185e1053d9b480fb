// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "services/run_time_error.h"

namespace tunx {

// The run-time error number `action` raises, or 0 when it raises none.
template <typename Action>
int ErrorOf(Action&& action) {
  try {
    action();
  } catch (const RunTimeError& e) {
    return e.number();
  }
  return 0;
}

// Bytes as a failing test should show them: control and high codes as "\xNN" in decimal.
inline std::string Printable(std::string_view s) {
  std::string out;
  for (const unsigned char c : s) {
    if (c < 32 || c > 126) {
      out += "\\x" + std::to_string(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "services/printable.h"

#include <cstdio>

namespace tunx {

// Makes bytes readable as ASCII: codes 32 to 126 pass through, a tab gets a named tag, and the
// rest become bracketed two-digit hex, 10 giving 0A.
std::string Printable(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (code == 9) {
      shown += "<Tab>";
    } else if (code < 32 || code >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", code);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace tunx

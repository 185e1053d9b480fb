// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace tunx {

// The numbers of a Standard MIDI File as its bytes: a variable-length quantity (seven bits a
// byte, the high bit on in all but the last), and a big-endian number of `bytes` bytes.
inline void PutVlq(std::string& out, uint32_t value) {
  char groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) out += static_cast<char>(static_cast<uint8_t>(groups[n]) | (n > 0 ? 0x80 : 0));
}

inline void PutBe(std::string& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace tunx

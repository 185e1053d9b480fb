// Arbitrary terminal input through the key decoder: every character and key code curses
// could hand over goes through DecodeCursesInput, and whatever follows an Esc goes through
// EscapeSequenceComplete one character at a time, as the terminal reads an unknown sequence.
//
// The bytes are a stream of inputs:
//   0xFF c0 c1 c2 c3        a character with this 32-bit code (little-endian), any value
//   0xFE k0 k1 n name[n%16] a curses key code KEY_MIN + (k0 | k1 << 8) as a signed 16-bit
//                           offset, with the key name it comes with
//   any other byte          that character
#define NCURSES_NOMACROS
#include <curses.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/key_decoder.h"

namespace {

// The longest unknown sequence the terminal collects before giving up on it.
constexpr std::size_t kLongestSequence = 32;

// A key is either a character (scan 0) or code 0 with a scan code; a terminal never types
// the break key, which comes as a signal.
void CheckKeyShape(const std::optional<tunx::Key>& key) {
  if (!key) return;
  if (key->isBreak) abort();
  if (key->code == 0 && key->scan == 0) abort();
  if (key->code != 0 && key->scan != 0) abort();
}

bool CsiIntermediate(char32_t c) {
  return c >= 0x20 && c <= 0x3F;
}
bool CsiFinal(char32_t c) {
  return c >= 0x40 && c <= 0x7E;
}

// Whatever else the decoder decides about an Esc, a control sequence ("[", parameter and
// intermediate bytes, one final byte) is complete exactly at its final byte.
void CheckSequence(std::u32string_view after) {
  const bool complete = tunx::EscapeSequenceComplete(after);
  if (after.empty()) {
    if (complete) abort();
    return;
  }
  if (after.front() != U'[') return;
  for (std::size_t i = 1; i + 1 < after.size(); ++i) {
    if (!CsiIntermediate(after[i])) return;
  }
  if (after.size() == 1 || CsiIntermediate(after.back())) {
    if (complete) abort();
  } else if (CsiFinal(after.back()) && !complete) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto take = [&in]() -> uint8_t {
    if (in.empty()) return 0;
    const auto b = static_cast<uint8_t>(in.front());
    in.remove_prefix(1);
    return b;
  };
  std::u32string after;
  bool inSequence = false;
  while (!in.empty()) {
    const uint8_t lead = take();
    if (lead == 0xFE) {
      const int offset = static_cast<int16_t>(take() | take() << 8);
      const std::size_t length = std::min<std::size_t>(take() % 16, in.size());
      const std::string name(in.substr(0, length));
      in.remove_prefix(length);
      CheckKeyShape(tunx::DecodeCursesInput({true, KEY_MIN + offset, name}));
      inSequence = false;
      continue;
    }
    int32_t c = lead;
    if (lead == 0xFF) {
      uint32_t wide = 0;
      for (int shift = 0; shift < 32; shift += 8) wide |= static_cast<uint32_t>(take()) << shift;
      c = static_cast<int32_t>(wide);
    }
    const std::optional<tunx::Key> key = tunx::DecodeCursesInput({false, c, {}});
    CheckKeyShape(key);
    // Printable ASCII is typed as itself.
    if (c >= 32 && c < 127 && key != tunx::Key::Char(static_cast<uint8_t>(c))) abort();
    if (c == 27) {
      after.clear();
      inSequence = true;
      CheckSequence(after);
    } else if (inSequence) {
      after.push_back(static_cast<char32_t>(c));
      CheckSequence(after);
      if (tunx::EscapeSequenceComplete(after) || after.size() >= kLongestSequence) inSequence = false;
    }
  }
  return 0;
}

#pragma once

#include <optional>
#include <string_view>

#include "services/key_source.h"

namespace tunx {

// One input as curses' wget_wch gives it: a character, or (isKeyCode) a function key code
// with its terminfo-derived name from keyname(), e.g. "KEY_UP" or "kLFT5".
struct CursesInput {
  bool isKeyCode = false;
  int code = 0;
  std::string_view keyName;
};

// The PC key for one curses input, or nullopt when the PC keyboard has no such key (the input
// is then dropped). Ctrl-Left, Ctrl-Right, Ctrl-End and friends have codes that ncurses assigns
// at run time, so they are matched by name.
std::optional<Key> DecodeCursesInput(const CursesInput& input);

// A character that curses could not match to a key, with the characters that followed it at
// once: a sequence this terminal's description does not know. Given what came after the Esc
// so far, says whether the sequence is complete (CSI: "[" parameters and a final byte;
// SS3: "O" and one byte; otherwise Esc and one character, as Alt plus a key sends).
bool EscapeSequenceComplete(std::u32string_view afterEsc);

}  // namespace tunx

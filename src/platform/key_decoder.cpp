#include "platform/key_decoder.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <array>
#include <utility>

#include "platform/cp437.h"

namespace tunx {
namespace {

constexpr std::pair<int, uint8_t> kByCode[] = {
    {KEY_UP, scan::kUp},
    {KEY_DOWN, scan::kDown},
    {KEY_LEFT, scan::kLeft},
    {KEY_RIGHT, scan::kRight},
    {KEY_HOME, scan::kHome},
    {KEY_END, scan::kEnd},
    {KEY_PPAGE, scan::kPgUp},
    {KEY_NPAGE, scan::kPgDn},
    {KEY_IC, scan::kIns},
    {KEY_DC, scan::kDel},
    {KEY_F(11), scan::kF11},
    {KEY_F(12), scan::kF12},
    // The keypad with Num Lock off, as some terminals report it.
    {KEY_A1, scan::kHome},
    {KEY_A3, scan::kPgUp},
    {KEY_C1, scan::kEnd},
    {KEY_C3, scan::kPgDn},
    // Shift does not change these keys' codes on the PC.
    {KEY_SR, scan::kUp},
    {KEY_SF, scan::kDown},
    {KEY_SLEFT, scan::kLeft},
    {KEY_SRIGHT, scan::kRight},
    {KEY_SHOME, scan::kHome},
    {KEY_SEND, scan::kEnd},
    {KEY_SPREVIOUS, scan::kPgUp},
    {KEY_SNEXT, scan::kPgDn},
    {KEY_SIC, scan::kIns},
    {KEY_SDC, scan::kDel},
    {KEY_BTAB, 15},  // Shift-Tab
};

// Modified keys have no fixed curses code: ncurses numbers them as it reads the terminal's
// description, and keyname() gives their terminfo names. The digit is xterm's modifier
// (3 Alt, 5 Ctrl).
constexpr std::pair<std::string_view, uint8_t> kByName[] = {
    {"kLFT5", scan::kCtrlLeft},
    {"kRIT5", scan::kCtrlRight},
    {"kEND5", scan::kCtrlEnd},
    {"kHOM5", 119},
    {"kPRV5", 132},
    {"kNXT5", 118},
    {"kUP5", scan::kCtrlUp},
    {"kDN5", scan::kCtrlDown},
    {"kIC5", 146},
    {"kDC5", 147},
    {"kUP3", scan::kAltUp},
    {"kDN3", scan::kAltDown},
    {"kLFT3", scan::kAltLeft},
    {"kRIT3", scan::kAltRight},
    {"kHOM3", 151},
    {"kEND3", 159},
    {"kPRV3", 153},
    {"kNXT3", 161},
    {"kIC3", 162},
    {"kDC3", 163},
};

std::optional<Key> DecodeKeyCode(int code, std::string_view name) {
  if (code >= KEY_F(1) && code <= KEY_F(10))
    return Key::Extended(static_cast<uint8_t>(scan::kF1 + code - KEY_F(1)));
  if (code == KEY_BACKSPACE) return Key::Char(8);
  if (code == KEY_ENTER) return Key::Char(13);
  for (const auto& [c, s] : kByCode) {
    if (c == code) return Key::Extended(s);
  }
  for (const auto& [n, s] : kByName) {
    if (n == name) return Key::Extended(s);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Key> DecodeCursesInput(const CursesInput& input) {
  if (input.isKeyCode) return DecodeKeyCode(input.code, input.keyName);
  const int c = input.code;
  if (c < 0) return std::nullopt;
  if (c == 0) return Key::Extended(3);  // Ctrl-@, as the PC gives Ctrl-2
  // Terminals send DEL for the Backspace key.
  if (c == 127) return Key::Char(8);
  if (c < 0x80) return Key::Char(static_cast<uint8_t>(c));
  if (const auto code = UnicodeToCp437(static_cast<char32_t>(c))) return Key::Char(*code);
  return std::nullopt;
}

bool EscapeSequenceComplete(std::u32string_view afterEsc) {
  if (afterEsc.empty()) return false;
  const char32_t intro = afterEsc.front();
  if (intro == U'[') {
    // Parameter and intermediate bytes run 0x20-0x3F and the final byte is 0x40-0x7E; any
    // other character breaks the sequence off.
    if (afterEsc.size() < 2) return false;
    const char32_t last = afterEsc.back();
    return last < 0x20 || last >= 0x40;
  }
  if (intro == U'O') return afterEsc.size() >= 2;
  return true;
}

}  // namespace tunx

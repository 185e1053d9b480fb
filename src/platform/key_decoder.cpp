// SPDX-License-Identifier: MIT
#include "platform/key_decoder.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace tunx {
namespace {

// No key's sequence is longer than this; of a longer one only this much is kept, and it is
// dropped whole when it ends.
constexpr size_t kLongestSequence = 32;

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

// A key of the cursor block or the editing pad, with the terminfo name it has modified
// (kByName's "kLFT" of "kLFT5").
struct PadKey {
  uint8_t scan;
  std::string_view name;
};
constexpr PadKey kUpKey{scan::kUp, "kUP"}, kDownKey{scan::kDown, "kDN"}, kLeftKey{scan::kLeft, "kLFT"},
    kRightKey{scan::kRight, "kRIT"}, kHomeKey{scan::kHome, "kHOM"}, kEndKey{scan::kEnd, "kEND"},
    kPgUpKey{scan::kPgUp, "kPRV"}, kPgDnKey{scan::kPgDn, "kNXT"}, kInsKey{scan::kIns, "kIC"},
    kDelKey{scan::kDel, "kDC"};

// "Esc [ n ~" keys: the editing pad (xterm, and 1, 4, 7, 8 of rxvt and the Linux console).
constexpr std::pair<int, PadKey> kTildeKeys[] = {
    {1, kHomeKey}, {2, kInsKey},  {3, kDelKey},  {4, kEndKey},
    {5, kPgUpKey}, {6, kPgDnKey}, {7, kHomeKey}, {8, kEndKey},
};
constexpr std::pair<int, uint8_t> kTildeFunctionKeys[] = {
    {11, scan::kF1},     {12, scan::kF1 + 1}, {13, scan::kF1 + 2}, {14, scan::kF1 + 3},
    {15, scan::kF1 + 4}, {17, scan::kF1 + 5}, {18, scan::kF1 + 6}, {19, scan::kF1 + 7},
    {20, scan::kF1 + 8}, {21, scan::kF1 + 9}, {23, scan::kF11},    {24, scan::kF12},
};

// The cursor keys and Home and End, by the final byte of "Esc [ A" or "Esc O A".
std::optional<PadKey> CursorKey(char32_t final) {
  switch (final) {
    case U'A': return kUpKey;
    case U'B': return kDownKey;
    case U'C': return kRightKey;
    case U'D': return kLeftKey;
    case U'H': return kHomeKey;
    case U'F': return kEndKey;
    default: return std::nullopt;
  }
}

// xterm's modifier parameter: 1 none, 2 Shift, 3 Alt, 5 Ctrl. Shift does not change these
// keys' codes on the PC; the other modifiers are known by terminfo name, as curses gives them.
std::optional<Key> Modified(const PadKey& key, int modifier) {
  if (modifier <= 2) return Key::Extended(key.scan);
  const std::string name = std::string(key.name) + std::to_string(modifier);
  for (const auto& [n, s] : kByName) {
    if (n == name) return Key::Extended(s);
  }
  return std::nullopt;
}

// The parameters of a key's CSI sequence: "number ; modifier" in xterm's forms, and in the
// kitty keyboard protocol's "number:alternates ; modifier:event ; text".
struct KeyParameters {
  int number = 0;    // 0 when left out
  int modifier = 1;  // xterm's: 1 plus the modifier bits, lock keys taken out
  bool release = false;
  bool more = false;  // alternate keys or text, which only the protocol's form has
};

// Decimal fields separated by ";", each of sub-fields separated by ":"; nothing else: private
// and intermediate bytes mark sequences that are not keys.
std::optional<KeyParameters> ReadParameters(std::u32string_view text) {
  std::vector<std::vector<int>> fields{{-1}};
  for (const char32_t c : text) {
    if (c == U';') {
      fields.push_back({-1});
    } else if (c == U':') {
      fields.back().push_back(-1);
    } else if (c >= U'0' && c <= U'9') {
      int& value = fields.back().back();
      if (value < 0) value = 0;
      if (value < 1000000) value = value * 10 + static_cast<int>(c - U'0');
    } else {
      return std::nullopt;
    }
  }
  if (fields.size() > 3) return std::nullopt;
  KeyParameters parameters;
  parameters.number = std::max(fields[0][0], 0);
  parameters.more = fields[0].size() > 1 || fields.size() > 2;
  if (fields.size() >= 2) {
    const std::vector<int>& modifier = fields[1];
    if (modifier.size() > 2) return std::nullopt;
    // Caps Lock and Num Lock (64 and 128) change no key's code on the PC.
    if (modifier[0] > 1) parameters.modifier = 1 + ((modifier[0] - 1) & ~(64 | 128));
    parameters.release = modifier.size() == 2 && modifier[1] == 3;
  }
  return parameters;
}

// The modifier bits of the kitty keyboard protocol (xterm's modifier parameter less one).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

// The PC's scan codes of the keys that Alt makes extended keys of: the letters, the digits
// of the top row, "-" and "=".
constexpr std::string_view kAltLetters = "qwertyuiop....asdfghjkl.....zxcvbnm";  // from scan 16
constexpr std::string_view kAltTopRow = "1234567890-=";                          // from scan 120

std::optional<Key> AltKey(char32_t c) {
  if (c == U'.') return std::nullopt;
  if (const size_t i = kAltLetters.find(static_cast<char>(c)); c < 0x80 && i != std::string_view::npos)
    return Key::Extended(static_cast<uint8_t>(16 + i));
  if (const size_t i = kAltTopRow.find(static_cast<char>(c)); c < 0x80 && i != std::string_view::npos)
    return Key::Extended(static_cast<uint8_t>(120 + i));
  return std::nullopt;
}

// Ctrl with a key of the main block: the control code terminals have always sent for it.
std::optional<Key> CtrlKey(char32_t c) {
  if (c >= U'a' && c <= U'z') return Key::Char(static_cast<uint8_t>(c - U'a' + 1));
  switch (c) {
    case U' ':
    case U'2':
    case U'@': return DecodeCursesInput({false, 0, {}});
    case U'[':
    case U'3': return Key::Char(27);
    case U'\\':
    case U'4': return Key::Char(28);
    case U']':
    case U'5': return Key::Char(29);
    case U'^':
    case U'6':
    case U'~': return Key::Char(30);
    case U'/':
    case U'7':
    case U'_': return Key::Char(31);
    case U'8':
    case U'?': return DecodeCursesInput({false, 127, {}});
    default: break;
  }
  // Keys Ctrl does nothing to.
  return DecodeCursesInput({false, static_cast<int>(c), {}});
}

// The keypad's keys with Num Lock on, each as the character it types.
constexpr std::string_view kKeypadText = "0123456789./*-+\r=,";  // from 57399
constexpr int kKeypadFirst = 57399;
// And its cursor and editing keys, from 57417 on.
constexpr PadKey kKeypadPad[] = {kLeftKey, kRightKey, kUpKey,  kDownKey, kPgUpKey,
                                 kPgDnKey, kHomeKey,  kEndKey, kInsKey,  kDelKey};
constexpr int kKeypadPadFirst = 57417;

// "Esc [ number ; modifier u" of the kitty keyboard protocol: a key by its Unicode code point
// (unshifted), or one of the protocol's own numbers for keys without one.
std::optional<Key> ProtocolKey(int number, int modifier) {
  const int bits = modifier - 1;
  // Super, Hyper and Meta have no PC counterpart.
  if ((bits & ~(kShift | kAlt | kCtrl)) != 0) return std::nullopt;
  const bool shift = (bits & kShift) != 0, alt = (bits & kAlt) != 0, ctrl = (bits & kCtrl) != 0;
  if (number >= kKeypadPadFirst && number < kKeypadPadFirst + static_cast<int>(std::size(kKeypadPad)))
    return Modified(kKeypadPad[number - kKeypadPadFirst], modifier);
  if (number >= kKeypadFirst && number < kKeypadFirst + static_cast<int>(kKeypadText.size())) {
    if (alt || ctrl) return std::nullopt;
    return Key::Char(static_cast<uint8_t>(kKeypadText[static_cast<size_t>(number - kKeypadFirst)]));
  }
  // Esc, Enter, Tab and Backspace give what they give without the protocol; Alt with them
  // gives the PC nothing.
  switch (number) {
    case 27:
    case 13:
    case 127:
      if (alt) return std::nullopt;
      return DecodeCursesInput({false, number, {}});
    case 9:
      if (alt) return std::nullopt;
      return shift ? Key::Extended(15) : Key::Char(9);
    default: break;
  }
  // The rest of the protocol's own numbers (F13 on, media keys, lock keys), and no character.
  if (number < 0x20 || number >= 0xE000) return std::nullopt;
  const auto c = static_cast<char32_t>(number);
  if (ctrl) return alt ? std::nullopt : CtrlKey(c);
  if (alt) return AltKey(c);
  if (shift) {
    if (c >= U'a' && c <= U'z') return Key::Char(static_cast<uint8_t>(c - U'a' + U'A'));
    return std::nullopt;  // which character Shift makes of it depends on the layout
  }
  return DecodeCursesInput({false, number, {}});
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

void KeyDecoder::Feed(const CursesInput& input) {
  DropPartialCharacter();
  if (input.isKeyCode) {
    // A key curses decoded ends whatever was waiting: an Esc before it is a key of its own,
    // a sequence it breaks into is cut short.
    if (afterEsc_) keys_.push_back(Key::Char(27));
    afterEsc_ = false;
    ForgetSequence();
    if (const auto key = DecodeCursesInput(input)) keys_.push_back(*key);
    return;
  }
  if (input.code < 0) return;
  FeedCharacter(static_cast<char32_t>(input.code));
}

void KeyDecoder::FeedByte(uint8_t byte) {
  if (bytesMissing_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      partial_ = (partial_ << 6) | (byte & 0x3F);
      if (--bytesMissing_ > 0) return;
      // Overlong forms, UTF-16 surrogates and values past Unicode are no characters.
      constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      const char32_t c = partial_;
      if (c >= kLeast[bytesTotal_] && (c < 0xD800 || c > 0xDFFF) && c <= 0x10FFFF) FeedCharacter(c);
      return;
    }
    // A character cut short: dropped, and this byte read afresh.
    DropPartialCharacter();
  }
  if (byte < 0x80) {
    FeedCharacter(byte);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    bytesTotal_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    bytesMissing_ = bytesTotal_ - 1;
    partial_ = byte & (0x7F >> bytesTotal_);
  }
  // Any other byte begins no character: dropped alone.
}

void KeyDecoder::DropPartialCharacter() {
  bytesMissing_ = 0;
  partial_ = 0;
}

void KeyDecoder::FeedCharacter(char32_t c) {
  if (afterEsc_) {
    afterEsc_ = false;
    if (c == U'[' || c == U'O') {
      sequence_.push_back(c);
      return;
    }
    keys_.push_back(Key::Char(27));
  } else if (!sequence_.empty()) {
    const bool ss3 = sequence_.front() == U'O';
    // The Linux console's F1-F5 are "Esc [ [" and a letter.
    const bool consoleFunctionKey = sequence_ == U"[" && c == U'[';
    if (c >= 0x20 && c <= 0x7E) {
      const bool parameter = !ss3 && c <= 0x3F;
      if (sequence_.size() < kLongestSequence) {
        sequence_.push_back(c);
      } else {
        sequenceCut_ = true;
      }
      if (!parameter && !consoleFunctionKey) {
        EndSequence(c);
      }
      return;
    }
    // Any other character breaks the sequence off and is read as itself.
    ForgetSequence();
  }
  if (c == 27) {
    afterEsc_ = true;
    return;
  }
  if (const auto key = DecodeCursesInput({false, static_cast<int>(c), {}})) keys_.push_back(*key);
}

void KeyDecoder::EndSequence(char32_t final) {
  if (!sequenceCut_) {
    if (const auto answer = DecodeTerminalAnswer(sequence_)) {
      answers_.push_back(*answer);
    } else if (const auto key = DecodeEscapeSequence(sequence_)) {
      keys_.push_back(*key);
    }
  } else if (final == U'c' && sequence_.starts_with(U"[?")) {
    // A terminal that claims many features gives a long list of device attributes.
    answers_.push_back({TerminalAnswer::Kind::kDeviceAttributes, 0});
  }
  ForgetSequence();
}

void KeyDecoder::ForgetSequence() {
  sequence_.clear();
  sequenceCut_ = false;
}

void KeyDecoder::EndOfInput() {
  DropPartialCharacter();
  if (afterEsc_) keys_.push_back(Key::Char(27));
  afterEsc_ = false;
  ForgetSequence();
}

KeyDecoder::Waiting KeyDecoder::State() const {
  if (bytesMissing_ > 0) return Waiting::kInCharacter;
  if (afterEsc_) return Waiting::kAfterEsc;
  if (!sequence_.empty()) return Waiting::kInSequence;
  return Waiting::kNothing;
}

std::optional<Key> KeyDecoder::Take() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<TerminalAnswer> KeyDecoder::TakeAnswer() {
  if (answers_.empty()) return std::nullopt;
  const TerminalAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void KeyDecoder::Clear() {
  DropPartialCharacter();
  afterEsc_ = false;
  ForgetSequence();
  keys_.clear();
  answers_.clear();
}

std::optional<Key> DecodeEscapeSequence(std::u32string_view afterEsc) {
  if (afterEsc.size() < 2) return std::nullopt;
  const char32_t final = afterEsc.back();
  if (afterEsc.front() == U'O') {
    if (afterEsc.size() != 2) return std::nullopt;
    if (const auto base = CursorKey(final)) return Modified(*base, 1);
    if (final >= U'P' && final <= U'S')
      return Key::Extended(static_cast<uint8_t>(scan::kF1 + (final - U'P')));
    return std::nullopt;
  }
  if (afterEsc.front() != U'[') return std::nullopt;
  if (afterEsc.size() == 3 && afterEsc[1] == U'[') {
    if (final >= U'A' && final <= U'E')
      return Key::Extended(static_cast<uint8_t>(scan::kF1 + (final - U'A')));
    return std::nullopt;
  }
  const std::optional<KeyParameters> parameters = ReadParameters(afterEsc.substr(1, afterEsc.size() - 2));
  if (!parameters || parameters->release) return std::nullopt;
  const int first = parameters->number;
  const int modifier = parameters->modifier;
  if (final == U'u') return ProtocolKey(first, modifier);
  // The alternate keys and the text of the protocol's form belong to it alone.
  if (parameters->more) return std::nullopt;
  if (final == U'~') {
    for (const auto& [number, base] : kTildeKeys) {
      if (number == first) return Modified(base, modifier);
    }
    if (modifier > 1) return std::nullopt;
    for (const auto& [number, code] : kTildeFunctionKeys) {
      if (number == first) return Key::Extended(code);
    }
    return std::nullopt;
  }
  if (first > 1) return std::nullopt;
  if (const auto base = CursorKey(final)) return Modified(*base, modifier);
  if (final >= U'P' && final <= U'S' && modifier <= 1) {
    return Key::Extended(static_cast<uint8_t>(scan::kF1 + (final - U'P')));
  }
  return std::nullopt;
}

std::optional<TerminalAnswer> DecodeTerminalAnswer(std::u32string_view afterEsc) {
  if (afterEsc.size() < 3 || !afterEsc.starts_with(U"[?")) return std::nullopt;
  const char32_t final = afterEsc.back();
  const std::u32string_view body = afterEsc.substr(2, afterEsc.size() - 3);
  if (final == U'u') {
    // "Esc [ ? flags u": only digits.
    int flags = 0;
    for (const char32_t c : body) {
      if (c < U'0' || c > U'9' || flags > 100000) return std::nullopt;
      flags = flags * 10 + static_cast<int>(c - U'0');
    }
    return TerminalAnswer{TerminalAnswer::Kind::kKeyboardFlags, flags};
  }
  if (final == U'c') {
    for (const char32_t c : body) {
      if ((c < U'0' || c > U'9') && c != U';') return std::nullopt;
    }
    return TerminalAnswer{TerminalAnswer::Kind::kDeviceAttributes, 0};
  }
  return std::nullopt;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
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

// A terminal's answer to a question the program asked: the flags of the kitty keyboard
// protocol ("Esc [ ? flags u"), or the primary device attributes ("Esc [ ? ... c"), which every
// terminal gives and which therefore says that an answer on the protocol is not coming.
struct TerminalAnswer {
  enum class Kind { kKeyboardFlags, kDeviceAttributes };
  Kind kind = Kind::kDeviceAttributes;
  int flags = 0;  // of kKeyboardFlags
  friend bool operator==(const TerminalAnswer&, const TerminalAnswer&) = default;
};

// Turns what curses hands over into PC keys, in order. Curses decodes the sequences that the
// terminal's description lists; anything else it hands over character by character, and the
// escape sequences among those are read here. Only CSI ("Esc [", parameters, a final byte)
// and SS3 ("Esc O" and one character) are sequences: the standard keys among them become
// their PC keys, the terminal's answers are set aside (TakeAnswer), the rest are dropped; none
// of them is ever a key. Esc before anything else is the Esc key, and what follows it is a key
// of its own, so Esc typed just before another key never swallows it.
//
// Characters come whole (Feed), or as the bytes of their UTF-8 form (FeedByte), which are
// put together here so that a character split across reads still arrives and a byte that
// belongs to none is dropped alone.
//
// Time plays no part here: the reader of the terminal says when nothing more is coming.
class KeyDecoder {
 public:
  enum class Waiting {
    kNothing,      // every input fed so far has given its keys
    kAfterEsc,     // an Esc, which the next input may make the start of a sequence
    kInSequence,   // a sequence begun and not complete
    kInCharacter,  // some bytes of a UTF-8 character
  };

  // A key code, or a whole character as its Unicode code point.
  void Feed(const CursesInput& input);
  // One byte of UTF-8 input.
  void FeedByte(uint8_t byte);
  // Nothing more has come: an Esc waiting alone is the Esc key; a sequence or a character cut
  // short is dropped.
  void EndOfInput();
  Waiting State() const;
  // The next key complete, in the order the inputs came.
  std::optional<Key> Take();
  // The next answer of the terminal's complete, in the order they came. Answers are kept
  // apart from the keys: keys typed before, between and after them come out in order.
  std::optional<TerminalAnswer> TakeAnswer();
  // Forgets everything fed and not yet taken, answers included.
  void Clear();

 private:
  void FeedCharacter(char32_t c);
  void EndSequence(char32_t final);
  void ForgetSequence();
  void DropPartialCharacter();

  bool afterEsc_ = false;
  char32_t partial_ = 0;  // the bits of a UTF-8 character begun
  int bytesMissing_ = 0;  // its continuation bytes still to come
  int bytesTotal_ = 0;
  std::u32string sequence_;   // what followed the Esc of an unfinished sequence
  bool sequenceCut_ = false;  // it outgrew what is kept
  std::deque<Key> keys_;
  std::deque<TerminalAnswer> answers_;
};

// The key a complete CSI or SS3 sequence stands for, given what follows its Esc ("[1;5D",
// "OP", "[27u"), in the forms xterm and the Linux console send and those of the kitty keyboard
// protocol; nullopt for any other.
std::optional<Key> DecodeEscapeSequence(std::u32string_view afterEsc);

// The answer a complete CSI sequence is, given what follows its Esc ("[?1u", "[?62;22c");
// nullopt for anything else.
std::optional<TerminalAnswer> DecodeTerminalAnswer(std::u32string_view afterEsc);

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <string>
#include <vector>

namespace tunx {
namespace {

std::string Show(const std::optional<Key>& key) {
  if (!key) return "dropped";
  if (key->isBreak) return "break";
  return std::to_string(key->code) + "," + std::to_string(key->scan);
}

TEST(KeyDecoder, FunctionKeysBecomeCodeZeroAndTheScanCode) {
  struct Case {
    int code;
    const char* expected;
  };
  const Case cases[] = {
      {KEY_UP, "0,72"},       {KEY_DOWN, "0,80"},   {KEY_LEFT, "0,75"},   {KEY_RIGHT, "0,77"},
      {KEY_HOME, "0,71"},     {KEY_END, "0,79"},    {KEY_PPAGE, "0,73"},  {KEY_NPAGE, "0,81"},
      {KEY_IC, "0,82"},       {KEY_DC, "0,83"},     {KEY_F(1), "0,59"},   {KEY_F(2), "0,60"},
      {KEY_F(10), "0,68"},    {KEY_F(11), "0,133"}, {KEY_F(12), "0,134"}, {KEY_BACKSPACE, "8,0"},
      {KEY_ENTER, "13,0"},    {KEY_SLEFT, "0,75"},  {KEY_BTAB, "0,15"},   {KEY_F(13), "dropped"},
      {KEY_MOUSE, "dropped"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(DecodeCursesInput({true, c.code, keyname(c.code)})), c.expected) << keyname(c.code);
  }
}

// ncurses numbers these keys as it reads the terminal's description; only the name is fixed.
TEST(KeyDecoder, ModifiedKeysAreKnownByTheirTerminfoNames) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"kLFT5", "0,115"}, {"kRIT5", "0,116"}, {"kEND5", "0,117"},   {"kUP5", "0,141"},
      {"kDN5", "0,145"},  {"kUP3", "0,152"},  {"kLFT3", "0,155"},   {"kRIT3", "0,157"},
      {"kDN3", "0,160"},  {"kHOM5", "0,119"}, {"kLFT6", "dropped"}, {"kxIN", "dropped"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(DecodeCursesInput({true, 600, c.name})), c.expected) << c.name;
  }
}

TEST(KeyDecoder, CharactersKeepTheirCodes) {
  struct Case {
    int character;
    const char* expected;
  };
  const Case cases[] = {
      {'a', "97,0"},   {' ', "32,0"},     {13, "13,0"},        {10, "10,0"},        {3, "3,0"},
      {27, "27,0"},    {9, "9,0"},        {8, "8,0"},          {127, "8,0"},        {0, "0,3"},
      {0xE9, "130,0"}, {0x2591, "176,0"}, {0x20AC, "dropped"}, {0x263A, "dropped"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(DecodeCursesInput({false, c.character, {}})), c.expected) << "character " << c.character;
  }
}

// Bytes as they come from the terminal, past curses, then "nothing more": the keys in order,
// shown as Show gives them. Curses has already taken out the sequences the terminal's
// description lists, so these streams are what reaches the decoder.
struct StreamCase {
  std::string stream;
  std::string keys;
};

std::string ShownStream(const std::string& stream) {
  std::string out;
  for (const char ch : stream) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 27) {
      out += "<Esc>";
    } else if (c < 0x20 || c > 0x7E) {
      out += "<" + std::to_string(c) + ">";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string TakeAll(KeyDecoder& decoder) {
  std::string out;
  while (const std::optional<Key> key = decoder.Take()) out += (out.empty() ? "" : " ") + Show(key);
  return out;
}

// Keys come out the same however the stream is grouped into reads: all of it at once, or
// taken after every byte.
void ExpectStreams(const std::vector<StreamCase>& cases) {
  for (const StreamCase& c : cases) {
    KeyDecoder whole;
    for (const char ch : c.stream) whole.FeedByte(static_cast<uint8_t>(ch));
    whole.EndOfInput();
    EXPECT_EQ(TakeAll(whole), c.keys) << ShownStream(c.stream);

    KeyDecoder oneByOne;
    std::string keys;
    for (const char ch : c.stream) {
      oneByOne.FeedByte(static_cast<uint8_t>(ch));
      const std::string more = TakeAll(oneByOne);
      if (!more.empty()) keys += (keys.empty() ? "" : " ") + more;
    }
    oneByOne.EndOfInput();
    const std::string rest = TakeAll(oneByOne);
    if (!rest.empty()) keys += (keys.empty() ? "" : " ") + rest;
    EXPECT_EQ(keys, c.keys) << ShownStream(c.stream) << ", taken byte by byte";
    EXPECT_EQ(oneByOne.State(), KeyDecoder::Waiting::kNothing);
  }
}

TEST(KeyDecoder, EscBeforeAnythingButASequenceIsTheEscKeyAndThenThatKey) {
  ExpectStreams({
      {"\x1b", "27,0"},
      {"\x1b ", "27,0 32,0"},
      {" \x1b", "32,0 27,0"},
      {"\x1bx", "27,0 120,0"},
      {"\x1b\x1b", "27,0 27,0"},
      {"\x1b\r", "27,0 13,0"},
      {"\x1b\x7f", "27,0 8,0"},
      {"\x1b\xc3\xa9", "27,0 130,0"},
      {"xyz\x1bgood\r", "120,0 121,0 122,0 27,0 103,0 111,0 111,0 100,0 13,0"},
      {"\x1b\x1b[A", "27,0 0,72"},
  });
}

TEST(KeyDecoder, StandardSequencesCursesDidNotMatchBecomeTheirKeys) {
  ExpectStreams({
      {"\x1b[A", "0,72"},     {"\x1b[B", "0,80"},     {"\x1b[C", "0,77"},     {"\x1b[D", "0,75"},
      {"\x1b[H", "0,71"},     {"\x1b[F", "0,79"},     {"\x1bOA", "0,72"},     {"\x1bOH", "0,71"},
      {"\x1bOP", "0,59"},     {"\x1bOS", "0,62"},     {"\x1b[1~", "0,71"},    {"\x1b[2~", "0,82"},
      {"\x1b[3~", "0,83"},    {"\x1b[4~", "0,79"},    {"\x1b[5~", "0,73"},    {"\x1b[6~", "0,81"},
      {"\x1b[7~", "0,71"},    {"\x1b[8~", "0,79"},    {"\x1b[11~", "0,59"},   {"\x1b[15~", "0,63"},
      {"\x1b[17~", "0,64"},   {"\x1b[21~", "0,68"},   {"\x1b[23~", "0,133"},  {"\x1b[24~", "0,134"},
      {"\x1b[[A", "0,59"},    {"\x1b[[E", "0,63"},    {"\x1b[1;5D", "0,115"}, {"\x1b[1;5C", "0,116"},
      {"\x1b[1;5F", "0,117"}, {"\x1b[1;5A", "0,141"}, {"\x1b[1;3B", "0,160"}, {"\x1b[1;2A", "0,72"},
      {"\x1b[3;5~", "0,147"}, {"\x1b[5;5~", "0,132"}, {"\x1b[2;2~", "0,82"},  {"\x1b[1;1P", "0,59"},
  });
}

TEST(KeyDecoder, OtherSequencesAreDroppedWholeWhereTheirSyntaxEnds) {
  ExpectStreams({
      {"\x1b[99;9~.", "46,0"},   // unknown number
      {"\x1bOz.", "46,0"},       // unknown SS3 key
      {"\x1b[1;6D.", "46,0"},    // Ctrl-Shift-Left: no PC key
      {"\x1b[1;5P.", "46,0"},    // Ctrl-F1 as xterm sends it: not a key the program knows
      {"\x1b[200~.", "46,0"},    // a paste bracket
      {"\x1b[?1;2c.", "46,0"},   // a terminal's answer, with a private parameter byte
      {"\x1b[M.", "46,0"},       // a final byte alone
      {"\x1b[2D.", "46,0"},      // a count before a cursor key
      {"\x1b[1;2;3A.", "46,0"},  // too many parameters
      {"\x1b[", ""},             // cut short at the end
      {"\x1b[1;", ""},
      {"\x1bO", ""},
      {"\x1b[[", ""},
      {"\x1b[" + std::string(40, '1') + "~.", "46,0"},  // a flood, dropped whole
  });
}

TEST(KeyDecoder, ACharacterOutsideTheSyntaxBreaksASequenceOffAndIsReadAsItself) {
  ExpectStreams({
      {"\x1b[1\x1b", "27,0"},
      {"\x1b[1\x1b[A", "0,72"},
      {"\x1b[12\r", "13,0"},
      {"\x1bO\x1bOP", "0,59"},
      {"\x1b[\xc3\xa9", "130,0"},
  });
}

TEST(KeyDecoder, Utf8CharactersArePutTogetherAndStrayBytesDroppedAlone) {
  ExpectStreams({
      {"\xc3\xa9", "130,0"},      // e acute
      {"\xe2\x96\x91", "176,0"},  // light shade
      {"\xc3\x87\xc3\xbc", "128,0 129,0"},
      {"\xe2\x82\xac.", "46,0"},  // the euro sign: no such glyph
      {"\xc3.", "46,0"},          // cut short by an ASCII character
      {"\xe2\x96.", "46,0"},
      {"\xc3\xc3\xa9", "130,0"},  // cut short by another character's first byte
      {"\xc3\x1b", "27,0"},
      {"\xa9.", "46,0"},  // a continuation byte with nothing before it
      {"\xe9"
       "abc",
       "97,0 98,0 99,0"},     // Latin-1, not UTF-8: only that byte is lost
      {"\xc0\xaf.", "46,0"},  // an overlong "/"
      {"\xe0\x80\xaf.", "46,0"},
      {"\xed\xa0\x80.", "46,0"},      // a UTF-16 surrogate
      {"\xf4\x90\x80\x80.", "46,0"},  // past Unicode
      {"\xff\xfe.", "46,0"},
      {"\xc3", ""},  // cut short at the end
  });
}

// The kitty keyboard protocol's forms, "CSI number ; modifiers u" above all, become the keys
// the legacy forms give (Ctrl with a letter its control code), or the PC's own extended keys
// for Alt with a letter, digit, "-" or "="; Caps Lock and Num Lock change nothing, a release
// is no key, and what the PC keyboard has no key for is dropped.
TEST(KeyDecoder, KeyboardProtocolFormsBecomeThePcKeys) {
  ExpectStreams({
      // Esc, Enter, Tab, Backspace.
      {"\x1b[27u", "27,0"},
      {"\x1b[27;5u", "27,0"},
      {"\x1b[27;3u", ""},
      {"\x1b[13u", "13,0"},
      {"\x1b[13;5u", "13,0"},
      {"\x1b[9u", "9,0"},
      {"\x1b[9;2u", "0,15"},
      {"\x1b[127u", "8,0"},
      {"\x1b[127;5u", "8,0"},
      // Ctrl.
      {"\x1b[97;5u", "1,0"},
      {"\x1b[122;5u", "26,0"},
      {"\x1b[99;6u", "3,0"},
      {"\x1b[91;5u", "27,0"},
      {"\x1b[92;5u", "28,0"},
      {"\x1b[93;5u", "29,0"},
      {"\x1b[54;5u", "30,0"},
      {"\x1b[47;5u", "31,0"},
      {"\x1b[32;5u", "0,3"},
      {"\x1b[50;5u", "0,3"},
      {"\x1b[56;5u", "8,0"},
      {"\x1b[49;5u", "49,0"},
      {"\x1b[97;7u", ""},
      // Alt.
      {"\x1b[113;3u", "0,16"},
      {"\x1b[97;3u", "0,30"},
      {"\x1b[109;3u", "0,50"},
      {"\x1b[97;4u", "0,30"},
      {"\x1b[49;3u", "0,120"},
      {"\x1b[48;3u", "0,129"},
      {"\x1b[61;3u", "0,131"},
      {"\x1b[59;3u", ""},
      // Shift, and none.
      {"\x1b[97;2u", "65,0"},
      {"\x1b[49;2u", ""},
      {"\x1b[97u", "97,0"},
      {"\x1b[233u", "130,0"},
      // The keypad.
      {"\x1b[57399u", "48,0"},
      {"\x1b[57408u", "57,0"},
      {"\x1b[57409u", "46,0"},
      {"\x1b[57414u", "13,0"},
      {"\x1b[57416u", "44,0"},
      {"\x1b[57417u", "0,75"},
      {"\x1b[57426u", "0,83"},
      {"\x1b[57417;5u", "0,115"},
      {"\x1b[57399;5u", ""},
      {"\x1b[57427u", ""},
      {"\x1b[57427~", ""},
      // Lock keys, event types, alternate keys and text.
      {"\x1b[99;69u", "3,0"},
      {"\x1b[117;133u", "21,0"},
      {"\x1b[1;133D", "0,115"},
      {"\x1b[27;1:1u", "27,0"},
      {"\x1b[27;1:2u", "27,0"},
      {"\x1b[27;1:3u", ""},
      {"\x1b[1;5:3D", ""},
      {"\x1b[3;1:2~", "0,83"},
      {"\x1b[97:65;2u", "65,0"},
      {"\x1b[97;2;65u", "65,0"},
      {"\x1b[99::99;5u", "3,0"},
      {"\x1b[1:2A", ""},
      // No PC key.
      {"\x1b[97;9u", ""},
      {"\x1b[97;17u", ""},
      {"\x1b[97;33u", ""},
      {"\x1b[57376u", ""},
      {"\x1b[57358u", ""},
      {"\x1b[u", ""},
      {"\x1b[0u", ""},
      {"\x1b[55296u", ""},
      {"\x1b[1114112u", ""},
      {"\x1b[97;5;1;1u", ""},
      {"\x1b[99;5u\x1b[27u.", "3,0 27,0 46,0"},
  });
}

std::string TakeAllAnswers(KeyDecoder& decoder) {
  std::string out;
  while (const std::optional<TerminalAnswer> answer = decoder.TakeAnswer()) {
    out += out.empty() ? "" : " ";
    out += answer->kind == TerminalAnswer::Kind::kKeyboardFlags ? "flags " + std::to_string(answer->flags)
                                                                : "attributes";
  }
  return out;
}

// Answers to the program's questions on the keyboard protocol and the device attributes are
// never keys: they are set aside, whole or however split, and the keys around them stay in
// order. Other private sequences are neither.
TEST(KeyDecoder, TerminalAnswersAreSetApartFromTheKeys) {
  struct Case {
    std::string stream;
    std::string keys;
    std::string answers;
  };
  const Case cases[] = {
      {"\x1b[?1u", "", "flags 1"},
      {"\x1b[?u", "", "flags 0"},
      {"\x1b[?0u\x1b[?62;22c", "", "flags 0 attributes"},
      {"a\x1b[?1;2cb", "97,0 98,0", "attributes"},
      {"\x1b\x1b[?1;2c\x1b", "27,0 27,0", "attributes"},
      {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28;29;52c.", "46,0", "attributes"},
      {"\x1b[?1;2u.", "46,0", ""},
      {"\x1b[>1u.", "46,0", ""},
      {"\x1b[?1c\x1b[A", "0,72", "attributes"},
  };
  for (const Case& c : cases) {
    KeyDecoder whole;
    for (const char ch : c.stream) whole.FeedByte(static_cast<uint8_t>(ch));
    whole.EndOfInput();
    EXPECT_EQ(TakeAll(whole), c.keys) << ShownStream(c.stream);
    EXPECT_EQ(TakeAllAnswers(whole), c.answers) << ShownStream(c.stream);

    KeyDecoder oneByOne;
    std::string answers;
    for (const char ch : c.stream) {
      oneByOne.Feed({false, static_cast<unsigned char>(ch), {}});
      const std::string more = TakeAllAnswers(oneByOne);
      if (!more.empty()) answers += (answers.empty() ? "" : " ") + more;
    }
    oneByOne.EndOfInput();
    EXPECT_EQ(TakeAll(oneByOne), c.keys) << ShownStream(c.stream) << ", fed one by one";
    EXPECT_EQ(answers, c.answers) << ShownStream(c.stream) << ", fed one by one";
  }
  KeyDecoder cleared;
  for (const char ch : std::string("\x1b[?1u")) cleared.FeedByte(static_cast<uint8_t>(ch));
  cleared.Clear();
  EXPECT_EQ(TakeAllAnswers(cleared), "") << "Clear forgets answers too";
}

TEST(KeyDecoder, KeysCursesDecodedEndWhatWasWaiting) {
  struct Case {
    std::string before;
    std::string keys;  // after the before, Up as curses decodes it, then nothing more
  };
  const Case cases[] = {
      {"", "0,72"}, {"\x1b", "27,0 0,72"}, {"\x1b[1;", "0,72"}, {"a", "97,0 0,72"}, {"\xc3", "0,72"},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    for (const char ch : c.before) decoder.FeedByte(static_cast<uint8_t>(ch));
    decoder.Feed({true, KEY_UP, keyname(KEY_UP)});
    EXPECT_EQ(decoder.State(), KeyDecoder::Waiting::kNothing) << ShownStream(c.before);
    EXPECT_EQ(TakeAll(decoder), c.keys) << ShownStream(c.before);
  }
}

TEST(KeyDecoder, SaysWhatItWaitsForAndForgetsItOnClear) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.State(), KeyDecoder::Waiting::kNothing);
  decoder.Feed({false, 'a', {}});
  decoder.Feed({false, 27, {}});
  EXPECT_EQ(decoder.State(), KeyDecoder::Waiting::kAfterEsc);
  decoder.Feed({false, '[', {}});
  EXPECT_EQ(decoder.State(), KeyDecoder::Waiting::kInSequence);
  decoder.Feed({false, '1', {}});
  EXPECT_EQ(decoder.State(), KeyDecoder::Waiting::kInSequence);
  EXPECT_EQ(TakeAll(decoder), "97,0");
  // The rest of a sequence split across reads still decodes.
  decoder.Feed({false, 'A', {}});
  EXPECT_EQ(decoder.State(), KeyDecoder::Waiting::kNothing);
  EXPECT_EQ(TakeAll(decoder), "0,72");

  decoder.FeedByte(0xC3);
  EXPECT_EQ(decoder.State(), KeyDecoder::Waiting::kInCharacter);
  decoder.FeedByte(0xA9);
  EXPECT_EQ(TakeAll(decoder), "130,0");

  decoder.Feed({false, 'b', {}});
  decoder.Feed({false, 27, {}});
  decoder.Feed({false, '[', {}});
  decoder.FeedByte(0xE2);
  decoder.Clear();
  EXPECT_EQ(decoder.State(), KeyDecoder::Waiting::kNothing);
  decoder.Feed({false, 'A', {}});
  EXPECT_EQ(TakeAll(decoder), "65,0");
}

}  // namespace
}  // namespace tunx

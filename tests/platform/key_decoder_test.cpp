#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <string>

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

TEST(KeyDecoder, UnknownSequencesEndWhereTheirSyntaxEnds) {
  struct Case {
    std::u32string afterEsc;
    bool complete;
  };
  const Case cases[] = {
      {U"", false},     {U"[", false},   {U"[1", false},    {U"[1;", false}, {U"[1;7", false},
      {U"[1;7P", true}, {U"[99~", true}, {U"[200~", true},  {U"[M", true},   {U"O", false},
      {U"OX", true},    {U"x", true},    {U"[1\x1b", true},
  };
  for (const Case& c : cases) {
    std::string shown(c.afterEsc.begin(), c.afterEsc.end());
    EXPECT_EQ(EscapeSequenceComplete(c.afterEsc), c.complete) << "Esc " << shown;
  }
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "services/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "screen_fixture.h"

namespace tunx {
namespace {

using testing::ParseKeys;

// Checks how LineEditor changes a line key by key, without a screen. ParseKeys turns each table
// row's script into keys, and the parameterised test feeds them to a fresh editor, then compares
// the text, cursor, mode and number of refusals. Keys that end an entry cannot stand in the table,
// because that test stops on kAccepted or kBroken. The separate tests cover those endings, the
// length limit and the keys that IsDroppedKey picks out.
struct EditCase {
  // Notation of ParseKeys; raw control bytes such as \x1c may also appear and go through as plain
  // characters.
  const char* keys;
  std::string line;
  // Counts from 0 and may equal the length: "abc" followed by Left and X leaves 3, just past the
  // last character.
  int position;
  // The mode after the last key, not the one the script switched on: a later movement may have
  // ended it.
  bool insert;
  int refused;  // keys refused with the bell
};

// GoogleTest also finds this operator when it prints a failing parameter, so the script appears
// there instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const EditCase& c) {
  return out << "keys " << c.keys;
}

class LineEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditing, LineCursorAndMode) {
  const EditCase& c = GetParam();
  LineEditor editor;
  int refused = 0;
  for (const Key& key : ParseKeys(c.keys)) {
    const LineEditor::Outcome outcome = editor.Apply(key);
    // A failed ASSERT leaves the test at once, so no key reaches an editor whose entry has already
    // ended.
    ASSERT_NE(outcome, LineEditor::Outcome::kAccepted) << c;
    ASSERT_NE(outcome, LineEditor::Outcome::kBroken) << c;
    if (outcome == LineEditor::Outcome::kRefused) ++refused;
  }
  // These are EXPECTs so that one run reports every part of the state that differs.
  EXPECT_EQ(editor.Line(), c.line) << c;
  EXPECT_EQ(editor.Position(), c.position) << c;
  EXPECT_EQ(editor.InsertMode(), c.insert) << c;
  EXPECT_EQ(refused, c.refused) << c;
}

// clang-format off
const EditCase kEditCases[] = {
    {"abc<Home>X", "Xbc", 1, false, 0},
    {"abc<Home><Ins>X", "Xabc", 1, true, 0},
    {"<Ins>abc<Home>X", "Xbc", 1, false, 0},       // Home ends insert mode
    {"abc<Esc>Q", "Q", 1, false, 0},
    {"abc^UQ", "Q", 1, false, 0},
    {"<Ins>ab<Esc>", "", 0, false, 0},
    {"ab^RX", "abX", 3, true, 0},
    {"<Ins><Ins>ab<Home>X", "Xb", 1, false, 0},
    {"abc<Left>X", "abX", 3, false, 0},
    {"abc<Left><Left><Right>X", "abX", 3, false, 0},
    {"<Left>a", "a", 1, false, 0},                    // Left at the start stays
    {"ab<Right>", "ab ", 3, false, 0},               // Right at the end appends a blank
    {"ab<Right><Right>c", "ab  c", 5, false, 0},
    {"abc<Home><Right>", "abc", 1, false, 0},
    {"abc<Home><End>d", "abcd", 4, false, 0},
    {"abc^Kd^Ne", "dbce", 4, false, 0},
    {"<Ins>abc<Left>X", "abX", 3, false, 0},         // a movement ends insert mode
    {"<Ins>abc<Del>", "abc", 3, true, 0},            // deleting keeps it
    {"<Ins>abc<Bs>", "ab", 2, true, 0},
    {"abc<Bs>", "ab", 2, false, 0},
    {"abc<Left><Bs>", "ac", 1, false, 0},
    {"abc<Home><Bs>", "bc", 0, false, 0},            // at the start: the character under the cursor
    {"<Bs>", "", 0, false, 0},
    {"abc<Home><Del>", "bc", 0, false, 0},
    {"abc<Del>", "abc", 3, false, 0},                // nothing under the cursor at the end
    {"abcdef<Left><Left><Left>^E", "abc", 3, false, 0},
    {"abcdef<Left><Left><Left><Ins><CtrlEnd>", "abc", 3, true, 0},
    {"<Ins>ab^E", "ab", 2, false, 0},                // Ctrl-E ends insert mode
    {"<Ins>ab^J", "ab", 2, false, 0},                // so does Ctrl-J, which does nothing else
    {"ab<F1><F10><F11><F12>", "ab", 2, false, 0},
    {"ab<Up><Down><PgUp><PgDn><AltX>", "ab", 2, false, 5},
    {"ab^G^L^T\x1c\x1d\x1e\x1f", "ab", 2, false, 7},
    {"a^A^D^O^P^Q^S^V^W^X^Y^Z", "a\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", 12, false, 0},
    {"ab<Tab>c", "ab      c", 9, false, 0},          // 8 - (2 mod 8) blanks
    {"abcdefgh<Tab>", "abcdefgh        ", 16, false, 0},
    {"abcdefghij<Home><Right><Tab>", "a       ij", 8, false, 0},  // blanks overwrite
    {"abcd<Home><Ins><Tab>", "        abcd", 8, true, 0},
    {"one two  three<CtrlLeft>", "one two  three", 9, false, 0},
    {"one two  three<CtrlLeft><CtrlLeft>", "one two  three", 4, false, 0},
    {"one two  three<CtrlLeft><CtrlLeft><CtrlLeft><CtrlLeft>", "one two  three", 0, false, 0},
    {"one two  three<Home><CtrlRight>", "one two  three", 4, false, 0},
    {"one two  three<Home><CtrlRight><CtrlRight>", "one two  three", 9, false, 0},
    {"one two  three<Home>^F^F^F", "one two  three", 14, false, 0},
    {"one two  three^B^BX", "one Xwo  three", 5, false, 0},
    {"a-b_c.d<Home><CtrlRight><CtrlRight>", "a-b_c.d", 4, false, 0},  // punctuation separates words
    {"<Ins>abc<CtrlLeft>X", "Xbc", 1, false, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(LineEditor, LineEditing, ::testing::ValuesIn(kEditCases));

TEST(LineEditor, RefusesACharacterBeyond255WithTheBell) {
  LineEditor editor;
  for (int i = 0; i < kMaxLineLength; ++i)
    ASSERT_EQ(editor.Apply(Key::Char('a')), LineEditor::Outcome::kEditing);
  // The cursor stands at the end of a full line, so a character, the blank that Right appends and
  // the single blank Tab wants (8 - 255 mod 8) would each need a 256th place.
  EXPECT_EQ(editor.Apply(Key::Char('b')), LineEditor::Outcome::kRefused);
  EXPECT_EQ(editor.Apply(Key::Extended(scan::kRight)), LineEditor::Outcome::kRefused);
  EXPECT_EQ(editor.Apply(Key::Char(9)), LineEditor::Outcome::kRefused);
  // The literal 255 also pins kMaxLineLength, which the loop alone would follow to any value.
  EXPECT_EQ(editor.Line(), std::string(255, 'a'));
  // Overwriting keeps the length, so it is allowed; inserting is not.
  editor.Apply(Key::Extended(scan::kHome));
  EXPECT_EQ(editor.Apply(Key::Char('b')), LineEditor::Outcome::kEditing);
  // The cursor is now at 1, after the overwritten "b", and the line is still full, so inserting
  // has no room although overwriting at the same place would.
  editor.Apply(Key::Extended(scan::kIns));
  EXPECT_EQ(editor.Apply(Key::Char('c')), LineEditor::Outcome::kRefused);
  EXPECT_EQ(editor.Line(), "b" + std::string(254, 'a'));
}

TEST(LineEditor, TabStopsTypingAtTheLimit) {
  LineEditor editor;
  for (int i = 0; i < 250; ++i) editor.Apply(Key::Char('a'));
  // The refusal does not undo the blanks that fitted: the line keeps them and ends at 255
  // characters.
  EXPECT_EQ(editor.Apply(Key::Char(9)), LineEditor::Outcome::kRefused);  // wants 6 blanks, 5 fit
  EXPECT_EQ(editor.Line(), std::string(250, 'a') + std::string(5, ' '));
}

TEST(LineEditor, EnterAcceptsWhereverTheCursorIs) {
  LineEditor editor;
  for (const Key& key : ParseKeys("<Ins>abc<Home>")) editor.Apply(key);
  // The cursor is at 0 here, so the full "abc" below shows that Enter does not cut the line at the
  // cursor.
  EXPECT_EQ(editor.Apply(Key::Char(13)), LineEditor::Outcome::kAccepted);
  EXPECT_EQ(editor.Line(), "abc");
  EXPECT_FALSE(editor.InsertMode());
}

TEST(LineEditor, CtrlCAndTheBreakKeyBreakWithTheCursorAtTheEnd) {
  // Each key gets its own editor, since a break ends the entry.
  for (const Key& breaking : {Key::Char(3), Key::Break()}) {
    LineEditor editor;
    for (const Key& key : ParseKeys("abcd<Home><Right>")) editor.Apply(key);
    EXPECT_EQ(editor.Apply(breaking), LineEditor::Outcome::kBroken);
    // Home and Right left the cursor at 1; the break moves it to 4, behind the text, where
    // ReadLine then writes its "*Break*".
    EXPECT_EQ(editor.Position(), 4);
    EXPECT_EQ(editor.Line(), "abcd");
  }
}

TEST(LineEditor, OnlyTheEnhancedKeysAreDropped) {
  for (const char* keys : {"<CtrlUp>", "<CtrlDown>", "<AltUp>", "<AltLeft>", "<AltRight>", "<AltDown>"}) {
    // Only the first key is looked at, so each script must hold exactly one; an empty script would
    // index past the end of the vector.
    EXPECT_TRUE(IsDroppedKey(ParseKeys(keys)[0])) << keys;
  }
  // Not dropped does not mean accepted: Apply refuses Up with the bell, and Break must get through
  // to end the entry.
  for (const char* keys : {"<Up>", "<F11>", "<Break>", "a", "^C", "<CtrlLeft>"}) {
    EXPECT_FALSE(IsDroppedKey(ParseKeys(keys)[0])) << keys;
  }
}

}  // namespace
}  // namespace tunx

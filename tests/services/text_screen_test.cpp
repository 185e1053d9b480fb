// SPDX-License-Identifier: MIT
#include "services/text_screen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "services/run_time_error.h"

namespace tunx {
namespace {

using testing::Padded;
using testing::ScreenTest;

// A case of the writing rules: a start, some output, and where the cursor and text end up.
struct WritingCase {
  const char* name;
  int top, bottom;  // viewport
  // Set after the viewport, so the row must lie inside top to bottom or be 25.
  int row, column;  // cursor before
  std::function<void(TextScreen&)> act;
  int16_t cursorRow, cursorColumn;  // CursorRow(), CursorColumn() after
  // Rows left out are not checked. An empty string asks for a row of blanks.
  std::map<int, std::string> rows;  // rows expected, each as its text from column 1
};

// GoogleTest finds this overload through the argument's namespace and uses it when it prints a
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const WritingCase& c, std::ostream* out) {
  *out << '"' << c.name << '"';
}

// The case's name as a test name: its words run together, each capitalised, and only letters
// and digits kept ("the viewport's top" gives "TheViewportsTop").
std::string TestNameOf(const WritingCase& c) {
  // The result must be unique among the cases, as GoogleTest makes it part of the test's name,
  // where blanks and punctuation are not allowed. The flag starts true so that the first letter is
  // capitalised; digits pass through toupper unchanged, so "tab from column 1 reaches column 9"
  // gives "TabFromColumn1ReachesColumn9".
  std::string name;
  bool wordStart = true;
  for (const char* p = c.name; *p != '\0'; ++p) {
    // isalnum and toupper are undefined for negative values other than EOF, which a plain char
    // above 127 can have, so the byte is made unsigned first.
    const auto ch = static_cast<unsigned char>(*p);
    if (ch == '\'') continue;  // inside a word
    if (!std::isalnum(ch)) {
      wordStart = true;
      continue;
    }
    name += static_cast<char>(wordStart ? std::toupper(ch) : ch);
    wordStart = false;
  }
  return name;
}

class WritingRules : public ScreenTest, public ::testing::WithParamInterface<WritingCase> {};

// Rows 1-25 hold "r01" ... "r25" in column 1 before each case, so scrolling shows.
void MarkRows(TextScreen& screen) {
  // The full viewport lets the loop reach row 25 as an ordinary row. It is still in force on
  // return, with the cursor in row 25, so callers set their own viewport afterwards.
  screen.SetViewport(1, 25);
  for (int r = 1; r <= 25; ++r) {
    screen.MoveCursor(r, 1);
    // The zero keeps each mark three characters wide, and the case results count on that: one
    // letter over the start of row 4's mark gives "a04".
    screen.PrintText(Text((r < 10 ? "r0" : "r") + std::to_string(r)));
  }
}

TEST_P(WritingRules, CursorAndRows) {
  const WritingCase& c = GetParam();
  MarkRows(screen);
  screen.SetViewport(c.top, c.bottom);
  // SetViewport homes the cursor, so the move has to come second or the start position would be
  // lost.
  screen.MoveCursor(c.row, c.column);
  c.act(screen);
  // Both getters resolve the wrap-pending state: after 80 characters in row 1 they report row 2,
  // column 1, though row 2 is still untouched.
  EXPECT_EQ(screen.CursorRow(), c.cursorRow) << c.name;
  EXPECT_EQ(screen.CursorColumn(), c.cursorColumn) << c.name;
  for (const auto& [row, text] : c.rows)
    EXPECT_EQ(screen.RowText(row), Padded(text)) << c.name << ", row " << row;
}

// Exactly one row wide. The table below reads it during start-up, and such objects in one file are
// initialised from top to bottom, so it must stay above the table.
const std::string k80(80, 'x');

// clang-format off
const WritingCase kWritingCases[] = {
    {"80 characters and a line end fill exactly one row", 1, 24, 1, 1,
     [](TextScreen& s) { s.PrintLine(Text(k80)); }, 2, 1, {{1, k80}, {2, "r02"}}},
    {"after column 80 the cursor is wrap-pending: next row, column 1", 1, 24, 1, 1,
     [](TextScreen& s) { s.PrintText(Text(k80)); }, 2, 1, {{1, k80}, {2, "r02"}}},
    {"wrap-pending on the bottom row reports the same row", 1, 24, 24, 1,
     [](TextScreen& s) { s.PrintText(Text(k80)); }, 24, 1, {{23, "r23"}, {24, k80}}},
    {"wrap-pending on row 25 below the viewport reports the viewport's bottom", 1, 24, 25, 1,
     [](TextScreen& s) { s.PrintText(Text(k80)); }, 24, 1, {{24, "r24"}, {25, k80}}},
    {"filling the screen's last cell never scrolls", 1, 24, 25, 80,
     [](TextScreen& s) { s.PrintText("x"); }, 24, 1,
     {{1, "r01"}, {24, "r24"}, {25, "r25" + std::string(76, ' ') + "x"}}},
    {"from column 60, 25 characters start a new row first", 1, 24, 1, 60,
     [](TextScreen& s) { s.PrintText(Text(std::string(25, 'y'))); }, 2, 26,
     {{1, "r01"}, {2, std::string(25, 'y')}}},
    {"from column 60, 21 characters still fit", 1, 24, 1, 60,
     [](TextScreen& s) { s.PrintText(Text(std::string(21, 'y'))); }, 2, 1,
     {{1, "r01" + std::string(56, ' ') + std::string(21, 'y')}, {2, "r02"}}},
    {"control characters count in the fitting rule", 1, 24, 3, 80,
     [](TextScreen& s) { s.PrintText("\x1c" "a"); }, 4, 3, {{3, "r03"}, {4, "ra4"}}},
    {"a text longer than a row from column 1 just wraps", 1, 24, 1, 1,
     [](TextScreen& s) { s.PrintText(Text(k80 + "zz")); }, 2, 3, {{1, k80}, {2, "zz2"}}},
    {"an empty text while wrap-pending writes nothing", 1, 24, 1, 1,
     [](TextScreen& s) { s.PrintText(Text(k80)); s.PrintText(""); }, 2, 1, {{1, k80}, {2, "r02"}}},
    {"an empty line is only the line end", 1, 24, 3, 5,
     [](TextScreen& s) { s.PrintLine(""); }, 4, 1, {{3, "r03"}, {4, "r04"}}},
    {"an empty line while wrap-pending ends that row alone", 1, 24, 1, 1,
     [](TextScreen& s) { s.PrintText(Text(k80)); s.PrintLine(""); }, 2, 1, {{1, k80}, {2, "r02"}}},
    {"any text while wrap-pending starts the next row", 1, 24, 1, 1,
     [](TextScreen& s) { s.PrintText(Text(k80)); s.PrintText("ab"); }, 2, 3, {{1, k80}, {2, "ab2"}}},
    {"a line end on the bottom row scrolls only the viewport", 6, 24, 24, 1,
     [](TextScreen& s) { s.PrintLine("end"); }, 24, 1,
     {{5, "r05"}, {6, "r07"}, {22, "r23"}, {23, "end"}, {24, ""}, {25, "r25"}}},
    {"a line end on row 25 below the viewport scrolls the viewport", 6, 24, 25, 1,
     [](TextScreen& s) { s.PrintLine("end"); }, 24, 1, {{6, "r07"}, {23, "r24"}, {24, ""}, {25, "end"}}},
    {"a line end in a one-row viewport blanks the row", 25, 25, 25, 1,
     [](TextScreen& s) { s.PrintLine("end"); }, 25, 1, {{24, "r24"}, {25, ""}}},
    {"a long text in a one-row viewport keeps only its last part", 25, 25, 25, 1,
     [](TextScreen& s) { s.PrintText(Text(k80 + "tail")); }, 25, 5, {{25, "tail"}}},
    {"the bell moves nothing", 1, 24, 2, 4,
     [](TextScreen& s) { s.PrintText("\x07"); }, 2, 4, {{2, "r02"}}},
    {"tab from column 1 reaches column 9", 1, 24, 2, 1,
     [](TextScreen& s) { s.PrintText("\t"); }, 2, 9, {{2, ""}}},
    {"tab from column 4 reaches column 9", 1, 24, 2, 4,
     [](TextScreen& s) { s.PrintText("\t"); }, 2, 9, {{2, "r02"}}},
    {"tab writes at least one blank", 1, 24, 2, 9,
     [](TextScreen& s) { s.PrintText("\tX"); }, 2, 18, {{2, "r02" + std::string(13, ' ') + "X"}}},
    {"tab from column 73 ends wrap-pending", 1, 24, 2, 73,
     [](TextScreen& s) { s.PrintText("\t"); }, 3, 1, {{2, "r02"}, {3, "r03"}}},
    {"tab while wrap-pending starts the next row", 1, 24, 1, 1,
     [](TextScreen& s) { s.PrintText(Text(k80)); s.PrintText("\tX"); }, 2, 10, {{2, "        X"}}},
    {"10 and 13 are line ends", 1, 24, 2, 1,
     [](TextScreen& s) { s.PrintText("a\nb\rc"); }, 4, 2, {{2, "a02"}, {3, "b03"}, {4, "c04"}}},
    {"11 homes the cursor to the viewport's top", 6, 24, 20, 7,
     [](TextScreen& s) { s.PrintText("\x0b" "h"); }, 6, 2, {{6, "h06"}, {20, "r20"}}},
    {"12 blanks the viewport and row 25", 6, 24, 20, 7,
     [](TextScreen& s) { s.PrintText("\x0c"); }, 6, 1, {{5, "r05"}, {6, ""}, {24, ""}, {25, ""}}},
    {"28 from column 80 goes to the next row", 1, 24, 3, 80,
     [](TextScreen& s) { s.PrintText("\x1c"); s.PrintText("a"); }, 4, 2, {{3, "r03"}, {4, "a04"}}},
    {"28 from column 80 of the bottom row does not move", 1, 24, 24, 80,
     [](TextScreen& s) { s.PrintText("\x1c"); }, 24, 80, {{24, "r24"}}},
    {"28 moves right inside a row", 1, 24, 3, 1,
     [](TextScreen& s) { s.PrintText("\x1c\x1c" "a"); }, 3, 4, {{3, "r0a"}}},
    {"29 from column 1 goes to column 80 of the row above", 1, 24, 4, 1,
     [](TextScreen& s) { s.PrintText("\x1d" "z"); }, 4, 1, {{3, "r03" + std::string(76, ' ') + "z"}}},
    {"29 from column 1 of the viewport's top does not move", 6, 24, 6, 1,
     [](TextScreen& s) { s.PrintText("\x1d"); }, 6, 1, {{5, "r05"}}},
    {"29 from column 1 of row 25 below the viewport does not move", 1, 24, 25, 1,
     [](TextScreen& s) { s.PrintText("\x1d"); }, 25, 1, {{24, "r24"}}},
    {"five rounds of 29, a blank and 29 erase five characters", 1, 24, 2, 1,
     [](TextScreen& s) {
       s.PrintText("abcdefghijklm");
       // The 13 letters left the cursor in column 14. Each round steps left, writes a blank over
       // the letter and steps left again, a net move of one column: 14 becomes 13, and after five
       // rounds 9, with a to h left in columns 1 to 8.
       for (int i = 0; i < 5; ++i) s.PrintText("\x1d \x1d");
     }, 2, 9, {{2, "abcdefgh"}}},
    {"29, a blank and 29 erase column 80 from wrap-pending", 1, 24, 2, 1,
     [](TextScreen& s) { s.PrintText(Text(k80)); s.PrintText("\x1d"); s.PrintText(" "); s.PrintText("\x1d"); },
     2, 80, {{2, std::string(79, 'x')}, {3, "r03"}}},
    {"30 and 31 move up and down inside the viewport", 6, 24, 10, 5,
     [](TextScreen& s) { s.PrintText("\x1e\x1e" "u" "\x1f\x1f\x1f" "d"); }, 11, 7,
     {{8, "r08 u"}, {11, "r11  d"}}},
    {"30 at the viewport's top and 31 at its bottom do not move", 6, 24, 6, 5,
     [](TextScreen& s) { s.PrintText("\x1e" "t"); s.MoveCursor(24, 5); s.PrintText("\x1f" "b"); }, 24, 6,
     {{6, "r06 t"}, {24, "r24 b"}, {25, "r25"}}},
    {"30 and 31 do not move on row 25 below the viewport", 6, 24, 25, 5,
     [](TextScreen& s) { s.PrintText("\x1e\x1f" "q"); }, 25, 6, {{25, "r25 q"}}},
    {"control characters do not scroll", 1, 24, 24, 80,
     [](TextScreen& s) { for (const char* c : {"\x1f", "\x1c", "\x1f"}) s.PrintText(c); }, 24, 80,
     {{1, "r01"}, {24, "r24"}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(TextScreen, WritingRules, ::testing::ValuesIn(kWritingCases),
                         [](const ::testing::TestParamInfo<WritingCase>& row) {
                           return TestNameOf(row.param);
                         });

TEST_F(ScreenTest, GlyphCodesAreWrittenAsCharacters) {
  // The codes below 32 that are missing here, 7, 9 to 13 and 28 to 31, act as controls; these 22
  // are written as cells.
  const std::vector<uint8_t> glyphs = {0,  1,  2,  3,  4,  5,  6,  8,  14, 15, 16,
                                       17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
  // Built from the iterators because the first code is 0, which would end a C string at once.
  std::string bytes(glyphs.begin(), glyphs.end());
  screen.MoveCursor(2, 1);
  screen.PrintText(Text(bytes));
  EXPECT_EQ(screen.RowText(2), Padded(bytes));
  EXPECT_EQ(screen.CursorColumn(), 1 + static_cast<int>(glyphs.size()));
}

TEST_F(ScreenTest, TheBellRingsOncePerCode7AndChangesNoCell) {
  // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
  // \x07b would be read as the single code 7B.
  screen.PrintText(
      "a\x07"
      "b\x07");
  EXPECT_EQ(bell.rings, 2);
  EXPECT_EQ(screen.RowText(1), Padded("ab"));
}

// The bell looks at the display's copy of the cells while it rings, not at the screen's. It sees
// the Q only if PrintText presents the pending cells before calling Ring.
TEST_F(ScreenTest, WhatWasWrittenBeforeTheBellIsShownBeforeItRings) {
  class SeeingBell : public Bell {
   public:
    explicit SeeingBell(testing::CountingDisplay& d) : display(d) {}
    void Ring() override { seen = display.lastCells[0].code; }
    testing::CountingDisplay& display;
    // Stays 0 if the bell is not rung, so the comparison with 'Q' fails then too.
    int seen = 0;
  } seeing(display);
  TextScreen withBell(display, keys, seeing);
  withBell.PrintText("Q\x07");
  EXPECT_EQ(seeing.seen, 'Q');
}

struct ColorCase {
  int foreground, background;  // -1: SetColor(foreground) alone
  uint8_t attribute;
};

TEST_F(ScreenTest, ColourBecomesTheAttributeByte) {
  // The byte is foreground modulo 16, plus 16 times background modulo 8, plus 128 when the
  // foreground is 16 or more. For 30 on 7: 14 + 112 + 128 = 254. Background 9 counts as 1, so 14
  // on 9 gives 14 + 16 = 30.
  const ColorCase cases[] = {
      {7, 0, 7}, {15, 1, 31}, {15, 4, 79}, {16, 0, 128}, {31, 15, 255}, {0, 8, 0}, {14, 9, 30}, {30, 7, 254},
  };
  for (const ColorCase& c : cases) {
    screen.SetColor(c.foreground, c.background);
    EXPECT_EQ(screen.Attribute(), c.attribute) << c.foreground << " on " << c.background;
  }
}

TEST_F(ScreenTest, ForegroundAloneKeepsTheBackground) {
  screen.SetColor(15, 4);
  // 31 is 16 + 15: the 16 turns on the top bit of the attribute, while background 4 stays from the
  // call before.
  screen.SetColor(31);
  EXPECT_EQ(screen.Attribute(), 128 + 15 + 16 * 4);  // blinking white on red
}

TEST_F(ScreenTest, TextAndBlanksTakeTheCurrentColour) {
  screen.SetColor(14, 1);
  screen.ClearScreen();
  // The blank is code 32 in attribute 14 + 16 * 1 = 30. The far corner is read because clearing
  // must colour row 25 as well, outside the 1 to 24 viewport.
  EXPECT_EQ(screen.CellAt(25, 80), (Cell{32, 30}));
  screen.SetColor(2, 0);
  screen.PrintText("g");
  EXPECT_EQ(screen.CellAt(1, 1), (Cell{'g', 2}));
  EXPECT_EQ(screen.CellAt(1, 2), (Cell{32, 30}));  // cells keep their own colour
  screen.SetViewport(3, 4);
  screen.SetColor(4, 7);
  // Row 4 is the viewport's bottom, so the line end cannot just move down and has to scroll.
  screen.MoveCursor(4, 1);
  screen.PrintLine("");  // scrolls rows 3-4: the new bottom row is blank in red on grey
  EXPECT_EQ(screen.CellAt(4, 40), (Cell{32, 4 + 16 * 7}));
  EXPECT_EQ(screen.CellAt(5, 40), (Cell{32, 30}));
}

TEST_F(ScreenTest, ClearScreenBlanksEverythingAndHomesTheCursor) {
  MarkRows(screen);
  // With row 25 outside the viewport, finding it blank below shows that ClearScreen ignores the
  // viewport's limits.
  screen.SetViewport(1, 24);
  screen.ClearScreen();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(screen.RowText(r), Padded("")) << "row " << r;
  EXPECT_EQ(screen.Cursor().row, 1);
  EXPECT_EQ(screen.Cursor().column, 1);
}

TEST_F(ScreenTest, ClearViewportLeavesTheOtherRows) {
  MarkRows(screen);
  screen.SetViewport(6, 24);
  // SetViewport has already homed the cursor, so it is moved away first; otherwise the last two
  // checks would pass even if ClearViewport left it alone.
  screen.MoveCursor(10, 10);
  screen.ClearViewport();
  EXPECT_EQ(screen.RowText(5), Padded("r05"));
  EXPECT_EQ(screen.RowText(6), Padded(""));
  EXPECT_EQ(screen.RowText(24), Padded(""));
  // Here ClearViewport differs from control code 12, which blanks row 25 too.
  EXPECT_EQ(screen.RowText(25), Padded("r25"));
  EXPECT_EQ(screen.CursorRow(), 6);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST_F(ScreenTest, StartsWithRows1To24AndAHiddenCursor) {
  EXPECT_EQ(screen.ViewportTop(), 1);
  EXPECT_EQ(screen.ViewportBottom(), 24);
  EXPECT_EQ(screen.Cursor(), (CursorView{1, 1, CursorShape::kHidden}));
  EXPECT_EQ(screen.Attribute(), 7);
}

TEST_F(ScreenTest, SetViewportHomesTheCursorToItsTop) {
  screen.SetViewport(6, 25);
  EXPECT_EQ(screen.ViewportTop(), 6);
  EXPECT_EQ(screen.ViewportBottom(), 25);
  EXPECT_EQ(screen.CursorRow(), 6);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST_F(ScreenTest, RowTwentyFiveIsAllowedBelowOrAsTheViewport) {
  screen.MoveCursor(25, 1);
  EXPECT_EQ(screen.CursorRow(), 25);
  screen.SetViewport(25, 25);
  screen.MoveCursor(25, 80);
  // Being moved to column 80 is not wrap-pending; only a character written there makes it so, and
  // the getter would then give column 1.
  EXPECT_EQ(screen.CursorColumn(), 80);
}

// Each call must raise 5 and leave cells, cursor, colour and viewport as they were.
struct BadCall {
  const char* name;
  std::function<void(TextScreen&)> call;
};

TEST_F(ScreenTest, BadArgumentsRaiseIllegalFunctionCallAndChangeNothing) {
  // The values sit one step past a limit, for example 32 after the highest foreground 31, or row 5
  // above a viewport starting at 6.
  const BadCall cases[] = {
      {"SetColor(32, 0)", [](TextScreen& s) { s.SetColor(32, 0); }},
      {"SetColor(-1)", [](TextScreen& s) { s.SetColor(-1); }},
      {"SetColor(0, 16)", [](TextScreen& s) { s.SetColor(0, 16); }},
      {"SetColor(0, -1)", [](TextScreen& s) { s.SetColor(0, -1); }},
      {"SetViewport(7, 6)", [](TextScreen& s) { s.SetViewport(7, 6); }},
      {"SetViewport(0, 5)", [](TextScreen& s) { s.SetViewport(0, 5); }},
      {"SetViewport(6, 26)", [](TextScreen& s) { s.SetViewport(6, 26); }},
      {"MoveCursor(5, 1) above the viewport", [](TextScreen& s) { s.MoveCursor(5, 1); }},
      {"MoveCursor(6, 81)", [](TextScreen& s) { s.MoveCursor(6, 81); }},
      {"MoveCursor(6, 0)", [](TextScreen& s) { s.MoveCursor(6, 0); }},
      {"MoveCursor(26, 1)", [](TextScreen& s) { s.MoveCursor(26, 1); }},
      {"MoveCursor(0, 1)", [](TextScreen& s) { s.MoveCursor(0, 1); }},
  };
  // Colour, viewport top and cursor are moved off their starting values, so a call that reset them
  // would show.
  screen.SetColor(14, 2);
  screen.SetViewport(6, 24);
  screen.MoveCursor(10, 20);
  screen.PrintText("before");
  const ScreenCells cells = screen.Cells();
  const CursorView cursor = screen.Cursor();
  const int presents = display.presents;
  for (const BadCall& c : cases) {
    try {
      c.call(screen);
      ADD_FAILURE() << c.name << " raised nothing";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number(), err::kIllegalFunctionCall) << c.name;
    }
    EXPECT_EQ(screen.Cells(), cells) << c.name;
    EXPECT_EQ(screen.Cursor(), cursor) << c.name;
    EXPECT_EQ(screen.Attribute(), 14 + 32) << c.name;
    EXPECT_EQ(screen.ViewportTop(), 6) << c.name;
    EXPECT_EQ(screen.ViewportBottom(), 24) << c.name;
  }
  // A call that raises must not present either, not even an unchanged screen.
  EXPECT_EQ(display.presents, presents);
}

TEST_F(ScreenTest, AHeldFrameReachesTheDisplayOnceWhenTheHoldEnds) {
  {
    // Holds nest: the end of the inner one presents nothing, and the single frame goes out when
    // the outer one is destroyed at the closing brace.
    const TextScreen::FrameHold outer(screen);
    screen.PrintText("TONE: ");
    {
      const TextScreen::FrameHold inner(screen);
      screen.PrintFormatted("#####", 440.0f);
    }
    screen.PrintLine("");
    EXPECT_EQ(display.presents, 0) << "nothing shown while a hold lives";
  }
  EXPECT_EQ(display.presents, 1);
  EXPECT_EQ(display.lastCells, screen.Cells());
  EXPECT_EQ(display.lastCursor, screen.Cursor());

  // A key read inside a hold shows what was written first; an error thrown from
  // inside one still lets the frame go.
  Type("k");
  try {
    const TextScreen::FrameHold hold(screen);
    screen.PrintText("ask");
    EXPECT_EQ(screen.WaitForKey(), "k");
    // WaitForKey presents in spite of the hold, so that a prompt is visible before the key is
    // awaited; that is the second frame.
    EXPECT_EQ(display.presents, 2);
    EXPECT_EQ(display.lastCells, screen.Cells());
    screen.PrintText("then");
    // Row 0 is illegal, so this throws. Unwinding destroys the hold, and that presents "then" as
    // the third frame.
    screen.MoveCursor(0, 1);
  } catch (const RunTimeError&) {
  }
  EXPECT_EQ(display.presents, 3);
  EXPECT_EQ(display.lastCells, screen.Cells());
}

TEST_F(ScreenTest, EveryOperationPresentsOnceAtItsEnd) {
  screen.SetColor(15, 1);
  screen.ClearScreen();
  EXPECT_EQ(display.presents, 1);
  screen.PrintText(Text(std::string(2000, 'x')));  // wraps and scrolls many times
  // 2000 characters are 25 full rows, yet the whole call gives one frame, not one for each row or
  // scroll.
  EXPECT_EQ(display.presents, 2);
  EXPECT_EQ(display.lastCells, screen.Cells());
  EXPECT_EQ(display.lastCursor, screen.Cursor());
  screen.PrintLine("a\tb\x1d\x1e");
  EXPECT_EQ(display.presents, 3);
  screen.MoveCursor(3, 3);
  EXPECT_EQ(display.presents, 4);
  screen.SetColor(3);
  screen.PollKey();
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(display.presents, 4);  // neither changes a cell or the cursor
  screen.PrintText("");
  EXPECT_EQ(display.presents, 4);
}

struct NumberCase {
  float x;
  int column;        // where the cursor stands before
  int row;           // the row the number lands on
  const char* text;  // as it stands there
  int landingColumn;
};

TEST_F(ScreenTest, PrintNumberIsOnePieceWithItsTrailingBlank) {
  // The text has a sign place in front and a blank behind, and both count for the fit. "
  // 1.234568E+07 " is 14 characters: from column 67 it ends in column 80, from 68 it would end in
  // 81 and so moves to row 2.
  const NumberCase cases[] = {
      {3, 5, 1, " 3 ", 5},
      {3, 78, 1, " 3 ", 78},  // three characters fit in columns 78-80
      {3, 79, 2, " 3 ", 1},   // the trailing blank would not fit: the number starts the next row
      {-2.5f, 76, 1, "-2.5 ", 76},
      {-2.5f, 77, 2, "-2.5 ", 1},
      {12345678, 1, 1, " 1.234568E+07 ", 1},
      {12345678, 67, 1, " 1.234568E+07 ", 67},
      {12345678, 68, 2, " 1.234568E+07 ", 1},
  };
  for (const NumberCase& c : cases) {
    screen.ClearScreen();
    screen.MoveCursor(1, c.column);
    screen.PrintNumber(c.x);
    EXPECT_EQ(screen.RowText(c.row), Padded(c.text, c.landingColumn)) << c.x << " from column " << c.column;
    if (c.row == 2) {
      EXPECT_EQ(screen.RowText(1), Padded("")) << c.x << " from column " << c.column;
    }
  }
}

TEST_F(ScreenTest, PrintFormattedWritesCharacterByCharacterWithoutFitting) {
  screen.MoveCursor(1, 78);
  screen.PrintFormatted("#####", 440.0f);
  // "  440" has five characters and three columns are left, so it splits after the first 4.
  // PrintText would have moved the whole piece to row 2.
  EXPECT_EQ(screen.RowText(1), Padded("  4", 78));
  EXPECT_EQ(screen.RowText(2), Padded("40"));
  EXPECT_EQ(screen.CursorColumn(), 3);
  screen.PrintFormatted("#####.###", 1e10);
  // Too large for five places, the number gets a % and an exponent: 1000.000 times 10 to the 7th
  // is 1e10. A double shows its exponent with D, the float below with E.
  EXPECT_EQ(screen.RowText(2), Padded("40% 1000.000D+07"));
  screen.PrintFormatted("#####", 1e10f);
  EXPECT_EQ(screen.RowText(2), Padded("40% 1000.000D+07% 1000E+07"));
}

}  // namespace
}  // namespace tunx

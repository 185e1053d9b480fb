// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "services/text_screen.h"

namespace tunx {
namespace {

using namespace std::chrono_literals;
using testing::Padded;
using testing::ParseKeys;
using testing::ScreenTest;

std::string RowOf(const ScreenCells& cells, int row) {
  std::string text;
  for (int c = 0; c < kScreenColumns; ++c)
    text += static_cast<char>(cells[(row - 1) * kScreenColumns + c].code);
  return text;
}

// Passes keys through and notes what the display was last shown each time a key is awaited:
// the screen as the user sees it while ReadLine waits.
class WatchingKeys : public KeySource {
 public:
  WatchingKeys(KeySource& keys, const testing::CountingDisplay& display) : keys_(keys), display_(display) {}

  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override {
    shown.push_back(display_.lastCells);
    cursors.push_back(display_.lastCursor);
    return keys_.NextKey(deadline);
  }
  void DropTypedAhead() override {
    ++drops;
    keys_.DropTypedAhead();
  }

  std::vector<ScreenCells> shown;
  std::vector<CursorView> cursors;
  int drops = 0;

 private:
  KeySource& keys_;
  const testing::CountingDisplay& display_;
};

class ReadLineTest : public testing::ScreenTest {
 protected:
  // The player's prompt: row 25 alone, white on blue, the prompt text, then the entry.
  void Prompt(const char* prompt = "Song? ") {
    line.SetColor(15, 1);
    line.SetViewport(25, 25);
    line.MoveCursor(25, 1);
    line.PrintText(Text(std::string(80, ' ')));
    line.MoveCursor(25, 1);
    line.PrintText(prompt);
  }
  // Row 25 as shown while the last key was awaited.
  std::string RowBeforeLastKey(int row = 25) const { return RowOf(watching.shown.back(), row); }

  WatchingKeys watching{keys, display};
  TextScreen line{display, watching, bell};
};

struct ExampleCase {
  const char* keys;  // Enter follows
  const char* entry;
};

TEST_F(ReadLineTest, TheEditingExamples) {
  const ExampleCase cases[] = {
      {"abc<Home>X", "Xbc"},
      {"abc<Home><Ins>X", "Xabc"},
      {"<Ins>abc<Home>X", "Xbc"},
      {"abc<Esc>Q", "Q"},
  };
  for (const ExampleCase& c : cases) {
    Prompt();
    Type(std::string(c.keys) + "<Enter>");
    const std::optional<Text> entry = line.ReadLine();
    ASSERT_TRUE(entry) << c.keys;
    EXPECT_EQ(entry->Str(), c.entry) << c.keys;
    EXPECT_EQ(RowBeforeLastKey(), Padded(std::string("Song? ") + c.entry)) << c.keys;
    // The line end in the one-row viewport blanks the row in the current colour.
    EXPECT_EQ(line.RowText(25), Padded("")) << c.keys;
    EXPECT_EQ(line.CellAt(25, 7), (Cell{32, 31})) << c.keys;
    EXPECT_EQ(line.Cursor(), (CursorView{25, 1, CursorShape::kHidden})) << c.keys;
  }
  EXPECT_EQ(bell.rings, 0);
}

TEST_F(ReadLineTest, TheCursorShowsTheModeOnlyWhileWaiting) {
  Prompt();
  Type("a<Ins>b<Left><Enter>");
  ASSERT_TRUE(line.ReadLine());
  const std::vector<CursorView> expected = {
      {25, 7, CursorShape::kUnderline}, {25, 8, CursorShape::kUnderline}, {25, 8, CursorShape::kHalfBlock},
      {25, 9, CursorShape::kHalfBlock}, {25, 8, CursorShape::kUnderline},
  };
  EXPECT_EQ(watching.cursors, expected);
  EXPECT_EQ(display.lastCursor.shape, CursorShape::kHidden);
  EXPECT_EQ(line.Cursor().shape, CursorShape::kHidden);
}

TEST_F(ReadLineTest, A256thCharacterIsRefusedWithTheBell) {
  Prompt();
  Type(std::string(256, 'a') + "<Enter>");
  const std::optional<Text> entry = line.ReadLine();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Str(), std::string(255, 'a'));
  EXPECT_EQ(bell.rings, 1);
}

TEST_F(ReadLineTest, RefusedKeysRingAndDroppedKeysDoNot) {
  Prompt();
  Type("a<Up>b<CtrlUp><AltLeft>^Tc<Enter>");
  const std::optional<Text> entry = line.ReadLine();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Str(), "abc");
  EXPECT_EQ(bell.rings, 2);  // Up and Ctrl-T
}

TEST_F(ReadLineTest, CtrlCWritesBreakAfterTheTextAndDropsTypedAhead) {
  for (const char* breaking : {"^C", "<Break>"}) {
    Prompt();
    const auto now = clock.Now();
    Type(std::string("abc<Home>") + breaking + "xyz", now);
    Type("q", now + 1s);
    EXPECT_FALSE(line.ReadLine()) << breaking;
    EXPECT_EQ(line.RowText(25), Padded("Song? abc*Break*")) << breaking;
    EXPECT_EQ(line.Cursor(), (CursorView{25, 17, CursorShape::kHidden})) << breaking;
    EXPECT_EQ(display.lastCells, line.Cells());
    // "xyz" was typed ahead and is gone; "q" comes later and stays for the key wait.
    EXPECT_EQ(line.WaitForKey().Str(), "q") << breaking;
  }
  EXPECT_EQ(watching.drops, 2);
}

TEST_F(ReadLineTest, EditingRedrawsTheRestAndBlanksFreedCells) {
  line.MoveCursor(3, 1);
  line.PrintText(Text(std::string(80, 'z')));
  line.MoveCursor(3, 1);
  Type("abcdef<Home><Del><Del>");
  Type("<Enter>", 1s);
  const std::optional<Text> entry = line.ReadLine();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Str(), "cdef");
  // Cells the text reached and left are blank; the rest of the row keeps what it had.
  EXPECT_EQ(line.RowText(3), "cdef  " + std::string(74, 'z'));
  EXPECT_EQ(line.CursorRow(), 4);
  EXPECT_EQ(line.CursorColumn(), 1);
}

TEST_F(ReadLineTest, EnterEndsTheLineFromTheCursorsRow) {
  line.MoveCursor(3, 70);
  Type("0123456789abcdefghij<Home><Enter>");
  ASSERT_TRUE(line.ReadLine());
  EXPECT_EQ(line.RowText(3), Padded("0123456789a", 70));
  EXPECT_EQ(line.RowText(4), Padded("bcdefghij"));
  EXPECT_EQ(line.CursorRow(), 4);  // from row 3, where the cursor stood
  EXPECT_EQ(line.CursorColumn(), 1);

  line.MoveCursor(10, 70);
  Type("0123456789abcdefghij<Enter>");
  ASSERT_TRUE(line.ReadLine());
  EXPECT_EQ(line.CursorRow(), 12);
}

TEST_F(ReadLineTest, AWrapPendingCursorWrapsFirst) {
  line.MoveCursor(2, 1);
  line.PrintText(Text(std::string(80, 'x')));
  Type("hi<Enter>");
  ASSERT_TRUE(line.ReadLine());
  EXPECT_EQ(line.RowText(2), std::string(80, 'x'));
  EXPECT_EQ(line.RowText(3), Padded("hi"));
  EXPECT_EQ(line.CursorRow(), 4);
}

TEST_F(ReadLineTest, TypingPastTheRowInTheOneRowViewportGoesOnInColumnOne) {
  Prompt();
  const std::string first(74, 'a');
  Type(first);
  Type("<Home>", 1s);
  Type("<End>B", 2s);
  Type("<Home>", 3s);
  Type("<Enter>", 4s);
  const std::optional<Text> entry = line.ReadLine();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Str(), first + "B");
  const std::vector<ScreenCells>& shown = watching.shown;
  // One wait before each key: 74 "a", then Home (index 74), End, B, Home, Enter.
  ASSERT_EQ(shown.size(), 79u);
  // The row is full and the cursor waits past its end, as after printing.
  EXPECT_EQ(RowOf(shown[74], 25), "Song? " + first);
  EXPECT_EQ(watching.cursors[74], (CursorView{25, 80, CursorShape::kUnderline}));
  EXPECT_EQ(watching.cursors[75], (CursorView{25, 7, CursorShape::kUnderline}));
  EXPECT_EQ(watching.cursors[76], (CursorView{25, 80, CursorShape::kUnderline}));
  // "B" needs a line end: the one-row viewport is blanked and the text goes on in column 1.
  EXPECT_EQ(RowOf(shown[77], 25), Padded("B"));
  EXPECT_EQ(watching.cursors[77], (CursorView{25, 2, CursorShape::kUnderline}));
  // Home brings back the start of the entry with the prompt before it.
  EXPECT_EQ(RowOf(shown[78], 25), "Song? " + first);
  EXPECT_EQ(watching.cursors[78], (CursorView{25, 7, CursorShape::kUnderline}));
  EXPECT_EQ(line.RowText(25), Padded(""));
}

TEST_F(ReadLineTest, ALongEntryScrollsTheViewportAsPrintingWould) {
  for (int r = 1; r <= 24; ++r) {
    line.MoveCursor(r, 1);
    line.PrintText(Text("row" + std::to_string(r)));
  }
  line.SetViewport(6, 24);
  line.MoveCursor(24, 75);
  Type("0123456789<Home>");
  Type("<Enter>", 1s);
  ASSERT_TRUE(line.ReadLine());
  const ScreenCells& atHome = watching.shown.back();
  EXPECT_EQ(RowOf(atHome, 5), Padded("row5"));  // above the viewport: untouched
  EXPECT_EQ(RowOf(atHome, 6), Padded("row7"));
  EXPECT_EQ(RowOf(atHome, 23), Padded("row24").substr(0, 74) + "012345");
  EXPECT_EQ(RowOf(atHome, 24), Padded("6789"));
  EXPECT_EQ(watching.cursors.back(), (CursorView{23, 75, CursorShape::kUnderline}));
  EXPECT_EQ(line.CursorRow(), 24);  // the line end from row 23
  EXPECT_EQ(line.CursorColumn(), 1);
}

TEST_F(ReadLineTest, OnRow25BelowTheViewportTheEntryStaysOnItsRow) {
  line.MoveCursor(24, 1);
  line.PrintText("row24");
  line.MoveCursor(25, 1);
  Type(std::string(85, 'k'));
  Type("<Enter>", 1s);
  ASSERT_TRUE(line.ReadLine());
  EXPECT_EQ(RowBeforeLastKey(24), Padded("row24"));
  EXPECT_EQ(RowBeforeLastKey(25), Padded("kkkkk"));
}

TEST_F(ReadLineTest, PresentsBeforeEachWaitAndNotPerCharacter) {
  Prompt();
  const int before = display.presents;
  Type("abc<Enter>");
  ASSERT_TRUE(line.ReadLine());
  // Shown once before each of the four keys, and once at the end.
  EXPECT_EQ(display.presents - before, 5);
}

struct PollCase {
  const char* keys;
  std::vector<std::string> texts;  // what successive polls give, ending with ""
};

TEST_F(ScreenTest, PollKeyGivesCharactersAndExtendedKeys) {
  const PollCase cases[] = {
      {"", {""}},
      {"a", {"a", ""}},
      {"<Esc><Enter> ^C", {"\x1b", "\r", " ", "\x03", ""}},
      {"<Up><Down><Left><Right>",
       {std::string("\0H", 2), std::string("\0P", 2), std::string("\0K", 2), std::string("\0M", 2), ""}},
      {"<F1><F10><F11><Home><PgDn>",
       {std::string("\0;", 2), std::string("\0D", 2), std::string("\0\x85", 2), std::string("\0G", 2),
        std::string("\0Q", 2), ""}},
      {"<Break><CtrlUp>x<CtrlDown><AltUp><AltLeft><AltRight><AltDown>", {"x", ""}},
  };
  for (const PollCase& c : cases) {
    Type(c.keys);
    for (const std::string& expected : c.texts) EXPECT_EQ(screen.PollKey().Str(), expected) << c.keys;
  }
}

TEST_F(ScreenTest, PollKeyNeverWaits) {
  Type("a", 1s);
  EXPECT_EQ(screen.PollKey().Str(), "");
  EXPECT_EQ(clock.Now(), Clock::Duration::zero());
  clock.Advance(1s);
  EXPECT_EQ(screen.PollKey().Str(), "a");
}

TEST_F(ScreenTest, WaitForKeyBlocksUntilAKeyAndSkipsDroppedOnes) {
  keys.Add(2s, Key::Break());
  keys.Add(3s, Key::Extended(scan::kAltDown));
  keys.Add(5s, Key::Char('k'));
  EXPECT_EQ(screen.WaitForKey().Str(), "k");
  EXPECT_EQ(clock.Now(), Clock::Duration(5s));
  keys.Add(6s, Key::Extended(scan::kDel));
  EXPECT_EQ(screen.WaitForKey().Str(), std::string("\0S", 2));
}

// Once the keys are gone (the terminal has hung up) every wait ends at once: a line entry
// ends as a break would, but writes nothing; a key wait gives no key; a poll finds none.
TEST_F(ReadLineTest, GoneKeysEndEveryWaitAtOnce) {
  Prompt();
  Type("ab");
  keys.HangUp(10s);
  EXPECT_EQ(line.ReadLine(), std::nullopt);
  EXPECT_EQ(clock.Now(), Clock::Duration(10s)) << "the entry ended at the hang-up";
  EXPECT_EQ(RowOf(display.lastCells, 25), testing::Padded("Song? ab"));
  EXPECT_EQ(display.lastCursor.shape, CursorShape::kHidden);
  keys.Add(20s, Key::Char('k'));  // typed into a terminal that is no longer there
  EXPECT_EQ(line.WaitForKey().Str(), "");
  EXPECT_EQ(line.PollKey().Str(), "");
  EXPECT_EQ(line.ReadLine(), std::nullopt);
  EXPECT_EQ(clock.Now(), Clock::Duration(10s)) << "nothing waited";
}

}  // namespace
}  // namespace tunx

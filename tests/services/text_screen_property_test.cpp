// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "services/line_editor.h"
#include "services/text_screen.h"

namespace tunx {
namespace {

using testing::ScreenTest;

// Random output and editing must keep the cursor on the screen, inside the viewport or on
// row 25, and must never touch a row outside the viewport other than row 25.
class RandomUse : public ScreenTest {
 protected:
  // The fixed seed makes a failing run repeat. Every draw shares this one generator, so adding or
  // moving a draw changes all the later rounds.
  std::mt19937 random{20240601};

  // Both ends are included, and low must not exceed high.
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  std::string RandomBytes(int length) {
    std::string bytes;
    for (int i = 0; i < length; ++i) {
      // Mostly letters, with every control character now and then (7 is left out: the bell
      // is tested on its own and would only count rings here).
      int code = Between(0, 9) < 7 ? Between('a', 'z') : Between(0, 31);
      // Replacing the code instead of skipping it keeps the string at the requested length.
      if (code == 7) code = 'b';
      bytes += static_cast<char>(code);
    }
    return bytes;
  }

  Key RandomKey() {
    static const uint8_t scans[] = {scan::kHome,  scan::kUp,       scan::kPgUp,      scan::kLeft,
                                    scan::kRight, scan::kEnd,      scan::kDown,      scan::kIns,
                                    scan::kDel,   scan::kCtrlLeft, scan::kCtrlRight, scan::kCtrlEnd,
                                    scan::kF1,    scan::kF12,      scan::kCtrlUp,    scan::kAltLeft};
    switch (Between(0, 9)) {
      case 0: return Key::Extended(scans[Between(0, static_cast<int>(std::size(scans)) - 1)]);
      case 1: {
        uint8_t code = static_cast<uint8_t>(Between(1, 31));
        // Either code would end ReadLine in the middle of the script, while the expected editor
        // had applied all of it.
        if (code == 3 || code == 13) code = 9;  // breaking and Enter end the script on purpose
        return Key::Char(code);
      }
      default: return Key::Char(static_cast<uint8_t>(Between(32, 255)));
    }
  }

  // A failed ASSERT leaves only this helper, so the calling loop still goes on with its round.
  void ExpectCursorOnScreen(const char* after) {
    const CursorView cursor = screen.Cursor();
    ASSERT_TRUE(cursor.row == 25 ||
                (cursor.row >= screen.ViewportTop() && cursor.row <= screen.ViewportBottom()))
        << after << ": row " << cursor.row;
    ASSERT_GE(cursor.column, 1) << after;
    ASSERT_LE(cursor.column, 80) << after;
    ASSERT_EQ(cursor.shape, CursorShape::kHidden) << after;
    const int16_t row = screen.CursorRow();
    ASSERT_TRUE(row == 25 || (row >= screen.ViewportTop() && row <= screen.ViewportBottom())) << after;
  }

  // The viewport is read after the operation, so the earlier rows must have been taken under that
  // same viewport. Row r sits at index r - 1.
  void ExpectRowsOutsideKept(const std::vector<std::string>& before, const char* after) {
    for (int r = 1; r <= 24; ++r) {
      if (r >= screen.ViewportTop() && r <= screen.ViewportBottom()) continue;
      ASSERT_EQ(screen.RowText(r), before[r - 1]) << after << ": row " << r;
    }
  }
};

// ctest: cpu-heavy
TEST_F(RandomUse, KeepsTheCursorOnScreenAndOtherRowsUntouched) {
  screen.ClearScreen();
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r) before.push_back(screen.RowText(r));
    switch (Between(0, 5)) {
      case 0: {
        const int top = Between(1, 25);
        screen.SetViewport(top, Between(top, 25));
        // The check below uses the new viewport, so the rows are taken again and whatever setting
        // it did to them is not counted.
        before.clear();
        for (int r = 1; r <= 25; ++r) before.push_back(screen.RowText(r));
        break;
      }
      case 1: {
        const int row = Between(0, 3) == 0 ? 25 : Between(screen.ViewportTop(), screen.ViewportBottom());
        screen.MoveCursor(row, Between(1, 80));
        break;
      }
      case 2: screen.PrintText(Text(RandomBytes(Between(0, 200)))); break;
      case 3: screen.PrintLine(Text(RandomBytes(Between(0, 90)))); break;
      // Dividing by 7 gives fractions of both signs. -99999 / 7 is about -14285.571, which needs
      // six characters before the point where the template has five, so widened fields occur too.
      case 4: screen.PrintFormatted("#####.###", static_cast<double>(Between(-99999, 99999)) / 7); break;
      case 5: {
        // A second editor gets the same keys directly and serves as the model. It starts empty
        // each time, as a new entry does.
        LineEditor expected;
        const int count = Between(0, 300);
        for (int i = 0; i < count; ++i) {
          const Key key = RandomKey();
          keys.Add(clock.Now(), key);
          // Dropped keys are still queued, because ReadLine itself has to skip them.
          if (!IsDroppedKey(key)) expected.Apply(key);
        }
        const bool breaking = Between(0, 4) == 0;
        // The ending key goes in last, so even a break, which drops what was typed ahead, comes
        // after the whole script.
        keys.Add(clock.Now(), breaking ? Key::Break() : Key::Char(13));
        const std::optional<Text> entry = screen.ReadLine();
        ASSERT_EQ(entry.has_value(), !breaking);
        if (entry) {
          ASSERT_EQ(entry->Str(), expected.Line());
        }
        ASSERT_LE(expected.Line().size(), 255u);
        // A key left over here would be read by a later round's ReadLine and spoil its comparison.
        ASSERT_TRUE(keys.Exhausted());
        break;
      }
    }
    ExpectCursorOnScreen("a random operation");
    ExpectRowsOutsideKept(before, "a random operation");
    // This holds after every kind of operation, even one that only moves the cursor or sets the
    // viewport.
    ASSERT_EQ(display.lastCells, screen.Cells()) << "the display was not shown the last change";
    ASSERT_EQ(display.lastCursor, screen.Cursor()) << "the display was not shown the last change";
  }
}

}  // namespace
}  // namespace tunx

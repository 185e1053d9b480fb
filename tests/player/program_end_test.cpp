// SPDX-License-Identifier: MIT
#include "player/program_end.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/files.h"
#include "services/run_time_error.h"
#include "services/services.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"
#include "support/temp_folder.h"
#include "support/test_helpers.h"
#include "support/tone_generator_probe.h"
#include "virtual/scripted_keys.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The program's two endings over a host folder as drive C:, a virtual console and clock.
// The program's two endings over a host folder as drive C:, a virtual console and clock.
class EndingTest : public testing::Test {
 protected:
  void File(const fs::path& relative, std::string_view bytes) {
    std::ofstream(root_ / relative, std::ios::binary | std::ios::trunc) << bytes;
  }

  TempFolder folder_{"tunx-ending"};
  fs::path root_ = folder_.path();
  VirtualClock clock_;
  ScriptedKeys keys_{clock_};
  Display display_;
  Bell bell_;
  TextScreen screen_{display_, keys_, bell_};
  DosFiles files_{root_, screen_};
  ToneGenerator tones_{clock_};
  Services services_{screen_, tones_, files_, clock_, keys_, false};
};

TEST_F(EndingTest, EndProgramClosesTheFilesAndReturnsStatus0) {
  File("A.TN", "A\r\n");
  files_.OpenForInput("A.TN", 1);
  files_.OpenForInput("A.TN", 200);
  tones_.Sound(440, 100);
  EXPECT_EQ(EndProgram(services_), 0);
  EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(1); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(200); }), err::kBadFileNameOrNumber);
  EXPECT_TRUE(ToneGeneratorProbe::IsIdle(tones_));
  // It writes nothing.
  EXPECT_EQ(Rows(screen_, 1), std::vector<std::string>{""});
}

TEST_F(EndingTest, TheBreakEndingAsksForAKeyAfterAPauseDroppingKeysTypedAhead) {
  File("A.TN", "A\r\n");
  files_.OpenForInput("A.TN", 1);
  screen_.PrintText("*Break*");
  keys_.AddText(milliseconds(100), "xy");  // typed during the pause: dropped
  keys_.AddText(milliseconds(3000), "k");  // the key that ends the wait
  EXPECT_EQ(EndAfterBreak(services_), 0);
  EXPECT_EQ(clock_.Now(), milliseconds(3000));
  EXPECT_TRUE(keys_.Exhausted());
  EXPECT_EQ(Rows(screen_, 4),
            (std::vector<std::string>{"*Break*", "Hit any key to return to system", "", ""}));
  EXPECT_EQ(screen_.Cursor().row, 3);
  EXPECT_EQ(screen_.Cursor().column, 1);
  EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(1); }), err::kBadFileNameOrNumber);
}

// The break message goes to the whole console, not to the player's one-row status line,
// where a line end would blank "*Break*" before anyone could read it.
TEST_F(EndingTest, TheBreakMessageOnTheStatusLineScrollsTheWholeScreen) {
  screen_.MoveCursor(24, 1);
  screen_.PrintText("work area");
  screen_.SetViewport(25, 25);
  screen_.PrintText("Songname? ab*Break*");
  keys_.AddText(milliseconds(1000), "k");
  EXPECT_EQ(EndAfterBreak(services_), 0);
  EXPECT_EQ(screen_.RowText(22).substr(0, 9), "work area");
  EXPECT_EQ(screen_.RowText(23).substr(0, 19), "Songname? ab*Break*");
  EXPECT_EQ(screen_.RowText(24).substr(0, 31), "Hit any key to return to system");
  EXPECT_EQ(screen_.RowText(25), std::string(80, ' '));
  EXPECT_EQ(screen_.Cursor().row, 25);
  EXPECT_EQ(screen_.Cursor().column, 1);
}

TEST_F(EndingTest, TheBreakEndingPausesBeforeDroppingTypedAheadKeys) {
  screen_.PrintText("*Break*");
  keys_.AddText(milliseconds(0), "a");     // already typed: dropped
  keys_.AddText(milliseconds(1000), "b");  // typed after the pause: the answer
  keys_.AddText(milliseconds(1000), "c");  // left unread
  EXPECT_EQ(EndAfterBreak(services_), 0);
  EXPECT_FALSE(keys_.Exhausted());
  EXPECT_EQ(keys_.NextKey(std::nullopt), Key::Char('c'));
}

TEST_F(EndingTest, TheBreakEndingSkipsTheMessageAndTheWaitWhenRedirected) {
  File("A.TN", "A\r\n");
  files_.OpenForInput("A.TN", 1);
  services_.consoleRedirected = true;
  screen_.PrintText("*Break*");
  keys_.AddText(milliseconds(5000), "k");
  EXPECT_EQ(EndAfterBreak(services_), 0);
  EXPECT_EQ(clock_.Now(), milliseconds(0));
  EXPECT_FALSE(keys_.Exhausted());
  EXPECT_EQ(Rows(screen_, 2), (std::vector<std::string>{"*Break*", ""}));
  EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(1); }), err::kBadFileNameOrNumber);
}

}  // namespace
}  // namespace tunx

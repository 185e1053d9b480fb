// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/player_harness.h"

namespace tunx {
namespace {

void StartSong(PlayerHarness& h, const std::vector<std::string>& lines, const std::string& answer = "") {
  h.WriteSong("SONG.TN", lines);
  h.TypeLine(Ms(0), "song");
  h.TypeLine(Ms(0), answer);
}

// The row of the last picture that holds the text, or "".
std::string LastRowWith(const PlayerHarness& h, const std::string& text) {
  for (int row = 25; row >= 1; --row) {
    if (h.Row(row).find(text) != std::string::npos) return h.Row(row);
  }
  return "";
}

TEST(ShowSummary, ReportsTheEstimatedTimeAndWaitsOnTheStatusLine) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 10"});
  ASSERT_EQ(h.Run(), std::nullopt);
  // Rows 14 on: the empty line, then the time, which ends in the name and a blank.
  EXPECT_EQ(h.Row(14), "");
  EXPECT_EQ(h.Row(15), "It took 0:00 minutes (estimated) to play SONG");
  EXPECT_EQ(h.screen.RowText(15).substr(0, 47), "It took 0:00 minutes (estimated) to play SONG  ");
  EXPECT_EQ(h.Row(16), "");
  EXPECT_EQ(h.Row(25), "Press any key to continue ...");
  EXPECT_EQ(h.AttributeAt(25, 1), Attr(15, 1));
  EXPECT_EQ(h.screen.ViewportTop(), 25);
}

TEST(ShowSummary, MinutesAndSecondsOfTheCountedSeconds) {
  // 127 rests of a second each, then a comment: the time of day is looked at before every
  // line, and changes between every two looks from line 4 on.
  std::vector<std::string> lines(127, "WAIT 100");
  lines.push_back("; end");
  PlayerHarness h;
  StartSong(h, lines);
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(LastRowWith(h, "It took"), "It took 2:05 minutes (estimated) to play SONG");
}

TEST(ShowSummary, AnAbortIsReportedBeforeTheTime) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 50", "TONE 440 50", "TONE 440 50"});
  h.Press(Ms(100), Key::Char(27));
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(h.Row(14), "");
  EXPECT_EQ(h.Row(15), "Aborting SONG ...");
  EXPECT_EQ(h.Row(16), "");
  EXPECT_EQ(h.Row(17), "It took 0:01 minutes (estimated) to play SONG");
}

TEST(ShowSummary, ARepeatedSongAbortedBeforeItsFirstReplayWasRepeatedZeroTimes) {
  PlayerHarness h;
  // The Esc is seen before line 3; line 3 still plays, and the song's end is not reached.
  StartSong(h, {"TONE 440 50", "TONE 440 50", "TONE 440 50", "TONE 440 50"}, "y");
  h.Press(Ms(100), Key::Char(27));
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(LastRowWith(h, "It took"), "It took 0:01 minutes (estimated) to play SONG (repeated 0 times)");
}

TEST(ShowSummary, AKeyReturnsToAFreshDirectoryView) {
  PlayerHarness h;
  StartSong(h, {"; words", "TONE 440 10"});
  h.Type(Seconds(20), "x");
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(h.Row(7), "Default Search Path: Current Directory");
  EXPECT_EQ(h.Row(10), "SONG    .TN");
  EXPECT_EQ(h.Row(14), "");  // the song's output went with the cleared work area
  EXPECT_EQ(h.Row(25), "<Path>Songname, (P=Pathname), (N)otes ON, (Q)uit?");
}

TEST(ShowSummary, TheRepeatStateStartsAfreshForTheNextSong) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 50"}, "y");
  h.Press(Ms(1000), Key::Char(27));
  h.Type(Seconds(20), "x");
  h.TypeLine(Seconds(20), "song");
  h.TypeLine(Seconds(20), "");
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::string last = LastRowWith(h, "It took");
  EXPECT_EQ(last.find("repeated"), std::string::npos) << last;
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "player/player_main.h"
#include "support/player_harness.h"

namespace tunx {
namespace {

// Checks what the player draws on the 80 by 25 text screen: the banner box on rows 1 to 5, the
// work area on rows 6 to 24 and the prompt on row 25. Each test gives a PlayerHarness its songs
// and typed keys, calls Run once, then reads the final screen or the recorded frames. Run gives
// std::nullopt when the scripted keys run out while the player still waits, 0 after quitting and 1
// after an error, so the result is checked before the screen.
const std::string kTitle = "TUNX10.EXE - Tunesmithwerk Music Player v1.0  (03/07/91)";
const std::string kCredit = "Copyright (C) 2026 the tunx authors. Licensed under the MIT License.";

std::string Repeat(int n, char c) {
  return std::string(static_cast<std::size_t>(n), c);
}

// The title has 56 characters, so 1 + 11 + 56 + 11 + 1 fills the 80 columns, as 1 + 5 + 68 + 5 + 1
// does for the credit line. A text of another length needs new padding here and new column limits
// in the colour test below.
TEST(ShowBanner, DrawsTheBoxOnRowsOneToFive) {
  PlayerHarness h;
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(h.Row(1), "\xDA" + Repeat(78, '\xC4') + "\xBF");
  EXPECT_EQ(h.Row(2), "\xB3" + Repeat(11, ' ') + kTitle + Repeat(11, ' ') + "\xB3");
  EXPECT_EQ(h.Row(3), "\xB3" + Repeat(78, ' ') + "\xB3");
  const std::string row4 = h.Row(4);
  // This check is fatal because the indexing and substr(74) below need the full width.
  ASSERT_EQ(row4.size(), 80u);
  EXPECT_EQ(row4.substr(0, 6), "\xB3     ");
  EXPECT_NE(row4[6], ' ');   // the credit line is 68 characters wide...
  EXPECT_NE(row4[73], ' ');  // ...from column 7 to column 74
  EXPECT_EQ(row4.substr(74), "     \xB3");
  EXPECT_EQ(row4, "\xB3     " + kCredit + "     \xB3");
  EXPECT_EQ(h.Row(5), "\xC0" + Repeat(78, '\xC4') + "\xD9");
}

TEST(ShowBanner, FrameInYellowOnGreenTextInWhiteOnGreen) {
  PlayerHarness h;
  ASSERT_EQ(h.Run(), std::nullopt);
  for (int column = 1; column <= 80; ++column) {
    for (const int row : {1, 3, 5})
      EXPECT_EQ(h.AttributeAt(row, column), Attr(14, 2)) << row << "," << column;
    // The blanks beside the text keep the frame's colours: after one edge and 11 blanks the title
    // runs from column 13 to 13 + 56 - 1 = 68.
    const bool title = column >= 13 && column <= 68;
    EXPECT_EQ(h.AttributeAt(2, column), title ? Attr(15, 2) : Attr(14, 2)) << "row 2, column " << column;
    const bool credit = column >= 7 && column <= 74;
    EXPECT_EQ(h.AttributeAt(4, column), credit ? Attr(15, 2) : Attr(14, 2)) << "row 4, column " << column;
    for (int row = 6; row <= 24; ++row)
      EXPECT_EQ(h.AttributeAt(row, column), Attr(15, 4)) << row << "," << column;
    EXPECT_EQ(h.AttributeAt(25, column), Attr(15, 1)) << "row 25, column " << column;
  }
}

TEST(ShowDirectory, ShowsTheSearchPathAndTheListing) {
  PlayerHarness h;
  h.WriteSong("SONG.TN", {"TONE 440 10"});
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(h.Row(6), "");
  EXPECT_EQ(h.Row(7), "Default Search Path: Current Directory");
  EXPECT_EQ(h.Row(8), "");
  EXPECT_EQ(h.Row(9), "C:\\");
  EXPECT_EQ(h.Row(10), "SONG    .TN");
  EXPECT_TRUE(std::regex_match(h.Row(11), std::regex(" -?[0-9]+ Bytes free"))) << h.Row(11);
  EXPECT_EQ(h.Row(12), "");
  EXPECT_EQ(h.Row(25), "<Path>Songname, (P=Pathname), (N)otes ON, (Q)uit?");
}

// SONG.TN lies in the root, so its absence from the listing shows that the /P folder was the one
// searched.
TEST(ShowDirectory, AMissingDirectoryReadsAsNoSongsFound) {
  PlayerHarness h;
  h.WriteSong("SONG.TN", {"TONE 440 10"});
  ASSERT_EQ(h.Run("/P=C:\\NOWHERE"), std::nullopt);
  EXPECT_EQ(h.Row(7), "Default Search Path: C:\\NOWHERE\\");
  // The listing's header names the drive's current directory, not the searched one.
  EXPECT_EQ(h.Row(9), "C:\\");
  EXPECT_EQ(h.Row(10), "");
  EXPECT_EQ(h.Row(11), "No Songs Found!");
  EXPECT_EQ(h.Row(12), "");
  EXPECT_EQ(h.Row(25), "<Path>Songname, (P=Pathname), (N)otes ON, (Q)uit?");
}

TEST(ShowDirectory, AFolderWithoutSongsReadsAsNoSongsFoundAndThePromptFollows) {
  PlayerHarness h;
  h.WriteFile("README.TXT", "not a song\r\n");
  h.TypeLine(Ms(0), "q");
  EXPECT_EQ(h.Run(), 0);
  // By now the player has quit, so the listing is looked up in the recorded frames and not on the
  // final screen.
  const std::optional<Frame> listing = h.FirstFrameWith("No Songs Found!");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->Row(10), "");
  EXPECT_EQ(listing->Row(11), "No Songs Found!");
}

TEST(ShowDirectory, ALongListingScrollsInsideTheWorkArea) {
  PlayerHarness h;
  // Counting from 100 keeps each name at four characters (S100 to S179), which the pattern for row
  // 21 relies on.
  for (int i = 0; i < 80; ++i) h.WriteSong("S" + std::to_string(100 + i) + ".TN", {"TONE 440 10"});
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(h.Row(1), "\xDA" + Repeat(78, '\xC4') + "\xBF");
  EXPECT_EQ(h.Row(5), "\xC0" + Repeat(78, '\xC4') + "\xD9");
  // Twenty full rows of entries, an empty row and the free space do not fit in 19 rows; the
  // line end after the free space scrolls once more and leaves the cursor on row 24.
  EXPECT_EQ(h.Row(24), "");
  EXPECT_TRUE(std::regex_match(h.Row(23), std::regex(" -?[0-9]+ Bytes free"))) << h.Row(23);
  EXPECT_EQ(h.Row(22), "");
  EXPECT_TRUE(
      std::regex_match(h.Row(21), std::regex("(S1[0-9][0-9]    \\.TN       ){3}S1[0-9][0-9]    \\.TN")))
      << h.Row(21);
  EXPECT_EQ(h.Row(25), "<Path>Songname, (P=Pathname), (N)otes ON, (Q)uit?");
}

TEST(Monochrome, EveryCellStaysLightGreyOnBlack) {
  PlayerHarness h;
  h.WriteSong("SONG.TN", {"; a comment", "TONE 440 10"});
  h.TypeLine(Ms(0), "song");
  h.TypeLine(Ms(0), "");
  h.Type(Ms(0), " ");  // typed ahead: pauses at the first line, and the script ends there
  ASSERT_EQ(h.Run("/M"), std::nullopt);
  // Makes sure the pause was really drawn; otherwise the loop below could pass without having seen
  // it.
  ASSERT_TRUE(h.FirstFrameWith("<SONG PAUSED>").has_value());
  for (const Frame& frame : h.Frames()) {
    for (const Cell& cell : frame.cells) ASSERT_EQ(cell.attribute, Attr(7, 0)) << "at " << frame.at.count();
  }
}

// The colour check compares the whole attribute, so a blinking marker would fail it too. No key
// answers the pause, and the script ends there.
TEST(Monochrome, ThePagePauseMarkerDoesNotBlinkEither) {
  PlayerHarness h;
  std::vector<std::string> lines(18, "; words");
  lines.push_back("TONE 440 10");
  h.WriteSong("SONG.TN", lines);
  h.TypeLine(Ms(0), "song");
  h.TypeLine(Ms(0), "");
  ASSERT_EQ(h.Run("/M"), std::nullopt);
  ASSERT_TRUE(h.FirstFrameWith("<SCREEN PAUSE>").has_value());
  for (const Frame& frame : h.Frames()) {
    for (const Cell& cell : frame.cells) ASSERT_EQ(cell.attribute, Attr(7, 0)) << "at " << frame.at.count();
  }
}

TEST(Monochrome, TheExitScreenStaysLightGreyOnBlackToo) {
  PlayerHarness h;
  h.WriteSong("BAD.TN", {"TONE"});
  h.TypeLine(Ms(0), "bad");
  h.TypeLine(Ms(0), "");
  // The key comes late enough to find the exit screen waiting; it lets the run finish with 1
  // instead of running out of keys.
  h.Type(Seconds(10), "x");
  ASSERT_EQ(h.Run("/m"), 1);
  ASSERT_TRUE(h.FirstFrameWith("Whoops!  Error #5 (Illegal function call) has occured!").has_value());
  for (const Frame& frame : h.Frames()) {
    for (const Cell& cell : frame.cells) ASSERT_EQ(cell.attribute, Attr(7, 0)) << "at " << frame.at.count();
  }
}

}  // namespace
}  // namespace tunx

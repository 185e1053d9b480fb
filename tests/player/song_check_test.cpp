#include "player/song_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/player_harness.h"

namespace tunx {
namespace {

using Severity = SongFinding::Severity;

struct LineCase {
  std::string line;  // the song's second line; the first is a plain tone, the third a tone
  Severity severity;
  std::string message;
};

class SongCheckTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SongCheckTest, TellsWhatALineWillDo) {
  const LineCase& c = GetParam();
  PlayerHarness h;
  h.WriteSong("SONG.TN", {"TONE 440 50", c.line, "TONE 440 50"});
  const SongCheck check = CheckSong(h.services, "SONG.TN");
  const SongFinding expected{2, c.severity, c.message};
  EXPECT_NE(std::find(check.findings.begin(), check.findings.end(), expected), check.findings.end())
      << c.line << "\n"
      << ::testing::PrintToString(DescribeFindings(check, "SONG.TN"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SongCheckTest,
    ::testing::Values(
        LineCase{"TONE", Severity::kError, "stops the player with \"Error #5 (Illegal function call)\""},
        LineCase{"TONE 440 1.5%", Severity::kError, "stops the player with \"Error #13 (Type mismatch)\""},
        LineCase{"TONE 20 50", Severity::kWarning, "frequency 20 is raised to 37 Hz"},
        LineCase{"TONE 40000 50", Severity::kWarning, "frequency 40000 is lowered to 32767 Hz"},
        LineCase{"TONE 440", Severity::kWarning,
                 "a tone of no length: it sounds nothing and cuts short the sound before it"},
        LineCase{"WAIT", Severity::kWarning,
                 "a rest of no length: it sounds nothing and cuts short the sound before it"},
        LineCase{"TONE\t440\t50", Severity::kWarning,
                 "a tab does not separate the fields: both numbers read as the frequency"},
        LineCase{"TONE 440 50   ; la", Severity::kNote, "not read (past column 14): \"; la\""},
        LineCase{"WAIT 50  and more", Severity::kNote, "not read (past column 9): \"and more\""},
        LineCase{"WAIT 9999999", Severity::kNote, "not read (past column 9): \"999\""},
        LineCase{"PLAY 440 50", Severity::kNote, "not a tone, rest or comment: ignored"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(SongCheck, AGoodSongHasNoFindingsAndItsExactLength) {
  PlayerHarness h;
  h.WriteSong("GOOD.TN", {"; A tune", "TONE 440 50", "WAIT 100", "TONE 440 50"});
  const SongCheck check = CheckSong(h.services, "GOOD.TN");
  EXPECT_TRUE(check.findings.empty()) << ::testing::PrintToString(DescribeFindings(check, "SONG.TN"));
  EXPECT_EQ(check.lines, 4);
  EXPECT_EQ(check.tones, 2);
  EXPECT_EQ(check.rests, 1);
  EXPECT_EQ(check.comments, 1);
  // Two tones of 300 periods with their 10-period gaps, and a rest of 600 periods.
  EXPECT_DOUBLE_EQ(check.playingSeconds, (2 * 310 + 600) * 2048.0 / 1193180);
  EXPECT_FALSE(check.Stops());
}

TEST(SongCheck, TheLengthEndsAtTheLineThatStopsThePlayer) {
  PlayerHarness h;
  h.WriteSong("STOP.TN", {"TONE 440 50", "TONE", "TONE 440 50"});
  const SongCheck check = CheckSong(h.services, "STOP.TN");
  EXPECT_TRUE(check.Stops());
  EXPECT_DOUBLE_EQ(check.playingSeconds, 310 * 2048.0 / 1193180);
}

TEST(SongCheck, AClosingRestIsNotCounted) {
  PlayerHarness h;
  h.WriteSong("END.TN", {"TONE 440 50", "WAIT 100"});
  const SongCheck check = CheckSong(h.services, "END.TN");
  EXPECT_DOUBLE_EQ(check.playingSeconds, 310 * 2048.0 / 1193180);
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].line, 2);
  EXPECT_EQ(check.findings[0].message, "a closing rest is waited out only when the song repeats");
}

TEST(SongCheck, LoneLineFeedsMakeOneLine) {
  PlayerHarness h;
  h.WriteFile("LF.TN", "TONE 440 50\nTONE 440 50\n");
  const SongCheck check = CheckSong(h.services, "LF.TN");
  EXPECT_EQ(check.lines, 1);
  ASSERT_FALSE(check.findings.empty());
  EXPECT_EQ(check.findings[0].message, "a line feed without a carriage return does not end a line");
}

TEST(SongCheck, AnOverLongSongIsShortened) {
  PlayerHarness h;
  std::vector<std::string> lines(1200, "TONE 440 1");
  h.WriteSong("LONG.TN", lines);
  const SongCheck check = CheckSong(h.services, "LONG.TN");
  EXPECT_EQ(check.lines, 1000);
  ASSERT_FALSE(check.findings.empty());
  EXPECT_EQ(check.findings[0].line, 0);
  EXPECT_EQ(check.findings[0].severity, Severity::kWarning);
  // 999 tones, the notice, and line 1001 from the slot after the last.
  EXPECT_EQ(check.tones, 1000);
  EXPECT_EQ(check.comments, 1);
}

TEST(SongCheck, AMissingFileCannotBeRead) {
  PlayerHarness h;
  const SongCheck check = CheckSong(h.services, "NONE.TN");
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].message, "cannot be read: \"Error #53 (File not found)\"");
  EXPECT_TRUE(check.Stops());
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/exit_screen.h"
#include "services/run_time_error.h"
#include "support/player_harness.h"

namespace tunx {
namespace {

// Checks how the player ends, from the wording of an error number, through TrapError storing it in
// the state, to the screens shown before the program stops. The ErrorText and TrapError tests call
// the code directly. The ShowExitScreen tests script keys into a PlayerHarness first, call Run,
// and only then look back through the recorded frames, sounds and clock. Both ways out, a quit and
// a trapped error, finish on the same notice, so ExpectNotice is shared between them.
TEST(ErrorText, GivesThePlayersOwnMessages) {
  const std::vector<std::pair<int16_t, std::string>> cases = {
      {2, "Syntax error"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {39, "CASE ELSE expected"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {62, "Input past end of file"},
      {69, "Communication-buffer overflow"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {0, "Unprintable error"},
      {1, "Unprintable error"},
      {8, "Unprintable error"},
      {60, "Unprintable error"},
      {77, "Unprintable error"},
      {-5, "Unprintable error"},
      {32767, "Unprintable error"},
  };
  for (const auto& [number, message] : cases) EXPECT_EQ(ErrorText(number).Str(), message) << number;
}

TEST(TrapError, RecordsTheNumberAndItsText) {
  PlayerState state;
  TrapError(state, 53);
  EXPECT_EQ(state.errorFlag, 1);
  EXPECT_EQ(state.errNum, 53);
  EXPECT_EQ(state.errText.Str(), "File not found");
}

// Storing the message itself needs room in the text pool, so the song's lines have to go before
// errText is assigned.
TEST(TrapError, FreesTheSongsLinesSoTheReportFitsInAFullTextPool) {
  // The pool limit outlives this test, so the destructor puts the old value back for the tests
  // that run after it.
  struct PoolLimit {
    std::size_t saved = TextPoolLimit();
    ~PoolLimit() { SetTextPoolLimit(saved); }
  } restore;
  PlayerState state;
  for (int slot = 1; slot <= 10; ++slot) state.songStore.lines[slot] = Text(std::string(100, 'x'));
  state.songStore.lineCount = 10;
  // With the limit equal to what is in use, there is no room left for even the 19 characters of
  // the message until the ten 100-character lines are released.
  SetTextPoolLimit(TextPoolInUse());
  TrapError(state, 14);
  EXPECT_EQ(state.errText.Str(), "Out of string space");
  EXPECT_EQ(state.songStore.lineCount, 0);
  EXPECT_TRUE(state.songStore.lines[1].Empty());
}

void ExpectNotice(const PlayerHarness& h, const Frame& frame) {
  EXPECT_EQ(frame.Row(6), "");
  EXPECT_EQ(frame.Row(7), " If you use this program on a regular basis, send me something, anything.  Send");
  EXPECT_EQ(frame.Row(8), " money, computer equipment (new or used), or even a simple THANK YOU!!  A thank");
  EXPECT_EQ(frame.Row(9), " you still goes a long way, even in today's world.");
  EXPECT_EQ(frame.Row(10), "");
  EXPECT_EQ(frame.Row(11), " Send appreciations to ...");
  EXPECT_EQ(frame.Row(12), "");
  // These four rows are checked by shape only: ten blanks of indent, and more than 20 characters
  // in all so that text must follow them.
  for (int row = 13; row <= 16; ++row) {
    const std::string line = frame.Row(row);
    EXPECT_GT(line.size(), 20u) << row;
    EXPECT_EQ(line.substr(0, 10), std::string(10, ' ')) << "indented, row " << row;
  }
  EXPECT_EQ(frame.Row(17), "");
  EXPECT_EQ(frame.Row(18), " Or call ...");
  EXPECT_EQ(frame.Row(19), "");
  EXPECT_NE(frame.Row(20).find("555-"), std::string::npos);
  EXPECT_NE(frame.Row(21).find("555-"), std::string::npos);
  EXPECT_NE(frame.Row(21).find("1200/2400 BPS"), std::string::npos);
  EXPECT_EQ(frame.Row(22), "");
  // Cells lie row after row, 80 to a row, while rows and columns count from 1: row 21, column 20
  // is cell 20 * 80 + 19 = 1619.
  const auto attr = [&](int row, int column) { return frame.cells[(row - 1) * 80 + column - 1].attribute; };
  EXPECT_EQ(attr(7, 2), Attr(11, 0));
  EXPECT_EQ(attr(11, 2), Attr(14, 0));
  EXPECT_EQ(attr(13, 30), Attr(10, 0));
  EXPECT_EQ(attr(18, 2), Attr(14, 0));
  EXPECT_EQ(attr(21, 20), Attr(12, 0));
  // The banner stays as it was.
  EXPECT_EQ(frame.Row(2).substr(12, 10), "TUNX10.EXE");
  EXPECT_EQ(attr(1, 1), Attr(14, 2));
  (void)h;
}

TEST(ShowExitScreen, QuitShowsTheNoticeAtOnceAndEndsAfterThirtyChangesOfTheTime) {
  PlayerHarness h;
  h.TypeLine(Ms(1200), "q");  // 12:00:01; the time of day then changes at 1.5 s, 2.5 s, ...
  EXPECT_EQ(h.Run(), 0);
  EXPECT_TRUE(h.Sounds().empty());
  EXPECT_FALSE(h.FirstFrameWith("Whoops!").has_value());

  const std::string reading = "Reading author's announcement (30 secs) ";
  // The search is for text contained in a frame, so one dot finds the first frame of the
  // countdown, and n dots the first frame that has reached n.
  const std::optional<Frame> start = h.FirstFrameWith(reading + ".");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->at, Ms(1200));
  ExpectNotice(h, *start);
  EXPECT_EQ(start->Row(23), reading + ".");
  EXPECT_EQ(start->cells[22 * 80].attribute, Attr(13, 0));

  const std::optional<Frame> ten = h.FirstFrameWith(reading + std::string(10, '.'));
  ASSERT_TRUE(ten.has_value());
  // The first dot is there at 1.2 s and each change of the time adds one: the second comes at 1.5
  // s, so dot n comes at n - 0.5 s.
  EXPECT_EQ(ten->at, Seconds(9.5));
  const std::optional<Frame> thirty = h.FirstFrameWith(reading + std::string(30, '.'));
  ASSERT_TRUE(thirty.has_value());
  EXPECT_EQ(thirty->at, Seconds(29.5));
  // The thirtieth change, at 30.5 s, ends the wait instead of adding a dot.
  EXPECT_FALSE(h.FirstFrameWith(reading + std::string(31, '.')).has_value());

  // The line is erased when the wait is over, and the program ends there.
  EXPECT_EQ(h.clock.Now(), Seconds(30.5));
  EXPECT_EQ(h.Row(23), "");
  EXPECT_EQ(h.screen.Cursor().row, 23);
  EXPECT_EQ(h.screen.Cursor().column, 1);
  EXPECT_EQ(h.screen.Attribute(), Attr(7, 0));
}

TEST(ShowExitScreen, KeysDuringTheWaitAreNotRead) {
  PlayerHarness h;
  h.TypeLine(Ms(0), "q");
  h.Type(Seconds(3), "x");  // still waiting in the script when the program ends
  // The changes start at 0.5 s here, so the thirtieth falls at 29.5 s.
  EXPECT_EQ(h.Run(), 0);
  // The wait ends on the thirtieth change of the time of day, key or no key.
  EXPECT_EQ(h.clock.Now(), Seconds(29.5));
}

TEST(ShowExitScreen, AnErrorIsReportedWithTheSirenBeforeTheNotice) {
  PlayerHarness h;
  h.WriteSong("BAD.TN", {"TONE"});
  h.TypeLine(Ms(0), "bad");
  h.TypeLine(Ms(0), "");
  // This key answers the report; the notice must not appear before it.
  h.Type(Seconds(5), "x");
  EXPECT_EQ(h.Run(), 1);  // a trapped error ends the program as a failure

  const std::optional<Frame> report = h.FirstFrameWith("Press any key to continue ...");
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->Row(6), "");
  EXPECT_EQ(report->Row(7), "Whoops!  Error #5 (Illegal function call) has occured!");
  EXPECT_EQ(report->Row(8), "");
  EXPECT_EQ(report->Row(9), "Aborting operations.");
  EXPECT_EQ(report->Row(10), "");
  EXPECT_EQ(report->Row(11), "Press any key to continue ...");
  EXPECT_EQ(report->Row(25), "");  // the status line belongs to the exit screen now
  const auto attr = [&](int row, int column) { return report->cells[(row - 1) * 80 + column - 1].attribute; };
  EXPECT_EQ(attr(7, 1), Attr(30, 0));  // blinking yellow
  EXPECT_EQ(attr(9, 1), Attr(28, 0));  // blinking light red
  EXPECT_EQ(attr(11, 1), Attr(11, 0));

  // Five sweeps of six one-tick tones, one unbroken run.
  const std::vector<SoundRecord> sounds = h.Sounds();
  ASSERT_EQ(sounds.size(), 30u);
  const std::vector<uint16_t> sweep = {1590, 1491, 1403, 1325, 1255, 1193};
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    EXPECT_EQ(sounds[i].divisor, sweep[i % 6]) << i;
    EXPECT_EQ(sounds[i].periods, 33u) << i;
    // Each tone starts where the previous one's 33 periods end, so a gap or an overlap between
    // tones or sweeps fails here.
    if (i > 0) {
      EXPECT_EQ(sounds[i].firstPeriod, sounds[i - 1].firstPeriod + 33) << i;
    }
  }
  // The last call returns about two tones before the run ends.
  const int64_t runEnd = sounds.back().firstPeriod + 33;
  // The run is 30 * 33 = 990 periods long, so the report has to appear between 922 and 957 periods
  // after its start, while the siren is still sounding.
  EXPECT_GE(report->at, PlayerHarness::PeriodStart(runEnd - 2 * 33 - 2));
  EXPECT_LE(report->at, PlayerHarness::PeriodStart(runEnd - 33));

  // After the key the work area is cleared and the notice follows as after "Q".
  const std::optional<Frame> notice = h.FirstFrameWith("Reading author's announcement (30 secs) .");
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->at, Seconds(5));
  ExpectNotice(h, *notice);
  // The wait is counted from the key at 5 s: the first change is at 5.5 s and the thirtieth at
  // 34.5 s.
  EXPECT_EQ(h.clock.Now(), Seconds(34.5));
}

}  // namespace
}  // namespace tunx

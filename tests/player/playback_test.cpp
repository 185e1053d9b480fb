// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/playback.h"
#include "player/player_state.h"
#include "player/song_store.h"
#include "support/player_harness.h"
#include "support/temp_folder.h"
#include "virtual/virtual_services.h"

namespace tunx {
namespace {

// Checks how a loaded song is turned into sound, screen output and key handling, mostly by running
// the whole player on a small song file. StartSong writes the file and types its name and the
// repeat answer; the run then yields frames, which show what was on the screen and when, and sound
// records, which show what was queued and how much of it was heard. Queued reduces those records
// to Heard values for comparison with tables. Many expectations rest on the player working ahead
// of the sound: a line is handled while an earlier tone is still sounding. The last test calls
// LoadSong and PlaySong directly to listen to the echo.
constexpr uint16_t kRest = 18;

// A sound as it was queued, without its start or whether it was cut, so that a table row can state
// it in three values.
struct Heard {
  uint16_t divisor;
  bool rest;
  uint32_t periods;
  friend bool operator==(const Heard&, const Heard&) = default;
};

// Lets a failed comparison print a sound readably, such as "tone /2711 x300", in place of its raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Heard& h) {
  return out << (h.rest ? "rest" : "tone") << " /" << h.divisor << " x" << h.periods;
}

// The length is the queued one, even for a tone that was cut short. Tests about cutting look at
// periodsSounded in the records themselves.
std::vector<Heard> Queued(const std::vector<SoundRecord>& sounds) {
  std::vector<Heard> heard;
  for (const SoundRecord& s : sounds) heard.push_back({s.divisor, s.rest, s.periods});
  return heard;
}

// Follows a tone line even when the tone itself has no length; a rest line gets none.
const Heard kGap{kRest, true, 10};  // 0.3 tick

// Picks the song, answers the repeat question, and stops at the summary's key wait.
void StartSong(PlayerHarness& h, const std::vector<std::string>& lines, const std::string& answer = "") {
  h.WriteSong("SONG.TN", lines);
  // Both lines are typed at time 0, so the song starts at 0 ms and the times in the tests count
  // from its first sound. The default answer, an empty line, means no repeat.
  h.TypeLine(Ms(0), "song");
  h.TypeLine(Ms(0), answer);
}

struct LineCase {
  std::vector<std::string> lines;
  std::vector<Heard> heard;
};

TEST(ClassifySongLine, ReadsTheFirstCharactersAlone) {
  struct Case {
    std::string line;
    SongLineKind kind;
  };
  // Four letters in either case decide, with no blank needed after them, while a semicolon counts
  // in the first column alone. A leading blank or tab therefore makes a note line one that is
  // ignored.
  const Case cases[] = {
      {"; Verse 2", SongLineKind::kComment},
      {";", SongLineKind::kComment},
      {";TONE 440 50", SongLineKind::kComment},
      {"WAIT 100", SongLineKind::kRest},
      {"wait25", SongLineKind::kRest},
      {"WaIt", SongLineKind::kRest},
      {"TONE440 20", SongLineKind::kTone},
      {"tone 440 50", SongLineKind::kTone},
      {" TONE 440 50", SongLineKind::kOther},
      {"WAI", SongLineKind::kOther},
      {"", SongLineKind::kOther},
      {"TUNE 440 50", SongLineKind::kOther},
      {"\tWAIT 5", SongLineKind::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifySongLine(Text(c.line)), c.kind) << c.line;
}

TEST(PlaySong, TonesAndRestsSoundWithTheirLimitsAndGaps) {
  // The divisor is 1193180 over the frequency, fraction dropped: 440 Hz gives 2711. Frequencies
  // are held to 37 to 32767 Hz, hence 32248 for 20 and 36 for 99999. Durations are hundredths of a
  // second at 18.2 ticks to the second and 33 periods to the tick, so 50 is 9.1 ticks or 300
  // periods. Blanks inside a WAIT number are dropped, so "1 5" is 15, and of 123456 the first four
  // digits count.
  const std::vector<LineCase> cases = {
      {{"TONE 440 50"}, {{2711, false, 300}, kGap}},
      {{"tone 440 50"}, {{2711, false, 300}, kGap}},
      {{"TONE440 20"}, {{2711, false, 120}, kGap}},
      {{"TONE  440  50"}, {{2711, false, 300}, kGap}},
      {{"TONE 20 50"}, {{32248, false, 300}, kGap}},
      {{"TONE -5 50"}, {{32248, false, 300}, kGap}},
      {{"TONE 99999 10"}, {{36, false, 60}, kGap}},
      {{"TONE 440.5 10"}, {{2711, false, 60}, kGap}},  // halves round to the even neighbour
      {{"TONE 441.5 10"}, {{2699, false, 60}, kGap}},
      {{"TONE 440 -50"}, {kGap}},                 // 0 ticks: only a stop, then the gap
      {{"TONE 440"}, {kGap}},                     // the duration text is the last "0"
      {{"TONE 445"}, {{2681, false, 30}, kGap}},  // 445 Hz for "5"
      {{"TONE 440 5000"}, {{2711, false, 30030}, kGap}},
      {{"TONE 440 99999"}, {{2711, false, 60054}, kGap}},  // " 9999": a blank and four digits
      {{"TONE 440 1E10"}, {{2711, false, 65535}, kGap}},
      {{"TONE 440 50 and more"}, {{2711, false, 300}, kGap}},
      {{"TONE\t440\t50"}, {kGap}},  // tabs are no blanks: one frequency, 44050, and no duration
      {{"WAIT 100", "TONE 1000 50"}, {{kRest, true, 600}, {1193, false, 300}, kGap}},
      {{"wait25", "TONE 1000 50"}, {{kRest, true, 150}, {1193, false, 300}, kGap}},
      {{"WAIT 1 5", "TONE 1000 50"}, {{kRest, true, 90}, {1193, false, 300}, kGap}},
      {{"WAIT 123456", "TONE 1000 50"}, {{kRest, true, 7411}, {1193, false, 300}, kGap}},
      {{"WAIT", "TONE 1000 50"}, {{1193, false, 300}, kGap}},
      {{"WAIT -5", "TONE 1000 50"}, {{1193, false, 300}, kGap}},
      {{"WAIT 100"}, {}},  // a closing rest is not waited out
      {{"", "; words", "NOTE 440 10", "TONE 1000 50"}, {{1193, false, 300}, kGap}},
  };
  for (const LineCase& c : cases) {
    PlayerHarness h;
    StartSong(h, c.lines);
    ASSERT_EQ(h.Run(), std::nullopt) << c.lines[0];
    EXPECT_EQ(Queued(h.Sounds()), c.heard) << c.lines[0];
    // The song without sounds needs this check most: it shows that the player reached the summary
    // and did not stop earlier.
    EXPECT_EQ(h.Row(25), "Press any key to continue ...") << c.lines[0];
  }
}

TEST(PlaySong, AsksTheRepeatQuestionAndShowsThePlayingNotice) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 10"});
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::optional<Frame> question = h.FirstFrameWith("Repeat SONG until");
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(question->Row(25), "Repeat SONG until <Esc> is pressed (Y/[N])?");
  // The search leaves out the song's name because "(Repeat)" may stand between it and this part of
  // the notice.
  const std::optional<Frame> notice = h.FirstFrameWith("- <Esc> Aborts / <Space> Pauses");
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->Row(25), "Playing: SONG - <Esc> Aborts / <Space> Pauses");
}

struct AnswerCase {
  std::string answer;
  bool repeat;
};

TEST(PlaySong, RepeatIsOnWhenTheAnswerBeginsWithY) {
  // The first character alone decides, in either case: "Yo ho" repeats, and " y" does not because
  // of its blank.
  const std::vector<AnswerCase> cases = {
      {"y", true}, {"Y", true},  {"yes", true}, {"Yo ho", true},
      {"", false}, {"n", false}, {" y", false}, {"x", false},
  };
  for (const AnswerCase& c : cases) {
    PlayerHarness h;
    StartSong(h, {"TONE 440 10"}, c.answer);
    // Stops the repeating songs. Without a repeat the song is done by then, and the key answers
    // the summary's wait instead.
    h.Press(Ms(500), Key::Char(27));
    ASSERT_EQ(h.Run(), std::nullopt) << c.answer;
    const std::optional<Frame> notice = h.FirstFrameWith("- <Esc> Aborts / <Space> Pauses");
    ASSERT_TRUE(notice.has_value()) << c.answer;
    EXPECT_EQ(notice->Row(25), c.repeat ? "Playing: SONG (Repeat) - <Esc> Aborts / <Space> Pauses"
                                        : "Playing: SONG - <Esc> Aborts / <Space> Pauses")
        << c.answer;
    EXPECT_EQ(h.FirstFrameWith("<REPEATING SONG - Replay #1>").has_value(), c.repeat) << c.answer;
  }
}

TEST(PlaySong, CtrlCInTheRepeatQuestionEndsTheProgramAtOnce) {
  PlayerHarness h;
  h.WriteSong("SONG.TN", {"TONE 440 10"});
  h.TypeLine(Ms(0), "song");
  // Typed without Enter, so the Ctrl-C arrives while the answer is still being entered.
  h.Type(Ms(0), "y");
  h.Press(Ms(0), Key::Char(3));
  EXPECT_EQ(h.Run(), 0);
  EXPECT_NE(h.Row(25).find("y*Break*"), std::string::npos) << h.Row(25);
  EXPECT_TRUE(h.Sounds().empty());
  // A break leaves without the closing notice that quitting with "Q" shows.
  EXPECT_FALSE(h.FirstFrameWith("Send appreciations").has_value());
}

TEST(PlaySong, OutputResumesWhereTheListingEnded) {
  PlayerHarness h;
  StartSong(h, {"; first words", "TONE 440 10"});
  ASSERT_EQ(h.Run(), std::nullopt);
  // The listing ended on row 12; two empty lines come before the song's first comment.
  EXPECT_EQ(h.Row(12), "");
  EXPECT_EQ(h.Row(13), "");
  EXPECT_EQ(h.Row(14), " first words");
  EXPECT_EQ(h.AttributeAt(14, 2), Attr(15, 4));
}

TEST(PlaySong, TheFirstToneAndItsGapAreQueuedBeforeAnythingSounds) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 50", "TONE 550 50", "TONE 660 50", "TONE 770 50"});
  // /N turns on a trace line per note, which dates the moment a line is handled; the checks below
  // compare that time with the sounds.
  ASSERT_EQ(h.Run("/N"), std::nullopt);
  const std::vector<SoundRecord> sounds = h.Sounds();
  // Four tones, each with its gap: tones have the even indexes 0, 2, 4 and 6, gaps the odd ones.
  ASSERT_EQ(sounds.size(), 8u);
  // Consecutive sounds follow with no gap between them.
  for (std::size_t i = 1; i < sounds.size(); ++i) {
    EXPECT_EQ(sounds[i].firstPeriod, sounds[i - 1].firstPeriod + sounds[i - 1].periods) << i;
  }
  const std::optional<Frame> second = h.FirstFrameWith("TONE: Frequency =   550");
  ASSERT_TRUE(second.has_value());
  // The second line is handled at time 0, so the player did not wait for the first tone to sound
  // before going on.
  EXPECT_EQ(second->at, Ms(0));
}

TEST(PlaySong, RunsTwoSoundsAheadOfWhatIsHeard) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 50", "TONE 550 50", "TONE 660 50", "TONE 770 50"});
  ASSERT_EQ(h.Run("/N"), std::nullopt);
  const std::vector<SoundRecord> sounds = h.Sounds();
  ASSERT_EQ(sounds.size(), 8u);
  // A line's work happens while the previous line's tone has just begun: the trace of line 3
  // shows as the tone of line 2 starts, that of line 4 as the tone of line 3 starts.
  for (const auto& [trace, tone] :
       {std::pair{"TONE: Frequency =   660", 2}, std::pair{"TONE: Frequency =   770", 4}}) {
    const std::optional<Frame> frame = h.FirstFrameWith(trace);
    ASSERT_TRUE(frame.has_value()) << trace;
    EXPECT_LE(frame->at, PlayerHarness::PeriodStart(sounds[tone].firstPeriod)) << trace;
    // The trace may come up to two periods ahead of the tone's start, but not after it.
    EXPECT_GE(frame->at, PlayerHarness::PeriodStart(sounds[tone].firstPeriod - 2)) << trace;
  }
}

TEST(PlaySong, EscCutsTheToneJustBegunWhileTheFetchedLineStillPlays) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 50", "TONE 660 50", "TONE 880 50", "TONE 990 50"});
  h.Press(Ms(100), Key::Char(27));
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::vector<SoundRecord> sounds = h.Sounds();
  ASSERT_EQ(
      Queued(sounds),
      (std::vector<Heard>{{2711, false, 300}, kGap, {1807, false, 300}, kGap, {1355, false, 300}, kGap}));
  EXPECT_EQ(sounds[0].periodsSounded, 300u);
  EXPECT_EQ(sounds[1].periodsSounded, 10u);
  // Line 3's key poll finds the Esc just as line 2's tone begins.
  EXPECT_TRUE(sounds[2].cut);
  EXPECT_LE(sounds[2].periodsSounded, 1u);
  // The gap queued behind the cut tone is dropped with it, so none of it is heard.
  EXPECT_EQ(sounds[3].periodsSounded, 0u);
  // Line 3 was fetched before the loop could end: its tone sounds in full, under the summary.
  EXPECT_FALSE(sounds[4].cut);
  EXPECT_EQ(sounds[4].periodsSounded, 300u);
  const std::optional<Frame> aborting = h.FirstFrameWith("Aborting SONG ...");
  ASSERT_TRUE(aborting.has_value());
  // The abort message is on the screen before the last tone has ended; the summary does not wait
  // for the queue to empty.
  EXPECT_LT(aborting->at, PlayerHarness::PeriodStart(sounds[4].firstPeriod + 300));
}

TEST(PlaySong, AZeroTickLineCutsTheToneJustBegun) {
  PlayerHarness h;
  // WAIT without a number is a rest of 0 ticks. It queues nothing itself but stops what is
  // sounding, so the 660 Hz tone is cut as it begins and its gap is lost.
  StartSong(h, {"TONE 440 50", "TONE 660 50", "WAIT", "TONE 880 10"});
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::vector<SoundRecord> sounds = h.Sounds();
  ASSERT_EQ(
      Queued(sounds),
      (std::vector<Heard>{{2711, false, 300}, kGap, {1807, false, 300}, kGap, {1355, false, 60}, kGap}));
  EXPECT_TRUE(sounds[2].cut);
  EXPECT_LE(sounds[2].periodsSounded, 1u);
  EXPECT_EQ(sounds[3].periodsSounded, 0u);
  EXPECT_FALSE(h.FirstFrameWith("Aborting").has_value());
}

TEST(PlaySong, SpacePausesUntilAnyKeyWhichThePauseConsumes) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 50", "TONE 660 50", "TONE 880 50"});
  h.Type(Ms(100), " ");
  h.Press(Seconds(5), Key::Char(27));  // ends the pause only
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::optional<Frame> paused = h.FirstFrameWith("<SONG PAUSED>");
  ASSERT_TRUE(paused.has_value());
  EXPECT_EQ(paused->Row(14), "<SONG PAUSED>");
  // Row 14, column 1: thirteen full rows of 80 cells come before it.
  const Cell marker = paused->cells[13 * 80];
  EXPECT_EQ(marker.attribute, Attr(31, 4));
  EXPECT_EQ(paused->cursor.row, 14);
  // The marker is 13 characters long and no line end follows it, so the cursor stays just behind
  // it, ready for the marker to be erased.
  EXPECT_EQ(paused->cursor.column, 14);
  // Erased back to column 1 once the key came, in white on red again.
  EXPECT_EQ(h.Row(14), "");
  for (int column = 1; column <= 13; ++column) EXPECT_EQ(h.AttributeAt(14, column), Attr(15, 4)) << column;
  // Three tones and three gaps: the pause lost no line.
  EXPECT_EQ(Queued(h.Sounds()).size(), 6u);
  EXPECT_FALSE(h.FirstFrameWith("Aborting").has_value());
  // The pause counts as one second at most: 12:00:00, 12:00:01 as line 3 comes, 12:00:05 after.
  EXPECT_TRUE(h.FirstFrameWith("It took 0:02 minutes (estimated) to play SONG").has_value());
}

TEST(PlaySong, EscTypedAheadOfASpaceAbortsAndStillPausesOnce) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 50", "TONE 660 50", "TONE 880 50"});
  h.Press(Ms(100), Key::Char(27));
  h.Type(Ms(100), " ");
  h.Type(Seconds(5), "z");
  ASSERT_EQ(h.Run(), std::nullopt);
  ASSERT_TRUE(h.FirstFrameWith("<SONG PAUSED>").has_value());
  EXPECT_GE(h.FirstFrameWith("<SONG PAUSED>")->at, Ms(100));
  EXPECT_TRUE(h.FirstFrameWith("Aborting SONG ...").has_value());
  EXPECT_EQ(Queued(h.Sounds()).size(), 6u);  // line 3 still sounds after the pause
}

TEST(PlaySong, OtherKeysAreDropped) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 50", "TONE 660 50", "TONE 880 50"});
  h.Type(Ms(100), "abc");
  h.Press(Ms(100), Key::Extended(scan::kF1));
  h.Press(Ms(100), Key::Char(3));  // Ctrl-C is an ordinary key here
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(Queued(h.Sounds()).size(), 6u);
  EXPECT_FALSE(h.FirstFrameWith("Aborting").has_value());
  EXPECT_FALSE(h.FirstFrameWith("*Break*").has_value());
  // Had the keys stayed in the queue, the first would have answered this wait and the prompt would
  // be showing instead.
  EXPECT_EQ(h.Row(25), "Press any key to continue ...");
}

// Comments ";c<from>" to ";c<to>", both ends included. With no blank after the semicolon the
// screen shows just "c1", "c2" and so on.
std::vector<std::string> Comments(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i) lines.push_back(";c" + std::to_string(i));
  return lines;
}

TEST(PlaySong, SeventeenCommentsFillAPageAndTheEighteenthWaitsForAKey) {
  PlayerHarness h;
  std::vector<std::string> lines = Comments(1, 18);
  lines.push_back("TONE 440 10");
  StartSong(h, lines);
  h.Type(Seconds(3), "k");
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::optional<Frame> pause = h.FirstFrameWith("<SCREEN PAUSE>");
  ASSERT_TRUE(pause.has_value());
  EXPECT_TRUE(pause->Contains("c17"));
  EXPECT_FALSE(pause->Contains("c18"));
  EXPECT_EQ(pause->Row(pause->cursor.row), "<SCREEN PAUSE>");
  EXPECT_EQ(pause->cells[(pause->cursor.row - 1) * 80].attribute, Attr(31, 4));
  EXPECT_EQ(pause->at, Ms(0));  // nothing sounds before the first tone
  // The key was taken by the pause; the 18th comment goes where the marker was.
  const int markerRow = pause->cursor.row;
  const std::optional<Frame> after = h.FirstFrameWith("c18");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->at, Seconds(3));
  // The marker stood at the bottom of the full work area. Printing the comment there with its line
  // end scrolls the area, which leaves the comment one row higher.
  EXPECT_EQ(after->Row(markerRow - 1), "c18");
  EXPECT_EQ(h.Sounds().size(), 2u);
}

TEST(PlaySong, ANoteBetweenCommentsRestartsThePageCount) {
  PlayerHarness h;
  // There are 33 comments in all, but the rest splits them into runs of 16 and 17, and neither run
  // goes past a page.
  std::vector<std::string> lines = Comments(1, 16);
  lines.push_back("WAIT 10");
  for (const std::string& line : Comments(17, 33)) lines.push_back(line);
  lines.push_back("TONE 440 10");
  StartSong(h, lines);
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_FALSE(h.FirstFrameWith("<SCREEN PAUSE>").has_value());
  EXPECT_TRUE(h.FirstFrameWith("c33").has_value());
}

// Two songs played one after the other. The comments are numbered through both, so the eighth
// comment of the second song is c18, the one that may have to wait.
struct CarryCase {
  std::vector<std::string> first;
  std::vector<std::string> second;
  bool pausesBeforeTheEighthComment;
};

// Takes the first list by value, so it can be extended and returned while the caller's list stays
// as it was.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PlaySong, ThePageCountCarriesIntoTheNextSongUntilARestOrATone) {
  // A new song does not restart the count: ten comments at the end of one song and seven at
  // the start of the next fill a page. A closing rest restarts it even though it is skipped.
  const std::vector<CarryCase> cases = {
      {Concat({"TONE 440 10"}, Comments(1, 10)), Concat(Comments(11, 18), {"TONE 440 10"}), true},
      {Concat(Comments(1, 10), {"WAIT 100"}), Concat(Comments(11, 18), {"TONE 440 10"}), false},
      {Concat(Comments(1, 10), {"TONE 440 10"}), Concat(Comments(11, 18), {"TONE 440 10"}), false},
  };
  for (const CarryCase& c : cases) {
    PlayerHarness h;
    h.WriteSong("FIRST.TN", c.first);
    h.WriteSong("SECOND.TN", c.second);
    h.TypeLine(Ms(0), "first");
    h.TypeLine(Ms(0), "");
    // Answers the first song's summary, long after that song has ended, so that the prompt can
    // take the second name.
    h.Type(Seconds(60), "x");
    h.TypeLine(Seconds(60), "second");
    h.TypeLine(Seconds(60), "");
    ASSERT_EQ(h.Run(), std::nullopt) << c.first.back();
    const std::optional<Frame> pause = h.FirstFrameWith("<SCREEN PAUSE>");
    EXPECT_EQ(pause.has_value(), c.pausesBeforeTheEighthComment) << c.first.back();
    if (pause) {
      EXPECT_TRUE(pause->Contains("c17")) << c.first.back();
      EXPECT_FALSE(pause->Contains("c18")) << c.first.back();
    } else {
      // Shows that the second song did play to its end, so the missing pause is not due to a song
      // that was never started.
      EXPECT_TRUE(h.FirstFrameWith("It took 0:00 minutes (estimated) to play SECOND").has_value());
    }
  }
}

TEST(PlaySong, RepeatReplaysWithoutTheOpeningComments) {
  // Rows from 14 as the second replay begins: the first pass, then for each replay an empty
  // line, the notice, an empty line, and the comments that follow the first note, a rest or a
  // tone. The Esc comes before the second replay reaches its comment.
  struct ReplayCase {
    std::vector<std::string> lines;
    std::vector<std::string> rows;
  };
  const std::vector<ReplayCase> cases = {
      {{"; intro", "TONE 440 10", "; middle", "TONE 550 10"},
       {" intro", " middle", "", "<REPEATING SONG - Replay #1>", "", " middle", "",
        "<REPEATING SONG - Replay #2>"}},
      {{"; intro", "WAIT 10", "; after the rest", "TONE 440 10"},
       {" intro", " after the rest", "", "<REPEATING SONG - Replay #1>", "", " after the rest", "",
        "<REPEATING SONG - Replay #2>"}},
  };
  for (const ReplayCase& c : cases) {
    PlayerHarness h;
    StartSong(h, c.lines, "y");
    // The first pass takes about a quarter of a second or less, so this key falls early in the
    // replays.
    h.Press(Ms(300), Key::Char(27));
    ASSERT_EQ(h.Run(), std::nullopt) << c.lines[1];
    EXPECT_TRUE(h.FirstFrameWith("<REPEATING SONG - Replay #1>").has_value()) << c.lines[1];
    EXPECT_FALSE(h.FirstFrameWith("<REPEATING SONG - Replay #3>").has_value()) << c.lines[1];
    const std::optional<Frame> second = h.FirstFrameWith("<REPEATING SONG - Replay #2>");
    ASSERT_TRUE(second.has_value()) << c.lines[1];
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      // Each case lists its rows in full from row 14, so an opening comment shown again in a
      // replay would shift the rows after it and fail.
      EXPECT_EQ(second->Row(14 + static_cast<int>(i)), c.rows[i]) << c.lines[1] << ", row " << 14 + i;
    }
    EXPECT_TRUE(h.FirstFrameWith("Aborting SONG ...").has_value()) << c.lines[1];
    // The replay in progress at the Esc is counted: its notice had been shown, so the summary says
    // 2 although that pass was not finished.
    EXPECT_TRUE(
        h.FirstFrameWith("It took 0:00 minutes (estimated) to play SONG (repeated 2 times)").has_value())
        << c.lines[1];
  }
}

TEST(PlaySong, AClosingRestIsWaitedOutOnlyWithRepeat) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 10", "WAIT 100"}, "y");
  // Late enough for the first pass to have queued its rest of one second, which comes after a tone
  // of a tenth of a second.
  h.Press(Ms(1500), Key::Char(27));
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::vector<Heard> heard = Queued(h.Sounds());
  // Guards the index below; places 0 and 1 are the tone and its gap.
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(heard[2], (Heard{kRest, true, 600}));
}

TEST(PlaySong, AnEmptySongWithRepeatRepeatsUntilEsc) {
  PlayerHarness h;
  h.WriteFile("SONG.TN", "");
  h.TypeLine(Ms(0), "song");
  h.TypeLine(Ms(0), "y");
  // Waiting from the start, because an empty song queues no sound that would let time pass. The
  // player still announces one replay before it stops.
  h.Press(Ms(0), Key::Char(27));
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_TRUE(h.FirstFrameWith("<REPEATING SONG - Replay #1>").has_value());
  EXPECT_FALSE(h.FirstFrameWith("<REPEATING SONG - Replay #2>").has_value());
  EXPECT_TRUE(h.FirstFrameWith("(repeated 1 times)").has_value());
}

TEST(PlaySong, TheClockCountsOneSecondPerLineAtMost) {
  // Four tones of three seconds each sound for over twelve seconds, but the time of day is
  // looked at only once per line: at 0, 0, 3.1, 6.2 and 9.3 seconds.
  PlayerHarness h;
  StartSong(h, {"TONE 440 300", "TONE 440 300", "TONE 440 300", "TONE 440 300"});
  h.Type(Seconds(60), "x");
  h.TypeLine(Seconds(60), "q");
  EXPECT_EQ(h.Run(), 0);
  // Five looks at the time leave four steps. The first shows no change and the other three count
  // one second each, though about three seconds passed in each: 0:03 for a song of twelve.
  EXPECT_TRUE(h.FirstFrameWith("It took 0:03 minutes (estimated) to play SONG").has_value());
}

TEST(PlaySong, ErrorsInASongLineGoToTheExitScreen) {
  struct ErrorCase {
    std::vector<std::string> lines;
    std::string report;
  };
  const std::vector<ErrorCase> cases = {
      {{"TONE"}, "Whoops!  Error #5 (Illegal function call) has occured!"},
      {{"tone    "}, "Whoops!  Error #5 (Illegal function call) has occured!"},
      {{"TONE 1.5% 10"}, "Whoops!  Error #13 (Type mismatch) has occured!"},
      {{"TONE 40000%"}, "Whoops!  Error #13 (Type mismatch) has occured!"},
      {{"TONE 440 1.5%"}, "Whoops!  Error #13 (Type mismatch) has occured!"},
      {{"WAIT 1.5%", "TONE 440 10"}, "Whoops!  Error #13 (Type mismatch) has occured!"},
      {{"TONE 1E400 10"}, "Whoops!  Error #6 (Overflow) has occured!"},
  };
  for (const ErrorCase& c : cases) {
    PlayerHarness h;
    StartSong(h, c.lines);
    h.Type(Seconds(10), "x");
    EXPECT_EQ(h.Run(), 1) << c.lines[0];  // the trapped error ends it as a failure
    const std::optional<Frame> report = h.FirstFrameWith(") has occured!");
    ASSERT_TRUE(report.has_value()) << c.lines[0];
    EXPECT_EQ(report->Row(7), c.report) << c.lines[0];
    EXPECT_FALSE(h.FirstFrameWith("It took").has_value()) << c.lines[0];
  }
}

TEST(TraceNote, PrintsOneLinePerNoteInThreeUnits) {
  PlayerHarness h;
  StartSong(h, {"TONE 440 50", "WAIT 100", "TONE 20 -50", "WAIT 1E10", "TONE 440 10"});
  ASSERT_EQ(h.Run("/N"), std::nullopt);
  // For 50 the three values are 50 hundredths, 0.5 * 18.2 = 9.1 ticks and 0.5 seconds. Limits show
  // in the trace too: 20 Hz appears as 37, and the ticks stay within 0 and 65535 while the other
  // two units keep the value as written, sign included.
  const std::vector<std::string> expected = {
      "TONE: Frequency =   440  Duration = [TN]    50, [BS]     9.100, [RT]     0.500",
      "WAIT: Frequency =     0  Duration = [TN]   100, [BS]    18.200, [RT]     1.000",
      "TONE: Frequency =    37  Duration = [TN]   -50, [BS]     0.000, [RT]    -0.500",
      // Too wide for its fields: the overflow forms, and the line runs on into the next row.
      "WAIT: Frequency =     0  Duration = [TN] % 1000D+07, [BS] 65535.000, [RT] %10000",
      "0000.000",
      "TONE: Frequency =   440  Duration = [TN]    10, [BS]     1.820, [RT]     0.100",
  };
  // Five notes fill six rows, since the long rest runs over into a second one.
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(h.Row(14 + static_cast<int>(i)), expected[i]) << i;
}

TEST(TraceNote, ASkippedClosingRestPrintsNothing) {
  PlayerHarness h;
  // Without repeat a rest on the last line is passed over before it is traced, just as it queues
  // no sound.
  StartSong(h, {"TONE 440 50", "WAIT 100"});
  ASSERT_EQ(h.Run("/N"), std::nullopt);
  EXPECT_EQ(h.Row(14), "TONE: Frequency =   440  Duration = [TN]    50, [BS]     9.100, [RT]     0.500");
  EXPECT_EQ(h.Row(15), "");
  EXPECT_FALSE(h.FirstFrameWith("WAIT: ").has_value());
}

TEST(TraceNote, ThePromptsNCommandTurnsTheTraceOn) {
  PlayerHarness h;
  // Comes before StartSong because the lines share time 0 and are read in the order typed; the
  // trace has to be on before the song is picked.
  h.TypeLine(Ms(0), "n");
  StartSong(h, {"TONE 440 50"});
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(h.Row(14), "TONE: Frequency =   440  Duration = [TN]    50, [BS]     9.100, [RT]     0.500");
}

// What a mode without a screen is told: each comment and trace line once, as the screen
// shows it, in the order shown.
TEST(PlaybackEcho, IsToldEachCommentAndTraceLineAsTheScreenShowsIt) {
  // Puts both callbacks into one list with a tag in front, so the order of comments and trace
  // lines relative to each other is checked as well.
  struct Recorder final : PlaybackEcho {
    std::vector<std::string> lines;
    void Comment(const Text& text) override { lines.push_back("comment:" + text.Str()); }
    void Trace(const Text& line) override { lines.push_back("trace:" + line.Str()); }
  };
  const TempFolder folder("tunx-echo");
  // The last line is a closing rest and is skipped without a trace, so five lines in the file give
  // four entries in the echo.
  folder.File("SONG.TN", "; one\r\nTONE 440 50\r\nWAIT 1E10\r\n;two\r\nWAIT 5\r\n");
  VirtualServices wiring(folder.path(), VirtualServices::Keys::kUnattended);
  PlayerState state;
  // Sets by hand what the prompt would otherwise have left in the state: the picked file, where
  // the output ended and the trace switch.
  state.entry = "SONG.TN";
  state.namePart = "SONG";
  state.savedRow = 6;
  state.savedCol = 1;
  state.notesOn = 1;
  // Has to come before PlaySong, which takes the song from the state that this call fills.
  LoadSong(wiring.services, state);
  Recorder echo;
  PlaySong(wiring.services, state, &echo);
  const std::vector<std::string> expected = {
      "comment: one",
      "trace:TONE: Frequency =   440  Duration = [TN]    50, [BS]     9.100, [RT]     0.500",
      // The same text where the screen wraps it over two rows.
      "trace:WAIT: Frequency =     0  Duration = [TN] % 1000D+07, [BS] 65535.000, [RT] %100000000.000",
      "comment:two",
  };
  EXPECT_EQ(echo.lines, expected);
  // Output resumes two rows below savedRow 6, so the first comment is on row 8 and the trace line
  // on row 9.
  EXPECT_EQ(wiring.screen.RowText(8).substr(0, 5), " one ");
  // substr(6) takes off the "trace:" tag; the line itself is 78 characters long and fits in one
  // row.
  EXPECT_EQ(wiring.screen.RowText(9).substr(0, 78), expected[1].substr(6));
}

// With repeat on, each replay is told before its first line plays, with the number the screen
// gives it.
TEST(PlaybackEcho, IsToldOfEachReplayBeforeItsFirstLine) {
  struct Recorder final : PlaybackEcho {
    std::vector<std::string> lines;
    void Comment(const Text& text) override { lines.push_back("comment:" + text.Str()); }
    void Trace(const Text& line) override { lines.push_back("trace:" + line.Str().substr(0, 4)); }
    void Replay(int replay) override { lines.push_back("replay:" + std::to_string(replay)); }
  };
  const TempFolder folder("tunx-echo");
  folder.File("SONG.TN", "TONE 440 50\r\n; after\r\n");
  VirtualServices wiring(folder.path());
  wiring.keys.AddText(Clock::Duration::zero(), "y\r");
  // Esc once a few passes have gone to the generator.
  wiring.keys.Add(std::chrono::milliseconds(1200), Key::Char(27));
  PlayerState state;
  state.entry = "SONG.TN";
  state.namePart = "SONG";
  state.savedRow = 6;
  state.savedCol = 1;
  state.notesOn = 1;
  LoadSong(wiring.services, state);
  Recorder echo;
  PlaySong(wiring.services, state, &echo);
  // Each pass whole, the replay told between one and the next, until the Esc.
  const auto replays = std::count_if(echo.lines.begin(), echo.lines.end(),
                                     [](const std::string& line) { return line.starts_with("replay:"); });
  ASSERT_GE(replays, 2);
  std::vector<std::string> expected;
  for (int pass = 1; pass <= replays; ++pass) {
    expected.insert(expected.end(), {"trace:TONE", "comment: after", "replay:" + std::to_string(pass)});
  }
  EXPECT_EQ(echo.lines, expected);
}

}  // namespace
}  // namespace tunx

namespace tunx {
namespace {

// The twin handed to a sound output that renders ahead plays the same song from the same
// state: on virtual services of its own, with no key pressed, it queues what the live playback
// queues when no key is pressed; once the song has ended, the output is told so.
TEST(PlaySong, TheTwinItHandsOverQueuesWhatThePlaybackQueues) {
  std::vector<std::string> paged = {"; twin", "TONE 440 50", "WAIT 20", "TONE 660 5", "TONE 37 80"};
  for (int i = 0; i < 20; ++i) paged.push_back("; comment " + std::to_string(i));
  paged.push_back("TONE 880 30");
  paged.push_back("WAIT 40");
  const std::vector<std::string> short_ = {"TONE 440 20", "WAIT 10", "TONE 523 15"};
  struct Case {
    std::vector<std::string> lines;
    const char* answer;
  };
  for (const Case& c : {Case{paged, ""}, Case{short_, "Y"}}) {
    PlayerHarness h;
    StartSong(h, c.lines, c.answer);
    h.Press(Seconds(3), Key::Char(27));  // ends the page pause, or the repeating song
    std::vector<std::vector<SoundRecord>> foreseen;
    int ended = 0;
    h.services.foresee = [&](const std::function<void(Services&)>& twin) {
      if (!twin) {
        ++ended;
        return;
      }
      // The twin's own keys: Esc, long after the live song has ended, bounds a repeating one
      // (and ends the other's page pause).
      VirtualServices virtualServices(h.Root());
      virtualServices.keys.Add(Seconds(30), Key::Char(27));
      twin(virtualServices.services);
      foreseen.push_back(virtualServices.tones.Log());
    };
    ASSERT_EQ(h.Run(), std::nullopt);
    EXPECT_EQ(ended, 1) << c.answer;
    ASSERT_EQ(foreseen.size(), 1u);
    // A repeating song's twin plays on where the live one was stopped.
    const std::vector<Heard> live = Queued(h.Sounds());
    std::vector<Heard> twin = Queued(foreseen[0]);
    ASSERT_GE(twin.size(), live.size()) << c.answer;
    if (*c.answer == 'Y') {
      EXPECT_GT(twin.size(), live.size());
      twin.resize(live.size());
    }
    EXPECT_EQ(twin, live) << c.answer;
  }
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "watch/watch_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tunx {
namespace {

// A song of `count` lines "TONE 4xx 10", each a second long, line 2 with a warning.
WatchSong Song(int count, bool imported = false) {
  WatchSong song;
  song.read = WatchSong::Read::kPlayable;
  song.imported = imported;
  for (int i = 1; i <= count; ++i) {
    WatchLine line;
    line.text = "TONE " + std::to_string(400 + i) + " 10";
    line.startSeconds = i - 1;
    line.sourceLine = imported && i > 1 ? i / 2 : 0;
    if (i == 2)
      line.findings.push_back({2, SongFinding::Severity::kWarning, "frequency 20 is raised to 37 Hz"});
    song.lines.push_back(line);
  }
  song.seconds = count;
  return song;
}

WatchStatus Status(WatchStatus::State state = WatchStatus::State::kPlaying) {
  return WatchStatus{"SONG.TN", "libpulse", 1.25, 62.5, state};
}

std::vector<std::string> Texts(const std::vector<WatchRow>& rows) {
  std::vector<std::string> texts;
  for (const WatchRow& row : rows) texts.push_back(row.text);
  return texts;
}

TEST(WatchView, RowsFillTheWindowWithTheHeardLineHighlighted) {
  const WatchSong song = Song(3);
  WatchView view;
  view.SetSong(&song);
  const std::vector<WatchRow> rows = view.Layout(40, 10, 2, Status());
  ASSERT_EQ(rows.size(), 10U);
  for (const WatchRow& row : rows) EXPECT_EQ(row.text.size(), 40U) << row.text;
  EXPECT_EQ(rows[0].text.substr(0, 16), "    1 TONE 401 1");
  EXPECT_EQ(rows[1].text.substr(0, 16), ">W  2 TONE 402 1");
  EXPECT_EQ(rows[1].style, WatchRow::Style::kHeard);
  EXPECT_TRUE(rows[1].marked);
  EXPECT_EQ(rows[0].style, WatchRow::Style::kLine);
  // Of the ten rows the first five are for song lines, so this heading stays at row 5 even though
  // the song has only three; the findings come under it and the status takes the last row.
  EXPECT_EQ(rows[5].text.substr(0, 10), "-- line 2 ");
  EXPECT_EQ(rows[6].text.substr(0, 40), "warning: frequency 20 is raised to 37 Hz");
  EXPECT_EQ(rows[9].style, WatchRow::Style::kStatus);
  // The whole status is 41 characters, so it just fits here. In the 40-column row below, "SONG"
  // gives way to three dots, which leaves "....TN".
  EXPECT_EQ(StatusText(Status(), 41), "SONG.TN  libpulse  0:01.2/1:02.5  playing");
  EXPECT_EQ(rows[9].text, "....TN  libpulse  0:01.2/1:02.5  playing");
}

TEST(WatchView, AnImportedSongShowsEachLinesSourceLine) {
  const WatchSong song = Song(3, true);
  WatchView view;
  view.SetSong(&song);
  const std::vector<std::string> rows = Texts(view.Layout(60, 10, 0, Status()));
  EXPECT_EQ(rows[0].substr(0, 24), ">   1 [  ] TONE 401 10  ");
  EXPECT_EQ(rows[1].substr(0, 24), " W  2 [ 1] TONE 402 10  ");
}

TEST(WatchView, TheMarkerFollowsWhatIsHeardUntilItIsMoved) {
  const WatchSong song = Song(100);
  WatchView view;
  view.SetSong(&song);
  // The rows are not needed here: laying out is what moves the marker to the heard line.
  view.Layout(40, 12, 30, Status());
  EXPECT_EQ(view.marker(), 30);
  struct Step {
    WatchView::Move move;
    int marker;
  };
  // 12 rows show 7 song lines: a page moves 6.
  const std::vector<Step> steps = {
      {WatchView::Move::kDown, 31},   {WatchView::Move::kUp, 30},   {WatchView::Move::kPageDown, 36},
      {WatchView::Move::kPageUp, 30}, {WatchView::Move::kEnd, 100}, {WatchView::Move::kDown, 100},
      {WatchView::Move::kHome, 1},    {WatchView::Move::kUp, 1},    {WatchView::Move::kPageUp, 1},
  };
  // Each step goes on from where the one before left the marker, so their order matters; moves
  // past either end stop at 1 or 100.
  for (const Step& step : steps) {
    view.MoveMarker(step.move, 12);
    EXPECT_EQ(view.marker(), step.marker);
  }
  // Moved, it stays where it was put while the song plays on; a new playback takes it back.
  view.Layout(40, 12, 40, Status());
  EXPECT_EQ(view.marker(), 1);
  view.Follow();
  view.Layout(40, 12, 40, Status());
  EXPECT_EQ(view.marker(), 40);
}

TEST(WatchView, TheWindowScrollsToKeepTheMarkerInView) {
  const WatchSong song = Song(1000);
  WatchView view;
  view.SetSong(&song);
  struct Case {
    int heard;
    std::string firstRow;  // its number
  };
  // 7 song lines shown; one line of context kept below and above the marker.
  const std::vector<Case> cases = {{1, "1"},     {6, "1"},     {7, "2"},     {500, "495"},
                                   {499, "495"}, {495, "494"}, {1000, "994"}};
  for (const Case& c : cases) {
    const std::vector<std::string> rows = Texts(view.Layout(40, 12, c.heard, Status()));
    // The number is right-aligned in the four columns after the two for the marker and the
    // warning.
    EXPECT_EQ(rows[0].substr(2, 4).find_first_not_of(' '), 4 - c.firstRow.size()) << c.heard << rows[0];
    EXPECT_NE(rows[0].find(" " + c.firstRow + " TONE"), std::string::npos) << c.heard << ": " << rows[0];
  }
}

TEST(WatchView, AFaultySongShowsItsErrorAndAWindowTooSmallAsksForRoom) {
  WatchSong song = Song(2);
  song.read = WatchSong::Read::kFaulty;
  song.error = "SONG.TN:3: error: stops the player with \"Error #5 (Illegal function call)\"";
  WatchView view;
  view.SetSong(&song);
  const std::vector<WatchRow> rows = view.Layout(80, 10, 0, Status(WatchStatus::State::kWaitingForFix));
  // The song's error takes the row where a line's findings would begin.
  EXPECT_EQ(rows[6].style, WatchRow::Style::kError);
  EXPECT_EQ(rows[6].text.substr(0, song.error.size()), song.error);
  EXPECT_NE(rows[9].text.find("waiting for a fix"), std::string::npos);

  // One column short of the 40 needed is enough to replace the whole layout, status included, with
  // the request.
  const std::vector<WatchRow> small = view.Layout(39, 10, 0, Status());
  ASSERT_EQ(small.size(), 1U);
  EXPECT_EQ(small[0].text, "Please enlarge this window to 40 x 10.");
  EXPECT_EQ(Texts(view.Layout(20, 3, 0, Status())),
            (std::vector<std::string>{"Please enlarge this ", "window to 40 x 10."}));
}

TEST(WatchStatusText, TheFileNameGivesWayFirst) {
  WatchStatus status = Status(WatchStatus::State::kPaused);
  status.file = "/home/someone/songs/a/very/long/path/SONG.TN";
  // Everything after the name takes 33 columns, which leaves 17: three dots and the last 14
  // characters of the path.
  EXPECT_EQ(StatusText(status, 50), "...g/path/SONG.TN  libpulse  0:01.2/1:02.5  paused");
  // With no room for any of the name, the rest is cut from its right end.
  EXPECT_EQ(StatusText(status, 10), "  libpulse");
}

}  // namespace
}  // namespace tunx

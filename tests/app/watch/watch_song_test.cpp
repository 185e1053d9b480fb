// SPDX-License-Identifier: MIT
#include "watch/watch_song.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "services/tone_generator.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

double Seconds(int periods) {
  return static_cast<double>(periods) * kPeriodDivisor / kTimerHz;
}

class WatchSongTest : public ::testing::Test {
 protected:
  WatchSong Read(const std::string& name, const std::string& bytes) {
    folder_.File(name, bytes);
    return ReadWatchSong(WatchSource{folder_ / name, std::nullopt, 0}, scratch_.path(), "WATCH.TN");
  }

  TempFolder folder_{"tunx-watch-song"};
  TempFolder scratch_{"tunx-watch-scratch"};
};

TEST_F(WatchSongTest, EachLineBeginsWhereItsFirstSoundBegins) {
  // A tone of a second (with its gap), a comment, a rest of half a second, a tone.
  const WatchSong song = Read("SONG.TN", "TONE 440 100\r\n; then\r\nWAIT 50\r\nTONE 494 100\r\n");
  ASSERT_EQ(song.read, WatchSong::Read::kPlayable);
  ASSERT_EQ(song.lines.size(), 4U);
  EXPECT_EQ(song.lines[1].text, "; then");
  std::vector<double> starts;
  for (const WatchLine& line : song.lines) starts.push_back(line.startSeconds);
  // A second's tone is 600 periods of the tone clock and its gap 10; half a second's rest 300.
  EXPECT_DOUBLE_EQ(starts[0], 0);
  EXPECT_NEAR(starts[1], Seconds(610), 1e-6);  // the comment begins where the rest does
  EXPECT_DOUBLE_EQ(starts[1], starts[2]);
  EXPECT_NEAR(starts[3], Seconds(910), 1e-6);
  EXPECT_NEAR(song.seconds, Seconds(1520), 1e-6);
}

TEST_F(WatchSongTest, ASongThatCannotPlayIsToldAsEditorsReadIt) {
  struct Case {
    std::string name;
    std::string bytes;
    WatchSong::Read read;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"STOPS.TN", "TONE 440 10\r\nTONE\r\n", WatchSong::Read::kFaulty,
       ":2: error: stops the player with \"Error #5 (Illegal function call)\""},
      {"BAD.RTTTL", "tune:d=4,o=5,b=120:\r\nc,d,\r\n  x\r\n", WatchSong::Read::kFaulty,
       "BAD.RTTTL:3:3: error: "},
      {"EMPTY.TN", "", WatchSong::Read::kAbsent, ""},
      {"GOOD.TN", "TONE 440 10\r\n", WatchSong::Read::kPlayable, ""},
  };
  for (const Case& c : cases) {
    const WatchSong song = Read(c.name, c.bytes);
    EXPECT_EQ(song.read, c.read) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(song.error, "") << c.name;
    } else {
      EXPECT_NE(song.error.find(c.error), std::string::npos) << c.name << ": " << song.error;
    }
  }
  const WatchSong missing =
      ReadWatchSong(WatchSource{folder_ / "NONE.TN", std::nullopt, 0}, scratch_.path(), "WATCH.TN");
  EXPECT_EQ(missing.read, WatchSong::Read::kAbsent);
}

TEST_F(WatchSongTest, AnImportedSongKnowsEachLinesSourceLine) {
  const WatchSong song = Read("WRAPPED.RTTTL", "tune:d=4,o=5,b=120:\r\nc,d,\r\ne\r\n");
  ASSERT_EQ(song.read, WatchSong::Read::kPlayable) << song.error;
  EXPECT_TRUE(song.imported);
  std::vector<int> sources;
  for (const WatchLine& line : song.lines) sources.push_back(line.sourceLine);
  EXPECT_EQ(sources, (std::vector<int>{0, 0, 0, 2, 2, 3}));
  EXPECT_EQ(song.lines[3].text, "TONE 523 47");
}

TEST_F(WatchSongTest, AReplayBeginsASecondBeforeTheFirstChange) {
  // Eight tones of about a second and a half each.
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes += "TONE " + std::to_string(440 + i) + " 150\r\n";
  const WatchSong before = Read("A.TN", bytes);
  struct Case {
    int changedLine;  // given a new tone
    int replayLine;   // where the replay begins
  };
  const std::vector<Case> cases = {{1, 1}, {2, 1}, {3, 2}, {8, 7}};
  for (const Case& c : cases) {
    std::string changed;
    for (int i = 0; i < 8; ++i)
      changed += "TONE " + std::to_string(i + 1 == c.changedLine ? 999 : 440 + i) + " 150\r\n";
    const WatchSong after = Read("B.TN", changed);
    EXPECT_EQ(FirstChangedLine(before, after), c.changedLine);
    EXPECT_EQ(ReplayLineFor(after, c.changedLine), c.replayLine) << c.changedLine;
  }
  EXPECT_EQ(FirstChangedLine(before, Read("C.TN", bytes)), std::nullopt);
  // Lines added at the end: the change is the first of them.
  EXPECT_EQ(FirstChangedLine(before, Read("D.TN", bytes + "TONE 500 10\r\n")), 9);
}

TEST(WatchSongTime, TheTimeShownMovesWithTheLineHeardAndEachSecondOfALongOne) {
  // Lines of half a second, two and a half, 2.03 (its last second's tick too near its end to
  // be shown apart from the next line's start), one that sounds nothing, and the last.
  WatchSong song;
  song.read = WatchSong::Read::kPlayable;
  for (const double start : {0.0, 0.5, 3.0, 5.03, 5.03}) song.lines.push_back(WatchLine{"", 0, start, {}});
  song.seconds = 6.0;
  using std::chrono::milliseconds;
  struct Case {
    int line;
    int intoMs;
    double seconds;
    std::optional<int> nextMs;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, std::nullopt},
      {1, 0, 0, 500},
      {1, 300, 0, 500},
      {1, 500, 0, std::nullopt},
      {1, 700, 0, std::nullopt},
      {2, 0, 0.5, 1000},
      {2, 999, 0.5, 1000},
      {2, 1000, 1.5, 2000},
      {2, 2200, 2.5, 2500},
      {2, 2600, 2.5, std::nullopt},
      {3, 1500, 4.0, 2030},
      {3, 2010, 4.0, 2030},
      {3, 9000, 4.0, std::nullopt},
      {4, 100, 5.03, 970},
      {5, 100, 5.03, 970},
      {6, 0, 0, std::nullopt},
      {2, -5, 0.5, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << ", " << c.intoMs << " ms into it");
    const ShownTime shown = TimeShownAt(song, c.line, milliseconds(c.intoMs));
    EXPECT_NEAR(shown.seconds, c.seconds, 1e-9);
    ASSERT_EQ(shown.next.has_value(), c.nextMs.has_value());
    if (c.nextMs) {
      EXPECT_NEAR(static_cast<double>(shown.next->count()) / 1e6, *c.nextMs, 1e-3);
    }
  }
}

}  // namespace
}  // namespace tunx

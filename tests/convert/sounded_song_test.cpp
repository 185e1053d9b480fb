// SPDX-License-Identifier: MIT
#include "convert/sounded_song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "convert/song_playback.h"

namespace tunx {
namespace {

// Divisors: 1193180 / Hz rounded down. Lengths: ticks = hundredths / 5.4945, R = 22 * ticks
// rounded, periods = R + R / 2; the gap after a tone is 10 periods.
constexpr uint16_t k440 = 2711, k494 = 2415, k523 = 2281, k37 = 32248;

TEST(SoundedSongOf, IsWhatTheSpeakerSoundsByThePlayersRules) {
  struct Case {
    const char* what;
    std::vector<std::string> song;
    std::vector<SoundedSpan> spans;
  };
  const Case cases[] = {
      {"a tone and its gap", {"TONE 440 50"}, {{0, 300, k440}, {300, 10, 0}}},
      {"a rest joins the gap before it",
       {"TONE 440 50", "WAIT 100", "TONE 494 25"},
       {{0, 300, k440}, {300, 610, 0}, {910, 150, k494}, {1060, 10, 0}}},
      {"a closing rest is not waited out",
       {"; hello", "TONE 440 50", "WAIT 100"},
       {{0, 300, k440}, {300, 10, 0}}},
      {"a tone below 37 Hz is raised to it", {"TONE 20 10"}, {{0, 60, k37}, {60, 10, 0}}},
      // Both calls of the first line return at once, so the stop finds nothing sounded yet.
      {"a zero-tick line cuts the first tone before it sounds",
       {"TONE 440 50", "WAIT", "TONE 494 25"},
       {{0, 150, k494}, {150, 10, 0}}},
      // The stop comes as the second tone's gap is queued, in the first gap's last period:
      // that gap is cut, the second tone dropped unheard, and the next run starts a period on.
      {"a zero-tick line mid-song cuts what it finds",
       {"TONE 440 50", "TONE 494 25", "WAIT", "TONE 523 25"},
       {{0, 300, k440}, {300, 10, 0}, {310, 150, k523}, {460, 10, 0}}},
      {"a song that sounds nothing", {"; only words", "WAIT 0"}, {}},
  };
  for (const Case& c : cases) {
    SongPlayback play(SongFile(c.song));
    EXPECT_EQ(play.sounded.spans, c.spans) << c.what;
  }
}

TEST(SoundedSongOf, KeepsTheLineLimitOfLoading) {
  // 1002 lines: lines 1 to 999 play, line 1000 becomes a comment, line 1001 still plays.
  const std::vector<std::string> song(1002, "TONE 440 1");
  SongPlayback play(SongFile(song));
  EXPECT_EQ(play.sounded.Tones(), 1000);
  // Each tone is 6 periods and its gap 10.
  EXPECT_EQ(play.sounded.Periods(), 1000 * 16);
}

TEST(PeriodsToUnits, RoundsTheExactMomentToTheNearestUnit) {
  struct Case {
    int64_t periods, unitsPerSecond, units;
  };
  const Case cases[] = {
      {0, 1000, 0},
      {1, 1000, 2},                       // 1.716 ms
      {300, 1000, 515},                   // 514.93 ms
      {59659, 1000, 102400},              // exactly 102.4 s
      {1, 10000, 17},                     // 17.16 tenths of a millisecond
      {65535 * 1001LL, 1000, 112598179},  // the longest song, in milliseconds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeriodsToUnits(c.periods, c.unitsPerSecond), c.units)
        << c.periods << " at " << c.unitsPerSecond;
  }
}

TEST(InMilliseconds, KeepsEveryOnsetWithinHalfAMillisecond) {
  // 1-period tones and silences: 1.716 ms each, so the lengths must alternate between 1 and 2
  // for the onsets not to drift.
  SoundedSong song;
  for (int64_t i = 0; i < 2000; ++i)
    song.spans.push_back({i, 1, static_cast<uint16_t>(i % 2 == 0 ? k440 : 0)});
  const MillisecondSong ms = InMilliseconds(song, 20000, 30000);
  ASSERT_EQ(ms.steps.size(), 2000u);
  int64_t onsetMs = 0;
  for (int64_t i = 0; i < 2000; ++i) {
    const double exactMs = static_cast<double>(i) * 2048000.0 / 1193180.0;
    EXPECT_LE(std::abs(static_cast<double>(onsetMs) - exactMs), 0.5) << "step " << i;
    EXPECT_EQ(ms.steps[static_cast<std::size_t>(i)].hertz, i % 2 == 0 ? 440 : 0);
    onsetMs += ms.steps[static_cast<std::size_t>(i)].lengthMs;
  }
}

TEST(InMilliseconds, SilencesTonesTooHighAndSplitsLongSounds) {
  // 36 is the divisor of 32767 Hz (33144 Hz sounded).
  SoundedSong song;
  song.spans = {{0, 300, k440}, {300, 10, 0}, {310, 300, 36}, {610, 10, 0}, {620, 40000, k440}};
  const MillisecondSong ms = InMilliseconds(song, 20000, 30000);
  EXPECT_EQ(ms.silenced, 1);
  // 620 periods = 1064.18 ms, 40620 periods = 69720.61 ms.
  const std::vector<MillisecondStep> expected = {
      {515, 440}, {1064 - 515, 0}, {30000, 440}, {30000, 440}, {69721 - 1064 - 60000, 440}};
  EXPECT_EQ(ms.steps, expected);
}

}  // namespace
}  // namespace tunx

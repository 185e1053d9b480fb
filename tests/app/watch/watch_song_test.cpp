// SPDX-License-Identifier: MIT
#include "watch/watch_song.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tunx

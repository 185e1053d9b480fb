// SPDX-License-Identifier: MIT
#include "convert/tune_timing.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/song_playback.h"

namespace tunx {
namespace {

// The periods the converter counts on must be those the player sounds: each duration played
// between two tones, as a rest and as a tone with its gap.
TEST(TuneTiming, EachDurationSoundsWhatThePlayerSounds) {
  for (const int d : {1, 2, 25, 47, 124, 125, 126, 374, 375, 1000, 4321, 9999}) {
    SCOPED_TRACE(d);
    const std::string song = "TONE 440 10\r\nWAIT " + std::to_string(d) + "\r\nTONE 880 " +
                             std::to_string(d) + "\r\nTONE 440 10\r\n";
    const std::vector<SoundRecord> sounds = SongPlayback(song).Log();
    ASSERT_EQ(sounds.size(), 7u);  // tone, gap, rest, tone, gap, tone, gap
    EXPECT_EQ(sounds[2].periods, RestPeriods(d));
    EXPECT_EQ(sounds[3].periods + sounds[4].periods, TonePeriods(d));
    EXPECT_EQ(sounds[4].periods, GapPeriods());
  }
}

TEST(TuneTiming, AHundredthIsSixPeriodsUpToAboutASecond) {
  EXPECT_EQ(GapPeriods(), 10u);
  EXPECT_EQ(RestPeriods(25), 150u);  // 257 ms, and with the gap 275 ms: not the 250 ms written
  EXPECT_EQ(TonePeriods(25), 160u);
  EXPECT_EQ(RestPeriods(125), 750u);  // 22 x 22.75 ticks is 500.5, which rounds to even
  EXPECT_EQ(RestPeriods(126), 757u);  // the first step of seven
  for (int d = 1; d < 125; ++d) EXPECT_EQ(RestPeriods(d + 1) - RestPeriods(d), 6u) << d;
}

}  // namespace
}  // namespace tunx

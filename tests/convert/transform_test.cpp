// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "convert/melody.h"
#include "convert/sounded_song.h"
#include "convert/transform.h"

namespace tunx {
namespace {

// Each note of 440 Hz for a second, 40 Hz for half a second, a rest of a quarter, 20000 Hz,
// and 30 Hz (below the player's 37 Hz already), transformed by hand.
TEST(TransformMelody, PitchesMoveBySemitonesAndLengthsByTheTempoByHand) {
  const struct {
    Transform transform;
    std::vector<double> hz, seconds;
    int clipped;
    double bpm;
  } cases[] = {
      {{0, 100}, {440, 40, 0, 20000, 30}, {1, 0.5, 0.25, 1, 1}, 0, 120},
      {{12, 200}, {880, 80, 0, 32767, 60}, {0.5, 0.25, 0.125, 0.5, 0.5}, 1, 240},
      {{-12, 50}, {220, 37, 0, 10000, 15}, {2, 1, 0.5, 2, 2}, 1, 60},
      {{7, 100}, {659.2551138, 59.93228308, 0, 29966.14154, 44.94921231}, {1, 0.5, 0.25, 1, 1}, 0, 120},
      {{-48, 1000}, {37, 37, 0, 1250, 1.875}, {0.1, 0.05, 0.025, 0.1, 0.1}, 2, 1200},
      {{48, 10}, {7040, 640, 0, 32767, 480}, {10, 5, 2.5, 10, 10}, 1, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.transform.semitones << " semitones, " << c.transform.tempoPercent
                                    << "%");
    Melody melody;
    melody.tempoBpm = 120;
    melody.notes = {{440, 1, {}}, {40, 0.5, {}}, {0, 0.25, {}}, {20000, 1, {}}, {30, 1, {}}};
    EXPECT_EQ(Transformed(melody, c.transform), c.clipped);
    ASSERT_EQ(melody.notes.size(), c.hz.size());
    for (std::size_t i = 0; i < c.hz.size(); ++i) {
      EXPECT_NEAR(melody.notes[i].frequency, c.hz[i], 0.01) << i;
      EXPECT_DOUBLE_EQ(melody.notes[i].seconds, c.seconds[i]) << i;
    }
    EXPECT_DOUBLE_EQ(*melody.tempoBpm, c.bpm);
  }
}

// Boundaries at 100, 101 and 301 periods, moved to the nearest period at the new tempo (halves
// away from 0), each span keeping one at least; divisors divided by the pitch's ratio, those
// taken past the player's 36 to 32248 clipped and counted (20 was past already).
TEST(TransformSoundedSong, SpansAndDivisorsByHand) {
  const struct {
    Transform transform;
    std::vector<SoundedSpan> spans;
    int clipped;
  } cases[] = {
      {{0, 200}, {{0, 50, 2712}, {50, 1, 0}, {51, 100, 40}, {151, 5, 30000}, {156, 1, 20}}, 0},
      {{12, 100}, {{0, 100, 1356}, {100, 1, 0}, {101, 200, 36}, {301, 10, 15000}, {311, 2, 10}}, 1},
      {{-12, 1000}, {{0, 10, 5424}, {10, 1, 0}, {11, 19, 80}, {30, 1, 32248}, {31, 1, 40}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.transform.semitones << " semitones, " << c.transform.tempoPercent
                                    << "%");
    SoundedSong song;
    song.spans = {{0, 100, 2712}, {100, 1, 0}, {101, 200, 40}, {301, 10, 30000}, {311, 2, 20}};
    EXPECT_EQ(Transformed(song, c.transform), c.clipped);
    EXPECT_EQ(song.spans, c.spans);
  }
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "convert/tune_writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "convert/melody.h"

namespace tunx {
namespace {

// 1500 tones with a rest after each: about 3000 lines, three songs' worth and more.
Melody LongMelody(bool withTempo) {
  Melody melody;
  melody.title = "Long";
  if (withTempo) melody.tempoBpm = 120;
  for (int i = 0; i < 1500; ++i) {
    melody.notes.push_back({440.0 + i % 7, 0.125, {1, 1 + i}});
    melody.notes.push_back({0, 0.125, {1, 1 + i}});
  }
  return melody;
}

struct Streamed {
  TuneSongs out;
  std::vector<std::string> songs;
  int passes = 0;
};
Streamed Stream(const Melody& melody, bool split, std::size_t stopAfter = 0) {
  Streamed streamed;
  streamed.out = StreamTuneSongs(
      melody,
      [&](const std::function<void(const MelodyNote&)>& take) {
        ++streamed.passes;
        for (const MelodyNote& note : melody.notes) take(note);
      },
      {"long.grub", split},
      [&](std::string song) {
        streamed.songs.push_back(std::move(song));
        return stopAfter == 0 || streamed.songs.size() < stopAfter;
      });
  return streamed;
}

// Streamed, the songs are those written whole, each handed on as made: the notes read once
// to time the melody (and count its parts), once more to write the parts, and every part's
// header giving the count, whichever header the melody has.
TEST(StreamTuneSongs, GivesTheSongsOfTheWholeMelodyReadingItTwiceAtMost) {
  for (const bool withTempo : {false, true}) {
    SCOPED_TRACE(withTempo ? "with a tempo" : "without");
    const Melody melody = LongMelody(withTempo);
    const Streamed split = Stream(melody, true);
    const TuneSongs whole = WriteTuneSongs(melody, {"long.grub", true});
    EXPECT_EQ(split.out.error, "");
    EXPECT_EQ(split.passes, 2);
    EXPECT_EQ(split.songs, whole.songs);
    EXPECT_TRUE(split.out.songs.empty());
    ASSERT_GE(split.songs.size(), 4u);
    for (std::size_t i = 0; i < split.songs.size(); ++i) {
      const std::string part =
          "; Part " + std::to_string(i + 1) + " of " + std::to_string(split.songs.size()) + "\r\n";
      EXPECT_NE(split.songs[i].find(part), std::string::npos) << i;
    }

    const Streamed refused = Stream(melody, false);
    EXPECT_EQ(refused.passes, 1);
    EXPECT_TRUE(refused.songs.empty());
    EXPECT_EQ(refused.out.linesNeeded, whole.linesNeeded);
    EXPECT_NE(refused.out.error.find("needs " + std::to_string(whole.linesNeeded) + " lines"),
              std::string::npos);
  }
}

TEST(StreamTuneSongs, ASongRefusedStopsTheWriting) {
  const Streamed stopped = Stream(LongMelody(true), true, 2);
  EXPECT_EQ(stopped.songs.size(), 2u);
  EXPECT_NE(stopped.songs[1].find("; Part 2 of "), std::string::npos);
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
// A terminal that goes away for good (a hang-up under nohup): the player ends through its
// own ending, whatever it was doing, and waits for nobody.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/player_harness.h"

namespace tunx {
namespace {

struct HangUpCase {
  const char* name;
  std::vector<std::string> song;
  std::vector<std::string> lines;  // typed at the start, each with Enter
  std::string typedLater;          // typed at 1 s, as is
  Clock::Duration hangUpAt;
  std::string screenText;  // on the screen when it happened
  int status = 0;          // 1 after a trapped error
};

TEST(HangUp, EndsTheProgramThroughItsOwnEnding) {
  const std::vector<std::string> scale = {"TONE 262 20", "TONE 294 20", "TONE 330 20", "TONE 349 20"};
  const HangUpCase cases[] = {
      {"at the prompt", scale, {}, "", Seconds(1), "(Q)uit?"},
      {"at the repeat question", scale, {"song"}, "", Seconds(1), "Repeat SONG until"},
      {"while a repeating song plays", scale, {"song", "y"}, "", Seconds(3), "<REPEATING SONG"},
      {"while the song is paused", scale, {"song", "y"}, " ", Seconds(3), "<SONG PAUSED>"},
      {"at the summary's key wait", scale, {"song", ""}, "", Seconds(3), "Press any key"},
      {"at the exit screen's key wait",
       {"TONE"},
       {"song", ""},
       "",
       Seconds(5),
       "Press any key to continue",
       1},
  };
  for (const HangUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerHarness h;
    // With a console, so that a break ending would show its message and wait for a key.
    h.services.consoleRedirected = false;
    h.WriteSong("SONG.TN", c.song);
    for (const std::string& line : c.lines) h.TypeLine(Ms(0), line);
    if (!c.typedLater.empty()) h.Type(Seconds(1), c.typedLater);
    h.keys.HangUp(c.hangUpAt);
    EXPECT_EQ(h.Run(), c.status) << "the player waited for a key that cannot come";
    const std::optional<Frame> then = h.FirstFrameWith(c.screenText);
    ASSERT_TRUE(then.has_value()) << "never reached";
    EXPECT_LE(then->at, c.hangUpAt);
    EXPECT_FALSE(h.FirstFrameWith("Hit any key to return to system").has_value());
    EXPECT_FALSE(h.FirstFrameWith("*Break*").has_value());
    // Nothing sounds on after the hang-up but what was queued before it.
    for (const SoundRecord& sound : h.Sounds()) {
      EXPECT_LE(PlayerHarness::PeriodStart(sound.firstPeriod), c.hangUpAt + Seconds(0.5));
    }
  }
}

}  // namespace
}  // namespace tunx

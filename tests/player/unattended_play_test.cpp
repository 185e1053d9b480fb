// SPDX-License-Identifier: MIT
#include "player/unattended_play.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/player_main.h"
#include "support/player_harness.h"
#include "virtual/virtual_services.h"

namespace tunx {
namespace {

// The same song played at the prompt in a scripted session, answered "no" and with no key
// pressed, and played unattended: the generator must be handed exactly the same sounds.
TEST(PlayUnattended, SoundsWhatThePlayerSoundsWithNoKeyPressed) {
  std::vector<std::string> song = {"; opening", "TONE 440 50", "WAIT", "TONE 494 25", "TONE 440", "WAIT 30"};
  for (int i = 0; i < 20; ++i) song.push_back("; comment " + std::to_string(i));  // a screen pause
  // The extremes of pitch: 1193180 / 20 is 59659, near the top of a 16-bit divisor, and 1193180 /
  // 40000 is only 29.
  song.insert(song.end(), {"TONE 20 10", "TONE 40000 10", "WAIT 10"});

  PlayerHarness live;
  live.WriteSong("SONG.TN", song);
  live.TypeLine(Ms(0), "song");
  live.TypeLine(Ms(1), "n");
  // The screen pause's key, pressed the moment it shows.
  bool pressed = false;
  live.display.onFrame = [&](const Frame& frame) {
    // The pause may stand through several frames, but a second key would reach the player while
    // the song plays on. Typing at the frame's own time adds no wait to the live session.
    if (pressed || !frame.Contains("<SCREEN PAUSE>")) return;
    live.Type(frame.at, "x");
    pressed = true;
  };
  live.Run();
  const auto heard = live.Sounds();
  ASSERT_TRUE(pressed);
  // Keeps the comparison from passing on two empty or badly cut recordings.
  ASSERT_GT(heard.size(), 8u);

  // This harness is never run; it only supplies the folder that the unattended services read from.
  PlayerHarness files;
  files.WriteSong("SONG.TN", song);
  VirtualServices wiring(files.Root(), VirtualServices::Keys::kUnattended);
  const UnattendedPlay play = PlayUnattended(wiring.services, "SONG.TN");
  EXPECT_FALSE(play.Stopped()) << play.ErrorReport();
  auto rendered = wiring.tones.Log();
  // Each session's clock started elsewhere: compare the sounds from their first.
  ASSERT_EQ(rendered.size(), heard.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    SoundRecord a = heard[i], b = rendered[i];
    // Subtracts from the copies, so the first entries stay intact as the base for the whole loop:
    // starts at 1000 and 1050 become 0 and 50. The other fields are compared as they are.
    a.firstPeriod -= heard[0].firstPeriod;
    b.firstPeriod -= rendered[0].firstPeriod;
    EXPECT_EQ(a, b) << "sound " << i;
  }
}

TEST(PlayUnattended, TellsTheLineAndTheErrorThatStopThePlayer) {
  struct Case {
    std::vector<std::string> song;
    int error;
    int line;
    std::string text;
    std::string told;
  };
  // Each song has a good first line and fails on its second, which shows that lines are counted
  // from 1 and that the failing one is reported.
  const Case cases[] = {
      {{"TONE 440 50", "TONE", "TONE 440 50"},
       5,
       2,
       "TONE",
       "stops the player with \"Error #5 (Illegal function call)\": \"TONE\""},
      {{"; x", "TONE 440 1.5%"},
       13,
       2,
       "TONE 440 1.5%",
       "stops the player with \"Error #13 (Type mismatch)\": \"TONE 440 1.5%\""},
  };
  for (const Case& c : cases) {
    PlayerHarness h;
    h.WriteSong("BAD.TN", c.song);
    VirtualServices wiring(h.Root(), VirtualServices::Keys::kUnattended);
    const UnattendedPlay play = PlayUnattended(wiring.services, "BAD.TN");
    EXPECT_EQ(play.errorNumber, c.error) << c.text;
    EXPECT_EQ(play.line, c.line) << c.text;
    EXPECT_EQ(play.lineText.Str(), c.text);
    EXPECT_EQ(StoppedLine(play.errorNumber, play.lineText), c.told);
  }
  // No song is written here, so the file is missing and the error comes before any line is
  // reached, which leaves the line number at 0.
  PlayerHarness h;
  VirtualServices wiring(h.Root(), VirtualServices::Keys::kUnattended);
  const UnattendedPlay missing = PlayUnattended(wiring.services, "NONE.TN");
  EXPECT_EQ(missing.ErrorReport(), "Error #53 (File not found)");
  EXPECT_EQ(CannotBeRead(missing.errorNumber), "cannot be read: \"Error #53 (File not found)\"");
  EXPECT_EQ(missing.line, 0);
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "play_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "virtual/scripted_keys.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

using std::chrono::milliseconds;

const Key kEnter = Key::Char(13);
const Key kEsc = Key::Char(27);
const Key kSpace = Key::Char(' ');

// The terminal's keys as a script on virtual time, behind --play's keys.
struct Keys {
  VirtualClock clock;
  ScriptedKeys terminal{clock};
  PlayKeys keys{clock, &terminal};
  std::vector<bool> pauses;
  Keys() {
    keys.onPause = [this](bool paused) { pauses.push_back(paused); };
  }
  std::optional<Key> Poll() { return keys.NextKey(Clock::Duration::zero()); }
  std::optional<Key> Wait() { return keys.NextKey(std::nullopt); }
};

TEST(PlayKeys, TheRepeatQuestionGetsItsAnswerAndAScreenPausePassesAtOnce) {
  Keys k;
  k.keys.AnswerRepeat(true);
  EXPECT_EQ(k.Wait(), Key::Char('Y'));
  EXPECT_EQ(k.Wait(), kEnter);
  // No key is scripted: a wait that read the terminal would throw ScriptExhausted.
  EXPECT_EQ(k.Wait(), kEnter);
  k.keys.AnswerRepeat(false);
  EXPECT_EQ(k.Wait(), kEnter);
  EXPECT_EQ(k.Poll(), std::nullopt);
  EXPECT_TRUE(k.pauses.empty());
}

TEST(PlayKeys, SpacePausesUntilTheNextKeyWhichThePauseUsesUp) {
  Keys k;
  k.terminal.Add(milliseconds(0), kSpace);
  k.terminal.Add(milliseconds(500), Key::Char('x'));
  EXPECT_EQ(k.Poll(), kSpace);
  EXPECT_EQ(k.Wait(), Key::Char('x'));
  EXPECT_EQ(k.clock.Now(), milliseconds(500));
  EXPECT_EQ(k.pauses, (std::vector<bool>{true, false}));
  EXPECT_EQ(k.keys.ending(), PlayKeys::Ending::kNone);
  // The pause is over: the next wait is a screen pause again.
  EXPECT_EQ(k.Wait(), kEnter);
}

struct EndingCase {
  Key key;
  PlayKeys::Ending ending;
};

TEST(PlayKeys, QAndCtrlCStopTheSongAsEscDoesAndEndAll) {
  const std::vector<EndingCase> cases = {
      {Key::Char('q'), PlayKeys::Ending::kQuit},
      {Key::Char('Q'), PlayKeys::Ending::kQuit},
      {Key::Char(3), PlayKeys::Ending::kInterrupt},
      {Key::Break(), PlayKeys::Ending::kInterrupt},
      {kEsc, PlayKeys::Ending::kNone},
  };
  for (const EndingCase& c : cases) {
    Keys k;
    k.terminal.Add(milliseconds(0), c.key);
    EXPECT_EQ(k.Poll(), kEsc);
    EXPECT_EQ(k.keys.ending(), c.ending);
  }
}

// The pause takes the key that ends it, so the song must still be stopped at the next poll.
TEST(PlayKeys, AKeyThatEndsAllDuringAPauseStillStopsTheSong) {
  Keys k;
  k.terminal.Add(milliseconds(0), kSpace);
  k.terminal.Add(milliseconds(100), Key::Char('q'));
  EXPECT_EQ(k.Poll(), kSpace);
  EXPECT_EQ(k.Wait(), kEsc);
  EXPECT_EQ(k.keys.ending(), PlayKeys::Ending::kQuit);
  EXPECT_EQ(k.Poll(), kEsc);
  EXPECT_EQ(k.Poll(), std::nullopt);
}

TEST(PlayKeys, EndAllStopsTheSongAtTheNextPoll) {
  Keys k;
  k.keys.EndAll();
  EXPECT_EQ(k.Poll(), kEsc);
  EXPECT_EQ(k.keys.ending(), PlayKeys::Ending::kQuit);
}

TEST(PlayKeys, WithoutATerminalNoKeyComesAndNothingWaits) {
  VirtualClock clock;
  PlayKeys keys(clock, nullptr);
  EXPECT_EQ(keys.NextKey(milliseconds(250)), std::nullopt);
  EXPECT_EQ(clock.Now(), milliseconds(250));
  EXPECT_EQ(keys.NextKey(std::nullopt), kEnter);
  EXPECT_FALSE(keys.Gone());
}

TEST(PlayKeys, AHungUpTerminalIsGone) {
  Keys k;
  k.terminal.HangUp(milliseconds(0));
  EXPECT_TRUE(k.keys.Gone());
  EXPECT_EQ(k.Poll(), std::nullopt);
}

}  // namespace
}  // namespace tunx

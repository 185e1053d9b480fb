// SPDX-License-Identifier: MIT
#include "watch/line_timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/playback.h"
#include "player/player_state.h"
#include "player/song_store.h"
#include "support/temp_folder.h"
#include "virtual/virtual_services.h"

namespace tunx {
namespace {

using std::chrono::milliseconds;

// The song played by the player on the virtual clock, its sounds noted line by line by a
// timeline that `prepare` is given first.
struct Played {
  std::vector<LineStart> starts;
  Clock::Duration end{};
};
Played Play(const std::string& song, int blankBefore = 1,
            const std::function<void(LineTimeline&)>& prepare = nullptr) {
  TempFolder folder("tunx-timeline");
  folder.File("SONG.TN", song);
  VirtualServices wiring(folder.path(), VirtualServices::Keys::kUnattended);
  auto state = std::make_unique<PlayerState>();
  state->entry = Text("SONG.TN");
  state->savedRow = 6;
  state->savedCol = 1;
  state->notesOn = 1;
  LoadSong(wiring.services, *state);
  for (int i = 1; i < blankBefore; ++i) state->songStore.lines[i] = Text();
  LineTimeline timeline(*state, wiring.tones);
  if (prepare) prepare(timeline);
  PlaySong(wiring.services, *state, &timeline);
  Played played{timeline.Starts(), *timeline.End()};
  return played;
}

// Periods of the tone clock as time, from the first sound's start, a microsecond into the
// period (the generator's boundaries fall on whole nanoseconds, rounded up).
Clock::Duration At(const Played& played, int64_t periods) {
  return played.starts.front().begins + PeriodsAsTime(periods) + std::chrono::microseconds(1);
}

// Whether two moments are the same but for the rounding of each to the nanosecond.
::testing::AssertionResult SameMoment(Clock::Duration a, Clock::Duration b) {
  if (a - b < std::chrono::microseconds(2) && b - a < std::chrono::microseconds(2))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.count() << " ns against " << b.count() << " ns";
}

TEST(LineTimeline, TheCursorIsOnTheLineHeardAtEachMoment) {
  // Tones of 600 periods with gaps of 10, a rest of 300 between; a comment and a line that
  // sounds nothing are never heard.
  const Played played = Play("; song\r\nTONE 440 100\r\nWAIT 50\r\nhello\r\n; again\r\nTONE 494 100\r\n");
  struct Case {
    int64_t periods;  // after the first sound begins
    int line;
  };
  const std::vector<Case> cases = {
      {-1, 0}, {0, 2}, {599, 2}, {609, 2}, {610, 3}, {909, 3}, {910, 6}, {1519, 6}, {100000, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.periods);
    EXPECT_EQ(LineHeardAt(played.starts, At(played, c.periods)).line, c.line);
  }
  EXPECT_TRUE(SameMoment(played.end, At(played, 1520)));
}

TEST(LineTimeline, TheNextChangeIsTheNextLinesStart) {
  const Played played = Play("TONE 440 100\r\nTONE 494 100\r\n");
  EXPECT_TRUE(SameMoment(*LineHeardAt(played.starts, At(played, -5)).changesAt, At(played, 0)));
  EXPECT_TRUE(SameMoment(*LineHeardAt(played.starts, At(played, 5)).changesAt, At(played, 610)));
  EXPECT_FALSE(LineHeardAt(played.starts, At(played, 700)).changesAt);
}

TEST(LineTimeline, LinesBeforeTheFirstToPlaySoundNothing) {
  const Played played = Play("TONE 440 100\r\nTONE 494 100\r\nTONE 523 100\r\n", 3);
  ASSERT_EQ(played.starts.size(), 1U);
  EXPECT_EQ(played.starts.front().line, 3);
  EXPECT_TRUE(SameMoment(played.end, At(played, 610)));
}

TEST(LineTimeline, AnAwaitedSoundIsToldOnceItIsNoted) {
  struct Case {
    int awaits;  // how many times the reader asks, each time after it was told
    std::size_t told;
  };
  // The song notes four sounds: two tones, a rest, a tone (the gaps are no lines' starts).
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{10, 4}}) {
    SCOPED_TRACE(c.awaits);
    std::vector<std::size_t> noted;  // how many starts there were as each was told
    Play("TONE 440 100\r\nWAIT 50\r\nTONE 494 100\r\nTONE 523 100\r\n", 1, [&](LineTimeline& timeline) {
      timeline.onAwaitedSound = [&] {
        noted.push_back(timeline.Starts().size());
        if (static_cast<int>(noted.size()) < c.awaits) timeline.AwaitSound();
      };
      if (c.awaits > 0) timeline.AwaitSound();
    });
    ASSERT_EQ(noted.size(), c.told);
    for (std::size_t i = 0; i < noted.size(); ++i) EXPECT_EQ(noted[i], i + 1);
  }
}

}  // namespace
}  // namespace tunx

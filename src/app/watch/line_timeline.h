// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "player/playback.h"
#include "player/player_state.h"
#include "services/clock.h"
#include "services/text.h"
#include "services/tone_generator.h"

namespace tunx {

// When each song line's sound begins on the generator's timeline, in the order they sound.
struct LineStart {
  int line = 0;
  Clock::Duration begins{};
};

// What a playback sounds, line by line: told by the player through the echo of its trace
// (so the player's state must have its trace on), it notes for every tone and rest that
// reached the generator the line it came from and when it begins. Read from any thread.
class LineTimeline final : public PlaybackEcho {
 public:
  // Runs are looked for from `firstRun` on: those before it are an earlier playback's.
  LineTimeline(const PlayerState& state, ToneGenerator& tones, int64_t firstRun = 0)
      : state_(state), tones_(tones), firstRun_(firstRun) {}

  void Comment(const Text& /*text*/) override {}
  void Trace(const Text& line) override;

  // Called on the playback's thread as the sound is noted that AwaitSound asked for.
  std::function<void()> onAwaitedSound;
  // The next sound noted is awaited: for a reader that knows of no change to come in what it
  // has read (before the first sound, nobody can know when the playback will first be heard),
  // so that it can wait for the player instead of looking again and again.
  void AwaitSound() { awaited_ = true; }

  // The run of the latest sound noted (firstRun before any): where the next playback looks.
  int64_t LatestRun() const;
  // The lines noted so far.
  std::vector<LineStart> Starts() const;
  // When what the generator holds of this playback has played out; nothing before its first
  // sound.
  std::optional<Clock::Duration> End();

 private:
  const PlayerState& state_;
  ToneGenerator& tones_;
  int64_t firstRun_;
  mutable std::mutex mutex_;
  std::vector<LineStart> starts_;
  int64_t run_ = -1;
  int32_t sounds_ = 0;  // of run_, when last looked at
  std::atomic<bool> awaited_{false};
};

// The line heard at `t` (0 before the first), and when that answer changes next.
struct HeardLine {
  int line = 0;
  std::size_t index = 0;  // into the starts, when line > 0
  std::optional<Clock::Duration> changesAt;
};
HeardLine LineHeardAt(const std::vector<LineStart>& starts, Clock::Duration t);

// The tone clock's periods as time.
Clock::Duration PeriodsAsTime(int64_t periods);

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "line_timeline.h"
#include "player/player_state.h"
#include "services/clock.h"
#include "services/key_source.h"
#include "services/services.h"
#include "services/tone_generator.h"

namespace tunx {

// Time whose sleeps another thread can end early.
class WakeableClock : public Clock {
 public:
  // Sleeps until Now() >= t, or until `over` holds; it is looked at again at each Wake.
  virtual void SleepUntilOr(Duration t, const std::function<bool()>& over) = 0;
  // Has every sleeper look at its `over` again.
  virtual void Wake() = 0;

  void SleepUntil(Duration t) override {
    SleepUntilOr(t, [] { return false; });
  }
};

// The host's steady clock, `host`, with sleeps that can be woken.
class HostWakeableClock final : public WakeableClock {
 public:
  explicit HostWakeableClock(Clock& host) : host_(host) {}

  Duration Now() override { return host_.Now(); }
  int64_t LocalTimeOfDayUs() override { return host_.LocalTimeOfDayUs(); }
  void SleepUntilOr(Duration t, const std::function<bool()>& over) override;
  void Wake() override;

 private:
  Clock& host_;
  std::mutex mutex_;
  std::condition_variable woken_;
};

// A clock whose sleeps on one thread, the playback's, can be called off. From the call on,
// that thread's time runs instantly: each of its sleeps ends at once, and Now() read there is
// at least the time it last slept to, so that every wait on it ends without spinning, a
// device clock's over it included. Every other thread's time and sleeps are the underlying
// clock's own.
class StoppableClock final : public Clock {
 public:
  explicit StoppableClock(WakeableClock& clock) : clock_(clock) {}

  Duration Now() override;
  void SleepUntil(Duration t) override;
  int64_t LocalTimeOfDayUs() override { return clock_.LocalTimeOfDayUs(); }

  // From now on waits on the calling thread can be called off.
  void MarkStoppable();
  // Calls off the stoppable thread's waits, now and from now on, until Resume.
  void Stop();
  void Resume();

 private:
  bool OnStoppable() const { return std::this_thread::get_id() == stoppable_; }

  WakeableClock& clock_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::thread::id stoppable_;
  Duration reached_{};  // the latest time the stoppable thread slept to since the stop
};

// The keys the playback gets, handed over by the program's own loop. Once stopped the keys
// are gone, which ends the song as Esc does, and no wait for a key waits.
class HandedKeys final : public KeySource {
 public:
  explicit HandedKeys(Clock& clock) : clock_(clock) {}
  void Hand(const Key& key);
  void Stop();
  void Resume();

  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override;
  void DropTypedAhead() override;
  bool Gone() const override;

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Key> keys_;
  bool stopped_ = false;
};

// One song at a time played by the player's own code on a thread of its own, over a screen
// nobody sees, with what it sounds noted line by line. `changed` is called (on that thread)
// whenever its state changes, and as it queues a sound AwaitSound waits for.
class WatchPlayback {
 public:
  enum class State { kStopped, kPlaying, kPaused };

  // `tones` runs on `clock` (or on a clock over it), whose waits the playback's thread marks
  // stoppable.
  WatchPlayback(ToneGenerator& tones, StoppableClock& clock, Clock::Duration latency,
                std::function<void()> changed);
  ~WatchPlayback();
  WatchPlayback(const WatchPlayback&) = delete;
  WatchPlayback& operator=(const WatchPlayback&) = delete;

  // Stops what plays and plays the song `dosName` in `folder` from line `fromLine`.
  void Start(const std::filesystem::path& folder, const std::string& dosName, int fromLine);
  // Cuts the sound and ends the playback.
  void Stop();
  // Space, as the player takes it: a pause, or the end of one.
  void TogglePause();

  // At `now`: what is heard, and its state.
  struct Heard {
    State state = State::kStopped;
    HeardLine line;
    LineStart start;  // of line.index, when there is a line
    // When the state or the line changes by itself next, as far as the player has queued.
    std::optional<Clock::Duration> changesAt;
  };
  Heard At(Clock::Duration now);
  // As At, and the next sound the player queues calls `changed`: for a caller that would
  // otherwise have to look again and again.
  Heard AwaitSound(Clock::Duration now);

  Clock::Duration latency() const { return latency_; }

  // For a sound output that renders ahead, set before the first Start: `foresee` hands it a
  // twin of each playback as it starts (and nothing once it ends), `hold` tells it that the
  // playback waits, paused, with nothing more to queue. Both are called on the playback's
  // thread.
  std::function<void(const std::function<void(Services&)>&)> foresee;
  std::function<void()> hold;

 private:
  void Run(const std::filesystem::path& folder, int fromLine);

  ToneGenerator& tones_;
  StoppableClock& clock_;
  Clock::Duration latency_;
  std::function<void()> changed_;
  HandedKeys handed_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::unique_ptr<PlayerState> state_;
  std::unique_ptr<LineTimeline> timeline_;
  int64_t nextRun_ = 0;
};

}  // namespace tunx

// SPDX-License-Identifier: MIT
// A playback of --watch stopped wherever its thread waits: on time held still, so that the
// stop is seen to end the thread without any time passing and without a sound queued after it.
#include "watch/watch_playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/device_clock.h"
#include "platform/host_clock.h"
#include "services/clock.h"
#include "services/tone_generator.h"
#include "support/temp_folder.h"
#include "watch/line_timeline.h"

namespace tunx {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Long enough for a thread that is merely slow to get there; a thread that never does fails
// the test instead of hanging it.
constexpr auto kPatience = std::chrono::minutes(1);

// Time that moves only when the test moves it. A sleep is held until the time it sleeps to
// comes, or until it is woken and finds itself over; once let run, time jumps to the end of
// each sleep, as on the virtual clock.
class HeldClock final : public WakeableClock {
 public:
  Duration Now() override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  int64_t LocalTimeOfDayUs() override { return 12LL * 3600 * 1000000 + Now().count() / 1000; }

  void SleepUntilOr(Duration t, const std::function<bool()>& over) override {
    std::unique_lock lock(mutex_);
    ++sleeps_;
    sleepingUntil_ = t;
    asleep_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return free_ || now_ >= t || over(); });
    if (free_) now_ = std::max(now_, t);
    asleep_ = false;
    changed_.notify_all();
  }
  void Wake() override {
    const std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  void Advance(Duration d) {
    const std::lock_guard lock(mutex_);
    now_ += d;
    changed_.notify_all();
  }
  void LetRun(bool run) {
    const std::lock_guard lock(mutex_);
    free_ = run;
    changed_.notify_all();
  }
  // The time the `count`th sleep since the start sleeps to, once that sleep is held.
  std::optional<Duration> HeldSleep(int count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return sleeps_ >= count && asleep_; })) return std::nullopt;
    return sleepingUntil_;
  }
  // Lets each sleep end in turn until one is held that would last longer than `longer`, and
  // the time that one sleeps to.
  std::optional<Duration> HoldFirstSleepLongerThan(Duration longer) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!changed_.wait_for(lock, kPatience, [&] { return asleep_; })) return std::nullopt;
      if (sleepingUntil_ - now_ > longer) return sleepingUntil_;
      const int count = sleeps_;
      now_ = sleepingUntil_;
      changed_.notify_all();
      // That sleep ends before the next is looked for.
      if (!changed_.wait_for(lock, kPatience, [&] { return !asleep_ || sleeps_ > count; }))
        return std::nullopt;
    }
  }
  int sleeps() {
    const std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Duration now_{};
  Duration sleepingUntil_{};
  int sleeps_ = 0;
  bool asleep_ = false;
  bool free_ = false;
};

// The generator's clock: the stoppable clock itself, or a device's clock steered over it, as
// while an audio device is open.
enum class Chain { kDirect, kThroughDevice };
void PrintTo(Chain chain, std::ostream* out) {
  *out << (chain == Chain::kDirect ? "on the stoppable clock" : "through a device clock");
}

// One playback on held time, its generator on the chosen chain.
struct Rig {
  explicit Rig(Chain chain) {
    if (chain == Chain::kThroughDevice) tones.UseClock(device);
  }

  // Until `done` holds, looked at each time the playback says it changed.
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, done);
  }
  WatchPlayback::State StateAt(Clock::Duration t) { return playback.At(t).state; }

  TempFolder folder{"tunx-watch-playback"};
  HeldClock held;
  StoppableClock clock{held};
  DeviceClock device{clock};
  ToneGenerator tones{clock};
  std::mutex mutex;
  std::condition_variable changed;
  WatchPlayback playback{tones, clock, Clock::Duration{}, [this] {
                           const std::lock_guard lock(mutex);
                           changed.notify_all();
                         }};
};

std::string Comments(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "; a comment\r\n";
  return text;
}

struct StopCase {
  const char* name;
  std::string song;
  // Brings the playback to the wait the stop lands in; false if it never gets there.
  std::function<bool(Rig&)> reach;
  bool cutsASound;  // something still sounds at the stop
};

// Until the player waits long for the room to queue its next sound, a second into that wait.
bool HoldInLongWait(Rig& rig) {
  if (!rig.held.HoldFirstSleepLongerThan(seconds(5))) return false;
  rig.held.Advance(seconds(1));
  return true;
}

const std::vector<StopCase>& StopCases() {
  static const std::vector<StopCase> cases = {
      {"ALongTone", "TONE 440 3000\r\nTONE 494 100\r\n", HoldInLongWait, true},
      {"ALongWait", "TONE 440 10\r\nWAIT 3000\r\nTONE 494 100\r\n", HoldInLongWait, true},
      {"APause", "TONE 440 100\r\nTONE 494 100\r\nTONE 523 100\r\n",
       [](Rig& rig) {
         // Space is taken at the player's next look, once the first line has been queued.
         if (!rig.held.HeldSleep(1)) return false;
         rig.playback.TogglePause();
         rig.held.LetRun(true);
         const bool paused =
             rig.WaitFor([&] { return rig.StateAt(rig.held.Now()) == WatchPlayback::State::kPaused; });
         rig.held.LetRun(false);
         return paused;
       },
       true},
      // A page pause on a screen nobody sees passes at once: the page is no wait to stop in, and
      // the wait after it is the player's own.
      {"APageOfComments", "TONE 440 100\r\n" + Comments(30) + "TONE 494 3000\r\nTONE 523 100\r\n",
       HoldInLongWait, true},
      {"ItsFirstSound", "TONE 440 100\r\n", [](Rig&) { return true; }, false},
  };
  return cases;
}

class StopDuring : public ::testing::TestWithParam<std::tuple<int, Chain>> {};

TEST_P(StopDuring, NothingIsQueuedAfterTheCutAndTheNextSongPlaysWhole) {
  const StopCase& c = StopCases()[std::get<0>(GetParam())];
  Rig rig(std::get<1>(GetParam()));
  rig.folder.File("SONG.TN", c.song);
  rig.folder.File("NEXT.TN", "TONE 523 100\r\nTONE 587 100\r\n");

  rig.playback.Start(rig.folder.path(), "SONG.TN", 1);
  ASSERT_TRUE(c.reach(rig));
  const std::vector<SoundRecord> before = rig.tones.Log();
  const Clock::Duration stopAt = rig.held.Now();
  const int sleeps = rig.held.sleeps();
  rig.playback.Stop();

  // The stop waited for no time to pass, and the thread slept no more.
  EXPECT_EQ(rig.held.Now(), stopAt);
  EXPECT_EQ(rig.held.sleeps(), sleeps);
  EXPECT_EQ(rig.StateAt(stopAt), WatchPlayback::State::kStopped);
  const std::vector<SoundRecord> after = rig.tones.Log();
  if (c.cutsASound) {
    ASSERT_EQ(after.size(), before.size());
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after.back().cut);
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    if (i < before.size()) {
      EXPECT_EQ(after[i].divisor, before[i].divisor);
      EXPECT_EQ(after[i].firstPeriod, before[i].firstPeriod);
    } else {
      // Queued in the moment before the stop: cut before a period of it could sound.
      EXPECT_TRUE(after[i].cut);
      EXPECT_EQ(after[i].periodsSounded, 0U);
    }
  }

  rig.held.LetRun(true);
  rig.playback.Start(rig.folder.path(), "NEXT.TN", 1);
  const std::size_t sounds = after.size() + 4;  // two tones, each with its gap
  ASSERT_TRUE(rig.WaitFor([&] { return rig.tones.Log().size() >= sounds; }));
  rig.held.LetRun(false);
  rig.held.Advance(seconds(10));
  const std::vector<SoundRecord> next = rig.tones.Log();
  ASSERT_EQ(next.size(), sounds);
  for (const auto& [index, hertz] : {std::pair{after.size(), 523}, std::pair{after.size() + 2, 587}}) {
    SCOPED_TRACE(hertz);
    EXPECT_EQ(next[index].divisor, kTimerHz / hertz);
    EXPECT_FALSE(next[index].cut);
    EXPECT_EQ(next[index].periodsSounded, next[index].periods);
  }
  // It is heard from where the last one was stopped, its first line first.
  EXPECT_EQ(rig.playback.At(stopAt + milliseconds(500)).line.line, 1);
  EXPECT_EQ(rig.playback.At(stopAt + milliseconds(1500)).line.line, 2);
}

INSTANTIATE_TEST_SUITE_P(, StopDuring,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(StopCases().size())),
                                            ::testing::Values(Chain::kDirect, Chain::kThroughDevice)),
                         [](const ::testing::TestParamInfo<StopDuring::ParamType>& param) {
                           return std::string(StopCases()[std::get<0>(param.param)].name) +
                                  (std::get<1>(param.param) == Chain::kDirect ? "" : "ThroughADeviceClock");
                         });

// ctest: real-time
TEST(HostWakeableClock, ASleepLastsUntilItsTimeUnlessWokenOver) {
  HostClock host;
  HostWakeableClock clock(host);
  const Clock::Duration until = clock.Now() + milliseconds(20);
  clock.SleepUntil(until);
  EXPECT_GE(clock.Now(), until);

  // Woken and over, a sleep ends long before its time.
  std::atomic<bool> over{false};
  const Clock::Duration start = clock.Now();
  std::thread sleeper([&] { clock.SleepUntilOr(start + 2 * kPatience, [&] { return over.load(); }); });
  over = true;
  clock.Wake();
  sleeper.join();
  EXPECT_LT(clock.Now() - start, kPatience);
}

}  // namespace
}  // namespace tunx

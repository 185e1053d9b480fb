// SPDX-License-Identifier: MIT
#include "services/tone_generator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>

#include "services/exact_division.h"
#include "services/run_time_error.h"

namespace tunx {

namespace {

// One tone-clock period is 2048 / 1193180 s = kPeriodNumNs / kPeriodDenNs ns (reduced by 20).
constexpr int64_t kPeriodNumNs = 102400000000;
constexpr int64_t kPeriodDenNs = 59659;
constexpr uint32_t kMaxPeriods = 65535;

// Whole periods from `origin` to `t` (negative before it).
int64_t PeriodsBetween(Clock::Duration origin, Clock::Duration t) {
  return FloorDiv(static_cast<Int128>((t - origin).count()) * kPeriodDenNs, kPeriodNumNs);
}

// The first moment at which `k` whole periods have passed since `origin`.
Clock::Duration PeriodBoundary(Clock::Duration origin, int64_t k) {
  return origin + Clock::Duration(CeilDiv(static_cast<Int128>(k) * kPeriodNumNs, kPeriodDenNs));
}

// Rounds to the nearest integer, halves to even (the default floating-point rounding mode).
double RoundHalfEven(double x) {
  return std::nearbyint(x);
}

}  // namespace

// The generator keeps no ticking thread: sounds are laid end to end on a run's timeline when
// they are queued, and "what sounds now" is read off that timeline at the clock's present
// moment. Waiting therefore means sleeping until a computed boundary, and the audio backend
// can render any moment without being the thing that moves the queue on.
struct ToneGenerator::State {
  struct Run {
    Clock::Duration start{};
    int64_t basePeriod = 0;
    int64_t firstSeq = 0;  // sequence number of the run's first sound in the log
    int32_t sounds = 0;
    int64_t endPeriod = 1;  // run-relative period at which the last queued sound ends
    bool open = true;
    bool cut = false;
    Clock::Duration cutAfter{};
  };

  explicit State(Clock& c) : clock(&c), epoch(c.Now()) {}

  Clock& Time() { return *clock.load(); }

  std::atomic<Clock*> clock;  // swapped by UseClock while others may be reading or asleep on it
  Clock::Duration epoch;
  mutable std::mutex mutex;
  std::deque<SoundRecord> log;
  int64_t logBase = 0;  // sequence number of log.front()
  std::deque<Run> runs;
  int64_t runBase = 0;  // index of runs.front()
  RunListener* listener = nullptr;
  bool closed = false;

  // The run that may still be playing; null before the first sound.
  Run* Latest() { return runs.empty() ? nullptr : &runs.back(); }

  SoundRecord& Sound(const Run& run, int32_t index) { return log[run.firstSeq + index - logBase]; }
  int64_t StartOf(const Run& run, int32_t index) { return Sound(run, index).firstPeriod - run.basePeriod; }

  // Closes the latest run once the clock has passed its last sound: the generator is idle.
  Run* Refresh(Clock::Duration now) {
    Run* run = Latest();
    if (run && run->open && PeriodsBetween(run->start, now) >= run->endPeriod) run->open = false;
    return run && run->open ? run : nullptr;
  }

  // The wait rule of Sound, at run-relative period p of an open run: at most one sound waits
  // and the sounding one, if any, is in its last period.
  bool RoomAt(Run& run, int64_t p) {
    if (p >= run.endPeriod) return true;
    if (p < 1) return run.sounds <= 1;
    int32_t i = run.sounds - 1;
    while (i > 0 && StartOf(run, i) > p) --i;
    const int32_t waiting = run.sounds - 1 - i;
    const int64_t left = StartOf(run, i) + Sound(run, i).periods - p;
    return waiting <= 1 && left <= 1;
  }

  // The first run-relative period from `now` on at which the rule holds. Only the ends of the
  // last two sounds can be the first such moment once it does not hold now.
  int64_t FirstRoom(Run& run, int64_t now) {
    if (RoomAt(run, now)) return now;
    int64_t best = run.endPeriod;
    for (int32_t i = std::max(0, run.sounds - 2); i < run.sounds; ++i) {
      const int64_t candidate = StartOf(run, i) + Sound(run, i).periods - 1;
      if (candidate >= now && candidate < best && RoomAt(run, candidate)) best = candidate;
    }
    return best;
  }

  void Stop(Clock::Duration now) {
    Run* run = Refresh(now);
    if (!run) return;
    const int64_t begun =
        CeilDiv(static_cast<Int128>((now - run->start).count()) * kPeriodDenNs, kPeriodNumNs);
    for (int32_t i = 0; i < run->sounds; ++i) {
      SoundRecord& sound = Sound(*run, i);
      const int64_t start = sound.firstPeriod - run->basePeriod;
      if (PeriodBoundary(run->start, start + sound.periods) <= now) continue;  // played out
      sound.cut = true;
      sound.periodsSounded = static_cast<uint32_t>(std::clamp<int64_t>(begun - start, 0, sound.periods));
    }
    run->open = false;
    run->cut = true;
    run->cutAfter = now - run->start;
    if (listener) listener->RunCut();
  }

  void Append(Clock::Duration now, uint16_t divisor, bool rest, uint32_t periods) {
    Run* run = Refresh(now);
    bool started = false;
    if (!run) {
      // From idle the generator takes its first sound at the end of its first period, so the
      // run is anchored at this moment, not on a free-running grid: a call that follows at
      // once always finds that sound still waiting.
      Run fresh;
      fresh.start = now;
      fresh.basePeriod = PeriodsBetween(epoch, now);
      fresh.firstSeq = logBase + static_cast<int64_t>(log.size());
      runs.push_back(fresh);
      run = &runs.back();
      started = true;
    }
    SoundRecord sound;
    sound.divisor = divisor;
    sound.rest = rest;
    sound.firstPeriod = run->basePeriod + run->endPeriod;
    sound.periods = periods;
    sound.periodsSounded = periods;
    log.push_back(sound);
    run->endPeriod += periods;
    ++run->sounds;
    while (log.size() > kLogLimit) {
      log.pop_front();
      ++logBase;
    }
    while (runs.size() > 1 && runs.front().firstSeq + runs.front().sounds <= logBase) {
      runs.pop_front();
      ++runBase;
    }
    if (!listener) return;
    if (started) listener->RunStarted();
    listener->Queued(runBase + static_cast<int64_t>(runs.size()) - 1, run->sounds - 1, log.back());
  }
};

uint32_t SoundPeriods(float ticks) {
  // 22 times a float is exact in double, so this rounds the true product.
  const double r = std::min(RoundHalfEven(22.0 * static_cast<double>(ticks)), 65535.0);
  const auto rounded = static_cast<uint32_t>(r);
  return std::min(rounded + rounded / 2, kMaxPeriods);
}

ToneGenerator::ToneGenerator(Clock& clock) : state_(std::make_unique<State>(clock)) {}

ToneGenerator::~ToneGenerator() = default;

void ToneGenerator::Sound(int16_t frequency, float ticks) {
  if (std::signbit(ticks) || std::isnan(ticks)) throw RunTimeError(err::kIllegalFunctionCall);
  State& s = *state_;
  if (ticks == 0) {
    StopAll();
    return;
  }
  if (RoundHalfEven(ticks) >= 65536) throw RunTimeError(err::kIllegalFunctionCall);
  const uint32_t periods = SoundPeriods(ticks);
  if (periods == 0) return;

  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.closed) return;
    const Clock::Duration now = s.Time().Now();
    State::Run* run = s.Refresh(now);
    if (!run) break;
    const int64_t p = PeriodsBetween(run->start, now);
    const int64_t room = s.FirstRoom(*run, p);
    if (room == p) break;
    const Clock::Duration wake = PeriodBoundary(run->start, room);
    const int64_t runCount = s.runBase + static_cast<int64_t>(s.runs.size());
    const int32_t sounds = run->sounds;
    lock.unlock();
    s.Time().SleepUntil(wake);
    lock.lock();
    if (s.closed) return;
    // The rule held at `wake`, and the queue only shrinks while we sleep. A wake-up that comes
    // late on a busy machine may find the one-period window already gone; going on is what a
    // caller that had looked in time would have done, where looking again would wait a whole
    // further sound. Only a queue changed by someone else needs a fresh look.
    if (s.runBase + static_cast<int64_t>(s.runs.size()) == runCount && s.runs.back().sounds == sounds) break;
  }

  if (frequency != 0 && frequency < 37) throw RunTimeError(err::kIllegalFunctionCall);
  const bool rest = frequency == 0;
  const uint16_t divisor = rest ? kRestDivisor : static_cast<uint16_t>(kTimerHz / frequency);
  s.Append(s.Time().Now(), divisor, rest, periods);
}

void ToneGenerator::WaitUntilIdle() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  for (;;) {
    State::Run* run = s.Refresh(s.Time().Now());
    if (!run) return;
    const Clock::Duration end = PeriodBoundary(run->start, run->endPeriod);
    lock.unlock();
    s.Time().SleepUntil(end);
    lock.lock();
  }
}

bool ToneGenerator::IsIdle() {
  std::lock_guard lock(state_->mutex);
  return state_->Refresh(state_->Time().Now()) == nullptr;
}

void ToneGenerator::StopAll() {
  std::lock_guard lock(state_->mutex);
  state_->Stop(state_->Time().Now());
}

void ToneGenerator::Close() {
  std::lock_guard lock(state_->mutex);
  state_->Stop(state_->Time().Now());
  state_->closed = true;
}

void ToneGenerator::Reopen() {
  std::lock_guard lock(state_->mutex);
  state_->closed = false;
}

std::vector<SoundRecord> ToneGenerator::Log() const {
  std::lock_guard lock(state_->mutex);
  return {state_->log.begin(), state_->log.end()};
}

int64_t ToneGenerator::CurrentPeriod() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const Clock::Duration now = s.Time().Now();
  if (State::Run* run = s.Refresh(now)) return run->basePeriod + PeriodsBetween(run->start, now);
  return PeriodsBetween(s.epoch, now);
}

Clock::Duration ToneGenerator::TimeOfPeriod(int64_t period) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (const State::Run* run = s.Latest()) return PeriodBoundary(run->start, period - run->basePeriod);
  return PeriodBoundary(s.epoch, period);
}

void ToneGenerator::UseClock(Clock& clock) {
  std::lock_guard lock(state_->mutex);
  state_->clock.store(&clock);
}

void ToneGenerator::SetRunListener(RunListener* listener) {
  std::lock_guard lock(state_->mutex);
  state_->listener = listener;
}

bool ToneGenerator::ReadRun(int64_t runIndex, RunView& view) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.Refresh(s.Time().Now());
  if (runIndex < s.runBase || runIndex >= s.runBase + static_cast<int64_t>(s.runs.size())) return false;
  const State::Run& run = s.runs[runIndex - s.runBase];
  view.start = run.start;
  view.basePeriod = run.basePeriod;
  view.sounds = run.sounds;
  view.open = run.open;
  view.cut = run.cut;
  view.cutAfter = run.cutAfter;
  return true;
}

bool ToneGenerator::ReadRunSound(int64_t runIndex, int32_t soundIndex, SoundRecord& sound) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (runIndex < s.runBase || runIndex >= s.runBase + static_cast<int64_t>(s.runs.size())) return false;
  const State::Run& run = s.runs[runIndex - s.runBase];
  const int64_t seq = run.firstSeq + soundIndex;
  if (soundIndex < 0 || soundIndex >= run.sounds || seq < s.logBase) return false;
  sound = s.log[seq - s.logBase];
  return true;
}

}  // namespace tunx

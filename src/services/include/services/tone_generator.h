// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "services/clock.h"

namespace tunx {

inline constexpr int kTimerHz = 1193180;     // the PC timer's input clock
inline constexpr int kPeriodDivisor = 2048;  // one tone-clock period is 2048 timer counts
inline constexpr uint16_t kRestDivisor = 18;

// Tone-clock periods that Sound queues for `ticks` (a positive duration below 65535.5): 22
// times the ticks rounded half to even, plus half of that rounded down, at most 65535. 0 for
// ticks below about 1/44, which queue nothing.
uint32_t SoundPeriods(float ticks);

// One sound as it went onto the generator's timeline.
struct SoundRecord {
  uint16_t divisor = 0;  // kTimerHz / frequency rounded down; kRestDivisor for a rest
  bool rest = false;
  int64_t firstPeriod = 0;      // tone-clock period in which it starts to sound
  uint32_t periods = 0;         // length as queued
  uint32_t periodsSounded = 0;  // equals periods unless a stop cut it (0: dropped unheard)
  bool cut = false;
  friend bool operator==(const SoundRecord&, const SoundRecord&) = default;
};

// The single-voice tone generator: a queue of sounds that plays in the background on the
// 1193180 / 2048 Hz tone clock. Its state at any moment follows from the clock and what was
// queued; an audio backend renders that timeline, tests read it as a log.
class ToneGenerator {
 public:
  explicit ToneGenerator(Clock& clock);
  ~ToneGenerator();
  ToneGenerator(const ToneGenerator&) = delete;
  ToneGenerator& operator=(const ToneGenerator&) = delete;

  // Queues a tone (frequency 37..32767) or rest (frequency 0), waiting first until at most
  // one sound waits and the sounding one is in its last period; ticks 0 stops everything at
  // once. Raises 5 for ticks below 0 or from 65535.5, and after the wait for a frequency of 1..36 or below 0.
  void Sound(int16_t frequency, float ticks);
  // Blocks until everything queued has played out.
  void WaitUntilIdle();
  // Program end: cuts whatever sounds or waits.
  void StopAll();
  // For a player whose thread another ends: cuts as StopAll does, and from then on, until
  // Reopen, takes no sound. A Sound called meanwhile queues nothing and waits for nothing, and
  // one already waiting for room queues nothing once its wait ends.
  void Close();
  void Reopen();

  // Everything that has been queued so far, in order (the latest kLogLimit sounds: a song that
  // repeats for days must not grow the log without bound).
  std::vector<SoundRecord> Log() const;
  static constexpr std::size_t kLogLimit = 1 << 18;

  // The timeline as an audio backend renders it. A run is the stretch from a start out of idle
  // to idle again or to a stop; runs are numbered from 0 in the order they start. Period k of a
  // run begins k tone-clock periods after its start, and its first sound begins at period 1.
  struct RunView {
    Clock::Duration start{};
    int64_t basePeriod = 0;  // the period number (as in SoundRecord) of the run's period 0
    int32_t sounds = 0;      // sounds queued into the run so far
    bool open = false;       // still playing on the timeline: more sounds may be appended
    bool cut = false;        // ended by a stop, `cutAfter` after its start
    Clock::Duration cutAfter{};
  };
  // Both fill their argument and return false when there is no such run or sound (not yet, or
  // dropped from the log long ago). They take the generator's lock briefly and never allocate,
  // so an audio callback may call them.
  bool ReadRun(int64_t runIndex, RunView& run);
  bool ReadRunSound(int64_t runIndex, int32_t soundIndex, SoundRecord& sound);

  // Told each time a sound opens a run out of idle, and each time a stop cuts one, so that an
  // audio backend that holds its device still while nothing plays can let it go in time, and
  // one that keeps sound buffered can drop it at a stop. Each is called on the calling thread,
  // after the timeline has changed, with the generator's lock held: it must be quick, must not
  // block and must not call the generator.
  class RunListener {
   public:
    virtual void RunStarted() = 0;
    // A stop has cut a run that was still sounding or waiting (by the same rules).
    virtual void RunCut() {}
    // Every sound as it is laid on the timeline: sound `index` of run `runIndex` (after
    // RunStarted for a run's first). A backend that renders ahead of the player checks it
    // against what it foresaw.
    virtual void Queued(int64_t /*runIndex*/, int32_t /*index*/, const SoundRecord& /*sound*/) {}

   protected:
    ~RunListener() = default;
  };
  // One listener at most; null removes it. Once this returns, the old one is no longer called.
  void SetRunListener(RunListener* listener);

  // Keeps the timeline on `clock` from now on. An audio backend hands over a clock that keeps
  // step with its device while it is open, and hands the old one back when it closes; the two
  // must read (nearly) the same time at the switch, since what is queued stays where it is.
  // A wait already asleep finishes on the old clock and looks again on the new one.
  void UseClock(Clock& clock);

 private:
  // Reads of the timeline that only tests and benchmarks make, through ToneGeneratorProbe
  // (tests/support/tone_generator_probe.h).
  friend struct ToneGeneratorProbe;
  bool IsIdle();
  // The tone-clock period the generator is in now.
  int64_t CurrentPeriod();
  // The moment `period` (numbered as SoundRecord::firstPeriod) begins on the latest run's
  // timeline, or on the free-running tone clock before the first sound.
  Clock::Duration TimeOfPeriod(int64_t period);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tunx

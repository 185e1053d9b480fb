#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "services/clock.h"
#include "services/text.h"

namespace tunx {

inline constexpr int kTimerHz = 1193180;          // the PC timer's input clock
inline constexpr int kPeriodDivisor = 2048;        // one tone-clock period is 2048 timer counts
inline constexpr int kPeriodsPerTick = 33;
inline constexpr uint16_t kRestDivisor = 18;

// One sound as it went onto the generator's timeline.
struct SoundRecord {
  uint16_t divisor = 0;        // kTimerHz / frequency rounded down; kRestDivisor for a rest
  bool rest = false;
  int64_t firstPeriod = 0;     // tone-clock period in which it starts to sound
  uint32_t periods = 0;        // length as queued
  uint32_t periodsSounded = 0; // equals periods unless a stop cut it (0: dropped unheard)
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
  // once. Raises 5 as the rules say.
  void Sound(int16_t frequency, float ticks);
  // Blocks until everything queued has played out.
  void WaitUntilIdle();
  bool IsIdle();
  // Program end: cuts whatever sounds or waits.
  void StopAll();

  // Everything that has been queued so far, in order.
  std::vector<SoundRecord> Log() const;
  // The tone-clock period the generator is in now.
  int64_t CurrentPeriod();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// "HH:MM:SS" of the local time, hundredths of 50 or more counting as the next second.
Text TimeOfDay(Clock& clock);
// Blocks until TimeOfDay(clock) differs from `previous`.
void WaitForTimeOfDayChange(Clock& clock, const Text& previous);

}  // namespace tunx

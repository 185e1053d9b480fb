// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/tone_generator.h"

namespace tunx {

// One stretch of what the speaker sounded: a tone at one pitch, or silence. Times are in
// tone-clock periods (2048 / 1193180 s), the unit every sound is made of.
struct SoundedSpan {
  int64_t start = 0;     // periods from the start of the first sound
  int64_t periods = 0;   // at least 1
  uint16_t divisor = 0;  // the tone's pitch divisor; 0 for silence

  bool IsTone() const { return divisor != 0; }
  // The pitch the speaker sounds: 1193180 / divisor.
  double Hertz() const { return static_cast<double>(kTimerHz) / divisor; }
  friend bool operator==(const SoundedSpan&, const SoundedSpan&) = default;
};

// A playback as it was heard: spans back to back from period 0, each tone whole as the
// generator sounded it (a stop's cut included), every silence between them (rests, gaps,
// the generator idle) one span. No two silences follow each other and none comes last but
// a rest or gap that the player queued.
struct SoundedSong {
  std::vector<SoundedSpan> spans;

  int64_t Periods() const { return spans.empty() ? 0 : spans.back().start + spans.back().periods; }
  int Tones() const;
};

// What `tones` sounded, once it has played out (on a virtual clock, where every start and
// stop falls on a period boundary, this is exact to the period).
SoundedSong SoundedSongOf(ToneGenerator& tones);

// The moment `periods` periods after the start, in units of 1 / `unitsPerSecond` s, rounded
// to the nearest unit (halves up): the exact value is 2048 * periods / 1193180 s.
int64_t PeriodsToUnits(int64_t periods, int64_t unitsPerSecond);

// The song in whole milliseconds, for players that time in them: each boundary at its
// nearest millisecond (so every onset stays within half a millisecond of the sounded one, the
// rounding never adding up), each pitch in whole hertz. A tone above `highestHertz` becomes
// silence, counted in `silenced`; a step longer than `longestMs` is split into steps of the
// same sound. Silences that meet are joined.
struct MillisecondStep {
  int64_t lengthMs = 0;  // at least 1
  int hertz = 0;         // 0 for silence
  friend bool operator==(const MillisecondStep&, const MillisecondStep&) = default;
};
struct MillisecondSong {
  std::vector<MillisecondStep> steps;
  int silenced = 0;
};
MillisecondSong InMilliseconds(const SoundedSong& song, int highestHertz, int64_t longestMs);

// A song written as a text for another program to play (a GRUB tune, a beep script), and
// how many of its tones that program cannot sound and so were written as silence.
struct TextExport {
  std::string text;
  int tonesSilenced = 0;
};

}  // namespace tunx

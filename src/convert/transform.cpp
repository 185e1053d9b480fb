// SPDX-License-Identifier: MIT
#include "convert/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "convert/tune_timing.h"
#include "services/tone_generator.h"

namespace tunx {

namespace {

// Twelve semitones double the frequency: 12 gives 2, -12 gives 0.5.
double Ratio(const Transform& transform) {
  return std::exp2(transform.semitones / 12.0);
}

bool InRange(double hz) {
  return hz >= kPlayerLowestHz && hz <= kPlayerHighestHz;
}

}  // namespace

// True only if the shift pushed an in-range pitch out and it was clamped; false can still mean the
// note changed. A pitch already out of range is shifted unclamped and not counted.
bool Transformed(MelodyNote& note, const Transform& transform) {
  if (transform.IsIdentity()) return false;
  note.seconds *= 100.0 / transform.tempoPercent;
  if (note.frequency <= 0 || transform.semitones == 0) return false;
  const bool wasInRange = InRange(note.frequency);
  note.frequency *= Ratio(transform);
  if (!wasInRange || InRange(note.frequency)) return false;
  note.frequency = std::clamp<double>(note.frequency, kPlayerLowestHz, kPlayerHighestHz);
  return true;
}

// Tempo scales opposite to note length: at 200 percent, 120 becomes 240 while seconds halve.
void TransformTempo(Melody& melody, const Transform& transform) {
  if (melody.tempoBpm) *melody.tempoBpm *= transform.tempoPercent / 100.0;
}

int Transformed(Melody& melody, const Transform& transform) {
  int clipped = 0;
  for (MelodyNote& note : melody.notes) clipped += Transformed(note, transform) ? 1 : 0;
  TransformTempo(melody, transform);
  return clipped;
}

int Transformed(SoundedSong& song, const Transform& transform) {
  if (transform.IsIdentity()) return 0;
  const double ratio = Ratio(transform);
  // The player sounds the timer's clock over a divisor taken from whole hertz, rounded down.
  const auto lowestDivisor = static_cast<uint16_t>(kTimerHz / kPlayerHighestHz);
  const auto highestDivisor = static_cast<uint16_t>(kTimerHz / kPlayerLowestHz);
  int clipped = 0;
  int64_t start = 0;
  for (SoundedSpan& span : song.spans) {
    // Taken from the old start, before it is overwritten. Scaling ends rather than lengths keeps
    // rounding from adding up: at 200 percent, three spans of 3 periods end at 2, 3 and 5, not 2,
    // 4 and 6.
    const int64_t end = span.start + span.periods;
    const auto newEnd =
        static_cast<int64_t>(std::llround(static_cast<double>(end) * 100.0 / transform.tempoPercent));
    span.start = start;
    // A span squeezed to nothing still gets one period, which later spans absorb because `start`
    // follows the actual end.
    span.periods = std::max<int64_t>(1, newEnd - start);
    start = span.start + span.periods;
    if (!span.IsTone() || transform.semitones == 0) continue;
    const bool wasInRange = span.divisor >= lowestDivisor && span.divisor <= highestDivisor;
    // Divisors run inversely to pitch: an octave up turns 1000 into 500.
    const double divisor = std::nearbyint(span.divisor / ratio);
    if (wasInRange && (divisor < lowestDivisor || divisor > highestDivisor)) ++clipped;
    // The 1 to 65535 fallback keeps the divisor nonzero and within uint16_t.
    span.divisor = static_cast<uint16_t>(
        std::clamp<double>(divisor, wasInRange ? lowestDivisor : 1, wasInRange ? highestDivisor : 65535));
  }
  return clipped;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "convert/sounded_song.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "services/clock.h"
#include "services/exact_division.h"

namespace tunx {

namespace {

// Nanoseconds to the nearest whole period: one period is 102400000000 / 59659 ns.
constexpr int64_t kPeriodNumNs = 102400000000;
constexpr int64_t kPeriodDenNs = 59659;

int64_t NearestPeriod(Clock::Duration t) {
  return FloorDiv(static_cast<Int128>(t.count()) * kPeriodDenNs * 2 + kPeriodNumNs, 2 * kPeriodNumNs);
}

// Appends a span, joining it to a silence before it when it is silence too.
void Add(SoundedSong& song, int64_t start, int64_t end, uint16_t divisor) {
  if (end <= start) return;
  if (!song.spans.empty()) {
    SoundedSpan& last = song.spans.back();
    const int64_t lastEnd = last.start + last.periods;
    if (start > lastEnd) {
      if (last.IsTone()) {
        song.spans.push_back({lastEnd, start - lastEnd, 0});
      } else {
        last.periods = start - last.start;
      }
    }
    if (divisor == 0 && !song.spans.back().IsTone()) {
      song.spans.back().periods = end - song.spans.back().start;
      return;
    }
  }
  song.spans.push_back({start, end - start, divisor});
}

}  // namespace

int SoundedSong::Tones() const {
  return static_cast<int>(
      std::count_if(spans.begin(), spans.end(), [](const SoundedSpan& s) { return s.IsTone(); }));
}

SoundedSong SoundedSongOf(ToneGenerator& tones) {
  SoundedSong song;
  ToneGenerator::RunView run;
  Clock::Duration origin{};
  int64_t first = 0;  // the period the first sound began in, from the first run's start
  bool started = false;
  for (int64_t r = 0; tones.ReadRun(r, run); ++r) {
    if (r == 0) origin = run.start;
    const int64_t runStart = NearestPeriod(run.start - origin);
    // A stop cuts at a moment, not at a whole period: on the virtual clock that moment is a
    // period boundary, so the nearest period is where the sound fell silent.
    const int64_t cut =
        run.cut ? NearestPeriod(run.start + run.cutAfter - origin) : std::numeric_limits<int64_t>::max();
    SoundRecord sound;
    for (int32_t i = 0; i < run.sounds && tones.ReadRunSound(r, i, sound); ++i) {
      const int64_t start = runStart + sound.firstPeriod - run.basePeriod;
      const int64_t end = std::min(cut, start + static_cast<int64_t>(sound.periods));
      if (end <= start) continue;
      if (!started) {
        first = start;
        started = true;
      }
      Add(song, start - first, end - first, sound.rest ? 0 : sound.divisor);
    }
  }
  return song;
}

int64_t PeriodsToUnits(int64_t periods, int64_t unitsPerSecond) {
  const Int128 scaled = static_cast<Int128>(periods) * kPeriodDivisor * unitsPerSecond;
  return FloorDiv(2 * scaled + kTimerHz, 2 * static_cast<int64_t>(kTimerHz));
}

MillisecondSong InMilliseconds(const SoundedSong& song, int highestHertz, int64_t longestMs) {
  MillisecondSong out;
  std::vector<MillisecondStep> whole;
  for (const SoundedSpan& span : song.spans) {
    const int64_t start = PeriodsToUnits(span.start, 1000);
    const int64_t length = PeriodsToUnits(span.start + span.periods, 1000) - start;
    int hertz = span.IsTone() ? static_cast<int>(std::lround(span.Hertz())) : 0;
    if (hertz > highestHertz) {
      hertz = 0;
      ++out.silenced;
    }
    // A span of 1 period is 1.7 ms, so none comes out empty; a joined silence may follow.
    if (length <= 0) continue;
    if (!whole.empty() && whole.back().hertz == 0 && hertz == 0) {
      whole.back().lengthMs += length;
    } else {
      whole.push_back({length, hertz});
    }
  }
  for (const MillisecondStep& step : whole) {
    for (int64_t left = step.lengthMs; left > 0; left -= longestMs) {
      out.steps.push_back({std::min(left, longestMs), step.hertz});
    }
  }
  return out;
}

}  // namespace tunx

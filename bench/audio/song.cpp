// SPDX-License-Identifier: MIT
#include "song.h"

#include <chrono>
#include <cmath>

#include "platform/tone_renderer.h"
#include "support/tone_generator_probe.h"
#include "virtual/virtual_clock.h"

namespace tunx {

namespace {

// Queues the benchmark song, renders it offline, lists its tones as sample positions and measures
// how late Sound returns. PlaySong feeds the generator, and when asked calls this function after
// each sound to compare the return with the log. RenderIdealSong queues through QueueIdealSong on
// a virtual clock, then renders the finished timeline.
void Measure(ToneGenerator& tones, Clock::Duration calledAt, Clock::Duration returnedAt, Lateness& late) {
  const auto log = tones.Log();
  ToneGenerator::RunView run;
  int64_t runs = 0;
  while (tones.ReadRun(runs, run)) ++runs;
  // Two earlier sounds are needed in the same run; without them there is no wait to judge.
  if (log.size() < 3 || !tones.ReadRun(runs - 1, run) || run.sounds < 3) return;
  const SoundRecord& older = log[log.size() - 3];
  const SoundRecord& newer = log[log.size() - 2];
  const auto lastOf = [&](const SoundRecord& r) {
    return ToneGeneratorProbe::TimeOfPeriod(tones, r.firstPeriod + r.periods - 1);
  };
  const auto endOf = [&](const SoundRecord& r) {
    return ToneGeneratorProbe::TimeOfPeriod(tones, r.firstPeriod + r.periods);
  };
  // Say the older sound's last period starts at 100 ms and ends at 105, and the newer one's last
  // starts at 200. A call at 90 is held to 100, at 102 to 102, at 150 to 200, and at 210 to 210.
  Clock::Duration held;
  if (calledAt < lastOf(older)) {
    held = lastOf(older);
  } else if (calledAt < endOf(older) || calledAt >= lastOf(newer)) {
    held = calledAt;
  } else {
    held = lastOf(newer);
  }
  if (calledAt > lastOf(older)) ++late.lateCalls;
  late.ns.push_back((returnedAt - held).count());
}

}  // namespace

// Passing late requires a clock too, since the return time is read from it.
void PlaySong(ToneGenerator& tones, double seconds, Lateness* late, Clock* clock) {
  const int16_t pitches[] = {262, 294, 330, 349, 392, 440, 494, 523, 587, 659, 784, 880, 1047, 2093};
  const float ticks[] = {1, 2, 0.5f, 4, 1, 3};
  const double periods = seconds * kTimerHz / kPeriodDivisor;
  double queued = 0;
  for (int i = 0; queued < periods; ++i) {
    for (int half = 0; half < 2; ++half) {
      const int16_t f = half ? 0 : pitches[i % 14];
      const float t = half ? 0.3f : ticks[i % 6];
      const Clock::Duration calledAt = clock ? clock->Now() : Clock::Duration{};
      tones.Sound(f, t);
      if (late) Measure(tones, calledAt, clock->Now(), *late);
      // This adds up the length in periods: 1 tick gives 22 + 11 = 33, and the 0.3 gap gives 7 + 3
      // = 10. The total is checked only between notes, so the song may overrun by part of a note
      // and its gap.
      const double r = std::nearbyint(22.0 * t);
      queued += r + std::floor(r / 2);
    }
  }
}

void QueueIdealSong(ToneGenerator& song, double seconds) {
  song.Sound(1000, 8);
  song.Sound(0, 0.3f);
  // Each call starts the pitch and length patterns afresh, so one call for the full length would
  // queue a different song.
  PlaySong(song, seconds / 2);
  PlaySong(song, seconds / 2);
  song.WaitUntilIdle();
}

std::vector<float> RenderIdealSong(double seconds) {
  VirtualClock vclock;
  ToneGenerator song(vclock);
  QueueIdealSong(song, seconds);
  const SoundRecord last = song.Log().back();
  std::vector<float> rendered(ToneRenderer::PeriodToSample(last.firstPeriod + last.periods, kRate) + 4800);
  ToneRenderer renderer(song, vclock, kRate, std::chrono::milliseconds(20));
  renderer.Render(rendered.data(), static_cast<int>(rendered.size()));
  return rendered;
}

std::vector<Segment> Segments(ToneGenerator& tones) {
  std::vector<Segment> segments;
  const auto log = tones.Log();
  const int64_t base = log.front().firstPeriod;
  for (const SoundRecord& r : log) {
    // Both ends are converted from whole period counts, so rounding does not build up along the
    // song.
    segments.push_back({ToneRenderer::PeriodToSample(r.firstPeriod - base, kRate),
                        ToneRenderer::PeriodToSample(r.firstPeriod - base + r.periods, kRate),
                        r.rest ? 0.0 : static_cast<double>(kTimerHz) / r.divisor});
  }
  return segments;
}

}  // namespace tunx

#include "platform/tone_renderer.h"

#include <algorithm>
#include <cmath>

#include "services/exact_division.h"

namespace tunx {

ToneRenderer::ToneRenderer(ToneGenerator& tones, Clock& clock, int sampleRate, Clock::Duration latency)
    : tones_(tones), clock_(clock), synth_(sampleRate), latency_(latency) {}

int64_t ToneRenderer::ClockToSample(Clock::Duration t) const {
  return anchorSample_ +
         FloorDiv(static_cast<__int128>((t - anchorTime_).count()) * synth_.sampleRate(), 1000000000);
}

void ToneRenderer::Emit(int64_t until) {
  synth_.Render(out_ + (cursor_ - outStart_), static_cast<int>(until - cursor_));
  cursor_ = until;
}

// Within a run the samples follow the device's clock alone. A device whose clock runs fast
// would, over a long song (a repeating one can play for hours), render ever closer to the
// present until it reached sounds not yet queued; a slow one would lag ever further behind
// the screen. So the run's placement is nudged by a sample per callback, and only while a
// rest (or the run's first period) is being rendered, where a sample more or less of
// silence is not heard. Callback times jitter, so the decision rests on an average.
void ToneRenderer::KeepPace(Clock::Duration now) {
  ToneGenerator::RunView run;
  if (!tones_.ReadRun(run_, run) || !run.open) return;
  const int rate = synth_.sampleRate();
  const int64_t due =
      runStartSample_ +
      FloorDiv(static_cast<__int128>((now - latency_ - run.start).count()) * rate, 1000000000);
  aheadAverage_ += (static_cast<double>(cursor_ - due) - aheadAverage_) / 32;
  // 5 ms: far above what a steady device's callbacks jitter by once averaged, and a quarter
  // of the latency, so the rendering never comes near the present.
  const double threshold = 5e-3 * rate;
  if (std::abs(aheadAverage_) < threshold) return;
  SoundRecord sound;
  int64_t silentUntil = 0;
  if (tones_.ReadRunSound(run_, sound_, sound)) {
    const int64_t first = sound.firstPeriod - run.basePeriod;
    const int64_t segStart = runStartSample_ + PeriodToSample(first, rate);
    const int64_t segEnd = runStartSample_ + PeriodToSample(first + sound.periods, rate);
    if (cursor_ < segStart) {
      silentUntil = segStart;
    } else if (sound.rest) {
      silentUntil = segEnd;
    }
  }
  // One sample a callback, so no rest changes by more than two: enough for a device clock
  // some 400 ppm off (sound cards' crystals are within about 100).
  if (silentUntil < cursor_ + 2) return;
  const int64_t nudge = aheadAverage_ > 0 ? 1 : -1;
  runStartSample_ += nudge;
  aheadAverage_ -= static_cast<double>(nudge);
  ++nudges_;
}

void ToneRenderer::Render(float* out, int count) {
  out_ = out;
  outStart_ = cursor_;
  const int64_t end = cursor_ + count;
  const int rate = synth_.sampleRate();
  const Clock::Duration now = clock_.Now();
  if (!inRun_) {
    // Nothing sounds, so this is the moment to take up any drift between the device's
    // sample clock and the generator's clock.
    anchorSample_ = cursor_;
    anchorTime_ = now - latency_;
  } else {
    KeepPace(now);
  }
  bool nothingQueued = false;
  while (cursor_ < end) {
    ToneGenerator::RunView run;
    if (!inRun_) {
      if (!tones_.ReadRun(run_, run)) {
        synth_.Silence();
        Emit(end);
        nothingQueued = true;
        break;
      }
      const int64_t start = std::max(ClockToSample(run.start), cursor_);
      synth_.Silence();
      if (start >= end) {
        Emit(end);
        break;
      }
      Emit(start);
      inRun_ = true;
      runStartSample_ = lastChangeSample_ = start;
      sound_ = 0;
      aheadAverage_ = 0;
      continue;
    }
    if (!tones_.ReadRun(run_, run)) {  // dropped from the log while we lagged: move on
      inRun_ = false;
      ++run_;
      continue;
    }
    int64_t stop = end;
    if (run.cut) {
      const int64_t cutSample =
          runStartSample_ + FloorDiv(static_cast<__int128>(run.cutAfter.count()) * rate, 1000000000);
      if (cutSample <= cursor_) {
        synth_.Silence();
        lastChangeSample_ = cursor_;
        inRun_ = false;
        ++run_;
        continue;
      }
      stop = std::min(stop, cutSample);
    }
    SoundRecord sound;
    if (!tones_.ReadRunSound(run_, sound_, sound)) {
      if (!run.open) {  // played out
        synth_.Silence();
        inRun_ = false;
        ++run_;
        continue;
      }
      // The next sound is not queued yet although the timeline says it is due: the player is
      // late, and what it queues now is heard from where the renderer has got to.
      ++starved_;
      synth_.Silence();
      Emit(stop);
      continue;
    }
    const int64_t first = sound.firstPeriod - run.basePeriod;
    const int64_t segStart = runStartSample_ + PeriodToSample(first, rate);
    const int64_t segEnd = runStartSample_ + PeriodToSample(first + sound.periods, rate);
    if (cursor_ >= segEnd) {
      ++sound_;
      continue;
    }
    if (cursor_ < segStart) {  // the run's first period, before its first sound
      synth_.Silence();
      Emit(std::min(stop, segStart));
      continue;
    }
    if (sound.rest) {
      synth_.Silence();
    } else {
      synth_.Tone(sound.divisor);
    }
    if (cursor_ == segStart) lastChangeSample_ = segStart;
    Emit(std::min(stop, segEnd));
  }
  if (!nothingQueued || !synth_.Settled()) {
    quietFrom_ = -1;
  } else if (quietFrom_ < 0) {
    quietFrom_ = cursor_;
  }
}

bool ToneRenderer::NothingToPlay() {
  ToneGenerator::RunView run;
  return !inRun_ && synth_.Settled() && !tones_.ReadRun(run_, run);
}

}  // namespace tunx

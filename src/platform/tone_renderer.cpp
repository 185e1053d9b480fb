// SPDX-License-Identifier: MIT
#include "platform/tone_renderer.h"

#include <algorithm>
#include <chrono>

#include "platform/sample_time.h"

namespace tunx {

ToneRenderer::ToneRenderer(ToneGenerator& tones, Clock& clock, int sampleRate, Clock::Duration latency,
                           double gain)
    : tones_(tones), clock_(clock), synth_(sampleRate, gain), latency_(latency) {}

int64_t ToneRenderer::ClockToSample(Clock::Duration t) const {
  return anchorSample_ + SamplesIn(t - anchorTime_, synth_.sampleRate());
}

void ToneRenderer::Emit(int64_t until) {
  synth_.Render(out_ + (cursor_ - outStart_), static_cast<int>(until - cursor_));
  cursor_ = until;
}

// Within a run the samples follow the device's clock alone. A device whose clock runs fast
// would, over a long song (a repeating one can play for hours), render ever closer to the
// present until it reached sounds not yet queued; a slow one would lag ever further behind the
// screen. Moving the samples would be heard, so this only measures; the backend steers the
// clock from it. Callback times jitter, and a sound server asks for buffers in bursts, so the
// measure is an average.
void ToneRenderer::MeasurePace(Clock::Duration now) {
  ToneGenerator::RunView run;
  if (!tones_.ReadRun(run_, run)) return;
  const int64_t due = runStartSample_ + SamplesIn(now - latency_ - run.start, synth_.sampleRate());
  aheadAverage_ += (static_cast<double>(cursor_ - due) - aheadAverage_) / 32;
}

Clock::Duration ToneRenderer::ahead() const {
  if (!inRun_) return {};
  // An average, kept in fractions of a sample: the one conversion that is not a position.
  return Clock::Duration(static_cast<int64_t>(aheadAverage_ * kNsPerSecond / synth_.sampleRate()));
}

void ToneRenderer::Render(float* out, int count) {
  Render(out, count, clock_.Now());
}

void ToneRenderer::Render(float* out, int count, Clock::Duration now) {
  out_ = out;
  outStart_ = cursor_;
  const int64_t end = cursor_ + count;
  const int rate = synth_.sampleRate();
  if (!inRun_) {
    // Nothing sounds, so this is the moment to take up any drift between the device's
    // sample clock and the generator's clock.
    anchorSample_ = cursor_;
    anchorTime_ = now - latency_;
  } else {
    MeasurePace(now);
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
      late_ = false;
      continue;
    }
    if (!tones_.ReadRun(run_, run)) {  // dropped from the log while we lagged: move on
      inRun_ = false;
      ++run_;
      continue;
    }
    // A stop is heard at once: from the first sample rendered once it has been made, not the
    // latency later where the timeline puts it. What would sound meanwhile is only the tail
    // of a sound the user asked to end. (A renderer replaying a finished log meets a stop
    // only when its clock reaches the moment the stop was made, as it would have live.)
    if (run.cut && now >= run.start + run.cutAfter) {
      synth_.Silence();
      lastChangeSample_ = cursor_;
      inRun_ = false;
      ++run_;
      continue;
    }
    SoundRecord sound;
    if (!tones_.ReadRunSound(run_, sound_, sound)) {
      if (!run.open) {  // played out
        synth_.Silence();
        inRun_ = false;
        ++run_;
        continue;
      }
      // The next sound is not queued yet although the timeline says it is due: the renderer
      // has caught up with the player.
      if (!late_) ++starved_;
      late_ = true;
      synth_.Silence();
      Emit(end);
      continue;
    }
    const int64_t first = sound.firstPeriod - run.basePeriod;
    if (late_) {
      // The rest of the run moves back by the gap just heard, so the late sound sounds whole.
      late_ = false;
      runStartSample_ = std::max(runStartSample_, cursor_ - PeriodToSample(first, rate));
      continue;
    }
    const int64_t segStart = runStartSample_ + PeriodToSample(first, rate);
    const int64_t segEnd = runStartSample_ + PeriodToSample(first + sound.periods, rate);
    if (cursor_ >= segEnd) {
      ++sound_;
      continue;
    }
    if (cursor_ < segStart) {  // the run's first period, before its first sound
      synth_.Silence();
      Emit(std::min(end, segStart));
      continue;
    }
    if (sound.rest) {
      synth_.Silence();
    } else {
      synth_.Tone(sound.divisor);
    }
    if (cursor_ == segStart) lastChangeSample_ = segStart;
    Emit(std::min(end, segEnd));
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

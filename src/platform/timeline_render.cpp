// SPDX-License-Identifier: MIT
#include "platform/timeline_render.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/sample_time.h"
#include "platform/square_wave_synth.h"
#include "platform/tone_renderer.h"
#include "services/clock.h"

namespace tunx {

namespace {

// The ringing is rendered in blocks of this many samples and ends with the first block after
// which the filters have settled, so the length of a render does not depend on how its
// caller asks for samples. A second of ringing at most: the filters settle long before.
constexpr int kTailBlock = 1024;

// The sample a moment falls in (none before sample 0), rounded as the live renderer rounds.
int64_t SampleOf(Clock::Duration t, int sampleRate) {
  return SamplesIn(std::max(t, Clock::Duration{}), sampleRate);
}

}  // namespace

TimelineRender::TimelineRender(ToneGenerator& tones, int sampleRate, int volumePercent)
    : synth_(std::make_unique<SquareWaveSynth>(sampleRate, volumePercent / 100.0)) {
  ToneGenerator::RunView run;
  Clock::Duration origin{};
  int64_t previousEnd = 0;
  for (int64_t r = 0; tones.ReadRun(r, run); ++r) {
    if (r == 0) origin = run.start;
    const int64_t start = std::max(SampleOf(run.start - origin, sampleRate), previousEnd);
    const int64_t cut =
        run.cut ? start + SampleOf(run.cutAfter, sampleRate) : std::numeric_limits<int64_t>::max();
    int64_t runEnd = start;
    SoundRecord sound;
    for (int32_t i = 0; i < run.sounds && tones.ReadRunSound(r, i, sound); ++i) {
      const int64_t first = sound.firstPeriod - run.basePeriod;
      const int64_t segStart = start + ToneRenderer::PeriodToSample(first, sampleRate);
      if (segStart >= cut) break;
      const int64_t segEnd =
          std::min(cut, start + ToneRenderer::PeriodToSample(first + sound.periods, sampleRate));
      if (segEnd <= segStart) continue;
      changes_.push_back({segStart, static_cast<uint16_t>(sound.rest ? 0 : sound.divisor)});
      runEnd = segEnd;
    }
    if (runEnd > start) changes_.push_back({runEnd, 0});
    previousEnd = std::max(previousEnd, runEnd);
  }
  end_ = previousEnd;
}

TimelineRender::~TimelineRender() = default;

int64_t TimelineRender::MostSamples() const {
  // The ringing ends at the first whole block past a second, if not before.
  return end_ + synth_->sampleRate() + kTailBlock;
}

int TimelineRender::Render(float* out, int count) {
  int filled = 0;
  while (filled < count && !done_) {
    while (next_ < changes_.size() && changes_[next_].sample <= cursor_) {
      if (changes_[next_].divisor == 0) {
        synth_->Silence();
      } else {
        synth_->Tone(changes_[next_].divisor);
      }
      ++next_;
    }
    int64_t until;
    if (next_ < changes_.size()) {
      until = changes_[next_].sample;
    } else if (cursor_ < end_) {
      until = end_;
    } else {
      // The ringing, a block at a time from the end of the last sound.
      const int64_t intoTail = cursor_ - end_;
      if (intoTail % kTailBlock == 0 && (synth_->Settled() || intoTail >= synth_->sampleRate())) {
        done_ = true;
        break;
      }
      until = cursor_ + (kTailBlock - intoTail % kTailBlock);
    }
    const int n = static_cast<int>(std::min<int64_t>(until - cursor_, count - filled));
    synth_->Render(out + filled, n);
    filled += n;
    cursor_ += n;
  }
  return filled;
}

}  // namespace tunx

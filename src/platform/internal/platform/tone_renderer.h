// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/square_wave_synth.h"
#include "services/clock.h"
#include "services/tone_generator.h"

namespace tunx {

// Renders a ToneGenerator's timeline into samples, a fixed latency behind the clock (a stop
// alone is heard at once, from the first callback after it was made). Tone-clock
// periods become samples by exact integer arithmetic from each run's first sample
// (period k starts at sample k * 2048 * rate / 1193180, rounded down), so no drift builds up
// and no sample is ever added to or taken from a run. The mapping from clock time to samples
// is re-anchored while nothing sounds; within a run the renderer only measures how far it runs
// ahead of or behind "clock minus latency" (`ahead`), which a backend uses to steer the clock
// (DeviceClock) so that the timeline keeps step with the device.
class ToneRenderer {
 public:
  // `gain` is the volume, 1 the full level (see SquareWaveSynth).
  ToneRenderer(ToneGenerator& tones, Clock& clock, int sampleRate, Clock::Duration latency,
               double gain = 1.0);

  // Fills the next `count` samples. Safe to call from an audio callback.
  void Render(float* out, int count);
  // The same, with the clock's present reading given by a backend that knows better when the
  // next sample will be heard: `now` is then the clock time at which that sample leaves the
  // device, less the latency (so that the latency alone is what lies between the timeline
  // and what is heard).
  void Render(float* out, int count, Clock::Duration now);

  int64_t samplesRendered() const { return cursor_; }
  // The first sample of the latest run, and the sample at which its latest sound began or a
  // stop cut it (as the renderer placed them: a stop cuts at the first sample rendered after
  // it was made).
  int64_t runStartSample() const { return runStartSample_; }
  int64_t lastChangeSample() const { return lastChangeSample_; }
  // Times the renderer found the next sound not yet queued when it was due. The silence
  // rendered meanwhile is heard as a gap; the late sound is then heard whole from where the
  // renderer has got to, and the rest of the run after it.
  int64_t starved() const { return starved_; }
  // How far the rendering runs ahead of "clock minus latency" (negative: behind), averaged over
  // callbacks; 0 while no run is being rendered.
  Clock::Duration ahead() const;
  // Samples of exact silence rendered since the renderer last had something to play or to
  // ring out, counted from the end of the call in which the filters settled (0 until then).
  // A backend may rest its device once this has run long enough.
  int64_t quietSamples() const { return quietFrom_ < 0 ? 0 : cursor_ - quietFrom_; }
  // No run waits to be rendered and the filters have settled: rendering now would give exact
  // silence. Not to be called while Render runs on another thread.
  bool NothingToPlay();
  // Sample offset of tone-clock period k from a run's first sample.
  static int64_t PeriodToSample(int64_t k, int sampleRate) {
    return k * kPeriodDivisor * sampleRate / kTimerHz;
  }

 private:
  int64_t ClockToSample(Clock::Duration t) const;
  void MeasurePace(Clock::Duration now);
  void Emit(int64_t until);

  ToneGenerator& tones_;
  Clock& clock_;
  SquareWaveSynth synth_;
  Clock::Duration latency_;
  int64_t cursor_ = 0;  // sample number of the next sample to render
  int64_t anchorSample_ = 0;
  Clock::Duration anchorTime_{};
  int64_t run_ = 0;  // the run being rendered, or the next one to start
  bool inRun_ = false;
  int64_t runStartSample_ = 0;
  int32_t sound_ = 0;  // the run's sound being rendered
  int64_t lastChangeSample_ = 0;
  double aheadAverage_ = 0;  // samples the rendering runs ahead of the clock, averaged
  int64_t starved_ = 0;
  bool late_ = false;       // the run's present sound was not queued when it was due
  int64_t quietFrom_ = -1;  // sample at which the present silence with nothing queued began
  float* out_ = nullptr;
  int64_t outStart_ = 0;
};

}  // namespace tunx

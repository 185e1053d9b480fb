// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "services/tone_generator.h"

namespace tunx {

class SquareWaveSynth;

// A tone generator's whole timeline as samples, once it has played out: what the live audio
// path renders from the same runs, with the same synthesis, but as fast as it can be
// computed. Sample 0 is the start of the first run. Each run begins at the sample its start
// time falls in (never before the previous run has ended); its periods and a stop's cut are
// placed from the run's first sample exactly as the live renderer places them. After the last
// sound the speaker's filters ring out until they are silent. `volumePercent` (0 to 100)
// scales the samples and nothing else.
class TimelineRender {
 public:
  TimelineRender(ToneGenerator& tones, int sampleRate, int volumePercent = 100);
  ~TimelineRender();
  TimelineRender(const TimelineRender&) = delete;
  TimelineRender& operator=(const TimelineRender&) = delete;

  // Samples up to the end of the last sound; the ringing after it comes on top.
  int64_t SoundSamples() const { return end_; }
  // The most samples the render can make, the ringing included.
  int64_t MostSamples() const;
  int64_t SamplesDone() const { return cursor_; }
  // Fills up to `count` samples and returns how many it filled: 0 once all is rendered.
  int Render(float* out, int count);

 private:
  struct Change {
    int64_t sample;
    uint16_t divisor;  // 0: silence
  };
  std::vector<Change> changes_;
  std::unique_ptr<SquareWaveSynth> synth_;  // the live path's synthesis, kept out of this header
  std::size_t next_ = 0;
  int64_t cursor_ = 0;
  int64_t end_ = 0;
  bool done_ = false;
};

}  // namespace tunx

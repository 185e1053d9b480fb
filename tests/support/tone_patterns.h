// SPDX-License-Identifier: MIT
#pragma once

// Song patterns that the audio backends' tests play, and the same pattern rendered offline.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/tone_renderer.h"
#include "services/tone_generator.h"
#include "virtual/virtual_clock.h"

namespace tunx {

inline std::size_t FirstSound(const std::vector<float>& x) {
  return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) -
                                  x.begin());
}

// Plays the player's pattern (each tone followed by its 0.3-tick gap).
struct Note {
  int16_t frequency;
  float ticks;
};
inline void PlayPattern(ToneGenerator& tones, const std::vector<Note>& notes) {
  for (const Note& n : notes) {
    tones.Sound(n.frequency, n.ticks);
    tones.Sound(0, 0.3f);
  }
}

inline std::vector<Note> ShortTones(int count) {
  const int16_t pitches[] = {440, 587, 660, 880, 1000, 1320, 1760, 2000, 523, 740, 1175};
  const float lengths[] = {0.3f, 0.5f, 0.7f, 1.0f};
  std::vector<Note> notes;
  for (int i = 0; i < count; ++i) notes.push_back({pitches[i % 11], lengths[i % 4]});
  return notes;
}

// The same pattern rendered offline, as the timeline says it should sound.
inline std::vector<float> IdealRendering(const std::vector<Note>& notes, int rate, int64_t tailSamples) {
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlayPattern(tones, notes);
  tones.WaitUntilIdle();
  const SoundRecord last = tones.Log().back();
  const int64_t total = ToneRenderer::PeriodToSample(last.firstPeriod + last.periods, rate) + tailSamples;
  ToneRenderer renderer(tones, clock, rate, std::chrono::milliseconds(20));
  std::vector<float> out(total);
  renderer.Render(out.data(), static_cast<int>(total));
  return out;
}

}  // namespace tunx

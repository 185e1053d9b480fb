// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace tunx {

// The speaker as samples: a band-limited square wave (every step, whether an edge of the wave
// or a start, stop or change of tone, is smoothed by a two-sample PolyBLEP), then the speaker
// and its housing as a third-order Butterworth high-pass at 120 Hz and low-pass at 4300 Hz.
// Silence is exactly 0 once the filters have settled. No allocation, no locks. `gain` scales
// the whole output (the volume: 1 is the full level) and nothing else: the wave's shape, its
// edges and its timing are the same at every gain.
class SquareWaveSynth {
 public:
  explicit SquareWaveSynth(int sampleRate, double gain = 1.0);

  // From the next sample on, a square wave of kTimerHz / divisor Hz. The same divisor again
  // goes on in phase; another one starts a fresh cycle at the next sample.
  void Tone(uint16_t divisor);
  void Silence();
  void Render(float* out, int count);

  // Silent and nothing left ringing in the filters.
  bool Settled() const;
  int sampleRate() const { return sampleRate_; }

  // The square wave's amplitude before the filters: mid tones then peak at about 0.4.
  static constexpr double kAmplitude = 0.2;

 private:
  struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;
    double Step(double x) {
      const double y = b0 * x + s1;
      s1 = b1 * x - a1 * y + s2;
      s2 = b2 * x - a2 * y;
      return y;
    }
  };
  void Wave(double* x, int n);
  void Filter(const double* x, float* out, int n);
  void Ring(float* out, int n);

  int sampleRate_;
  double amplitude_;  // kAmplitude at the gain asked for
  std::array<Biquad, 3> filters_;
  uint16_t divisor_ = 0;    // 0: silent
  double halfPeriod_ = 0;   // samples
  int64_t sinceStart_ = 0;  // samples since the current tone's cycle began
  int64_t edge_ = 0;        // edges of the current tone done so far
  double toEdge_ = 0;       // samples from the next sample to the next edge
  double level_ = 0;        // the naive wave just before the next sample: -1, 0 or 1
  double target_ = 0;       // level to step to at the next sample (start, stop, change)
  bool stepPending_ = false;
  double correction_ = 0;  // PolyBLEP residue owed to the next sample
};

}  // namespace tunx

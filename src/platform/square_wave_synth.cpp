// SPDX-License-Identifier: MIT
#include "platform/square_wave_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "services/tone_generator.h"

namespace tunx {

namespace {

constexpr double kHighPassHz = 120;
constexpr double kLowPassHz = 4300;
// Below this the filters' ringing is far under the last bit of a 24-bit sample; clearing it
// then keeps silence exactly 0 and keeps denormal numbers out of the loop.
constexpr double kSettled = 1e-15;

// A third-order Butterworth filter is a first-order section and a second-order one with
// Q = 1 (the analogue prototype (s + 1)(s^2 + s + 1)), each through the bilinear transform
// with the corner frequency pre-warped. The two first-order sections share one biquad.
struct Coefficients {
  double b0, b1, b2, a1, a2;
};

Coefficients SecondOrder(double cornerHz, int sampleRate, bool highPass) {
  const double k = std::tan(std::numbers::pi * cornerHz / sampleRate);
  const double norm = 1 / (1 + k + k * k);
  const double a1 = 2 * (k * k - 1) * norm, a2 = (1 - k + k * k) * norm;
  if (highPass) return {norm, -2 * norm, norm, a1, a2};
  return {k * k * norm, 2 * k * k * norm, k * k * norm, a1, a2};
}

// A corner at or above half the sample rate has no digital filter (its pre-warped tangent
// turns negative and the recursion blows up): at low rates the low-pass moves just below it.
double LowPassHz(int sampleRate) {
  return std::min(kLowPassHz, 0.45 * sampleRate);
}

Coefficients FirstOrderPair(int sampleRate) {
  // Low-pass k1 / (1 + k1) (1 + z^-1) / (1 + p1 z^-1) times high-pass
  // 1 / (1 + k2) (1 - z^-1) / (1 + p2 z^-1).
  const double k1 = std::tan(std::numbers::pi * LowPassHz(sampleRate) / sampleRate);
  const double k2 = std::tan(std::numbers::pi * kHighPassHz / sampleRate);
  const double p1 = (k1 - 1) / (k1 + 1), p2 = (k2 - 1) / (k2 + 1);
  const double g = k1 / ((1 + k1) * (1 + k2));
  return {g, 0, -g, p1 + p2, p1 * p2};
}

}  // namespace

SquareWaveSynth::SquareWaveSynth(int sampleRate, double gain)
    : sampleRate_(sampleRate), amplitude_(kAmplitude * gain) {
  const Coefficients sections[3] = {SecondOrder(LowPassHz(sampleRate), sampleRate, false),
                                    SecondOrder(kHighPassHz, sampleRate, true), FirstOrderPair(sampleRate)};
  for (int i = 0; i < 3; ++i) {
    filters_[i].b0 = sections[i].b0;
    filters_[i].b1 = sections[i].b1;
    filters_[i].b2 = sections[i].b2;
    filters_[i].a1 = sections[i].a1;
    filters_[i].a2 = sections[i].a2;
  }
}

void SquareWaveSynth::Tone(uint16_t divisor) {
  if (divisor == divisor_ || divisor == 0) return;
  divisor_ = divisor;
  halfPeriod_ = static_cast<double>(divisor) * sampleRate_ / (2.0 * kTimerHz);
  sinceStart_ = 0;
  edge_ = 0;
  toEdge_ = halfPeriod_;
  target_ = 1;
  stepPending_ = true;
}

void SquareWaveSynth::Silence() {
  if (divisor_ == 0) return;
  divisor_ = 0;
  target_ = 0;
  stepPending_ = true;
}

bool SquareWaveSynth::Settled() const {
  if (divisor_ != 0 || level_ != 0 || stepPending_ || correction_ != 0) return false;
  return std::all_of(filters_.begin(), filters_.end(),
                     [](const Biquad& f) { return f.s1 == 0 && f.s2 == 0; });
}

void SquareWaveSynth::Render(float* out, int count) {
  constexpr int kBlock = 256;
  double x[kBlock];
  while (count > 0) {
    const int n = std::min(count, kBlock);
    if (Settled()) {
      std::fill(out, out + n, 0.0f);
    } else if (divisor_ == 0 && level_ == 0 && !stepPending_ && correction_ == 0) {
      Ring(out, n);
    } else {
      Wave(x, n);
      Filter(x, out, n);
    }
    out += n;
    count -= n;
  }
}

// The band-limited square wave, already scaled, for `n` samples. The state lives in locals
// for the loop: stores into `x` could otherwise alias the members and force reloads.
void SquareWaveSynth::Wave(double* x, int n) {
  double level = level_, correction = correction_, toEdge = toEdge_;
  int64_t edge = edge_, sinceStart = sinceStart_;
  const double halfPeriod = halfPeriod_;
  const double amplitude = amplitude_;
  const bool tone = divisor_ != 0;
  // A step of `height` at `tau` (0 <= tau < 1) samples after the sample being made: the naive
  // step is replaced by the integral of a two-sample triangle, so the sample before the step
  // gets height (1 - tau)^2 / 2 of it early and the sample after gives tau^2 / 2 back.
  auto step = [&](double tau, double height, double& v) {
    v += height * (1 - tau) * (1 - tau) * 0.5;
    correction -= height * tau * tau * 0.5;
    level += height;
  };
  int i = 0;
  if (stepPending_ && n > 0) {
    double v = level + correction;
    correction = 0;
    step(0, target_ - level, v);
    stepPending_ = false;
    if (tone) {
      while (toEdge < 1) {
        step(std::max(toEdge, 0.0), -2 * level, v);
        ++edge;
        toEdge = static_cast<double>(edge + 1) * halfPeriod - static_cast<double>(sinceStart);
      }
      ++sinceStart;
      toEdge -= 1;
    }
    x[i++] = v * amplitude;
  }
  if (!tone) {
    for (; i < n; ++i) {
      x[i] = (level + correction) * amplitude;
      correction = 0;
    }
  } else {
    for (; i < n; ++i) {
      double v = level + correction;
      correction = 0;
      // Edge k of the tone lies k half periods after its start; computing each from its
      // number, not by adding, keeps a long tone's edges where they belong.
      while (toEdge < 1) {
        step(std::max(toEdge, 0.0), -2 * level, v);
        ++edge;
        toEdge = static_cast<double>(edge + 1) * halfPeriod - static_cast<double>(sinceStart);
      }
      ++sinceStart;
      toEdge -= 1;  // exact: both are multiples of the larger one's last bit
      x[i] = v * amplitude;
    }
  }
  level_ = level;
  correction_ = correction;
  toEdge_ = toEdge;
  edge_ = edge;
  sinceStart_ = sinceStart;
}

void SquareWaveSynth::Filter(const double* x, float* out, int n) {
  // Local copies let the three recursions stay in registers.
  Biquad a = filters_[0], b = filters_[1], c = filters_[2];
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(c.Step(b.Step(a.Step(x[i]))));
  filters_ = {a, b, c};
}

// Silence in, the filters' ringing out, until it is small enough to end for good. Checked at
// every sample, so the moment it ends does not depend on how the samples were asked for.
void SquareWaveSynth::Ring(float* out, int n) {
  Biquad a = filters_[0], b = filters_[1], c = filters_[2];
  auto small = [](const Biquad& f) { return std::abs(f.s1) < kSettled && std::abs(f.s2) < kSettled; };
  int i = 0;
  for (; i < n; ++i) {
    const double y = c.Step(b.Step(a.Step(0)));
    out[i] = static_cast<float>(y);
    if (std::abs(y) < kSettled && small(a) && small(b) && small(c)) {
      a.s1 = a.s2 = b.s1 = b.s2 = c.s1 = c.s2 = 0;
      ++i;
      break;
    }
  }
  std::fill(out + i, out + n, 0.0f);
  filters_ = {a, b, c};
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "platform/square_wave_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace tunx {
namespace {

constexpr int kRate = 48000;

std::vector<float> RenderTone(uint16_t divisor, int samples, int rate = kRate) {
  SquareWaveSynth synth(rate);
  synth.Tone(divisor);
  std::vector<float> out(samples);
  synth.Render(out.data(), samples);
  return out;
}

// Frequency from the rising zero crossings after `skip` samples, each placed between its two
// samples by linear interpolation. A crossing counts only after the wave has been well below
// zero: low tones ring through zero after each edge (the speaker's high-pass).
double ZeroCrossingHz(const std::vector<float>& x, int rate, int skip) {
  float peak = 0;
  for (std::size_t i = skip; i < x.size(); ++i) peak = std::max(peak, std::abs(x[i]));
  double first = -1, last = -1;
  int crossings = 0;
  bool armed = false;
  for (std::size_t i = skip + 1; i < x.size(); ++i) {
    if (x[i] < -0.6f * peak) armed = true;
    if (armed && x[i - 1] < 0 && x[i] >= 0) {
      armed = false;
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return (crossings - 1) * rate / (last - first);
}

void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
        const auto u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Power at the harmonics of f0 over the power everywhere else, in dB, from a Blackman-Harris
// windowed FFT of 65536 samples taken after the start-up transient.
double HarmonicToRestDb(const std::vector<float>& x, int rate, double f0) {
  constexpr std::size_t n = 65536;
  constexpr int kLobe = 6;  // bins either side of a harmonic that belong to it (window's main lobe)
  const std::size_t offset = x.size() - n;
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = 2 * std::numbers::pi * static_cast<double>(i) / (n - 1);
    const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
    a[i] = w * x[offset + i];
  }
  Fft(a);
  const double binHz = static_cast<double>(rate) / n;
  double harmonic = 0, rest = 0;
  for (std::size_t k = kLobe; k < n / 2; ++k) {
    const double f = static_cast<double>(k) * binHz;
    const double nearest = std::round(f / f0) * f0;
    const double power = std::norm(a[k]);
    if (nearest > 0 && std::abs(f - nearest) <= kLobe * binHz) {
      harmonic += power;
    } else {
      rest += power;
    }
  }
  return 10 * std::log10(harmonic / rest);
}

TEST(SquareWaveSynth, PitchIsTheTimerClockOverTheDivisor) {
  struct Case {
    uint16_t divisor;
    double hz;
  };
  const Case cases[] = {{2711, 440.13},  {7954, 150.01}, {32248, 37.0},
                        {1193, 1000.15}, {596, 2001.98}, {397, 3005.49}};
  for (const Case& c : cases) {
    const auto x = RenderTone(c.divisor, kRate * 2);
    EXPECT_NEAR(c.hz, ZeroCrossingHz(x, kRate, kRate / 10), 0.01) << "divisor " << c.divisor;
    EXPECT_NEAR(1193180.0 / c.divisor, ZeroCrossingHz(x, kRate, kRate / 10), 0.002)
        << "divisor " << c.divisor;
  }
}

TEST(SquareWaveSynth, PitchHoldsAtOtherRates) {
  for (int rate : {44100, 96000, 22050}) {
    const auto x = RenderTone(2711, rate * 2, rate);
    EXPECT_NEAR(1193180.0 / 2711, ZeroCrossingHz(x, rate, rate / 10), 0.002) << "rate " << rate;
  }
}

TEST(SquareWaveSynth, HarmonicsOutweighEverythingElseBySixtyDecibels) {
  for (uint16_t divisor : {2711, 596, 397}) {
    const auto x = RenderTone(divisor, kRate * 2);
    const double db = HarmonicToRestDb(x, kRate, 1193180.0 / divisor);
    EXPECT_GE(db, 60) << "divisor " << divisor;
    RecordProperty("harmonic_to_rest_db_" + std::to_string(divisor), std::to_string(db));
  }
}

TEST(SquareWaveSynth, ANaiveSquareWaveWouldAlias) {
  // The measurement above can fail: without the PolyBLEP steps the same 2 kHz tone falls
  // well short. The naive wave is made here by hand, through the same speaker filters.
  std::vector<float> naive(kRate * 2);
  const double halfPeriod = 596.0 * kRate / (2 * 1193180.0);
  for (std::size_t i = 0; i < naive.size(); ++i) {
    naive[i] = static_cast<int64_t>(std::floor(static_cast<double>(i) / halfPeriod)) % 2 ? -0.3f : 0.3f;
  }
  EXPECT_LT(HarmonicToRestDb(naive, kRate, 1193180.0 / 596), 60);
}

TEST(SquareWaveSynth, PeakLevelIsModerateAndNeverClips) {
  const auto mid = RenderTone(2711, kRate);
  const float peak =
      *std::max_element(mid.begin(), mid.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
  EXPECT_NEAR(0.4, std::abs(peak), 0.06);
  for (uint16_t divisor : {32248, 7954, 4000, 1193, 596, 200, 100, 36}) {
    const auto x = RenderTone(divisor, kRate);
    for (float v : x) ASSERT_LT(std::abs(v), 0.9f) << "divisor " << divisor;
  }
}

TEST(SquareWaveSynth, ToneHasNoDcOffset) {
  const auto x = RenderTone(2711, kRate * 2);
  // Mean over a whole number of cycles, after the high-pass has settled.
  const int cycles = 400;
  const auto length = static_cast<std::size_t>(std::round(cycles * 2711.0 * kRate / 1193180));
  double sum = 0;
  for (std::size_t i = x.size() - length; i < x.size(); ++i) sum += x[i];
  EXPECT_NEAR(0, sum / static_cast<double>(length), 2e-4);
}

TEST(SquareWaveSynth, SilenceSettlesToExactZero) {
  SquareWaveSynth synth(kRate);
  synth.Tone(2711);
  std::vector<float> x(kRate);
  synth.Render(x.data(), 4000);
  synth.Silence();
  EXPECT_FALSE(synth.Settled());
  synth.Render(x.data(), kRate / 2);
  EXPECT_TRUE(synth.Settled());
  synth.Render(x.data(), 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(0.0f, x[i]) << "sample " << i;
}

TEST(SquareWaveSynth, AToneStartsOnItsSampleAndAStopEndsOnItsSample) {
  SquareWaveSynth synth(kRate);
  std::vector<float> x(3000);
  synth.Render(x.data(), 1000);
  synth.Tone(2711);
  synth.Render(x.data() + 1000, 2000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(0.0f, x[i]);
  EXPECT_GT(x[1000], 0.0f);  // the start's step is half there in its own sample

  SquareWaveSynth held(kRate), stopped(kRate);
  std::vector<float> a(2000), b(2000);
  held.Tone(2711);
  stopped.Tone(2711);
  held.Render(a.data(), 2000);
  stopped.Render(b.data(), 1234);
  stopped.Silence();
  stopped.Render(b.data() + 1234, 2000 - 1234);
  const auto firstDifference = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
  EXPECT_EQ(1234, firstDifference);
}

TEST(SquareWaveSynth, TheSameDivisorAgainGoesOnInPhase) {
  SquareWaveSynth once(kRate), twice(kRate);
  std::vector<float> a(5000), b(5000);
  once.Tone(1193);
  once.Render(a.data(), 5000);
  twice.Tone(1193);
  twice.Render(b.data(), 2000);
  twice.Tone(1193);
  twice.Render(b.data() + 2000, 3000);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace tunx

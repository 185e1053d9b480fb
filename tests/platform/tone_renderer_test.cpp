// SPDX-License-Identifier: MIT
#include "platform/tone_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/device_clock.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

constexpr int kRate = 48000;

// Renders a schedule of sounds with a synth directly: silence, then each sound from its first
// sample to the next one's, then silence.
struct Scheduled {
  int64_t start;
  uint16_t divisor;  // 0: a rest
};
std::vector<float> RenderSchedule(const std::vector<Scheduled>& plan, int64_t end, int64_t total, int rate) {
  SquareWaveSynth synth(rate);
  std::vector<float> out(total);
  int64_t at = 0;
  auto emit = [&](int64_t until) {
    synth.Render(out.data() + at, static_cast<int>(until - at));
    at = until;
  };
  for (std::size_t i = 0; i < plan.size(); ++i) {
    emit(plan[i].start);
    if (plan[i].divisor == 0) {
      synth.Silence();
    } else {
      synth.Tone(plan[i].divisor);
    }
  }
  emit(end);
  synth.Silence();
  emit(total);
  return out;
}

// Period k of a run at `rate`, computed apart from the renderer.
int64_t PeriodSample(int64_t k, int rate) {
  return static_cast<int64_t>(std::floor(static_cast<long double>(k) * 2048 * rate / 1193180));
}

// How many samples of `out`, from the start, are those of the generator's whole log rendered
// as one schedule from `offset`, the first sample of `run`.
std::ptrdiff_t MatchingSamples(ToneGenerator& tones, const ToneGenerator::RunView& run, int64_t offset,
                               const std::vector<float>& out) {
  std::vector<Scheduled> plan;
  for (const SoundRecord& r : tones.Log()) {
    plan.push_back({offset + PeriodSample(r.firstPeriod - run.basePeriod, kRate),
                    static_cast<uint16_t>(r.rest ? 0 : r.divisor)});
  }
  const SoundRecord last = tones.Log().back();
  const int64_t end = last.firstPeriod - run.basePeriod + last.periods;
  const auto expected =
      RenderSchedule(plan, offset + PeriodSample(end, kRate), static_cast<int64_t>(out.size()), kRate);
  return std::mismatch(expected.begin(), expected.end(), out.begin()).first - expected.begin();
}

TEST(ToneRenderer, RendersTheTimelineToTheSample) {
  struct Case {
    int rate;
    int chunk;  // samples per callback
  };
  const Case cases[] = {{48000, 512}, {48000, 1}, {48000, 333}, {44100, 4096}, {22050, 100}};
  for (const Case& c : cases) {
    VirtualClock clock;
    ToneGenerator tones(clock);
    const int16_t song[] = {440, 494, 37, 32767, 2000, 440, 440};
    const float ticks[] = {1, 0.5f, 3, 0.3f, 9, 1, 2};
    std::vector<Scheduled> plan;
    int64_t period = 1;
    for (int i = 0; i < 7; ++i) {
      tones.Sound(song[i], ticks[i]);
      tones.Sound(0, 0.3f);
      plan.push_back({PeriodSample(period, c.rate), static_cast<uint16_t>(1193180 / song[i])});
      period += tones.Log()[2 * i].periods;
      plan.push_back({PeriodSample(period, c.rate), 0});
      period += 10;
    }
    tones.WaitUntilIdle();
    const int64_t end = PeriodSample(period, c.rate), total = end + 4000;
    const auto expected = RenderSchedule(plan, end, total, c.rate);

    ToneRenderer renderer(tones, clock, c.rate, std::chrono::milliseconds(20));
    std::vector<float> got(total);
    for (int64_t at = 0; at < total; at += c.chunk) {
      renderer.Render(got.data() + at, static_cast<int>(std::min<int64_t>(c.chunk, total - at)));
    }
    const auto diff = std::mismatch(expected.begin(), expected.end(), got.begin()).first - expected.begin();
    EXPECT_EQ(total, diff) << "rate " << c.rate << " chunk " << c.chunk;
    EXPECT_EQ(0, renderer.runStartSample());
  }
}

TEST(ToneRenderer, ToneLengthsInSamplesFollowFromThePeriodsWithoutDrift) {
  // 33 periods are 2718.8 samples at 48 kHz: lengths alternate so that the sum never drifts.
  int64_t sum = 0;
  for (int64_t k = 0; k < 100000; ++k) {
    const int64_t length = ToneRenderer::PeriodToSample(1 + 33 * (k + 1), kRate) -
                           ToneRenderer::PeriodToSample(1 + 33 * k, kRate);
    ASSERT_TRUE(length == 2718 || length == 2719) << "tone " << k;
    sum += length;
  }
  EXPECT_EQ(PeriodSample(1 + 33 * 100000, kRate) - PeriodSample(1, kRate), sum);
}

// A device's callbacks in step with the clock: each one comes as its buffer begins to play.
class RealTimeRendering : public ::testing::Test {
 protected:
  // A callback, at its own moment on the device's side; then, unless the player's waits move
  // the clock, time passes to the next one.
  void Callback(std::vector<float>& out, bool waitForNext = true) {
    deviceClock.SleepUntil(NextCallback());
    std::vector<float> buffer(kChunk);
    renderer.Render(buffer.data(), kChunk);
    out.insert(out.end(), buffer.begin(), buffer.end());
    ++callbacks;
    if (waitForNext) clock.SleepUntil(NextCallback());
  }
  std::chrono::nanoseconds NextCallback() const {
    return std::chrono::nanoseconds(callbacks * kChunk * 1000000000LL / kRate);
  }
  static constexpr int kChunk = 512;
  static constexpr auto kLatency = std::chrono::milliseconds(20);
  VirtualClock clock;        // the player's
  VirtualClock deviceClock;  // what the callback reads: the same time, read when it is due
  ToneGenerator tones{clock};
  ToneRenderer renderer{tones, deviceClock, kRate, kLatency};
  int64_t callbacks = 0;
};

TEST_F(RealTimeRendering, ARunStartsTheLatencyAfterItWasQueued) {
  std::vector<float> out;
  for (int i = 0; i < 10; ++i) Callback(out);
  clock.Advance(std::chrono::microseconds(3217));  // somewhere inside the next buffer's time
  const auto queuedAt = clock.Now();
  tones.Sound(440, 1);
  for (int i = 0; i < 20; ++i) Callback(out);
  const double expected = (queuedAt + kLatency).count() * 1e-9 * kRate;
  EXPECT_NEAR(expected, static_cast<double>(renderer.runStartSample()), 1.0);
  // And it is silent up to the first sound, one period later.
  const int64_t firstSound = renderer.runStartSample() + ToneRenderer::PeriodToSample(1, kRate);
  for (int64_t i = 0; i < firstSound; ++i) ASSERT_EQ(0.0f, out[i]) << "sample " << i;
  EXPECT_NE(0.0f, out[firstSound]);
}

TEST_F(RealTimeRendering, QuietCountsOnlyFromTheMomentTheTailHasSettled) {
  std::vector<float> out;
  Callback(out);
  tones.Sound(440, 1);
  tones.Sound(0, 0.3f);
  EXPECT_EQ(0, renderer.quietSamples()) << "a run is queued";
  while (renderer.quietSamples() == 0) {
    Callback(out);
    ASSERT_LT(callbacks, 200) << "never fell quiet";
  }
  const auto n = static_cast<int64_t>(out.size());
  int64_t lastSound = n - 1;
  while (lastSound >= 0 && out[lastSound] == 0.0f) --lastSound;
  ToneGenerator::RunView run;
  ASSERT_TRUE(tones.ReadRun(0, run));
  const int64_t runEnd = renderer.runStartSample() + ToneRenderer::PeriodToSample(1 + 33 + 10, kRate);
  EXPECT_GT(lastSound, runEnd) << "the filters ring on after the last sound";
  // Quiet is counted from the end of the buffer in which the ringing reached exact zero.
  EXPECT_LE(n - renderer.quietSamples(), lastSound + 1 + kChunk);
  EXPECT_GE(n - renderer.quietSamples(), lastSound + 1);
  EXPECT_TRUE(renderer.NothingToPlay());
  const int64_t quiet = renderer.quietSamples();
  Callback(out);
  EXPECT_EQ(quiet + kChunk, renderer.quietSamples());
  tones.Sound(880, 1);
  EXPECT_FALSE(renderer.NothingToPlay()) << "a run waits";
  Callback(out);
  EXPECT_EQ(0, renderer.quietSamples());
}

// The device held still for want of sound, then let go as the next run is queued: its first
// buffer after that comes when the helper has woken, not on the device's old beat.
TEST_F(RealTimeRendering, AfterAnIdlePauseTheNextRunStartsTheLatencyAfterItWasQueued) {
  struct Case {
    std::chrono::microseconds wake;  // from the Sound call to the first callback after it
  };
  const Case cases[] = {{std::chrono::microseconds(0)},
                        {std::chrono::microseconds(150)},
                        {std::chrono::microseconds(4321)},
                        {std::chrono::microseconds(9999)}};
  for (const Case& c : cases) {
    VirtualClock playerClock, callbackClock;
    ToneGenerator generator(playerClock);
    ToneRenderer idle(generator, callbackClock, kRate, kLatency);
    std::vector<float> out;
    auto callbackAt = [&](Clock::Duration t) {
      callbackClock.SleepUntil(t);
      playerClock.SleepUntil(t);  // the player only waits meanwhile
      std::vector<float> buffer(kChunk);
      idle.Render(buffer.data(), kChunk);
      out.insert(out.end(), buffer.begin(), buffer.end());
    };
    const auto buffer = std::chrono::nanoseconds(int64_t{kChunk} * 1000000000 / kRate);
    Clock::Duration at{};
    callbackAt(at);
    generator.Sound(440, 2);
    generator.Sound(0, 0.3f);
    while (idle.quietSamples() < kRate / 4) callbackAt(at += buffer);
    // Held still for a while, then a new run.
    playerClock.SleepUntil(at + std::chrono::milliseconds(3777));
    const auto queuedAt = playerClock.Now();
    generator.Sound(1000, 1);
    generator.Sound(0, 0.3f);
    const auto resumeCursor = static_cast<int64_t>(out.size());
    at = queuedAt + c.wake;
    for (int i = 0; i < 20; ++i) callbackAt(at + i * buffer);
    // Sample resumeCursor is heard as the device goes on, so the run must begin the latency
    // after its call, counted from there: as it would on a device that had never stopped.
    const double expected = static_cast<double>(resumeCursor) +
                            (queuedAt + kLatency - (queuedAt + c.wake)).count() * 1e-9 * kRate;
    EXPECT_NEAR(expected, static_cast<double>(idle.runStartSample()), 1.0) << c.wake.count() << " us";
    // Silent up to its first sound, then the tone whole: the same samples as a run rendered
    // on its own, from its first sample on.
    const int64_t first = idle.runStartSample();
    for (int64_t i = resumeCursor; i < first + ToneRenderer::PeriodToSample(1, kRate); ++i)
      ASSERT_EQ(0.0f, out[i]) << c.wake.count() << " us, sample " << i;
    const auto alone = RenderSchedule(
        {{ToneRenderer::PeriodToSample(1, kRate), 1193}, {ToneRenderer::PeriodToSample(1 + 33, kRate), 0}},
        ToneRenderer::PeriodToSample(1 + 33 + 10, kRate), static_cast<int64_t>(out.size()) - first, kRate);
    const auto diff = std::mismatch(alone.begin(), alone.end(), out.begin() + first).first - alone.begin();
    EXPECT_EQ(static_cast<std::ptrdiff_t>(alone.size()), diff) << c.wake.count() << " us";
  }
}

// A stop cuts the tone at the first sample rendered after it, although the timeline puts it
// the latency later: the rest is only what the user asked to end. What sounded before it
// stays as it was, and the filters ring out from there.
TEST_F(RealTimeRendering, AStopIsHeardAtTheNextCallback) {
  std::vector<float> out;
  Callback(out);
  tones.Sound(440, 5);
  tones.Sound(0, 0.3f);
  for (int i = 0; i < 12; ++i) Callback(out);
  // Made just after the next callback's moment: the one after it is the first to see it.
  clock.SleepUntil(clock.Now() + std::chrono::microseconds(1234));
  tones.StopAll();
  const auto stoppedAt = static_cast<int64_t>(out.size()) + kChunk;
  for (int i = 0; i < 10; ++i) Callback(out);
  EXPECT_EQ(stoppedAt, renderer.lastChangeSample());
  // The same tone rendered on its own and silenced at that sample.
  SquareWaveSynth alone(kRate);
  std::vector<float> expected(out.size());
  const int64_t first = renderer.runStartSample() + ToneRenderer::PeriodToSample(1, kRate);
  alone.Render(expected.data(), static_cast<int>(first));
  alone.Tone(static_cast<uint16_t>(kTimerHz / 440));
  alone.Render(expected.data() + first, static_cast<int>(stoppedAt - first));
  alone.Silence();
  alone.Render(expected.data() + stoppedAt, static_cast<int>(static_cast<int64_t>(out.size()) - stoppedAt));
  const auto diff = std::mismatch(expected.begin(), expected.end(), out.begin()).first - expected.begin();
  EXPECT_EQ(static_cast<std::ptrdiff_t>(expected.size()), diff);
}

TEST_F(RealTimeRendering, WhatIsQueuedWhileItPlaysIsRenderedGapless) {
  // The player's calls interleave with the callbacks: each returns on its wait boundary, in
  // the middle of some buffer, and the renderer picks up each sound as it is queued.
  std::vector<float> out;
  Callback(out);
  for (int i = 0; i < 40; ++i) {
    for (int16_t f : {440, 880}) {
      tones.Sound(f, 0.5f);
      tones.Sound(0, 0.3f);
      // Callbacks that fell due meanwhile (in real life on their own thread).
      while (NextCallback() <= clock.Now()) Callback(out, false);
    }
  }
  tones.WaitUntilIdle();
  for (int i = 0; i < 20; ++i) Callback(out);
  ToneGenerator::RunView run;
  EXPECT_FALSE(tones.ReadRun(1, run)) << "the generator never ran dry";

  ASSERT_TRUE(tones.ReadRun(0, run));
  const auto diff = MatchingSamples(tones, run, renderer.runStartSample(), out);
  EXPECT_EQ(static_cast<int64_t>(out.size()), diff);
}

// The device's side of time for a test: a virtual host clock that, as the player sleeps
// through it, runs the device's callbacks at their own moments on the way, at a pace `ppm`
// parts per million off the host's.
class DeviceDrivenClock final : public Clock {
 public:
  DeviceDrivenClock(double ppm, std::function<void()> callback)
      : secondsPerCallback_(512 / (kRate * (1 + ppm * 1e-6))), callback_(std::move(callback)) {}
  Duration Now() override { return now_; }
  void SleepUntil(Duration t) override {
    for (Duration due = NextDue(); due <= t; due = NextDue()) {
      now_ = std::max(now_, due);
      ++callbacks_;
      callback_();
    }
    now_ = std::max(now_, t);
  }
  int64_t LocalTimeOfDayUs() override { return now_.count() / 1000; }

 private:
  Duration NextDue() const {
    return Duration(static_cast<int64_t>(static_cast<double>(callbacks_) * secondsPerCallback_ * 1e9));
  }
  double secondsPerCallback_;
  std::function<void()> callback_;
  Duration now_{};
  int64_t callbacks_ = 0;
};

// A minute of the player's pattern against a device whose clock runs `ppm` off the host's,
// with the generator on a DeviceClock that the callbacks steer, as the SDL backend does.
struct PaceResult {
  int64_t starved;
  int64_t runs;              // runs the generator started: 1 unless it ran dry
  int64_t rateDeviationPpb;  // the timeline's rate against the host's at the end
  double finalAheadMs;       // how far rendering ran ahead of "clock minus latency" at the end
  int64_t mismatch;          // first sample that differs from the timeline's exact rendering (-1: none)
};
PaceResult PlayAgainstDevice(double ppm) {
  constexpr int kChunk = 512;
  constexpr auto kLatency = std::chrono::milliseconds(20);
  std::vector<float> out;
  std::function<void()> callback;
  DeviceDrivenClock host(ppm, [&] { callback(); });
  DeviceClock timeline(host);
  ToneGenerator tones(timeline);
  ToneRenderer renderer(tones, timeline, kRate, kLatency);
  callback = [&] {
    std::vector<float> buffer(kChunk);
    renderer.Render(buffer.data(), kChunk);
    out.insert(out.end(), buffer.begin(), buffer.end());
    timeline.Steer(renderer.ahead());
  };
  host.SleepUntil(Clock::Duration(1));
  for (int i = 0; timeline.Now() < std::chrono::seconds(60); ++i) {
    tones.Sound(static_cast<int16_t>(440 + 10 * (i % 40)), 1);
    tones.Sound(0, 0.3f);
  }
  const double finalAheadMs = static_cast<double>(renderer.ahead().count()) / 1e6;
  const int64_t rate = timeline.rateDeviationPpb();
  tones.WaitUntilIdle();
  host.SleepUntil(host.Now() + std::chrono::milliseconds(100));
  ToneGenerator::RunView run;
  int64_t runs = 0;
  while (tones.ReadRun(runs, run)) ++runs;
  // Every sound exactly where the run's first sample and its period number put it.
  tones.ReadRun(0, run);
  const auto diff = MatchingSamples(tones, run, renderer.runStartSample(), out);
  return {renderer.starved(), runs, rate, finalAheadMs,
          diff == static_cast<std::ptrdiff_t>(out.size()) ? -1 : static_cast<int64_t>(diff)};
}

TEST(ToneRenderer, AFastOrSlowDeviceSetsThePaceOfTheTimelineAndKeepsEverySample) {
  // Left alone, 300 ppm would be 18 ms after the minute. The timeline follows the device
  // instead: the rendering stays near its place, and not a sample is added or taken.
  for (double ppm : {300.0, 100.0, 0.0, -100.0, -300.0}) {
    const PaceResult r = PlayAgainstDevice(ppm);
    EXPECT_EQ(0, r.starved) << ppm << " ppm";
    EXPECT_EQ(1, r.runs) << ppm << " ppm: the generator ran dry";
    EXPECT_EQ(-1, r.mismatch) << ppm << " ppm";
    // A steady difference leaves the rendering ppm * kSteerSeconds ahead: 3 ms at 300 ppm.
    EXPECT_LT(std::abs(r.finalAheadMs - ppm * 1e-6 * DeviceClock::kSteerSeconds * 1e3), 1.0) << ppm << " ppm";
    EXPECT_NEAR(ppm * 1000, static_cast<double>(r.rateDeviationPpb), 30000) << ppm << " ppm";
  }
}

// A renderer that catches up with the player (its callbacks come early, or the player was held
// up) renders silence while it waits; the sound that then comes is heard whole, and the rest
// of the run after it keeps its lengths.
TEST_F(RealTimeRendering, ASoundThatComesLateIsHeardWhole) {
  std::vector<float> out;
  tones.Sound(440, 1);
  // The device runs on while the player is held up: far past the end of the one tone queued.
  for (int i = 0; i < 15; ++i) Callback(out, false);
  EXPECT_EQ(1, renderer.starved());
  const int64_t lateAt = static_cast<int64_t>(out.size());
  tones.Sound(880, 1);
  tones.Sound(0, 0.3f);
  for (int i = 0; i < 6; ++i) Callback(out, false);  // into the gap, not past it
  // The late tone began at the first sample of the callback that found it, the gap after it
  // a whole tone later.
  EXPECT_EQ(
      lateAt + ToneRenderer::PeriodToSample(1 + 33 + 33, kRate) - ToneRenderer::PeriodToSample(1 + 33, kRate),
      renderer.lastChangeSample());
  EXPECT_NE(0.0f, out[lateAt]);
  EXPECT_EQ(1, renderer.starved());
}

}  // namespace
}  // namespace tunx

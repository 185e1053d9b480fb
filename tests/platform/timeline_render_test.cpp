// SPDX-License-Identifier: MIT
#include "platform/timeline_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/square_wave_synth.h"
#include "platform/tone_renderer.h"
#include "services/tone_generator.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

// Sounds in the player's pattern and every way a run can end: tones with their gaps, a tone
// held on at the same pitch, a rest, a stop that cuts a tone and drops its gap (the next tone
// opens a run 300 ms after the tone began), and a pause in which the generator falls idle.
// The stop is made `stopEarly` before the next tone.
void QueueSong(ToneGenerator& tones, VirtualClock& clock,
               std::chrono::nanoseconds stopEarly = std::chrono::nanoseconds(0)) {
  const int16_t pitches[] = {440, 494, 494, 37, 32767, 2000};
  const float ticks[] = {1, 0.5f, 3, 2, 0.3f, 9};
  for (int i = 0; i < 6; ++i) {
    tones.Sound(pitches[i], ticks[i]);
    tones.Sound(0, 0.3f);
  }
  tones.Sound(0, 4);
  tones.Sound(660, 20);
  clock.Advance(std::chrono::milliseconds(300) - stopEarly);
  tones.Sound(0, 0);  // cuts the tone just begun
  clock.Advance(stopEarly);
  tones.Sound(880, 2);
  tones.Sound(0, 0.3f);
  tones.WaitUntilIdle();
  clock.Advance(std::chrono::milliseconds(1234));
  tones.Sound(523, 5);
  tones.Sound(0, 0.3f);
  tones.WaitUntilIdle();
}

std::vector<float> RenderAll(TimelineRender& render, int chunk) {
  std::vector<float> out;
  std::vector<float> buffer(chunk);
  while (const int n = render.Render(buffer.data(), chunk))
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

struct RateCase {
  int rate;
  int chunk;  // the live device's buffer: 10 ms, so its callbacks fall on whole nanoseconds
};

class TimelineRenderTest : public ::testing::TestWithParam<RateCase> {};

// The live path renders the same runs while a device clock moves in step with its samples;
// the render must give exactly its samples, the filters' ringing included, then silence. The
// one difference: live, a stop is heard from the first callback after it was made, where the
// render puts it on the timeline. So the render is of the same song with the stop made at
// that callback's first sample.
TEST_P(TimelineRenderTest, GivesTheSamplesOfTheLiveRenderer) {
  const RateCase c = GetParam();
  constexpr auto kLatency = std::chrono::milliseconds(20);
  constexpr auto kCallback = std::chrono::milliseconds(10);
  VirtualClock clock;
  ToneGenerator tones(clock);
  QueueSong(tones, clock);
  ToneGenerator::RunView first;
  ASSERT_TRUE(tones.ReadRun(0, first));
  ToneGenerator::RunView third;
  ASSERT_TRUE(tones.ReadRun(2, third)) << "the song makes three runs";
  ASSERT_TRUE(first.cut) << "the stop ends the first run";
  // The callback that first sees the stop: the first whose time (its first sample's, plus the
  // latency) is not before the stop.
  const auto stopAt = first.start + first.cutAfter;
  const auto callbacks =
      (stopAt - first.start - kLatency + kCallback - std::chrono::nanoseconds(1)) / kCallback;
  const auto heardStop = first.start + callbacks * kCallback;
  ASSERT_LT(heardStop, stopAt);

  VirtualClock asHeardClock;
  ToneGenerator asHeard(asHeardClock);
  QueueSong(asHeard, asHeardClock, stopAt - heardStop);
  TimelineRender render(asHeard, c.rate);
  const std::vector<float> rendered = RenderAll(render, 1000);
  ASSERT_GT(rendered.size(), static_cast<std::size_t>(render.SoundSamples()));
  ASSERT_TRUE(std::all_of(rendered.begin(), rendered.end(), [](float x) { return std::abs(x) < 1.0f; }))
      << "every sample within full scale";

  VirtualClock deviceClock;
  deviceClock.Advance(first.start + kLatency);
  ToneRenderer live(tones, deviceClock, c.rate, kLatency);
  std::vector<float> heard(rendered.size() + 4 * c.rate / 10);
  for (std::size_t at = 0; at < heard.size(); at += c.chunk) {
    live.Render(heard.data() + at, static_cast<int>(std::min<std::size_t>(c.chunk, heard.size() - at)));
    deviceClock.Advance(kCallback);
  }
  const auto differ = std::mismatch(rendered.begin(), rendered.end(), heard.begin());
  EXPECT_EQ(differ.first, rendered.end())
      << "first difference at sample " << (differ.first - rendered.begin()) << " of " << rendered.size();
  EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(rendered.size()), heard.end(),
                          [](float x) { return x == 0.0f; }))
      << "the live path still sounds after the render has ended";
}

INSTANTIATE_TEST_SUITE_P(Rates, TimelineRenderTest,
                         ::testing::Values(RateCase{48000, 480}, RateCase{44100, 441}, RateCase{8000, 80},
                                           RateCase{192000, 1920}),
                         [](const auto& row) { return "At" + std::to_string(row.param.rate) + "Hz"; });

TEST(TimelineRender, ItsLengthDoesNotDependOnHowSamplesAreAskedFor) {
  VirtualClock clock;
  ToneGenerator tones(clock);
  QueueSong(tones, clock);
  TimelineRender byOne(tones, 48000), byMany(tones, 48000);
  EXPECT_EQ(RenderAll(byOne, 1), RenderAll(byMany, 4096));
}

TEST(TimelineRender, NothingQueuedRendersNothing) {
  VirtualClock clock;
  ToneGenerator tones(clock);
  TimelineRender render(tones, 48000);
  float sample = 1;
  EXPECT_EQ(0, render.Render(&sample, 1));
  EXPECT_EQ(0, render.SoundSamples());
}

TEST(TimelineRender, RunsKeepTheTimeBetweenThem) {
  VirtualClock clock;
  ToneGenerator tones(clock);
  tones.Sound(440, 1);
  tones.WaitUntilIdle();
  clock.Advance(std::chrono::seconds(2));
  tones.Sound(440, 1);
  tones.WaitUntilIdle();
  ToneGenerator::RunView first, second;
  ASSERT_TRUE(tones.ReadRun(0, first));
  ASSERT_TRUE(tones.ReadRun(1, second));
  TimelineRender render(tones, 48000);
  // The second run's 33 periods end where its start time and length put them.
  const int64_t secondStart = (second.start - first.start).count() * 48000 / 1000000000;
  EXPECT_EQ(secondStart + ToneRenderer::PeriodToSample(1 + 33, 48000), render.SoundSamples());
}

}  // namespace
}  // namespace tunx

namespace tunx {
namespace {

// A volume scales every sample by its percent and moves nothing: the same sounds at the same
// places. (The filters' ringing, quieter, falls below the settling level a little sooner.)
TEST(TimelineRender, AVolumeScalesTheSamplesAndNothingElse) {
  VirtualClock clock;
  ToneGenerator tones(clock);
  QueueSong(tones, clock);
  TimelineRender full(tones, 48000);
  const std::vector<float> loud = RenderAll(full, 480);
  ASSERT_GT(*std::max_element(loud.begin(), loud.end()), 0.1f);
  for (const int percent : {0, 25, 50, 99}) {
    TimelineRender scaled(tones, 48000, percent);
    EXPECT_EQ(scaled.SoundSamples(), full.SoundSamples()) << percent;
    const std::vector<float> quiet = RenderAll(scaled, 480);
    ASSERT_LE(quiet.size(), loud.size()) << percent;
    ASSERT_GE(static_cast<int64_t>(quiet.size()), full.SoundSamples()) << percent;
    double worst = 0;
    for (std::size_t i = 0; i < quiet.size(); ++i)
      worst = std::max(worst, std::abs(static_cast<double>(quiet[i]) - loud[i] * percent / 100.0));
    EXPECT_LT(worst, 1e-6) << percent;
  }
}

}  // namespace
}  // namespace tunx

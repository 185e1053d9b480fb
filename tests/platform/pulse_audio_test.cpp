// SPDX-License-Identifier: MIT
#include "platform/pulse_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_output.h"
#include "platform/host_clock.h"
#include "platform/sdl_audio.h"
#include "platform/timeline_render.h"
#include "platform/tone_renderer.h"
#include "support/audio_probe.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/tone_generator_probe.h"
#include "support/tone_patterns.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

constexpr int kRate = 48000;

// A private server with its sink recorded, and libpulse pointed at it; an empty error when
// both started.
struct RecordedServer {
  PulseServer pulse;
  std::string error;
  // SDL sets PULSE_LATENCY_MSEC for the process when it opens, and libpulse would apply it to
  // our stream too.
  std::optional<ScopedEnv> server, sink, driver, latency;
  RecordedServer() {
    if (const std::string why = pulse.Start(); !why.empty()) {
      error = "PulseAudio would not start: " + why;
    } else if (!pulse.StartRecording()) {
      error = "parec did not start recording the null sink";
    } else {
      server.emplace("PULSE_SERVER", pulse.address());
      sink.emplace("PULSE_SINK", "testsink");
      driver.emplace("SDL_AUDIODRIVER", std::nullopt);
      latency.emplace("PULSE_LATENCY_MSEC", std::nullopt);
    }
  }
};

// Where `want` (rendered offline) lies in `got` (recorded): a monitor recording misses the first
// few hundred samples of a new stream, so the song opens with a lead-in tone, and the two are
// lined up at the tone after it. Checks every sample from a little before that tone to the end of
// `want`; returns the samples that matched, from there.
std::ptrdiff_t MatchFromSecondTone(const std::vector<float>& want, const std::vector<float>& got) {
  const auto ideal = FindTones(want, kRate), heard = FindTones(got, kRate);
  if (ideal.size() < 2 || heard.size() < 2) return -1;
  const int64_t from = ideal[1].onset - 240;
  const int64_t shift = heard[1].onset - ideal[1].onset;
  if (from + shift < 0 || static_cast<int64_t>(got.size()) < static_cast<int64_t>(want.size()) + shift)
    return -1;
  return std::mismatch(want.begin() + from, want.end(), got.begin() + from + shift).first -
         (want.begin() + from);
}

// ctest: real-time
TEST(PulseAudio, WithoutAServerItSaysWhyAndTheGeneratorKeepsItsTime) {
  const TempFolder folder("tunx-noserver");
  const std::filesystem::path dir = folder.path();
  ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "none").string());
  VirtualClock clock;
  ToneGenerator tones(clock);
  {
    PulseAudio audio(tones, clock);
    EXPECT_FALSE(audio.Status().sounding);
    EXPECT_NE(std::string::npos, audio.Status().reason.find("no sound server answered"))
        << audio.Status().reason;
    EXPECT_FALSE(audio.Lost());
    EXPECT_EQ(&clock, &audio.timeline());
    PlayPattern(tones, ShortTones(3));
    tones.WaitUntilIdle();
    EXPECT_EQ(ToneGeneratorProbe::TimeOfPeriod(tones, 1 + 10 + 10 + 16 + 10 + 22 + 10), clock.Now());
  }
}

// libpulse where a server answers, unless SDL2 is asked for by a driver or a device name; SDL2
// where none answers.
// ctest: real-time
TEST(AudioOutputSelection, ASoundServerIsUsedUnlessSdlIsAskedFor) {
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty())
    GTEST_SKIP() << "PulseAudio would not start: " << why;
  const TempFolder folder("tunx-noserver");
  const std::filesystem::path dir = folder.path();
  struct Case {
    std::optional<std::string> server, driver;
    std::string device;
    AudioBackend backend;
  };
  const std::string none = "unix:" + (dir / "none").string();
  const Case cases[] = {
      {pulse.address(), std::nullopt, "", AudioBackend::kPulse},
      {pulse.address(), "dummy", "", AudioBackend::kSdl},
      {pulse.address(), "disk", "", AudioBackend::kSdl},
      {pulse.address(), std::nullopt, "Some Device", AudioBackend::kSdl},
      {none, std::nullopt, "", AudioBackend::kSdl},
  };
  for (const Case& c : cases) {
    const std::string what = c.server.value_or("-") + " " + c.driver.value_or("-") + " " + c.device;
    ScopedEnv server("PULSE_SERVER", c.server), driver("SDL_AUDIODRIVER", c.driver),
        file("SDL_DISKAUDIOFILE", "/dev/null"), sink("PULSE_SINK", "testsink");
    AudioOptions options;
    options.device = c.device;
    EXPECT_EQ(c.device.empty() && !c.driver, MayUseSoundServer(options)) << what;
    HostClock clock;
    ToneGenerator tones(clock);
    const auto output = OpenAudioOutput(tones, clock, options);
    EXPECT_EQ(AudioBackendName(c.backend), AudioBackendName(output->Backend())) << what;
    // Only the stream that renders ahead takes the modes' forecasts.
    EXPECT_EQ(c.backend == AudioBackend::kPulse, output->Foresees()) << what;
    if (c.backend == AudioBackend::kPulse) {
      EXPECT_TRUE(output->Status().sounding) << what;
      EXPECT_EQ("libpulse", output->Status().driver) << what;
    }
  }
}

// The test sink's configured latency as pactl gives it, in ms; -1 when it says none.
double SinkConfiguredMs(const PulseServer& pulse) {
  const std::string sinks = pulse.Pactl({"list", "sinks"});
  const std::size_t at = sinks.find("configured ");
  if (at == std::string::npos) return -1;
  return std::strtod(sinks.c_str() + at + 11, nullptr) / 1000.0;
}

// Polls the sink's configured latency for up to two seconds until `holds` is true of it; the
// last reading.
template <typename Holds>
double SinkConfiguredMsWhen(const PulseServer& pulse, Holds holds) {
  double ms = SinkConfiguredMs(pulse);
  for (int i = 0; i < 40 && !holds(ms); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ms = SinkConfiguredMs(pulse);
  }
  return ms;
}

// The timeline laid down whole before the stream opens reaches the sink sample for sample as
// rendered offline; once it has rung out the stream is corked, and a run queued later uncorks
// it and is heard whole from silence, as if rendered on its own.
TEST(PulseAudio, TheSinkReceivesTheRenderedTimelineBitForBitAroundAnIdleCork) {
  RecordedServer server;
  if (!server.error.empty()) GTEST_SKIP() << server.error;
  std::vector<Note> first = {{1000, 8}}, second = {{1000, 8}};  // each with its lead-in
  for (const Note& n : ShortTones(30)) first.push_back(n);
  for (const Note& n : ShortTones(7)) second.push_back(n);
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlayPattern(tones, first);
  tones.WaitUntilIdle();
  std::vector<float> got;
  {
    PulseAudio audio(tones, clock);
    ASSERT_TRUE(audio.Status().sounding) << audio.Status().reason;
    EXPECT_EQ(kRate, audio.Status().sampleRate);
    EXPECT_LE(audio.Status().latency, std::chrono::milliseconds(50)) << "the screen leads the sound too far";
    AudioProbe::WaitForIdlePauses(audio, 1);
    const std::vector<float> firstPart = server.pulse.StopRecording();
    const std::ptrdiff_t firstMatch = MatchFromSecondTone(IdealRendering(first, kRate, 4800), firstPart);
    EXPECT_EQ(
        static_cast<std::ptrdiff_t>(IdealRendering(first, kRate, 4800).size() -
                                    FindTones(IdealRendering(first, kRate, 4800), kRate)[1].onset + 240),
        firstMatch)
        << "the first run";
    // Corked, the stream no longer holds the sink to a short latency (nor does a recorder now).
    EXPECT_EQ(1, AudioProbe::Corks(audio));
    EXPECT_GE(SinkConfiguredMsWhen(server.pulse, [](double ms) { return ms >= 40; }), 40)
        << "the corked stream still holds the sink short";
    ASSERT_TRUE(server.pulse.StartRecording());
    // Corked, the stream asks for nothing and nothing wakes its thread, however long the gap.
    const int64_t wakes = AudioProbe::Wakes(audio);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(wakes, AudioProbe::Wakes(audio)) << "the corked stream's thread woke in the gap";
    const int64_t rendered = AudioProbe::SamplesRendered(audio);
    clock.Advance(std::chrono::seconds(5));
    PlayPattern(tones, second);
    // Playing again, the sink is short again: shorter than the recorder alone would hold it.
    EXPECT_LE(SinkConfiguredMsWhen(server.pulse, [](double ms) { return ms >= 0 && ms <= 10; }), 10)
        << "the sink did not come back to the stream's short latency";
    tones.WaitUntilIdle();
    AudioProbe::WaitForIdlePauses(audio, 2);
    EXPECT_GT(AudioProbe::SamplesRendered(audio), rendered) << "the second run uncorked the stream";
    EXPECT_EQ(2, AudioProbe::Corks(audio)) << "corked again once the second run had rung out";
    EXPECT_FALSE(audio.Lost());
    got = server.pulse.StopRecording();
  }
  const std::vector<float> secondAlone = IdealRendering(second, kRate, 4800);
  const int64_t from = FindTones(secondAlone, kRate)[1].onset - 240;
  EXPECT_EQ(static_cast<std::ptrdiff_t>(secondAlone.size() - from), MatchFromSecondTone(secondAlone, got))
      << "the second run";
}

// How long after a stop the sound goes on at the sink, from one long tone stopped while
// playing: the stop made on the timeline, and what was heard of the tone. Nothing when the
// server would not start. A flush may end the sound a little before the latency it was rendered
// with would have it, so the figure may well be below zero.
std::optional<double> StopToSilenceMs(int64_t& flushes) {
  RecordedServer server;
  if (!server.error.empty()) return std::nullopt;
  HostClock clock;
  ToneGenerator tones(clock);
  std::vector<float> got;
  Clock::Duration latency{};
  {
    PulseAudio audio(tones, clock);
    if (!audio.Status().sounding) return std::nullopt;
    latency = audio.Status().latency;
    tones.Sound(1000, 8);  // the lead-in the monitor may miss the start of
    tones.Sound(0, 0.3f);
    tones.WaitUntilIdle();
    clock.SleepUntil(clock.Now() + std::chrono::milliseconds(100));
    tones.Sound(2000, 18);
    clock.SleepUntil(clock.Now() + std::chrono::milliseconds(400));
    tones.Sound(0, 0);
    clock.SleepUntil(clock.Now() + std::chrono::milliseconds(300));
    flushes = AudioProbe::Flushes(audio);
    got = server.pulse.StopRecording();
  }
  ToneGenerator::RunView run;
  const auto heard = FindTones(got, kRate);
  if (heard.size() != 2 || !tones.ReadRun(1, run) || !run.cut) return 1e9;
  // The tone is heard from its first period on, `latency` after its place on the timeline.
  const double timelineMs = run.cutAfter.count() / 1e6 - 1e3 * kPeriodDivisor / kTimerHz;
  const double heardMs = static_cast<double>(heard[1].end - heard[1].onset) * 1e3 / kRate;
  return latency.count() / 1e6 + heardMs - timelineMs;
}

// A stop drops what the server holds: silence follows at once at the sink, where without the
// flush the tone would go on for the whole latency. A busy machine may hold up the stop's
// flush itself; a few tries tell that apart from a stop that is not flushed.
TEST(PulseAudio, AStopFlushesWhatTheServerHolds) {
  double best = 1e9;
  for (int attempt = 0; attempt < 3 && best > 15; ++attempt) {
    int64_t flushes = 0;
    const std::optional<double> ms = StopToSilenceMs(flushes);
    if (!ms) GTEST_SKIP() << "no sound server";
    EXPECT_EQ(1, flushes);
    best = std::min(best, *ms);
  }
  EXPECT_LT(best, 15) << "ms from the stop to silence at the sink";
}

// With no forecast, what lies past the last sound queued is silence that the next sound must
// replace: only a short stretch of it is written ahead, topped up as it is heard and never let
// run out while a sound is queued, where a forecast's two seconds would be written at once.
// ctest: real-time
TEST(PulseAudio, WithoutAForecastOnlyAShortStretchPastTheQueueIsWritten) {
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty())
    GTEST_SKIP() << "PulseAudio would not start: " << why;
  ScopedEnv server("PULSE_SERVER", pulse.address()), sink("PULSE_SINK", "testsink");
  HostClock clock;
  ToneGenerator tones(clock);
  PulseAudio audio(tones, clock);
  ASSERT_TRUE(audio.Status().sounding) << audio.Status().reason;
  const Clock::Duration opened = clock.Now();
  tones.Sound(440, 36);  // two seconds, so that the stream is still playing when looked at
  tones.Sound(0, 0.3f);
  clock.SleepUntil(opened + std::chrono::milliseconds(1500));
  const double seconds = std::chrono::duration<double>(clock.Now() - opened).count();
  const auto played = static_cast<int64_t>(seconds * kRate);
  const int64_t written = AudioProbe::SamplesRendered(audio);
  EXPECT_GE(written, played) << "the stream ran out";
  EXPECT_LT(written, played + kRate) << "more than a short stretch written past the queue";
}

// How the playback leaves what the twin foresaw, part way through a song.
enum class Leaving {
  kPause,  // the player waits for a key (Space, the page pause) and then goes on
  kStop,   // Esc: the generator's stop, in the tone just queued
  kEnd,    // the song ends before the forecast does
};

struct Left {
  bool exact = false;  // the sink got what the offline render of the live timeline gives
  bool late = false;   // a change came too late to be replaced in time (a starved process)
};

// One song played live with its forecast through a private server, leaving it as `how` says
// after `before` notes; whether the sink got exactly what the offline render of the same live
// timeline gives (from the second tone on), with nothing of the forecast heard past the change.
std::optional<Left> LeavesTheForecast(Leaving how, int before) {
  RecordedServer server;
  if (!server.error.empty()) return std::nullopt;
  std::vector<Note> notes = {{1000, 8}};  // the lead-in
  for (const Note& n : ShortTones(24)) notes.push_back(n);
  VirtualClock twinClock;
  ToneGenerator twin(twinClock);
  PlayPattern(twin, notes);
  const auto forecast = std::make_shared<const std::vector<SoundRecord>>(twin.Log());
  HostClock clock;
  ToneGenerator tones(clock);
  Left left;
  {
    PulseAudio audio(tones, clock);
    if (!audio.Status().sounding) return std::nullopt;
    audio.Foresee(forecast);
    const std::vector<Note> first(notes.begin(), notes.begin() + before),
        rest(notes.begin() + before, notes.end());
    PlayPattern(tones, first);
    if (how == Leaving::kPause) {
      audio.Hold();
      tones.WaitUntilIdle();
      // Short of the quiet that corks the stream: a gap through a cork is heard in real time,
      // which no recording matches to the sample.
      clock.SleepUntil(clock.Now() + PulseAudio::kQuietBeforePause / 2);
      PlayPattern(tones, rest);
    } else if (how == Leaving::kStop) {
      tones.Sound(0, 0);  // cuts the last tone queued, just begun
    } else {
      audio.Foresee(nullptr);
    }
    tones.WaitUntilIdle();
    clock.SleepUntil(clock.Now() + std::chrono::milliseconds(500));
    left.late = AudioProbe::Starved(audio) > 0;
  }
  const std::vector<float> got = server.pulse.StopRecording();
  TimelineRender render(tones, kRate);
  std::vector<float> want(static_cast<std::size_t>(render.MostSamples()));
  want.resize(static_cast<std::size_t>(render.Render(want.data(), static_cast<int>(want.size()))));
  left.exact = MatchFromSecondTone(want, got) ==
               static_cast<std::ptrdiff_t>(want.size()) - FindTones(want, kRate)[1].onset + 240;
  return left;
}

// A pause, a stop and an early end, each at two moments of the song: what the server held of
// the forecast past the change is replaced, so the sink gets the live timeline exactly. A busy
// machine may hold up the replacement (in this process, which the stream counts) past what can
// still be replaced: such a try proves nothing.
TEST(PulseAudio, WhatTheServerHoldsGivesWayWhereThePlaybackLeavesTheForecast) {
  for (const Leaving how : {Leaving::kPause, Leaving::kStop, Leaving::kEnd}) {
    for (const int before : {3, 11}) {
      const std::optional<Left> left = LeavesTheForecast(how, before);
      if (!left) GTEST_SKIP() << "no sound server";
      const std::string what =
          "change " + std::to_string(static_cast<int>(how)) + " after " + std::to_string(before) + " notes";
      if (left->late) {
        std::cerr << what << ": replaced too late (a busy machine): nothing proved\n";
        continue;
      }
      EXPECT_TRUE(left->exact) << what;
    }
  }
}

// A server that dies mid-song leaves the player going on silently and in time; the stream is
// known to be lost, and the program ends without waiting on it.
TEST(PulseAudio, AServerKilledMidSongIsLostAndTheTimeIsKept) {
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty())
    GTEST_SKIP() << "PulseAudio would not start: " << why;
  ScopedEnv server("PULSE_SERVER", pulse.address()), sink("PULSE_SINK", "testsink");
  HostClock clock;
  ToneGenerator tones(clock);
  {
    PulseAudio audio(tones, clock);
    ASSERT_TRUE(audio.Status().sounding) << audio.Status().reason;
    const std::vector<Note> notes = ShortTones(40);  // about 2.4 s
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      pulse.Kill();
    });
    const Clock::Duration start = clock.Now();
    PlayPattern(tones, notes);
    tones.WaitUntilIdle();
    const Clock::Duration took = clock.Now() - start;
    killer.join();
    EXPECT_TRUE(audio.Lost());
    EXPECT_TRUE(audio.Status().sounding) << "what opening the stream found stays as it was";
    // The song's length on the generator's own timeline; the player may only come late to it,
    // by no more than a busy machine makes it.
    const auto log = tones.Log();
    ToneGenerator::RunView run;
    ASSERT_TRUE(tones.ReadRun(0, run));
    EXPECT_FALSE(tones.ReadRun(1, run)) << "the player fell behind its queue";
    const Clock::Duration length =
        ToneGeneratorProbe::TimeOfPeriod(tones, log.back().firstPeriod + log.back().periods) -
        ToneGeneratorProbe::TimeOfPeriod(tones, log.front().firstPeriod - 1);
    EXPECT_GE(took, length - std::chrono::milliseconds(10));
    EXPECT_LT(took, length + std::chrono::seconds(1)) << "something hung";
    // Queued after the loss: no flush, no uncork, nothing waits for the stream.
    tones.Sound(440, 2);
    tones.Sound(0, 0);
  }
}

// High pitches: the uncertainty of a found onset is at most the speaker's half-cycle, a few
// samples. Lengths vary from the shortest the player makes (the 0.3-tick gap) to a few ticks.
std::vector<Note> HighTones(int count) {
  const int16_t pitches[] = {2000, 2637, 3136, 2349, 3520, 2794, 4186, 2217, 3951, 2489, 3322};
  const float lengths[] = {0.3f, 0.5f, 0.7f, 1.0f, 2.0f, 0.4f, 1.5f};
  std::vector<Note> notes;
  for (int i = 0; i < count; ++i) notes.push_back({pitches[i % 11], lengths[i % 7]});
  return notes;
}

struct PulseRun {
  std::string error;     // the server or the recorder would not start
  bool starved = false;  // the player was late (the test process was starved): nothing proved
  std::vector<float> captured;
};

template <typename Audio>
PulseRun PlayThroughPulse(const std::vector<Note>& notes) {
  PulseRun result;
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty()) {
    result.error = "PulseAudio would not start: " + why;
    return result;
  }
  if (!pulse.StartRecording()) {
    result.error = "parec did not start recording the null sink";
    return result;
  }
  ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio"), server("PULSE_SERVER", pulse.address()),
      sink("PULSE_SINK", "testsink");
  HostClock clock;
  ToneGenerator tones(clock);
  {
    Audio audio(tones, clock);
    if (!audio.Status().sounding) {
      result.error = "no sound: " + audio.Status().reason;
      return result;
    }
    EXPECT_EQ(48000, audio.Status().sampleRate);
    PlayPattern(tones, notes);
    tones.WaitUntilIdle();
    // The device is held still only once the last tone has rung out and a quarter second of
    // silence followed it, which has long gone through the server by then.
    AudioProbe::WaitForIdlePauses(audio, 1);
    result.starved = AudioProbe::Starved(audio) > 0;
  }
  result.captured = pulse.StopRecording();
  ToneGenerator::RunView run;
  if (tones.ReadRun(1, run)) result.starved = true;  // the generator ran dry and started over
  return result;
}

// Either backend, through a sound server of the test's own: SDL2's client and ours.
template <typename Audio>
class ThroughASoundServer : public ::testing::Test {};
using Backends = ::testing::Types<SdlAudio, PulseAudio>;
TYPED_TEST_SUITE(ThroughASoundServer, Backends);

// A minute of sound through a sound server of the test's own, against the timeline rendered
// offline: every onset in its place relative to the song's first tone, every tone, gap and
// pitch as rendered. A monitor recording misses the first few hundred samples of a new
// stream, so the song opens with a lead-in tone, and counting starts at the tone after it.
// ctest: real-time
TYPED_TEST(ThroughASoundServer, EveryOnsetKeepsItsPlace) {
  std::vector<Note> notes = {{1000, 8}};  // the lead-in
  for (const Note& n : HighTones(420)) notes.push_back(n);
  PulseRun played = PlayThroughPulse<TypeParam>(notes);
  if (played.error.empty() && played.starved) {
    std::cerr << "the player was held up past the sound queue (a busy machine); trying once more\n";
    played = PlayThroughPulse<TypeParam>(notes);
  }
  if (!played.error.empty()) GTEST_SKIP() << played.error;
  if (played.starved) GTEST_SKIP() << "the player was held up past the sound queue twice: nothing to judge";
  const std::vector<float>& captured = played.captured;

  const auto idealSamples = IdealRendering(notes, 48000, 4800);
  const auto ideal = FindTones(idealSamples, 48000);
  const auto heard = FindTones(captured, 48000);
  ASSERT_EQ(notes.size(), ideal.size());
  ASSERT_EQ(notes.size(), heard.size()) << "tones found in the recording";
  // Where in the recording the song as a whole lies is the server's business: the onsets are
  // compared from the first tone after the lead-in.
  const int64_t shift = heard[1].onset - ideal[1].onset;
  int64_t worst = 0;
  double sum = 0;
  for (std::size_t i = 1; i < notes.size(); ++i) {
    const int64_t error = heard[i].onset - shift - ideal[i].onset;
    worst = std::max(worst, std::abs(error));
    sum += static_cast<double>(std::abs(error));
    EXPECT_LE(std::abs(error), 48) << "tone " << i << " begins " << error << " samples off its place";
    const int64_t length = heard[i].end - heard[i].onset, idealLength = ideal[i].end - ideal[i].onset;
    EXPECT_LE(std::abs(length - idealLength), 2)
        << "tone " << i << ": " << length << " samples, not " << idealLength;
    if (i + 1 < notes.size()) {
      const int64_t gap = heard[i + 1].onset - heard[i].end, idealGap = ideal[i + 1].onset - ideal[i].end;
      EXPECT_LE(std::abs(gap - idealGap), 2)
          << "gap after tone " << i << ": " << gap << " samples, not " << idealGap;
      const int64_t step = heard[i + 1].onset - heard[i].onset,
                    idealStep = ideal[i + 1].onset - ideal[i].onset;
      EXPECT_LE(std::abs(step - idealStep), 2)
          << "tone " << i + 1 << " starts " << step - idealStep << " samples off";
    }
    // A few cycles give only a rough estimate, so it is held to the same estimate on the
    // ideal rendering, and more loosely to the nominal pitch.
    const double hz = 1193180.0 / (1193180 / notes[i].frequency);
    EXPECT_NEAR(ideal[i].hz, heard[i].hz, hz * 0.002) << "tone " << i;
    EXPECT_NEAR(hz, heard[i].hz, hz * 0.015) << "tone " << i;
  }
  this->RecordProperty("worst_onset_error_samples", std::to_string(worst));
  this->RecordProperty("mean_onset_error_samples",
                       std::to_string(sum / static_cast<double>(notes.size() - 1)));
  double worstSample = 0;
  for (std::size_t k = ideal[1].onset; k < idealSamples.size() && k + shift < captured.size(); ++k) {
    worstSample = std::max(worstSample, static_cast<double>(std::abs(captured[k + shift] - idealSamples[k])));
  }
  this->RecordProperty("worst_sample_difference", std::to_string(worstSample));
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "platform/sdl_audio.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_clock.h"
#include "platform/tone_renderer.h"
#include "platform/virtual_clock.h"
#include "support/pulse_server.h"
#include "support/sdl_audio_probe.h"
#include "support/tone_generator_probe.h"

// libpulse keeps a small allocation for the life of the process; it is theirs, not ours, and
// the leak checker of the sanitizer build would otherwise fail the test that talks to a server.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\n";
}

namespace tunx {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::size_t FirstSound(const std::vector<float>& x) {
  return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) -
                                  x.begin());
}

// Plays the player's pattern (each tone followed by its 0.3-tick gap).
struct Note {
  int16_t frequency;
  float ticks;
};
void PlayPattern(ToneGenerator& tones, const std::vector<Note>& notes) {
  for (const Note& n : notes) {
    tones.Sound(n.frequency, n.ticks);
    tones.Sound(0, 0.3f);
  }
}

std::vector<Note> ShortTones(int count) {
  const int16_t pitches[] = {440, 587, 660, 880, 1000, 1320, 1760, 2000, 523, 740, 1175};
  const float lengths[] = {0.3f, 0.5f, 0.7f, 1.0f};
  std::vector<Note> notes;
  for (int i = 0; i < count; ++i) notes.push_back({pitches[i % 11], lengths[i % 4]});
  return notes;
}

// The same pattern rendered offline, as the timeline says it should sound.
std::vector<float> IdealRendering(const std::vector<Note>& notes, int rate, int64_t tailSamples) {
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

TEST(SdlAudio, TheDiskDriverReceivesTheRenderedTimelineBitForBit) {
  const fs::path dir = MakeTempDir("tunx-disk");
  ASSERT_FALSE(dir.empty());
  const fs::path file = dir / "out.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk"), path("SDL_DISKAUDIOFILE", file.string()),
      delay("SDL_DISKAUDIODELAY", "0");

  // The whole timeline is laid down first, so the callback, however fast the disk driver
  // calls it, renders exactly what a renderer with no device would.
  const std::vector<Note> notes = ShortTones(30);
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlayPattern(tones, notes);
  tones.WaitUntilIdle();
  const std::vector<float> expected = IdealRendering(notes, 48000, 4800);
  {
    SdlAudio audio(tones, clock);
    ASSERT_TRUE(audio.Status().sounding) << audio.Status().reason;
    EXPECT_EQ("disk", audio.Status().driver);
    EXPECT_EQ(48000, audio.Status().sampleRate);
    EXPECT_EQ(512, audio.Status().bufferSamples);
    EXPECT_GE(audio.Status().latency, std::chrono::milliseconds(20));
    SdlAudioProbe::WaitForSamples(audio, static_cast<int64_t>(expected.size()));
    EXPECT_FALSE(audio.Lost());
  }
  const std::vector<float> got = ReadFloats(file);
  const std::size_t lead = FirstSound(got) - FirstSound(expected);
  EXPECT_EQ(0u, lead % 512) << "only whole buffers of SDL's own silence come first";
  ASSERT_GE(got.size(), lead + expected.size());
  const auto diff =
      std::mismatch(expected.begin(), expected.end(), got.begin() + lead).first - expected.begin();
  EXPECT_EQ(static_cast<std::ptrdiff_t>(expected.size()), diff);
  fs::remove_all(dir);
}

// A device that fails while it plays (here the disk driver writing to a full disk, as a
// sound server that ends fails) is known to be lost, and is called back all the same.
TEST(SdlAudio, ADeviceThatGoesAwayIsKnownToBeLostAndKeepsBeingCalledBack) {
  ScopedEnv driver("SDL_AUDIODRIVER", "disk"), path("SDL_DISKAUDIOFILE", "/dev/full"),
      delay("SDL_DISKAUDIODELAY", "0");
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlayPattern(tones, ShortTones(30));
  tones.WaitUntilIdle();
  const auto samples = static_cast<int64_t>(IdealRendering(ShortTones(30), 48000, 0).size());
  SdlAudio audio(tones, clock);
  ASSERT_TRUE(audio.Status().sounding) << audio.Status().reason;
  // The first failed write is a few buffers in; the run is over a second long.
  SdlAudioProbe::WaitForSamples(audio, samples);
  EXPECT_TRUE(audio.Lost());
  EXPECT_TRUE(audio.Status().sounding) << "what opening the device found stays as it was";
}

// Held still a quarter second after the generator falls silent, the device renders nothing;
// the next run lets it go, and is heard whole from silence, as if rendered on its own.
TEST(SdlAudio, AfterAnIdlePauseTheNextRunIsRenderedWhole) {
  const fs::path dir = MakeTempDir("tunx-disk");
  ASSERT_FALSE(dir.empty());
  const fs::path file = dir / "out.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk"), path("SDL_DISKAUDIOFILE", file.string()),
      delay("SDL_DISKAUDIODELAY", "0");
  const std::vector<Note> first = ShortTones(5);
  const std::vector<Note> second = {{1000, 1}, {523, 0.5f}, {2000, 0.3f}};
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlayPattern(tones, first);
  tones.WaitUntilIdle();
  int64_t firstPause = 0, secondPause = 0;
  {
    SdlAudio audio(tones, clock);
    ASSERT_TRUE(audio.Status().sounding) << audio.Status().reason;
    SdlAudioProbe::WaitForIdlePauses(audio, 1);
    firstPause = SdlAudioProbe::SamplesRendered(audio);
    // Time passes while the device is held; then a run, laid down whole before any sample
    // of it is due, so the renderer meets all of it in the past.
    clock.Advance(std::chrono::seconds(5));
    PlayPattern(tones, second);
    tones.WaitUntilIdle();
    clock.Advance(std::chrono::seconds(1));
    SdlAudioProbe::WaitForIdlePauses(audio, 2);
    secondPause = SdlAudioProbe::SamplesRendered(audio);
    EXPECT_EQ(2, SdlAudioProbe::IdlePauses(audio));
  }
  const std::vector<float> got = ReadFloats(file);
  const std::vector<float> firstAlone = IdealRendering(first, 48000, 4800);
  const std::vector<float> secondAlone = IdealRendering(second, 48000, 4800);
  const std::size_t lead = FirstSound(got) - FirstSound(firstAlone);  // SDL's own silence
  ASSERT_GE(got.size(), lead + static_cast<std::size_t>(secondPause));

  // Before the pause: the first run, its tail rung out to exact 0, and a quarter second of
  // silence at least (counted from the end of the buffer in which the tail settled; how much
  // more depends on how soon the helper's thread wakes, and this driver does not wait).
  const auto firstDiff =
      std::mismatch(firstAlone.begin(), firstAlone.end(), got.begin() + lead).first - firstAlone.begin();
  EXPECT_EQ(static_cast<std::ptrdiff_t>(firstAlone.size()), firstDiff);
  int64_t lastSound = lead + firstPause - 1;
  while (lastSound > 0 && got[lastSound] == 0.0f) --lastSound;
  const int64_t quiet = 48000 * SdlAudio::kQuietBeforePause.count() / 1000000000;
  EXPECT_GE(static_cast<int64_t>(lead) + firstPause - (lastSound + 1), quiet);

  // After it: silence, then the second run sample for sample as rendered on its own.
  const auto afterPause = got.begin() + static_cast<std::ptrdiff_t>(lead + firstPause);
  const std::size_t onset = FirstSound(std::vector<float>(afterPause, got.end()));
  const std::size_t secondFirst = FirstSound(secondAlone);
  ASSERT_LT(onset, got.size());
  const auto secondDiff = std::mismatch(secondAlone.begin() + static_cast<std::ptrdiff_t>(secondFirst),
                                        secondAlone.end(), afterPause + static_cast<std::ptrdiff_t>(onset))
                              .first -
                          secondAlone.begin();
  EXPECT_EQ(static_cast<std::ptrdiff_t>(secondAlone.size()), secondDiff);
  fs::remove_all(dir);
}

TEST(SdlAudio, WithoutADeviceItSaysWhyAndTheGeneratorKeepsItsTime) {
  struct Case {
    const char* driver;
    const char* reasonHas;
  };
  const Case cases[] = {{"no-such-driver", "no audio driver could start"}, {"dummy", "dummy"}};
  for (const Case& c : cases) {
    ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    VirtualClock clock;
    ToneGenerator tones(clock);
    SdlAudio audio(tones, clock);
    EXPECT_FALSE(audio.Status().sounding) << c.driver;
    EXPECT_NE(std::string::npos, audio.Status().reason.find(c.reasonHas))
        << c.driver << ": " << audio.Status().reason;
    PlayPattern(tones, ShortTones(3));
    tones.WaitUntilIdle();
    EXPECT_EQ(ToneGeneratorProbe::TimeOfPeriod(tones, 1 + 10 + 10 + 16 + 10 + 22 + 10), clock.Now())
        << c.driver;
  }
}

// While the device is held still, SDL's own threads may still want it: the device thread
// blocks on the lock, and a sound server that goes away makes SDL take the same lock to mark
// the device lost. Neither may hang the player: the next run lets the device go, the player's
// waits keep their time without it, and closing the device ends.
TEST(SdlAudio, ASoundServerLostWhileTheDeviceIsHeldHangsNothing) {
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty())
    GTEST_SKIP() << "PulseAudio would not start: " << why;
  ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio"), server("PULSE_SERVER", pulse.address()),
      sink("PULSE_SINK", "testsink");
  HostClock clock;
  ToneGenerator tones(clock);
  {
    SdlAudio audio(tones, clock);
    ASSERT_TRUE(audio.Status().sounding) << audio.Status().reason;
    PlayPattern(tones, {{880, 1}});
    tones.WaitUntilIdle();
    SdlAudioProbe::WaitForIdlePauses(audio, 1);
    pulse.Kill();
    // Time for SDL to notice the server gone, with the device still held.
    clock.SleepUntil(clock.Now() + std::chrono::milliseconds(300));
    const auto start = clock.Now();
    PlayPattern(tones, {{440, 2}, {660, 2}});
    tones.WaitUntilIdle();
    // Two tones of 66 periods and their gaps after the first period: 263 ms on the clock. The
    // upper bound only says that nothing hung; a busy machine may wake the player late.
    const auto took = clock.Now() - start;
    EXPECT_GT(took, std::chrono::milliseconds(255)) << "the player's waits lost their time";
    EXPECT_LT(took, std::chrono::seconds(2)) << "something hung";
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
    SdlAudio audio(tones, clock);
    if (!audio.Status().sounding) {
      result.error = "no sound: " + audio.Status().reason;
      return result;
    }
    EXPECT_EQ(48000, audio.Status().sampleRate);
    PlayPattern(tones, notes);
    tones.WaitUntilIdle();
    // The device is held still only once the last tone has rung out and a quarter second of
    // silence followed it, which has long gone through the server by then.
    SdlAudioProbe::WaitForIdlePauses(audio, 1);
    result.starved = SdlAudioProbe::Starved(audio) > 0;
  }
  result.captured = pulse.StopRecording();
  ToneGenerator::RunView run;
  if (tones.ReadRun(1, run)) result.starved = true;  // the generator ran dry and started over
  return result;
}

// A minute of sound through a sound server of the test's own, against the timeline rendered
// offline: every onset in its place relative to the song's first tone, every tone, gap and
// pitch as rendered. A monitor recording misses the first few hundred samples of a new
// stream, so the song opens with a lead-in tone, and counting starts at the tone after it.
TEST(SdlAudio, ThroughARealSoundServerEveryOnsetKeepsItsPlace) {
  std::vector<Note> notes = {{1000, 8}};  // the lead-in
  for (const Note& n : HighTones(420)) notes.push_back(n);
  PulseRun played = PlayThroughPulse(notes);
  if (played.error.empty() && played.starved) {
    std::cerr << "the player was held up past the sound queue (a busy machine); trying once more\n";
    played = PlayThroughPulse(notes);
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
  RecordProperty("worst_onset_error_samples", std::to_string(worst));
  RecordProperty("mean_onset_error_samples", std::to_string(sum / static_cast<double>(notes.size() - 1)));
  double worstSample = 0;
  for (std::size_t k = ideal[1].onset; k < idealSamples.size() && k + shift < captured.size(); ++k) {
    worstSample = std::max(worstSample, static_cast<double>(std::abs(captured[k + shift] - idealSamples[k])));
  }
  RecordProperty("worst_sample_difference", std::to_string(worstSample));
}

}  // namespace
}  // namespace tunx

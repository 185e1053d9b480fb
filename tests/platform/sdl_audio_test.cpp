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
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/sdl_audio_probe.h"
#include "support/temp_folder.h"
#include "support/tone_generator_probe.h"
#include "support/tone_patterns.h"
#include "virtual/virtual_clock.h"

// libpulse keeps a small allocation for the life of the process; it is theirs, not ours, and
// the leak checker of the sanitizer build would otherwise fail the test that talks to a server.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\n";
}

namespace tunx {
namespace {

namespace fs = std::filesystem;

// ctest: real-time
TEST(SdlAudio, TheDiskDriverReceivesTheRenderedTimelineBitForBit) {
  const TempFolder folder("tunx-disk");
  const fs::path dir = folder.path();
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
  const TempFolder folder("tunx-disk");
  const fs::path dir = folder.path();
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

}  // namespace
}  // namespace tunx

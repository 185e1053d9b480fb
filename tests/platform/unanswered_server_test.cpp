// SPDX-License-Identifier: MIT
// A sound server that takes the connection and never answers (hung, or stopped): given up on
// in time, named in the reason, and asked nothing more by anything in the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_output.h"
#include "platform/host_clock.h"
#include "platform/pulse_audio.h"
#include "platform/sdl_audio.h"
#include "platform/sound_server.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/silent_server.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

std::string NoAnswerFrom(const std::string& address) {
  return "the sound server at " + address + " did not answer within 2 s";
}

// The reason comes only from our own deadline: libpulse left to itself fails 30 s later, and
// says "Timeout".
// ctest: real-time
TEST(UnansweredServer, LibpulseGivesUpInTimeAndNamesTheServer) {
  SilentServer silent;
  ASSERT_FALSE(silent.address().empty()) << "the silent socket could not be set up";
  PulseServer stopped;
  const std::string why = stopped.Start();
  struct Case {
    const char* what;
    std::string address;
  };
  std::vector<Case> cases = {{"a socket that takes the connection and is silent", silent.address()}};
  if (why.empty()) {
    stopped.Stop();
    cases.push_back({"a PulseAudio server stopped by SIGSTOP", stopped.address()});
  } else {
    std::cerr << "no stopped server to try: PulseAudio would not start: " << why << "\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedEnv server("PULSE_SERVER", c.address);
    VirtualClock clock;
    ToneGenerator tones(clock);
    const PulseAudio audio(tones, clock);
    EXPECT_FALSE(audio.Status().sounding);
    EXPECT_EQ(NoAnswerFrom(c.address), audio.Status().reason);
    EXPECT_EQ(c.address, UnansweredServer());
  }
  EXPECT_EQ(1, silent.accepted()) << "connections made to the silent server";
  stopped.Continue();
}

// Once it has not answered, neither our stream nor SDL2 (its pulseaudio driver, or ALSA's
// default device routed to the server) connects to it again: the server counts every
// connection made to it. SDL2 plays through ALSA's null device instead, or says it cannot.
TEST(UnansweredServer, NothingInTheProcessAsksItAgain) {
  SilentServer silent;
  ASSERT_FALSE(silent.address().empty()) << "the silent socket could not be set up";
  const ScopedEnv server("PULSE_SERVER", silent.address()), driver("SDL_AUDIODRIVER", std::nullopt),
      device("AUDIODEV", "null"), alsa("PULSE_INTERNAL", std::nullopt);
  const std::string reason = NoAnswerFrom(silent.address());
  HostClock clock;
  ToneGenerator tones(clock);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const PulseAudio audio(tones, clock);
    EXPECT_EQ(reason, audio.Status().reason) << "attempt " << attempt;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::unique_ptr<AudioOutput> output = OpenAudioOutput(tones, clock, {});
    EXPECT_EQ(AudioBackend::kSdl, output->Backend());
    EXPECT_EQ(reason, output->Bypassed());
    EXPECT_TRUE(output->Status().sounding) << output->Status().reason;
    EXPECT_EQ("alsa", output->Status().driver);
  }
  // Whatever devices SDL2's other drivers find here: the connections are what counts.
  ListSdlOutputDevices();
  {
    const ScopedEnv nowhere("AUDIODEV", "tunx_no_such_device");
    const std::unique_ptr<AudioOutput> output = OpenAudioOutput(tones, clock, {});
    EXPECT_FALSE(output->Status().sounding);
    EXPECT_EQ(0u, output->Status().reason.rfind(reason + "; through SDL2, ", 0)) << output->Status().reason;
  }
  EXPECT_EQ(1, silent.accepted()) << "connections made to the silent server";
}

// SDL2 left to choose its driver, for a list of devices or a device named, would take its
// pulseaudio one and wait 30 s on the server: the server is tried first, once, with our own
// deadline.
TEST(UnansweredServer, SdlIsKeptOffItWhenOurStreamDidNotTryItFirst) {
  SilentServer silent;
  ASSERT_FALSE(silent.address().empty()) << "the silent socket could not be set up";
  const ScopedEnv server("PULSE_SERVER", silent.address()), driver("SDL_AUDIODRIVER", std::nullopt),
      alsa("PULSE_INTERNAL", std::nullopt);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const AudioDeviceList list = ListAudioDevices();
    EXPECT_EQ(NoAnswerFrom(silent.address()), list.bypassed) << "attempt " << attempt;
  }
  EXPECT_EQ(1, silent.accepted()) << "connections made to the silent server";
}

// The verdict is on the one server: another asked for afterwards is used, by our stream and by
// SDL2's pulseaudio driver alike.
TEST(UnansweredServer, AnotherServerIsStillAsked) {
  SilentServer silent;
  ASSERT_FALSE(silent.address().empty()) << "the silent socket could not be set up";
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty())
    GTEST_SKIP() << "PulseAudio would not start: " << why;
  const ScopedEnv driver("SDL_AUDIODRIVER", std::nullopt), sink("PULSE_SINK", "testsink"),
      latency("PULSE_LATENCY_MSEC", std::nullopt), alsa("PULSE_INTERNAL", std::nullopt);
  HostClock clock;
  ToneGenerator tones(clock);
  {
    const ScopedEnv server("PULSE_SERVER", silent.address());
    const PulseAudio audio(tones, clock);
    ASSERT_EQ(NoAnswerFrom(silent.address()), audio.Status().reason);
  }
  const ScopedEnv server("PULSE_SERVER", pulse.address());
  {
    const PulseAudio audio(tones, clock);
    EXPECT_TRUE(audio.Status().sounding) << audio.Status().reason;
  }
  {
    const SdlAudio audio(tones, clock);
    EXPECT_TRUE(audio.Status().sounding) << audio.Status().reason;
    EXPECT_EQ("pulseaudio", audio.Status().driver);
    EXPECT_EQ(nullptr, std::getenv("PULSE_INTERNAL"));
  }
}

// What is known is known of the server asked for: PULSE_SERVER's value, or libpulse's defaults.
TEST(ServerVerdicts, AreKeptForTheServerAskedFor) {
  const std::string a = "unix:/nonexistent/tunx-verdicts-a", b = "unix:/nonexistent/tunx-verdicts-b";
  {
    const ScopedEnv server("PULSE_SERVER", a);
    EXPECT_EQ(std::nullopt, UnansweredServer());
    MarkServerUnanswered(a);
    EXPECT_EQ(a, UnansweredServer());
  }
  {
    const ScopedEnv server("PULSE_SERVER", b);
    EXPECT_EQ(std::nullopt, UnansweredServer());
  }
  {
    const ScopedEnv server("PULSE_SERVER", std::nullopt);
    EXPECT_EQ(std::nullopt, UnansweredServer());
    // Found by libpulse's defaults, where one of them took the connection and said nothing.
    MarkServerUnanswered(b);
    EXPECT_EQ(b, UnansweredServer());
  }
  const ScopedEnv server("PULSE_SERVER", a);
  EXPECT_EQ(a, UnansweredServer());
}

TEST(ServerVerdicts, TheReasonNamesTheServerWhenItIsKnown) {
  EXPECT_EQ("the sound server at tcp:[::1]:4713 did not answer within 2 s",
            UnansweredReason("tcp:[::1]:4713"));
  EXPECT_EQ("the sound server did not answer within 2 s", UnansweredReason(""));
}

// ALSA's hook that would route its default device to the server is kept off it while that
// server is the one asked for, and let be again once another is; a user's own setting stays.
TEST(ServerVerdicts, AlsaIsSteeredClearOfAnUnansweredServerOnly) {
  const std::string silent = "unix:/nonexistent/tunx-verdicts-steer";
  const std::string other = "unix:/nonexistent/tunx-verdicts-other";
  const ScopedEnv alsa("PULSE_INTERNAL", std::nullopt);
  {
    const ScopedEnv server("PULSE_SERVER", silent);
    MarkServerUnanswered(silent);
    EXPECT_TRUE(SteerClearOfUnansweredServer());
    EXPECT_NE(nullptr, std::getenv("PULSE_INTERNAL"));
  }
  {
    const ScopedEnv server("PULSE_SERVER", other);
    EXPECT_FALSE(SteerClearOfUnansweredServer());
    EXPECT_EQ(nullptr, std::getenv("PULSE_INTERNAL"));
  }
  const ScopedEnv own("PULSE_INTERNAL", "yes");
  {
    const ScopedEnv server("PULSE_SERVER", silent);
    EXPECT_TRUE(SteerClearOfUnansweredServer());
  }
  {
    const ScopedEnv server("PULSE_SERVER", other);
    EXPECT_FALSE(SteerClearOfUnansweredServer());
    EXPECT_STREQ("yes", std::getenv("PULSE_INTERNAL"));
  }
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
// The real binary sent to a sound server that takes the connection and never answers: the
// player comes to its prompt, --play plays through SDL2's ALSA driver or says why it cannot,
// and the server is named and asked only once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/command.h"
#include "support/program_session.h"
#include "support/pulse_server.h"
#include "support/silent_server.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

std::string Unanswered(const std::string& address) {
  return "the sound server at " + address + " did not answer within 2 s";
}

std::string NoAnswerFrom(const std::string& address) {
  return "tunx: " + Unanswered(address);
}

// The screen's rows as one line: a note longer than a row goes on on the next.
std::string Unwrapped(std::string screen) {
  screen.erase(std::remove(screen.begin(), screen.end(), '\n'), screen.end());
  return screen;
}

TEST(UnansweredServerEndToEnd, ThePlayerComesToItsPromptAndItsClosingNoteNamesTheServer) {
  SilentServer silent;
  ASSERT_FALSE(silent.address().empty()) << "the silent socket could not be set up";
  ProgramSession session("tunx-e2e", {"SCALE.TN"});
  PtyOptions options;
  // SDL2 on its own choice of driver, ALSA's null device where it takes ALSA.
  options.environment = {{"SDL_AUDIODRIVER", ""},
                         {"PULSE_INTERNAL", ""},
                         {"PULSE_SERVER", silent.address()},
                         {"AUDIODEV", "null"}};
  PtyTerminal& t = session.Start({}, options);
  // Left to libpulse and SDL2, the screen stayed blank for a minute; now the prompt comes a
  // couple of seconds after the start. The wait only tells the two apart, with room for a
  // busy machine.
  ASSERT_TRUE(t.WaitForText(kSongPrompt, std::chrono::seconds(20))) << t.ScreenText();
  t.Write("\x03");
  ASSERT_TRUE(session.TypeUntilExit().has_value()) << t.ScreenText();
  const std::string screen = Unwrapped(t.ScreenText());
  EXPECT_NE(screen.find(NoAnswerFrom(silent.address())), std::string::npos) << t.ScreenText();
  EXPECT_NE(screen.find("tunx: the sound played through SDL2 (its alsa driver)"), std::string::npos)
      << t.ScreenText();
  EXPECT_EQ(1, silent.accepted()) << "connections made to the silent server";
}

// --play goes on through another output, or ends and says why, with the server named first.
TEST(UnansweredServerEndToEnd, PlayGoesOnThroughAnotherOutputOrSaysWhyNot) {
  const TempFolder folder("tunx-play");
  folder.File("SONG.TN", "TONE 440 5\r\n");
  const std::string song = (folder / "SONG.TN").string();
  PulseServer stopped;
  const std::string why = stopped.Start();
  struct Case {
    const char* what;
    bool silentSocket;  // else the stopped PulseAudio server
    const char* device;
    int status;
    std::string after;  // what follows the server's name on standard error
  };
  const Case cases[] = {
      {"ALSA's null device", true, "null", 0, "; playing through SDL2 (its alsa driver)\n"},
      {"no other device", true, "tunx_no_such_device", 1,
       "; through SDL2, no audio device could be opened ("},
      {"a stopped server, ALSA's null device", false, "null", 0,
       "; playing through SDL2 (its alsa driver)\n"},
  };
  if (why.empty()) stopped.Stop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.silentSocket && !why.empty()) {
      std::cerr << "no stopped server to try: PulseAudio would not start: " << why << "\n";
      continue;
    }
    SilentServer silent;
    ASSERT_FALSE(silent.address().empty()) << "the silent socket could not be set up";
    const std::string address = c.silentSocket ? silent.address() : stopped.address();
    const CommandOutcome played =
        RunTunx({"--play", song}, {.environment = {{"PULSE_SERVER", address}, {"AUDIODEV", c.device}},
                                   .unset = {"SDL_AUDIODRIVER", "PULSE_INTERNAL"}});
    EXPECT_EQ(c.status, played.status) << played.err;
    EXPECT_EQ(0u, played.err.find(NoAnswerFrom(address) + c.after)) << played.err;
    if (c.silentSocket) {
      EXPECT_EQ(1, silent.accepted()) << "connections made to the silent server";
    }
  }
  stopped.Continue();
}

// The devices listed, or looked for by name, are SDL2's others, and the server is named.
TEST(UnansweredServerEndToEnd, TheDevicesAreSdlsOthersAndTheServerIsNamed) {
  const TempFolder folder("tunx-play");
  folder.File("SONG.TN", "TONE 440 5\r\n");
  const std::string song = (folder / "SONG.TN").string();
  struct Case {
    std::vector<std::string> arguments;
    std::optional<int> status;  // nothing: it depends on the devices this machine has
    std::string before, after;  // what comes around the server's reason on standard error
  };
  const Case cases[] = {
      {{"--list-devices"}, std::nullopt, "tunx: ", "\n"},
      {{"--play", "--audio-device", "tunx_no_such_device", song},
       2,
       "tunx: no audio device is named \"tunx_no_such_device\" (",
       ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    SilentServer silent;
    ASSERT_FALSE(silent.address().empty()) << "the silent socket could not be set up";
    const CommandOutcome outcome = RunTunx(c.arguments, {.environment = {{"PULSE_SERVER", silent.address()}},
                                                         .unset = {"SDL_AUDIODRIVER", "PULSE_INTERNAL"}});
    if (c.status) {
      EXPECT_EQ(*c.status, outcome.status) << outcome.err;
    }
    EXPECT_EQ(0u, outcome.err.find(c.before + Unanswered(silent.address()) + c.after)) << outcome.err;
    EXPECT_EQ(1, silent.accepted()) << "connections made to the silent server";
  }
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
// The full-screen player: the real terminal, audio and clock wired to PlayerMain.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/mode_output.h"
#include "app/modes.h"
#include "platform/audio_output.h"
#include "platform/console_bell.h"
#include "platform/host_clock.h"
#include "platform/ncurses_terminal.h"
#include "platform/quiet_stderr.h"
#include "player/command_tail.h"
#include "player/player_main.h"
#include "player/song_check.h"
#include "services/files.h"
#include "services/services.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"

namespace tunx {

int PlayerMode(const std::vector<std::string>& tail, const AudioOptions& audioOptions) {
  if (const auto why = NcursesTerminal::Unusable()) {
    std::fprintf(stderr, "tunx: %s\n", Printable(*why).c_str());
    return kExitFailure;
  }

  // The tone generator's wait holds for one 1.7 ms period only; the kernel's default 50 us
  // of timer slack on every sleep makes late wake-ups, and so late sounds, more likely.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  HostClock clock;
  ToneGenerator tones(clock);
  int status = 0;
  AudioStatus audioStatus;
  std::string audioBackend;
  bool soundLost = false;
  std::string terminalFailure;
  {
    // Audio back ends and curses share the terminal with standard error: keep it off the screen.
    const QuietStderr quiet;
    const std::unique_ptr<AudioOutput> audio = OpenAudioOutput(tones, clock, audioOptions);
    std::optional<NcursesTerminal> terminal;
    try {
      terminal.emplace(clock);
    } catch (const std::runtime_error& failure) {
      terminalFailure = failure.what();  // told once standard error is back
    }
    if (terminal) {
      ConsoleBell bell(tones, *terminal);
      TextScreen screen(*terminal, *terminal, bell);
      DosFiles files(std::filesystem::current_path(), screen);
      const bool redirected = !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);
      Services services{screen, tones, files, clock, *terminal, redirected};
      // Without sound a wrong name would only redraw the prompt: the warnings ring the bell then.
      services.warnUnheard = [&] {
        if (!audio->Status().sounding || audio->Lost()) terminal->Beep();
      };
      status = PlayerMain(services, DosTailFromArguments(tail));
      terminal->Finish();
    }
    audioStatus = audio->Status();
    audioBackend = audio->Backend();
    soundLost = audio->Lost();
  }
  if (!terminalFailure.empty()) {
    std::fprintf(stderr, "tunx: %s\n", Printable(terminalFailure).c_str());
    return kExitFailure;
  }
  if (!audioStatus.sounding) {
    std::fprintf(stderr, "tunx: %s\n", Printable(audioStatus.reason).c_str());
  } else if (soundLost) {
    std::fputs("tunx: the audio device went away; the player went on silently, in time\n", stderr);
  } else if (audioBackend == "libpulse") {
    std::fputs("tunx: the sound played through a sound server (libpulse)\n", stderr);
  } else {
    std::fprintf(stderr, "tunx: the sound played through SDL2 (its %s driver)\n",
                 Printable(audioStatus.driver).c_str());
  }
  return status;
}

}  // namespace tunx

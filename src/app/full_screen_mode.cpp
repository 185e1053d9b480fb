// SPDX-License-Identifier: MIT
// The full-screen player: the real terminal, audio and clock wired to PlayerMain.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/mode_output.h"
#include "app/modes.h"
#include "audio_choice.h"
#include "forecast.h"
#include "platform/audio_output.h"
#include "platform/console_bell.h"
#include "platform/host_clock.h"
#include "platform/ncurses_terminal.h"
#include "platform/quiet_stderr.h"
#include "player/command_tail.h"
#include "player/player_main.h"
#include "services/clock.h"
#include "services/key_source.h"
#include "services/printable.h"
#include "services/services.h"
#include "services/tone_generator.h"

namespace tunx {

namespace {

// NO_COLOR set to anything but "" asks every program for no colour (no-color.org).
bool NoColorAsked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

// The player takes no song from its command line: a word there that names a file was most
// likely meant as one, and is told of once the screen is gone.
void TellOfFileWords(const std::vector<std::string>& tail) {
  for (const std::string& word : tail) {
    if (word.empty() || word[0] == '/') continue;
    std::error_code error;
    if (!std::filesystem::is_regular_file(word, error)) continue;
    const std::string shown = Printable(word);
    std::fprintf(stderr,
                 "tunx: %s is a file, but the player takes only /M, /N and /P=path from its command line: "
                 "to play it, try 'tunx --play %s'\n",
                 shown.c_str(), shown.c_str());
  }
}

// The terminal's keys as the player reads them, telling the sound output each time the player
// waits for a key with no end: it queues nothing more until the key has come.
class HoldingKeys final : public KeySource {
 public:
  HoldingKeys(KeySource& keys, AudioOutput& audio) : keys_(keys), audio_(audio) {}
  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override {
    if (!deadline) audio_.Hold();
    return keys_.NextKey(deadline);
  }
  void DropTypedAhead() override { keys_.DropTypedAhead(); }
  bool Gone() const override { return keys_.Gone(); }

 private:
  KeySource& keys_;
  AudioOutput& audio_;
};

// What a song will sound unless a key changes it, played by its twin on virtual time, for an
// output that renders ahead; nothing once the song has ended.
void Foresee(AudioOutput& audio, const std::function<void(Services&)>& twin) {
  audio.Foresee(twin ? Forecast(std::filesystem::current_path(), false, twin) : nullptr);
}

int RunPlayer(const std::vector<std::string>& tail, const AudioOptions& audioOptions) {
  if (const std::optional<int> refused = RefuseUnknownDevice(audioOptions)) return *refused;
  if (const auto why = NcursesTerminal::Unusable()) {
    std::fprintf(stderr, "tunx: %s\n", Printable(*why).c_str());
    return kExitFailure;
  }

  KeepTimerSlackShort();

  HostClock clock;
  ToneGenerator tones(clock);
  int status = 0;
  AudioStatus audioStatus;
  AudioBackend audioBackend = AudioBackend::kSdl;
  std::string audioBypassed;
  bool soundLost = false;
  std::string terminalFailure;
  {
    // Audio back ends and curses share the terminal with standard error: keep it off the screen.
    const QuietStderr quiet;
    const std::unique_ptr<AudioOutput> audio = OpenAudioOutput(tones, clock, audioOptions);
    std::optional<NcursesTerminal> terminal(std::in_place, clock);
    terminalFailure = terminal->StartFailure();  // told once standard error is back
    if (!terminalFailure.empty()) terminal.reset();
    if (terminal) {
      ConsoleBell bell(tones, *terminal);
      HoldingKeys keys(*terminal, *audio);
      const bool redirected = !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);
      ServiceWiring wiring(*terminal, keys, bell, tones, clock, std::filesystem::current_path(), redirected);
      Services& services = wiring.services;
      // Without sound a wrong name would only redraw the prompt: the warnings ring the bell then.
      services.warnUnheard = [&] {
        if (!audio->Status().sounding || audio->Lost()) terminal->Beep();
      };
      if (audio->Foresees()) {
        services.foresee = [&](const std::function<void(Services&)>& twin) { Foresee(*audio, twin); };
      }
      status = PlayerMain(services, DosTailFromArguments(tail), NoColorAsked());
      terminal->Finish();
    }
    audioStatus = audio->Status();
    audioBackend = audio->Backend();
    audioBypassed = audio->Bypassed();
    soundLost = audio->Lost();
  }
  if (!terminalFailure.empty()) {
    std::fprintf(stderr, "tunx: %s\n", Printable(terminalFailure).c_str());
    return kExitFailure;
  }
  if (audioStatus.sounding && !audioBypassed.empty())
    std::fprintf(stderr, "tunx: %s\n", Printable(audioBypassed).c_str());
  if (!audioStatus.sounding) {
    std::fprintf(stderr, "tunx: %s\n", Printable(audioStatus.reason).c_str());
  } else if (soundLost) {
    std::fputs("tunx: the audio device went away; the player went on silently, in time\n", stderr);
  } else {
    std::fprintf(stderr, "tunx: %s\n", PlayedThroughNote(audioBackend, audioStatus).c_str());
  }
  return status;
}

}  // namespace

int FullScreenMode(const std::vector<std::string>& tail, const AudioOptions& audioOptions) {
  const int status = RunPlayer(tail, audioOptions);
  TellOfFileWords(tail);
  return status;
}

}  // namespace tunx

// tunx: wires the real terminal, audio and clock to the player.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_bell.h"
#include "platform/host_clock.h"
#include "platform/ncurses_terminal.h"
#include "platform/quiet_stderr.h"
#include "platform/scripted_keys.h"
#include "platform/sdl_audio.h"
#include "platform/virtual_clock.h"
#include "player/command_tail.h"
#include "player/player_main.h"
#include "player/song_check.h"
#include "services/dos_names.h"
#include "services/files.h"
#include "services/services.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"

namespace {

constexpr std::string_view kUsage = R"(Usage: tunx [--help | --version] [/M] [/N] [/P=path]

Plays tune song files (*.TN) on an 80 x 25 colour screen with real sound.

  /M         monochrome: light grey on black throughout
  /N         note trace on: one line for every tone and rest as it plays
  /P=path    search path for the listing and for names typed without a folder
             (/P path and /Ppath work too; the path ends at the first blank)

Switches may stand in any order and case. At the prompt type a song's name
(".TN" is added), N to toggle the trace, P=path to change the search path,
or Q to quit. While a song plays, Space pauses and Esc aborts.

Names are DOS names: drive C: is the folder tunx was started in, "\" or "/"
separates folders, and nothing above C:\ can be reached. Host names are matched
in any case; a name that is not a valid 8.3 DOS name is listed under a short
alias such as LONGNA~1.TN. Other drive letters do not exist.

Other modes:
  tunx --check FILE...
             reads each song file as the player would and tells, line by line,
             what will not play as written: lines that stop the player with an
             error, frequencies and durations that are limited, text that is
             never read, tabs, lone line feeds, songs over 1000 lines. Prints
             each song's exact playing time. Exit status 1 when a song would
             stop the player or cannot be read.
  --help     this text
  --version  the version
)";

std::string Count(int n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// Checks song files given by host paths, each on a virtual clock so that it takes no time.
int CheckSongs(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    std::fputs("tunx: --check needs one or more song files\n", stderr);
    return 2;
  }
  int status = 0;
  for (const std::string& path : paths) {
    const std::filesystem::path host = std::filesystem::absolute(path);
    const tunx::DosFolder folder = tunx::ReadDosFolder(host.parent_path());
    std::string dosName;
    for (const tunx::DosEntry& entry : folder.entries) {
      if (entry.hostName == host.filename().string()) dosName = entry.dosName;
    }
    if (dosName.empty()) {
      std::printf("%s: no such file\n", path.c_str());
      status = 1;
      continue;
    }
    tunx::VirtualClock clock;
    tunx::ScriptedKeys keys(clock);
    tunx::Display display;
    tunx::Bell bell;
    tunx::TextScreen screen(display, keys, bell);
    tunx::ToneGenerator tones(clock);
    tunx::DosFiles files(host.parent_path(), screen);
    tunx::Services services{screen, tones, files, clock, keys, true};
    const tunx::SongCheck check = tunx::CheckSong(services, tunx::Text(dosName));
    std::printf("%s: %s, %s, %s, %s; plays for %.2f s\n", path.c_str(), Count(check.lines, "line").c_str(),
                Count(check.tones, "tone").c_str(), Count(check.rests, "rest").c_str(),
                Count(check.comments, "comment").c_str(), check.playingSeconds);
    for (const std::string& line : tunx::DescribeFindings(check)) std::printf("%s\n", line.c_str());
    if (check.Stops()) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Our own long options come before the DOS-style switches; everything else is the tail.
  if (!arguments.empty() && arguments[0] == "--help") {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  if (!arguments.empty() && arguments[0] == "--version") {
    std::printf("tunx %s\n", TUNX_VERSION);
    return 0;
  }
  if (!arguments.empty() && arguments[0] == "--check") {
    return CheckSongs(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  }
  if (const auto why = tunx::NcursesTerminal::Unusable()) {
    std::fprintf(stderr, "tunx: %s\n", why->c_str());
    return 1;
  }

  // The tone generator's wait holds for one 1.7 ms period only; the kernel's default 50 us
  // of timer slack on every sleep makes late wake-ups, and so late sounds, more likely.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  tunx::HostClock clock;
  tunx::ToneGenerator tones(clock);
  int status = 0;
  tunx::AudioStatus audioStatus;
  {
    // Audio back ends and curses share the terminal with standard error: keep it off the screen.
    const tunx::QuietStderr quiet;
    tunx::SdlAudio audio(tones, clock);
    tunx::NcursesTerminal terminal(clock);
    tunx::ConsoleBell bell(tones, terminal);
    tunx::TextScreen screen(terminal, terminal, bell);
    tunx::DosFiles files(std::filesystem::current_path(), screen);
    const bool redirected = !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);
    tunx::Services services{screen, tones, files, clock, terminal, redirected};
    status = tunx::PlayerMain(services, tunx::DosTailFromArguments(arguments));
    terminal.Finish();
    audioStatus = audio.Status();
  }
  if (!audioStatus.sounding) {
    std::fprintf(stderr, "tunx: played without sound: %s\n", audioStatus.reason.c_str());
  }
  return status;
}

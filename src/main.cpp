// SPDX-License-Identifier: MIT
// tunx: wires the real terminal, audio and clock to the player.
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_bell.h"
#include "platform/host_clock.h"
#include "platform/ncurses_terminal.h"
#include "platform/quiet_stderr.h"
#include "platform/sdl_audio.h"
#include "platform/sound_file.h"
#include "platform/timeline_render.h"
#include "platform/virtual_services.h"
#include "player/command_tail.h"
#include "player/player_main.h"
#include "player/song_check.h"
#include "player/unattended_play.h"
#include "services/files.h"
#include "services/services.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"

namespace {

constexpr std::string_view kUsage = R"(Usage: tunx [/M] [/N] [/P=path]
       tunx --check [--] SONG...
       tunx --render [--rate N] [--] SONG OUT
       tunx -h | --help | --version

Plays tune song files (*.TN) on an 80 x 25 colour screen with real sound.
The terminal window must be at least 80 x 25: in a smaller one tunx asks for
more room and refuses keys with the bell (all but Ctrl-C) until it has it.

  /M         monochrome: light grey on black throughout
  /N         note trace on: one line for every tone and rest as it plays
  /P=path    search path for the listing and for names typed without a folder
             (/P path and /Ppath work too; the path ends at the first blank)

Switches may stand in any order and case. At the prompt type a song's name
(".TN" is added), N to toggle the trace, P=path to change the search path,
or Q to quit. While a song plays, Space pauses and Esc aborts.

Names are DOS names: drive C: is the folder tunx was started in, and nothing
above C:\ can be reached. In /P=path and P=path both "\" and "/" separate
folders. In a song name typed at the prompt only "\" ends the folder part
(SUB\SONG, SUB/DEEP\SONG); a "/" after the last "\" stays in the name, which
is cut to 8 characters: SUB/SCALE is cut to SUB/SCAL and finds no SCAL.TN.
Host names are matched in any case; a name that is not a valid 8.3 DOS name
is listed under a short alias such as LONGNA~1.TN. Other drive letters do not
exist.

Other modes:
  --check SONG...
             reads each song file (a host path) as the player would and tells,
             line by line, what will not play as written, in the form editors
             read: FILE:LINE: error|warning|note: message. Then one line per
             song: its lines, tones, rests, comments and exact playing time.
  --render SONG OUT
             writes what the speaker sounds during one playback of SONG, without
             repeat and with no key pressed, to OUT: .wav, .flac or .ogg by its
             extension, or WAV on standard output for "-".
  --rate N   the sample rate of --render, 8000 to 192000 (default 48000)
  --         ends the options: every argument after it is a file
  -h, --help this text
  --version  the version

Exit status: 0 when all went well (for --check: no song stops the player),
1 when a song stops the player or cannot be read, a file cannot be written,
or the player cannot start; 2 for a usage error.
)";

constexpr int kUsageError = 2;
constexpr int kDefaultRate = 48000;
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tunx: %s\nTry 'tunx --help' for more.\n", message.c_str());
  return kUsageError;
}

// Output on standard output counts only once it is written: a full disk or a closed pipe
// turns success into failure.
int FinishOutput(int status) {
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  std::fprintf(stderr, "tunx: cannot write standard output: %s\n", std::strerror(errno));
  return 1;
}

// The arguments after a mode's switch: `--` ends the options, and an option of the mode is
// taken with its value. Nothing when an unknown option or a missing value makes it a usage
// error (already reported).
struct ModeArguments {
  std::vector<std::string> files;
  std::optional<std::string> rate;
};
std::optional<ModeArguments> ParseMode(const std::vector<std::string>& arguments, bool takesRate) {
  ModeArguments parsed;
  bool options = true;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (!options || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      parsed.files.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (takesRate && a == "--rate") {
      if (i + 1 == arguments.size()) {
        UsageError("--rate needs a sample rate");
        return std::nullopt;
      }
      parsed.rate = arguments[++i];
    } else if (takesRate && a.rfind("--rate=", 0) == 0) {
      parsed.rate = a.substr(7);
    } else {
      UsageError("unknown option " + tunx::Printable(a));
      return std::nullopt;
    }
  }
  return parsed;
}

// Checks song files given by host paths, each on a virtual clock so that it takes no time.
int CheckSongs(const std::vector<std::string>& arguments) {
  const auto parsed = ParseMode(arguments, false);
  if (!parsed) return kUsageError;
  if (parsed->files.empty()) return UsageError("--check needs one or more song files");
  tunx::SongLocator locator;
  std::optional<tunx::VirtualServices> wiring;
  const auto servicesFor = [&](const std::filesystem::path& folder) -> tunx::Services& {
    wiring.emplace(folder, tunx::VirtualServices::Keys::kScripted, locator.Listing());
    return wiring->services;
  };
  int status = 0;
  for (const std::string& path : parsed->files) {
    const tunx::SongReport report = tunx::ReportSong(locator, path, servicesFor);
    for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
    if (report.failed) status = 1;
    // A reader that has gone away (EPIPE) is told nothing more, and the rest is not checked.
    if (std::fflush(stdout) == EOF) return FinishOutput(1);
  }
  return FinishOutput(status);
}

// A progress line on a terminal, for a render that takes long enough to wonder about.
class RenderProgress {
 public:
  explicit RenderProgress(int sampleRate) : rate_(sampleRate), shown_(isatty(STDERR_FILENO) != 0) {}
  ~RenderProgress() {
    if (drawn_) std::fputs("\r\033[K", stderr);
  }
  void Update(int64_t done, int64_t total) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double doneSeconds = static_cast<double>(done) / rate_;
    const double percent =
        total > 0 ? 100.0 * static_cast<double>(std::min(done, total)) / static_cast<double>(total) : 100;
    std::fprintf(stderr, "\rtunx: rendering %3.0f%%, %.1f s of %.1f s, %.0fx real time\033[K", percent,
                 doneSeconds, static_cast<double>(total) / rate_, doneSeconds / elapsed);
    drawn_ = true;
  }

 private:
  int rate_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

int RenderError(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "tunx: %s: %s\n", tunx::Printable(file).c_str(), message.c_str());
  return 1;
}

// Plays the song on virtual time, then writes what the speaker sounded.
int RenderSong(const std::vector<std::string>& arguments) {
  const auto parsed = ParseMode(arguments, true);
  if (!parsed) return kUsageError;
  if (parsed->files.size() != 2) return UsageError("--render needs a song and a file to write");
  int rate = kDefaultRate;
  if (parsed->rate) {
    const std::string& text = *parsed->rate;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc() || end != text.data() + text.size() || rate < kMinRate || rate > kMaxRate) {
      return UsageError("--rate needs a whole number from 8000 to 192000, not " + tunx::Printable(text));
    }
  }
  const std::string& songPath = parsed->files[0];
  const std::string& outPath = parsed->files[1];
  const auto format = tunx::SoundFormatOf(outPath);
  if (!format)
    return RenderError(outPath, "unknown kind of sound file: the name must end in .wav, .flac or .ogg");

  // Samples sent to a terminal would reach it as a stream of control sequences.
  if (outPath == "-" && isatty(STDOUT_FILENO) != 0) {
    return RenderError("standard output", "is a terminal: give a file name, or a pipe to a player");
  }

  tunx::SongLocator locator;
  const tunx::SongLocation song = locator.Locate(songPath);
  if (!song.problem.empty()) return RenderError(songPath, song.problem);
  tunx::VirtualServices wiring(song.folder, tunx::VirtualServices::Keys::kUnattended);
  const tunx::UnattendedPlay play = tunx::PlayUnattended(wiring.services, tunx::Text(song.dosName));
  if (play.Stopped() && play.line == 0) {
    return RenderError(songPath, "cannot be read: \"" + play.ErrorReport() + "\"");
  }
  if (play.Stopped()) {
    return RenderError(songPath + ":" + std::to_string(play.line),
                       "stops the player with \"" + play.ErrorReport() + "\": \"" +
                           tunx::Printable(play.lineText.View()) + "\"");
  }

  tunx::TimelineRender render(wiring.tones, rate);
  tunx::SoundFile out(outPath, *format, rate);
  {
    RenderProgress progress(rate);
    std::vector<float> buffer(8192);
    int n = 0;
    while (out.ok() && (n = render.Render(buffer.data(), static_cast<int>(buffer.size()))) > 0) {
      out.Write(buffer.data(), n);
      progress.Update(render.SamplesDone(), render.SoundSamples());
    }
  }
  if (!out.Commit()) return RenderError(outPath == "-" ? "standard output" : outPath, out.problem());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone away (`tunx --check ... | head`, a sound server's socket) shows as
  // EPIPE where the output is written, not as a signal that ends the program mid-screen.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Our own long options come before the DOS-style switches; everything else is the tail.
  const std::string mode = arguments.empty() ? "" : arguments[0];
  if (mode == "--help" || mode == "-h") {
    std::fputs(kUsage.data(), stdout);
    return FinishOutput(0);
  }
  if (mode == "--version") {
    std::printf("tunx %s\n", TUNX_VERSION);
    return FinishOutput(0);
  }
  if (mode == "--check") return CheckSongs(arguments);
  if (mode == "--render") return RenderSong(arguments);
  if (mode.rfind("--", 0) == 0 && mode.size() > 2)
    return UsageError("unknown option " + tunx::Printable(mode));
  if (const auto why = tunx::NcursesTerminal::Unusable()) {
    std::fprintf(stderr, "tunx: %s\n", tunx::Printable(*why).c_str());
    return 1;
  }

  // The tone generator's wait holds for one 1.7 ms period only; the kernel's default 50 us
  // of timer slack on every sleep makes late wake-ups, and so late sounds, more likely.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  tunx::HostClock clock;
  tunx::ToneGenerator tones(clock);
  int status = 0;
  tunx::AudioStatus audioStatus;
  bool soundLost = false;
  std::string terminalFailure;
  {
    // Audio back ends and curses share the terminal with standard error: keep it off the screen.
    const tunx::QuietStderr quiet;
    tunx::SdlAudio audio(tones, clock);
    std::optional<tunx::NcursesTerminal> terminal;
    try {
      terminal.emplace(clock);
    } catch (const std::runtime_error& failure) {
      terminalFailure = failure.what();  // told once standard error is back
    }
    if (terminal) {
      tunx::ConsoleBell bell(tones, *terminal);
      tunx::TextScreen screen(*terminal, *terminal, bell);
      tunx::DosFiles files(std::filesystem::current_path(), screen);
      const bool redirected = !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);
      tunx::Services services{screen, tones, files, clock, *terminal, redirected};
      // Without sound a wrong name would only redraw the prompt: the warnings ring the bell then.
      services.warnUnheard = [&] {
        if (!audio.Status().sounding || audio.Lost()) terminal->Beep();
      };
      status = tunx::PlayerMain(services, tunx::DosTailFromArguments(arguments));
      terminal->Finish();
    }
    audioStatus = audio.Status();
    soundLost = audio.Lost();
  }
  if (!terminalFailure.empty()) {
    std::fprintf(stderr, "tunx: %s\n", tunx::Printable(terminalFailure).c_str());
    return 1;
  }
  if (!audioStatus.sounding) {
    std::fprintf(stderr, "tunx: %s\n", tunx::Printable(audioStatus.reason).c_str());
  } else if (soundLost) {
    std::fputs("tunx: the audio device went away; the player went on silently, in time\n", stderr);
  }
  return status;
}

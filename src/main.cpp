// SPDX-License-Identifier: MIT
// tunx: reads the command line and hands over to the mode it asks for.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/convert_modes.h"
#include "app/mode_output.h"
#include "app/modes.h"
#include "player/song_check.h"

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

constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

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
        tunx::UsageError("--rate needs a sample rate");
        return std::nullopt;
      }
      parsed.rate = arguments[++i];
    } else if (takesRate && a.rfind("--rate=", 0) == 0) {
      parsed.rate = a.substr(7);
    } else {
      tunx::UsageError("unknown option " + tunx::Printable(a));
      return std::nullopt;
    }
  }
  return parsed;
}

int Check(const std::vector<std::string>& arguments) {
  const auto parsed = ParseMode(arguments, false);
  if (!parsed) return tunx::kExitUsage;
  return tunx::CheckMode(parsed->files);
}

int Render(const std::vector<std::string>& arguments) {
  const auto parsed = ParseMode(arguments, true);
  if (!parsed) return tunx::kExitUsage;
  if (parsed->files.size() != 2) return tunx::UsageError("--render needs a song and a file to write");
  tunx::RenderRequest request{parsed->files[0], parsed->files[1]};
  if (parsed->rate) {
    const std::string& text = *parsed->rate;
    int rate = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc() || end != text.data() + text.size() || rate < kMinRate || rate > kMaxRate) {
      return tunx::UsageError("--rate needs a whole number from 8000 to 192000, not " +
                              tunx::Printable(text));
    }
    request.sampleRate = rate;
  }
  return tunx::RenderMode(request);
}

// --import [--from F] [--track N] [--channel N] [--list-tracks] [--split] [--] IN [OUT]
int Import(const std::vector<std::string>& arguments) {
  tunx::ImportRequest request;
  std::vector<std::string> files;
  bool options = true;
  const auto number = [](const std::string& text, int low, int high) -> std::optional<int> {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
      return std::nullopt;
    return value;
  };
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (!options || a == "-" || a.empty() || a[0] != '-') {
      files.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a == "--list-tracks") {
      request.listTracks = true;
    } else if (a == "--split") {
      request.split = true;
    } else if (a == "--from" || a == "--track" || a == "--channel") {
      if (i + 1 == arguments.size()) return tunx::UsageError(a + " needs a value");
      const std::string& value = arguments[++i];
      if (a == "--from") {
        request.from = value;
      } else {
        const auto n = number(value, 1, a == "--track" ? 65535 : 16);
        if (!n)
          return tunx::UsageError(
              a + (a == "--track" ? " needs a track number from 1" : " needs a channel from 1 to 16"));
        (a == "--track" ? request.track : request.channel) = *n;
      }
    } else {
      return tunx::UsageError("unknown option " + tunx::Printable(a));
    }
  }
  if (files.empty() || files.size() > 2)
    return tunx::UsageError("--import needs a file to read, and may take one to write");
  request.in = files[0];
  if (files.size() == 2) request.out = files[1];
  return tunx::ImportMode(request);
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
    return tunx::FinishOutput(0);
  }
  if (mode == "--version") {
    std::printf("tunx %s\n", TUNX_VERSION);
    return tunx::FinishOutput(0);
  }
  if (mode == "--check") return Check(arguments);
  if (mode == "--render") return Render(arguments);
  if (mode == "--import") return Import(arguments);
  if (mode.rfind("--", 0) == 0 && mode.size() > 2)
    return tunx::UsageError("unknown option " + tunx::Printable(mode));
  return tunx::PlayerMode(arguments, tunx::AudioOptions{});
}

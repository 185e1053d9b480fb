// SPDX-License-Identifier: MIT
// tunx: reads the command line and hands over to the mode it asks for.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/convert_modes.h"
#include "app/export_mode.h"
#include "app/mode_output.h"
#include "app/modes.h"
#include "app/usage.h"
#include "app/version.h"
#include "app/watch_mode.h"
#include "convert/transform.h"
#include "platform/audio_output.h"
#include "services/printable.h"

namespace {

constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;
constexpr int kMaxVolume = 100;

// What the command line can ask for. The player is what is left when no mode option is given.
enum class Mode { kPlayer, kCheck, kRender, kPlay, kList, kListDevices, kExport, kImport, kWatch };
constexpr Mode kLastMode = Mode::kWatch;

// Each mode as a bit, for the modes an option belongs to.
constexpr unsigned Bit(Mode mode) {
  return 1U << static_cast<unsigned>(mode);
}
constexpr unsigned kAnyMode = ~0U;

// The options, all in one table: getopt_long's view of them is built from it. A mode option
// names the mode it starts; any other option lists the modes it may go with. A new mode is
// a Mode, a row here (and rows for its own options), and a case in RunMode.
enum class Id {
  kHelp,
  kVersion,
  kMode,
  kRate,
  kVolume,
  kAudioDevice,
  kRepeat,
  kTrace,
  kQuiet,
  kLong,
  kFrom,
  kTrack,
  kChannel,
  kListTracks,
  kSplit,
  kFromStart,
  kDirectory,
  kFormat,
  kVoice,
  kTranspose,
  kTempo
};
struct OptionRow {
  const char* name;
  bool takesValue;
  Id id;
  Mode mode;       // for Id::kMode: the mode the option starts
  unsigned modes;  // the modes the option may go with
};
constexpr OptionRow kOptions[] = {
    {"help", false, Id::kHelp, Mode::kPlayer, kAnyMode},
    {"version", false, Id::kVersion, Mode::kPlayer, kAnyMode},
    {"check", false, Id::kMode, Mode::kCheck, kAnyMode},
    {"render", false, Id::kMode, Mode::kRender, kAnyMode},
    {"play", false, Id::kMode, Mode::kPlay, kAnyMode},
    {"list", false, Id::kMode, Mode::kList, kAnyMode},
    {"list-devices", false, Id::kMode, Mode::kListDevices, kAnyMode},
    {"export", false, Id::kMode, Mode::kExport, kAnyMode},
    {"import", false, Id::kMode, Mode::kImport, kAnyMode},
    {"watch", false, Id::kMode, Mode::kWatch, kAnyMode},
    {"rate", true, Id::kRate, Mode::kPlayer, Bit(Mode::kRender)},
    {"volume", true, Id::kVolume, Mode::kPlayer,
     Bit(Mode::kPlayer) | Bit(Mode::kRender) | Bit(Mode::kPlay) | Bit(Mode::kWatch)},
    {"audio-device", true, Id::kAudioDevice, Mode::kPlayer,
     Bit(Mode::kPlayer) | Bit(Mode::kPlay) | Bit(Mode::kWatch)},
    {"repeat", false, Id::kRepeat, Mode::kPlayer, Bit(Mode::kPlay)},
    {"trace", false, Id::kTrace, Mode::kPlayer, Bit(Mode::kPlay)},
    {"quiet", false, Id::kQuiet, Mode::kPlayer, Bit(Mode::kPlay)},
    {"long", false, Id::kLong, Mode::kPlayer, Bit(Mode::kList)},
    {"from", true, Id::kFrom, Mode::kPlayer, Bit(Mode::kImport) | Bit(Mode::kWatch)},
    {"track", true, Id::kTrack, Mode::kPlayer, Bit(Mode::kImport) | Bit(Mode::kWatch)},
    {"channel", true, Id::kChannel, Mode::kPlayer, Bit(Mode::kImport)},
    {"list-tracks", false, Id::kListTracks, Mode::kPlayer, Bit(Mode::kImport)},
    {"split", false, Id::kSplit, Mode::kPlayer, Bit(Mode::kImport)},
    {"from-start", false, Id::kFromStart, Mode::kPlayer, Bit(Mode::kWatch)},
    {"directory", true, Id::kDirectory, Mode::kPlayer, kAnyMode},
    {"format", true, Id::kFormat, Mode::kPlayer, Bit(Mode::kRender) | Bit(Mode::kExport)},
    {"voice", true, Id::kVoice, Mode::kPlayer, Bit(Mode::kImport)},
    {"transpose", true, Id::kTranspose, Mode::kPlayer, Bit(Mode::kImport) | Bit(Mode::kExport)},
    {"tempo", true, Id::kTempo, Mode::kPlayer, Bit(Mode::kImport) | Bit(Mode::kExport)},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));
// getopt_long's code for the n-th row: past every character, so that none is taken for one.
constexpr int kFirstCode = 256;

// What the command line said, before it is checked against the mode.
struct CommandLine {
  std::optional<Mode> mode;
  std::string modeOption;  // as written, for messages
  bool help = false;
  bool version = false;
  std::vector<const OptionRow*> given;  // every option other than a mode's, in order
  std::optional<std::string> rate;
  std::optional<std::string> volume;
  std::string audioDevice;
  bool repeat = false;
  bool trace = false;
  bool quiet = false;
  bool longListing = false;
  std::optional<std::string> from;
  std::optional<std::string> track;
  std::optional<std::string> channel;
  bool listTracks = false;
  bool split = false;
  bool fromStart = false;
  std::vector<std::string> directories;  // -C, in order: each from the one before
  std::string format;
  std::optional<std::string> voice;
  std::optional<std::string> transpose;
  std::optional<std::string> tempo;
  std::vector<std::string> words;      // the operands, in order
  std::vector<std::string> dashWords;  // words such as "-x": the player's, a usage error elsewhere
};

// A word of one dash that is neither "-" (standard input), "-h", "-q" nor "-C" (with its value). The
// player's command line has always taken such words as words; getopt would take each letter for a
// short option.
bool IsDashWord(const char* word) {
  return word[0] == '-' && word[1] != '-' && word[1] != '\0' && word[1] != 'C' &&
         std::strcmp(word, "-h") != 0 && std::strcmp(word, "-q") != 0;
}

// getopt_long's code for the row of a long option that has a short one too.
int CodeOf(Id id) {
  for (int i = 0; i < kOptionCount; ++i) {
    if (kOptions[i].id == id) return kFirstCode + i;
  }
  return '?';
}

// The options that "--prefix" abbreviates, as "--a, --b", when there are two or more.
std::string Completions(const std::string& written) {
  if (written.size() < 3 || written.compare(0, 2, "--") != 0) return "";
  const std::string_view prefix = std::string_view(written).substr(2);
  std::string matches;
  int count = 0;
  for (const OptionRow& row : kOptions) {
    if (std::string_view(row.name).substr(0, prefix.size()) != prefix) continue;
    matches += (count++ == 0 ? "--" : ", --") + std::string(row.name);
  }
  return count > 1 ? matches : "";
}

// The command line as GNU programs read it: options anywhere, "--opt=value" or "--opt value",
// unique abbreviations, "--" ending the options. Words keep their order. Nothing, after the
// usage error has been told, for an unknown option or a missing value.
std::optional<CommandLine> ReadCommandLine(int argc, char** argv) {
  std::vector<option> longOptions;
  longOptions.reserve(kOptionCount + 1);
  for (int i = 0; i < kOptionCount; ++i) {
    longOptions.push_back({kOptions[i].name, kOptions[i].takesValue ? required_argument : no_argument,
                           nullptr, kFirstCode + i});
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  CommandLine line;
  opterr = 0;  // the messages are ours
  optind = 1;
  for (;;) {
    // Looked at before getopt sees it, so that getopt is never inside a word of short options.
    if (optind < argc && IsDashWord(argv[optind])) {
      line.dashWords.emplace_back(argv[optind]);
      line.words.emplace_back(argv[optind++]);
      continue;
    }
    // "-": words are returned in order (as code 1); ":": a missing value is told apart.
    int code = getopt_long(argc, argv, "-:hqC:", longOptions.data(), nullptr);
    if (code == 'q') code = CodeOf(Id::kQuiet);
    if (code == -1) break;
    if (code == 1) {
      line.words.emplace_back(optarg);
      continue;
    }
    if (code == 'h') {
      line.help = true;
      continue;
    }
    if (code == 'C') {
      line.directories.emplace_back(optarg);
      continue;
    }
    const std::string written = argv[optind - 1];
    if (code == ':') {
      tunx::UsageError(tunx::Printable(written) + " needs a value");
      return std::nullopt;
    }
    if (code == '?') {
      // "--check=x": an option that takes no value, given one.
      const std::string name = written.substr(0, written.find('='));
      for (const OptionRow& row : kOptions) {
        if (name != written && name == std::string("--") + row.name) {
          tunx::UsageError(name + " takes no value");
          return std::nullopt;
        }
      }
      // getopt_long refuses a prefix of more than one option, and tells it as unknown.
      if (const std::string matches = Completions(name); !matches.empty()) {
        tunx::UsageError("ambiguous option " + tunx::Printable(name) + ": " + matches);
        return std::nullopt;
      }
      tunx::UsageError("unknown option " + tunx::Printable(written));
      return std::nullopt;
    }
    const OptionRow& row = kOptions[code - kFirstCode];
    switch (row.id) {
      case Id::kHelp: line.help = true; break;
      case Id::kVersion: line.version = true; break;
      case Id::kMode:
        if (line.mode && *line.mode != row.mode) {
          tunx::UsageError(line.modeOption + " and --" + row.name + " cannot go together");
          return std::nullopt;
        }
        line.mode = row.mode;
        line.modeOption = std::string("--") + row.name;
        break;
      case Id::kRate: line.rate = optarg; break;
      case Id::kVolume: line.volume = optarg; break;
      case Id::kAudioDevice: line.audioDevice = optarg; break;
      case Id::kRepeat: line.repeat = true; break;
      case Id::kTrace: line.trace = true; break;
      case Id::kQuiet: line.quiet = true; break;
      case Id::kLong: line.longListing = true; break;
      case Id::kFrom: line.from = optarg; break;
      case Id::kTrack: line.track = optarg; break;
      case Id::kChannel: line.channel = optarg; break;
      case Id::kListTracks: line.listTracks = true; break;
      case Id::kSplit: line.split = true; break;
      case Id::kFromStart: line.fromStart = true; break;
      case Id::kDirectory: line.directories.emplace_back(optarg); break;
      case Id::kFormat: line.format = optarg; break;
      case Id::kVoice: line.voice = optarg; break;
      case Id::kTranspose: line.transpose = optarg; break;
      case Id::kTempo: line.tempo = optarg; break;
    }
    if (row.id != Id::kMode) line.given.push_back(&row);
  }
  for (; optind < argc; ++optind) line.words.emplace_back(argv[optind]);
  return line;
}

// A whole number from `low` to `high`, all of the text.
std::optional<int> WholeNumber(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// --transpose and --tempo, into `semitones` and `percent`; the usage error's status when one
// is out of its range.
std::optional<int> ReadTransform(const CommandLine& line, int& semitones, int& percent) {
  if (line.transpose) {
    const auto n = WholeNumber(*line.transpose, -tunx::kMaxTransposeSemitones, tunx::kMaxTransposeSemitones);
    if (!n) {
      return tunx::UsageError("--transpose needs a whole number of semitones from -48 to 48, not " +
                              tunx::Printable(*line.transpose));
    }
    semitones = *n;
  }
  if (line.tempo) {
    const auto n = WholeNumber(*line.tempo, tunx::kMinTempoPercent, tunx::kMaxTempoPercent);
    if (!n) {
      return tunx::UsageError("--tempo needs a whole percentage from 10 to 1000, not " +
                              tunx::Printable(*line.tempo));
    }
    percent = *n;
  }
  return std::nullopt;
}

std::string ModeName(Mode mode) {
  for (const OptionRow& row : kOptions) {
    if (row.id == Id::kMode && row.mode == mode) return std::string("--") + row.name;
  }
  return "the player";
}

int RunMode(const CommandLine& line) {
  const Mode mode = line.mode.value_or(Mode::kPlayer);
  for (const OptionRow* row : line.given) {
    if ((row->modes & Bit(mode)) != 0) continue;
    std::string modes;
    for (int m = 0; m <= static_cast<int>(kLastMode); ++m) {
      if ((row->modes & Bit(static_cast<Mode>(m))) == 0) continue;
      modes += (modes.empty() ? "" : ", ") + ModeName(static_cast<Mode>(m));
    }
    return tunx::UsageError(std::string("--") + row->name + " goes only with " + modes);
  }
  if (mode != Mode::kPlayer && !line.dashWords.empty()) {
    return tunx::UsageError("unknown option " + tunx::Printable(line.dashWords.front()));
  }
  int volumePercent = kMaxVolume;
  if (line.volume) {
    const auto volume = WholeNumber(*line.volume, 0, kMaxVolume);
    if (!volume) {
      return tunx::UsageError("--volume needs a whole number from 0 to 100, not " +
                              tunx::Printable(*line.volume));
    }
    volumePercent = *volume;
  }
  const tunx::AudioOptions audio{line.audioDevice, volumePercent};
  const std::vector<std::string>& words = line.words;

  switch (mode) {
    case Mode::kPlayer: return tunx::PlayerMode(words, audio);
    case Mode::kCheck:
      if (words.empty()) return tunx::UsageError("--check needs one or more song files");
      return tunx::CheckMode(words);
    case Mode::kRender: {
      if (words.size() != 2) return tunx::UsageError("--render needs a song and a file to write");
      tunx::RenderRequest request;
      request.song = words[0];
      request.out = words[1];
      request.volumePercent = volumePercent;
      request.format = line.format;
      if (line.rate) {
        const auto rate = WholeNumber(*line.rate, kMinRate, kMaxRate);
        if (!rate) {
          return tunx::UsageError("--rate needs a whole number from 8000 to 192000, not " +
                                  tunx::Printable(*line.rate));
        }
        request.sampleRate = *rate;
      }
      return tunx::RenderMode(request);
    }
    case Mode::kPlay:
      if (words.empty())
        return tunx::UsageError("--play needs one or more song files (\"-\": standard input)");
      return tunx::PlayMode(tunx::PlayRequest{words, line.repeat, line.trace, line.quiet, audio});
    case Mode::kList:
      if (words.size() > 1) return tunx::UsageError("--list takes one search path at most");
      return tunx::ListMode(tunx::ListRequest{words.empty() ? "" : words[0], line.longListing});
    case Mode::kListDevices:
      if (!words.empty()) return tunx::UsageError("--list-devices takes no file");
      return tunx::ListDevicesMode();
    case Mode::kExport: {
      if (words.size() != 2) return tunx::UsageError("--export needs a song and a file to write");
      tunx::ExportRequest request{words[0], words[1], line.format};
      if (const auto failed = ReadTransform(line, request.transposeSemitones, request.tempoPercent))
        return *failed;
      return tunx::ExportMode(request);
    }
    case Mode::kImport: {
      if (words.empty() || words.size() > (line.listTracks ? 1U : 2U)) {
        return tunx::UsageError(line.listTracks ? "--import --list-tracks needs one file to read"
                                                : "--import needs a file to read, and may take one to write");
      }
      tunx::ImportRequest request;
      request.in = words[0];
      if (words.size() == 2) request.out = words[1];
      request.from = line.from;
      request.listTracks = line.listTracks;
      request.split = line.split;
      if (line.voice) {
        if (line.voice->empty()) return tunx::UsageError("--voice needs the name of a voice");
        request.voice = *line.voice;
      }
      if (const auto failed = ReadTransform(line, request.transposeSemitones, request.tempoPercent))
        return *failed;
      if (line.track) {
        const auto track = WholeNumber(*line.track, 1, 65535);
        if (!track)
          return tunx::UsageError("--track needs a whole number from 1, not " + tunx::Printable(*line.track));
        request.track = *track;
      }
      if (line.channel) {
        const auto channel = WholeNumber(*line.channel, 1, 16);
        if (!channel) {
          return tunx::UsageError("--channel needs a whole number from 1 to 16, not " +
                                  tunx::Printable(*line.channel));
        }
        request.channel = *channel;
      }
      return tunx::ImportMode(request);
    }
    case Mode::kWatch: {
      if (words.size() != 1) return tunx::UsageError("--watch needs one song file");
      tunx::WatchRequest request{words[0], line.fromStart, line.from, 0, audio};
      if (line.track) {
        const auto track = WholeNumber(*line.track, 1, 65535);
        if (!track)
          return tunx::UsageError("--track needs a whole number from 1, not " + tunx::Printable(*line.track));
        request.track = *track;
      }
      return tunx::WatchMode(request);
    }
  }
  return tunx::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone away (`tunx --check ... | head`, a sound server's socket) shows as
  // EPIPE where the output is written, not as a signal that ends the program mid-screen.
  tunx::IgnorePipeSignal();
  const std::optional<CommandLine> line = ReadCommandLine(argc, argv);
  if (!line) return tunx::kExitUsage;
  if (line->help) {
    const std::string_view usage = tunx::UsageText();
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return tunx::FinishOutput(0);
  }
  if (line->version) {
    std::fputs(tunx::VersionText().c_str(), stdout);
    return tunx::FinishOutput(0);
  }
  // As make -C and git -C: everything after is as if tunx had been started in DIR.
  for (const std::string& directory : line->directories) {
    if (chdir(directory.c_str()) != 0) {
      return tunx::ReportFailure(directory, std::string("cannot start in it: ") + std::strerror(errno));
    }
  }
  return RunMode(*line);
}

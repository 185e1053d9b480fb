// SPDX-License-Identifier: MIT
// The command line: its options in one table, read by getopt_long and checked against the mode.
#include "app/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <charconv>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "convert/transform.h"
#include "services/printable.h"

namespace tunx {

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

struct OptionRow;

// What the options said, before it is checked against the mode.
struct Options {
  std::optional<Mode> mode;
  std::string modeOption;               // as written, for messages
  std::vector<const OptionRow*> given;  // every option other than a mode's, in order
  bool help = false;
  bool version = false;
  std::optional<std::string> rate;
  std::optional<std::string> volume;
  std::optional<std::string> audioDevice;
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
  std::optional<std::string> format;
  std::optional<std::string> voice;
  std::optional<std::string> transpose;
  std::optional<std::string> tempo;
  std::vector<std::string> words;      // the operands, in order
  std::vector<std::string> dashWords;  // words such as "-x": the player's, a usage error elsewhere
};

// What an option sets: the mode it starts, a switch, its value (the last given counts) or
// one more of a list of values.
using Sets = std::variant<Mode, bool Options::*, std::optional<std::string> Options::*,
                          std::vector<std::string> Options::*>;

// The options, all in one table: getopt_long's view of them is built from it. A mode option
// names the mode it starts; any other option lists the modes it may go with. A new option is
// a row here and the field it sets; a new mode is a Mode, its row, and a case in RequestFor.
struct OptionRow {
  const char* name;
  Sets sets;
  unsigned modes;   // the modes the option may go with
  char letter = 0;  // its short form, if it has one
};
constexpr OptionRow kOptions[] = {
    {"help", &Options::help, kAnyMode, 'h'},
    {"version", &Options::version, kAnyMode},
    {"check", Mode::kCheck, kAnyMode},
    {"render", Mode::kRender, kAnyMode},
    {"play", Mode::kPlay, kAnyMode},
    {"list", Mode::kList, kAnyMode},
    {"list-devices", Mode::kListDevices, kAnyMode},
    {"export", Mode::kExport, kAnyMode},
    {"import", Mode::kImport, kAnyMode},
    {"watch", Mode::kWatch, kAnyMode},
    {"rate", &Options::rate, Bit(Mode::kRender)},
    {"volume", &Options::volume,
     Bit(Mode::kPlayer) | Bit(Mode::kRender) | Bit(Mode::kPlay) | Bit(Mode::kWatch)},
    {"audio-device", &Options::audioDevice, Bit(Mode::kPlayer) | Bit(Mode::kPlay) | Bit(Mode::kWatch)},
    {"repeat", &Options::repeat, Bit(Mode::kPlay)},
    {"trace", &Options::trace, Bit(Mode::kPlay)},
    {"quiet", &Options::quiet, Bit(Mode::kPlay), 'q'},
    {"long", &Options::longListing, Bit(Mode::kList)},
    {"from", &Options::from, Bit(Mode::kImport) | Bit(Mode::kWatch)},
    {"track", &Options::track, Bit(Mode::kImport) | Bit(Mode::kWatch)},
    {"channel", &Options::channel, Bit(Mode::kImport)},
    {"list-tracks", &Options::listTracks, Bit(Mode::kImport)},
    {"split", &Options::split, Bit(Mode::kImport)},
    {"from-start", &Options::fromStart, Bit(Mode::kWatch)},
    {"directory", &Options::directories, kAnyMode, 'C'},
    {"format", &Options::format, Bit(Mode::kRender) | Bit(Mode::kExport)},
    {"voice", &Options::voice, Bit(Mode::kImport)},
    {"transpose", &Options::transpose, Bit(Mode::kImport) | Bit(Mode::kExport)},
    {"tempo", &Options::tempo, Bit(Mode::kImport) | Bit(Mode::kExport)},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));
// getopt_long's code for the n-th row: past every character, so that none is taken for one.
constexpr int kFirstCode = 256;

bool TakesValue(const OptionRow& row) {
  return !std::holds_alternative<Mode>(row.sets) && !std::holds_alternative<bool Options::*>(row.sets);
}

// A word of one dash that is no short option ("-h", "-q", "-C" with its value) and not "-"
// (standard input). The player's command line has always taken such words as words; getopt
// would take each letter for a short option.
bool IsDashWord(const char* word) {
  if (word[0] != '-' || word[1] == '-' || word[1] == '\0') return false;
  for (const OptionRow& row : kOptions) {
    if (row.letter == 0 || word[1] != row.letter) continue;
    if (TakesValue(row) || word[2] == '\0') return false;
  }
  return true;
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

// The row getopt_long's `code` stands for: a row's own code, or its letter.
const OptionRow* RowOf(int code) {
  if (code >= kFirstCode && code < kFirstCode + kOptionCount) return &kOptions[code - kFirstCode];
  for (const OptionRow& row : kOptions) {
    if (row.letter != 0 && row.letter == code) return &row;
  }
  return nullptr;
}

// Sets what `row` sets; a usage error when it is a second, other mode.
std::optional<UsageProblem> Apply(const OptionRow& row, const char* value, Options& options) {
  if (const Mode* mode = std::get_if<Mode>(&row.sets)) {
    if (options.mode && *options.mode != *mode)
      return UsageProblem{options.modeOption + " and --" + row.name + " cannot go together"};
    options.mode = *mode;
    options.modeOption = std::string("--") + row.name;
    return std::nullopt;
  }
  std::visit(
      [&](auto field) {
        using Field = decltype(field);
        if constexpr (std::is_same_v<Field, bool Options::*>) {
          options.*field = true;
        } else if constexpr (std::is_same_v<Field, std::optional<std::string> Options::*>) {
          options.*field = value;
        } else if constexpr (std::is_same_v<Field, std::vector<std::string> Options::*>) {
          (options.*field).emplace_back(value);
        }
      },
      row.sets);
  options.given.push_back(&row);
  return std::nullopt;
}

// The words as getopt_long reads them into `options`; the usage error for an unknown option,
// a missing value or a second mode.
std::optional<UsageProblem> ReadOptions(const std::vector<std::string>& words, Options& options) {
  std::vector<option> longOptions;
  longOptions.reserve(kOptionCount + 1);
  // "-": words are returned in order (as code 1); ":": a missing value is told apart.
  std::string shortOptions = "-:";
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionRow& row = kOptions[i];
    longOptions.push_back(
        {row.name, TakesValue(row) ? required_argument : no_argument, nullptr, kFirstCode + i});
    if (row.letter != 0) shortOptions += std::string(1, row.letter) + (TakesValue(row) ? ":" : "");
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt_long takes words it may write to, after the program's name.
  std::vector<std::string> copies{"tunx"};
  copies.insert(copies.end(), words.begin(), words.end());
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  opterr = 0;  // the messages are ours
  // glibc's getopt keeps where an earlier reading stopped, and how it orders words, unless
  // optind is 0 at a call: one call over no words starts it afresh, with these options.
  std::vector<char*> nothing{argv.front(), nullptr};
  optind = 0;
  getopt_long(1, nothing.data(), shortOptions.c_str(), longOptions.data(), nullptr);
  optind = 1;
  for (;;) {
    // Looked at before getopt sees it, so that getopt is never inside a word of short options.
    if (optind < argc && IsDashWord(argv[optind])) {
      options.dashWords.emplace_back(argv[optind]);
      options.words.emplace_back(argv[optind++]);
      continue;
    }
    const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (code == -1) break;
    if (code == 1) {
      options.words.emplace_back(optarg);
      continue;
    }
    const std::string written = argv[optind - 1];
    if (code == ':') return UsageProblem{Printable(written) + " needs a value"};
    const OptionRow* row = RowOf(code);
    if (row == nullptr) {
      // "--check=x": an option that takes no value, given one.
      const std::string name = written.substr(0, written.find('='));
      for (const OptionRow& other : kOptions) {
        if (name != written && name == std::string("--") + other.name)
          return UsageProblem{name + " takes no value"};
      }
      // getopt_long refuses a prefix of more than one option, and tells it as unknown.
      if (const std::string matches = Completions(name); !matches.empty())
        return UsageProblem{"ambiguous option " + Printable(name) + ": " + matches};
      return UsageProblem{"unknown option " + Printable(written)};
    }
    if (auto problem = Apply(*row, optarg, options)) return problem;
  }
  for (; optind < argc; ++optind) options.words.emplace_back(argv[optind]);
  return std::nullopt;
}

// A whole number from `low` to `high`, all of the text.
std::optional<int> WholeNumber(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// --transpose and --tempo, into `semitones` and `percent`; the usage error when one is out of
// its range.
std::optional<UsageProblem> ReadTransform(const Options& options, int& semitones, int& percent) {
  if (options.transpose) {
    const auto n = WholeNumber(*options.transpose, -kMaxTransposeSemitones, kMaxTransposeSemitones);
    if (!n) {
      return UsageProblem{"--transpose needs a whole number of semitones from -48 to 48, not " +
                          Printable(*options.transpose)};
    }
    semitones = *n;
  }
  if (options.tempo) {
    const auto n = WholeNumber(*options.tempo, kMinTempoPercent, kMaxTempoPercent);
    if (!n) {
      return UsageProblem{"--tempo needs a whole percentage from 10 to 1000, not " +
                          Printable(*options.tempo)};
    }
    percent = *n;
  }
  return std::nullopt;
}

// --track, as --import and --watch take it.
std::optional<UsageProblem> ReadTrack(const Options& options, int& track) {
  if (!options.track) return std::nullopt;
  const auto n = WholeNumber(*options.track, 1, 65535);
  if (!n) return UsageProblem{"--track needs a whole number from 1, not " + Printable(*options.track)};
  track = *n;
  return std::nullopt;
}

std::string ModeName(Mode mode) {
  for (const OptionRow& row : kOptions) {
    if (const Mode* started = std::get_if<Mode>(&row.sets); started != nullptr && *started == mode)
      return std::string("--") + row.name;
  }
  return "the player";
}

Request RequestFor(const Options& options) {
  const Mode mode = options.mode.value_or(Mode::kPlayer);
  for (const OptionRow* row : options.given) {
    if ((row->modes & Bit(mode)) != 0) continue;
    std::string modes;
    for (int m = 0; m <= static_cast<int>(kLastMode); ++m) {
      if ((row->modes & Bit(static_cast<Mode>(m))) == 0) continue;
      modes += (modes.empty() ? "" : ", ") + ModeName(static_cast<Mode>(m));
    }
    return UsageProblem{std::string("--") + row->name + " goes only with " + modes};
  }
  if (mode != Mode::kPlayer && !options.dashWords.empty())
    return UsageProblem{"unknown option " + Printable(options.dashWords.front())};
  int volumePercent = kMaxVolume;
  if (options.volume) {
    const auto volume = WholeNumber(*options.volume, 0, kMaxVolume);
    if (!volume)
      return UsageProblem{"--volume needs a whole number from 0 to 100, not " + Printable(*options.volume)};
    volumePercent = *volume;
  }
  const AudioOptions audio{options.audioDevice.value_or(""), volumePercent};
  const std::vector<std::string>& words = options.words;
  const std::string format = options.format.value_or("");

  switch (mode) {
    case Mode::kPlayer: break;
    case Mode::kCheck:
      if (words.empty()) return UsageProblem{"--check needs one or more song files"};
      return CheckRequest{words};
    case Mode::kRender: {
      if (words.size() != 2) return UsageProblem{"--render needs a song and a file to write"};
      RenderRequest request;
      request.song = words[0];
      request.out = words[1];
      request.volumePercent = volumePercent;
      request.format = format;
      if (options.rate) {
        const auto rate = WholeNumber(*options.rate, kMinRate, kMaxRate);
        if (!rate) {
          return UsageProblem{"--rate needs a whole number from 8000 to 192000, not " +
                              Printable(*options.rate)};
        }
        request.sampleRate = *rate;
      }
      return request;
    }
    case Mode::kPlay:
      if (words.empty()) return UsageProblem{"--play needs one or more song files (\"-\": standard input)"};
      return UnattendedPlayRequest{words, options.repeat, options.trace, options.quiet, audio};
    case Mode::kList:
      if (words.size() > 1) return UsageProblem{"--list takes one search path at most"};
      return ListRequest{words.empty() ? "" : words[0], options.longListing};
    case Mode::kListDevices:
      if (!words.empty()) return UsageProblem{"--list-devices takes no file"};
      return ListDevicesRequest{};
    case Mode::kExport: {
      if (words.size() != 2) return UsageProblem{"--export needs a song and a file to write"};
      ExportRequest request{words[0], words[1], format};
      if (auto problem = ReadTransform(options, request.transposeSemitones, request.tempoPercent))
        return *problem;
      return request;
    }
    case Mode::kImport: {
      if (words.empty() || words.size() > (options.listTracks ? 1U : 2U)) {
        return UsageProblem{options.listTracks ? "--import --list-tracks needs one file to read"
                                               : "--import needs a file to read, and may take one to write"};
      }
      ImportRequest request;
      request.in = words[0];
      if (words.size() == 2) request.out = words[1];
      request.from = options.from;
      request.listTracks = options.listTracks;
      request.split = options.split;
      if (options.voice) {
        if (options.voice->empty()) return UsageProblem{"--voice needs the name of a voice"};
        request.voice = *options.voice;
      }
      if (auto problem = ReadTransform(options, request.transposeSemitones, request.tempoPercent))
        return *problem;
      if (auto problem = ReadTrack(options, request.track)) return *problem;
      if (options.channel) {
        const auto channel = WholeNumber(*options.channel, 1, 16);
        if (!channel) {
          return UsageProblem{"--channel needs a whole number from 1 to 16, not " +
                              Printable(*options.channel)};
        }
        request.channel = *channel;
      }
      return request;
    }
    case Mode::kWatch: {
      if (words.size() != 1) return UsageProblem{"--watch needs one song file"};
      WatchRequest request{words[0], options.fromStart, options.from, 0, audio};
      if (auto problem = ReadTrack(options, request.track)) return *problem;
      return request;
    }
  }
  return FullScreenRequest{words, audio};
}

}  // namespace

Command ReadCommandLine(const std::vector<std::string>& words) {
  Options options;
  if (auto problem = ReadOptions(words, options)) return {{}, *problem};
  if (options.help) return {{}, HelpRequest{}};
  if (options.version) return {{}, VersionRequest{}};
  return {options.directories, RequestFor(options)};
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
// The command line read in-process: what each line of words asks for, or the usage error it is.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace tunx {
namespace {

// A request as a line: the mode and its words, then only what differs from the mode's
// defaults, so that a row of the table says what the words changed.
std::string Words(const std::vector<std::string>& words) {
  std::string shown;
  // A space goes before every word, the first too, so the result can be put straight after a
  // mode's name: "a" and "b" give " a b", and no words give nothing. Nothing is quoted, so one
  // word "a b" reads the same as two.
  for (const std::string& word : words) shown += " " + word;
  return shown;
}
// Each part brings its own leading space and the device comes before the volume, whatever order
// they were typed in. With nothing changed the result is empty, so callers append it without a
// check.
std::string Shown(const AudioOptions& audio) {
  std::string shown;
  if (!audio.device.empty()) shown += " device=" + audio.device;
  // Compared with a freshly built AudioOptions, so the default is not repeated here. A volume
  // typed as the default cannot be told from one left out.
  if (audio.volumePercent != AudioOptions{}.volumePercent)
    shown += " volume=" + std::to_string(audio.volumePercent);
  return shown;
}
// Presence decides here, not content: a value that is set but empty would still show as " from=".
// The format and voice strings below count as not given when they are empty.
std::string Shown(const std::optional<std::string>& from) {
  return from ? " from=" + *from : "";
}
// The neutral values are written out, 0 semitones and 100 percent, not taken from a default-built
// request. So 12 and 50 give " transpose=12 tempo=50", and 0 and 100 give nothing.
std::string ShownTransform(int semitones, int percent) {
  return (semitones != 0 ? " transpose=" + std::to_string(semitones) : "") +
         (percent != 100 ? " tempo=" + std::to_string(percent) : "");
}

std::string Describe(const UsageProblem& problem) {
  // The prefix is added here and is not part of the message, so a row that starts with "usage: "
  // expects a refusal and pins the message to the letter.
  return "usage: " + problem.message;
}
std::string Describe(const HelpRequest&) {
  return "help";
}
std::string Describe(const VersionRequest&) {
  return "version";
}
std::string Describe(const FullScreenRequest& request) {
  // The tail is printed in its order, which shows what is left once the options are taken out: /N
  // --volume 50 --audio-device=hw:1 gives "player /N device=hw:1 volume=50".
  return "player" + Words(request.tail) + Shown(request.audio);
}
std::string Describe(const CheckRequest& request) {
  return "check" + Words(request.songs);
}
std::string Describe(const RenderRequest& request) {
  // Built only to compare with, so a rate or volume shows just when it differs from what the
  // request starts with.
  const RenderRequest defaults;
  return "render " + request.song + " " + request.out +
         (request.sampleRate != defaults.sampleRate ? " rate=" + std::to_string(request.sampleRate) : "") +
         (request.volumePercent != defaults.volumePercent ? " volume=" + std::to_string(request.volumePercent)
                                                          : "") +
         (request.format.empty() ? "" : " format=" + request.format);
}
std::string Describe(const UnattendedPlayRequest& request) {
  // The flags come out in this fixed order, not as typed, so an expected text must follow it: -q
  // typed before --audio-device still reads "quiet device=x".
  return "play" + Words(request.songs) + (request.repeat ? " repeat" : "") + (request.trace ? " trace" : "") +
         (request.quiet ? " quiet" : "") + Shown(request.audio);
}
std::string Describe(const ListRequest& request) {
  return "list" + (request.path.empty() ? "" : " " + request.path) + (request.withHostNames ? " long" : "");
}
std::string Describe(const ListDevicesRequest&) {
  return "list-devices";
}
std::string Describe(const ExportRequest& request) {
  // The format is shown with the case it was typed in, so a row with MID expects "format=MID".
  return "export " + request.song + " " + request.out +
         (request.format.empty() ? "" : " format=" + request.format) +
         ShownTransform(request.transposeSemitones, request.tempoPercent);
}
std::string Describe(const ImportRequest& request) {
  // For track and channel, 0 means not given. That hides no typed value, since both options start
  // at 1 and the range test below expects --track 0 to be refused.
  return "import " + request.in + (request.out.empty() ? "" : " " + request.out) + Shown(request.from) +
         (request.track != 0 ? " track=" + std::to_string(request.track) : "") +
         (request.channel != 0 ? " channel=" + std::to_string(request.channel) : "") +
         (request.voice.empty() ? "" : " voice=" + request.voice) +
         (request.listTracks ? " list-tracks" : "") + (request.split ? " split" : "") +
         ShownTransform(request.transposeSemitones, request.tempoPercent);
}
std::string Describe(const WatchRequest& request) {
  return "watch " + request.song + (request.fromStart ? " from-start" : "") + Shown(request.from) +
         (request.track != 0 ? " track=" + std::to_string(request.track) : "") + Shown(request.audio);
}

// "in A, B: " for the folders entered first, then the request.
std::string Describe(const Command& command) {
  std::string shown;
  // The empty string marks the first folder: top gives "in top", then mid makes it "in top, mid".
  // Without folders no prefix and no colon is written.
  for (const std::string& directory : command.directories)
    shown += (shown.empty() ? "in " : ", ") + directory;
  if (!shown.empty()) shown += ": ";
  // The visit picks the overload for the type held. A new kind of request needs its own Describe
  // above this function: the overloads are in an unnamed namespace, so one declared further down
  // would not be found from inside the lambda.
  return shown + std::visit([](const auto& request) { return Describe(request); }, command.request);
}

struct Case {
  // The words after the program's name; an empty list is tunx started without arguments.
  std::vector<std::string> words;
  std::string asks;
};

void ExpectReadings(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // EXPECT, not ASSERT, so a row that fails does not hide the ones after it. The message prints
    // the line as it would be typed, to find the row by.
    EXPECT_EQ(Describe(ReadCommandLine(c.words)), c.asks) << "tunx" << Words(c.words);
  }
}

// What getopt_long refuses, told before anything else is looked at.
TEST(ReadCommandLine, AnOptionThatCannotBeReadIsAUsageError) {
  // An abbreviation is refused when several options start with it, and the message lists them:
  // --li fits three. For --re=x the value is left out of the name reported. Control bytes in an
  // unknown option come back spelled out, \x1b as <1B>, so they do not reach the terminal raw.
  ExpectReadings({
      {{"--frobnicate"}, "usage: unknown option --frobnicate"},
      {{"/M", "--frobnicate"}, "usage: unknown option --frobnicate"},
      {{"--check", "--odd.tn"}, "usage: unknown option --odd.tn"},
      {{"--frobnicate\x1b]0;PWNED\x07"}, "usage: unknown option --frobnicate<1B>]0;PWNED<07>"},
      {{"--check=S.TN"}, "usage: --check takes no value"},
      {{"--check", "S.TN", "--render"}, "usage: --check and --render cannot go together"},
      {{"/M", "--volume"}, "usage: --volume needs a value"},
      {{"--render", "S.TN", "a.wav", "--rate"}, "usage: --rate needs a value"},
      {{"--list", "-C"}, "usage: -C needs a value"},
      {{"--li"}, "usage: ambiguous option --li: --list, --list-devices, --list-tracks"},
      {{"--re", "S.TN"}, "usage: ambiguous option --re: --render, --repeat"},
      {{"--re=x", "S.TN"}, "usage: ambiguous option --re: --render, --repeat"},
      // Before --help, and before any folder is entered.
      {{"--help", "--frobnicate"}, "usage: unknown option --frobnicate"},
      {{"-C", "SUB", "--frobnicate"}, "usage: unknown option --frobnicate"},
  });
}

// --help and --version go with anything, and are given before the mode's own checks or any
// folder.
TEST(ReadCommandLine, HelpAndVersionComeFirst) {
  // Several rows hold a second mistake that must stay unreported: --rate 5 is out of range and
  // does not go with --check, and --list A B has a path too many. Help wins over version when both
  // are given, and -C NONE leaves no "in NONE: " before the answer.
  ExpectReadings({
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"-h", "--check"}, "help"},
      {{"--check", "--rate", "5", "--help"}, "help"},
      {{"--version"}, "version"},
      {{"--version", "--help"}, "help"},
      {{"-C", "NONE", "--help"}, "help"},
      {{"--ver", "--list", "A", "B"}, "version"},
  });
}

// Options that do not go with the mode, and words that the mode cannot take.
TEST(ReadCommandLine, WhatTheModeCannotTakeIsAUsageError) {
  // A short option is reported by its long name, so -q is told as --quiet. An unknown -x is
  // refused under --check, while without a mode it stays in the player's tail, as a row further
  // down shows. Options of another mode are refused for the player too, as with --rate 8000 alone.
  ExpectReadings({
      {{"--check"}, "usage: --check needs one or more song files"},
      {{"--check", "-x", "S.TN"}, "usage: unknown option -x"},
      {{"--check", "--rate", "8000", "S.TN"}, "usage: --rate goes only with --render"},
      {{"--check", "--volume", "5", "S.TN"},
       "usage: --volume goes only with the player, --render, --play, --watch"},
      {{"--render", "--repeat", "S.TN", "a.wav"}, "usage: --repeat goes only with --play"},
      {{"--check", "-q", "S.TN"}, "usage: --quiet goes only with --play"},
      {{"--quiet", "S.TN"}, "usage: --quiet goes only with --play"},
      {{"--render", "--audio-device", "x", "S.TN", "a.wav"},
       "usage: --audio-device goes only with the player, --play, --watch"},
      {{"--play"}, "usage: --play needs one or more song files (\"-\": standard input)"},
      {{"--play", "--long", "S.TN"}, "usage: --long goes only with --list"},
      {{"--list", "A", "B"}, "usage: --list takes one search path at most"},
      {{"--list", "--trace"}, "usage: --trace goes only with --play"},
      {{"--list-devices", "S.TN"}, "usage: --list-devices takes no file"},
      {{"--rate", "8000"}, "usage: --rate goes only with --render"},
      {{"--long", "/M"}, "usage: --long goes only with --list"},
      {{"--play", "--from-start", "S.TN"}, "usage: --from-start goes only with --watch"},
      {{"--check", "--format=wav", "S.TN"}, "usage: --format goes only with --render, --export"},
      {{"--check", "--split", "S.TN"}, "usage: --split goes only with --import"},
      {{"--watch"}, "usage: --watch needs one song file"},
      {{"--watch", "S.TN", "S.TN"}, "usage: --watch needs one song file"},
      {{"--render", "S.TN"}, "usage: --render needs a song and a file to write"},
      {{"--render", "S.TN", "a.wav", "b.wav"}, "usage: --render needs a song and a file to write"},
      {{"--export", "S.TN"}, "usage: --export needs a song and a file to write"},
      {{"--import"}, "usage: --import needs a file to read, and may take one to write"},
      {{"--import", "a", "b", "c"}, "usage: --import needs a file to read, and may take one to write"},
      {{"--import", "--list-tracks", "a", "b"}, "usage: --import --list-tracks needs one file to read"},
      // A usage error of the mode's comes after the folders, which are entered first.
      {{"-C", "NONE", "--check"}, "in NONE: usage: --check needs one or more song files"},
  });
}

TEST(ReadCommandLine, AValueOutOfItsRangeIsAUsageError) {
  // Most numbers stand one step outside their range, such as 7999 and 192001 for 8000 to 192000;
  // some of the accepted ends are in the table of modes below. The whole value must be a number,
  // so 5x and 44.1 fail. An empty value leaves the message ending in a space. Track 65536 is
  // refused although its message names no upper limit.
  ExpectReadings({
      {{"--render", "S.TN", "a.wav", "--volume", "101"},
       "usage: --volume needs a whole number from 0 to 100, not 101"},
      {{"--render", "S.TN", "a.wav", "--volume=-1"},
       "usage: --volume needs a whole number from 0 to 100, not -1"},
      {{"--render", "S.TN", "a.wav", "--volume", "5x"},
       "usage: --volume needs a whole number from 0 to 100, not 5x"},
      {{"--play", "--volume=", "S.TN"}, "usage: --volume needs a whole number from 0 to 100, not "},
      {{"--render", "--rate", "7999", "S.TN", "a.wav"},
       "usage: --rate needs a whole number from 8000 to 192000, not 7999"},
      {{"--render", "--rate", "192001", "S.TN", "a.wav"},
       "usage: --rate needs a whole number from 8000 to 192000, not 192001"},
      {{"--render", "--rate=44.1", "S.TN", "a.wav"},
       "usage: --rate needs a whole number from 8000 to 192000, not 44.1"},
      {{"--import", "--voice=", "a.abc"}, "usage: --voice needs the name of a voice"},
      {{"--import", "--track", "0", "a.mid"}, "usage: --track needs a whole number from 1, not 0"},
      {{"--watch", "--track", "65536", "a.mid"}, "usage: --track needs a whole number from 1, not 65536"},
      {{"--import", "--channel", "17", "a.mid"},
       "usage: --channel needs a whole number from 1 to 16, not 17"},
      {{"--export", "--transpose", "49", "S.TN", "o.mid"},
       "usage: --transpose needs a whole number of semitones from -48 to 48, not 49"},
      {{"--import", "--tempo=9", "a.mid"}, "usage: --tempo needs a whole percentage from 10 to 1000, not 9"},
  });
}

// GNU style: options before the mode or after it, "--opt=N" or "--opt N", abbreviations,
// "--" ending them.
TEST(ReadCommandLine, OptionsMayStandInAnyOrder) {
  // The first rows are one request typed in different orders and must all read the same. Plain
  // words are gathered in their order even with options between them, so S.TN --render a.wav still
  // has S.TN as the song. Naming the same mode twice is allowed, and of a repeated --format the
  // last one counts: flac, then ogg, gives ogg.
  ExpectReadings({
      {{"--render", "--rate", "8000", "S.TN", "a.wav"}, "render S.TN a.wav rate=8000"},
      {{"--rate", "8000", "--render", "S.TN", "a.wav"}, "render S.TN a.wav rate=8000"},
      {{"--rate=8000", "--render", "S.TN", "a.wav"}, "render S.TN a.wav rate=8000"},
      {{"--render", "S.TN", "a.wav", "--rate=8000"}, "render S.TN a.wav rate=8000"},
      {{"S.TN", "--render", "a.wav", "--rate", "8000"}, "render S.TN a.wav rate=8000"},
      {{"--render", "S.TN", "--rate", "8000", "a.wav"}, "render S.TN a.wav rate=8000"},
      {{"--ren", "--ra=8000", "S.TN", "a.wav"}, "render S.TN a.wav rate=8000"},
      {{"--rate", "8000", "--volume", "50", "--render", "S.TN", "a.wav"},
       "render S.TN a.wav rate=8000 volume=50"},
      {{"--render", "--rate=8000", "--", "-S.TN", "a.wav"}, "render -S.TN a.wav rate=8000"},
      {{"--rend", "S.TN", "a.wav"}, "render S.TN a.wav"},
      {{"--check", "--", "--odd.tn"}, "check --odd.tn"},
      {{"--render", "--", "--odd.tn", "--odd.wav"}, "render --odd.tn --odd.wav"},
      {{"--check", "S.TN", "--check", "BAD.TN"}, "check S.TN BAD.TN"},
      {{"--format", "flac", "--format=ogg", "--render", "S.TN", "-"}, "render S.TN - format=ogg"},
  });
}

// Each mode, given every option it takes.
TEST(ReadCommandLine, EachModeGetsWhatItsOptionsSay) {
  // Accepted ends of the ranges are here: volume 0, rate 192000, transpose -48 and tempo 1000. A
  // lone "-" is a plain word, not an option, and keeps its place among the files.
  ExpectReadings({
      {{}, "player"},
      {{"/M", "/N", "-x", "/P=C:\\SONGS"}, "player /M /N -x /P=C:\\SONGS"},
      {{"/N", "--volume", "50", "--audio-device=hw:1"}, "player /N device=hw:1 volume=50"},
      {{"--render", "--format=ogg", "--volume=0", "S.TN", "/dev/null"},
       "render S.TN /dev/null volume=0 format=ogg"},
      {{"--render", "--rate", "192000", "S.TN", "-"}, "render S.TN - rate=192000"},
      {{"--play", "-", "--repeat", "--trace", "-q", "--volume=0", "--audio-device", "x", "S.TN"},
       "play - S.TN repeat trace quiet device=x volume=0"},
      {{"--play", "--quiet", "S.TN"}, "play S.TN quiet"},
      {{"--list"}, "list"},
      {{"--list", "--long", "."}, "list . long"},
      {{"--list-devices"}, "list-devices"},
      {{"--export", "--format", "MID", "S.TN", "/dev/null"}, "export S.TN /dev/null format=MID"},
      {{"--export", "--transpose=-48", "--tempo", "1000", "S.TN", "o.mid"},
       "export S.TN o.mid transpose=-48 tempo=1000"},
      {{"--import", "--from", "midi", "--track", "2", "--channel", "10", "--split", "in.mid", "out.tn",
        "--transpose", "12", "--tempo=50"},
       "import in.mid out.tn from=midi track=2 channel=10 split transpose=12 tempo=50"},
      {{"--import", "--list-tracks", "in.mid"}, "import in.mid list-tracks"},
      {{"--import", "--voice", "T", "x.abc", "-"}, "import x.abc - voice=T"},
      {{"--watch", "--from-start", "--from=abc", "--track=3", "--volume", "20", "--audio-device=d", "S.abc"},
       "watch S.abc from-start from=abc track=3 device=d volume=20"},
      // Which formats there are is the mode's to say.
      {{"--watch", "--from", "ogg", "S.TN"}, "watch S.TN from=ogg"},
      {{"--export", "--format=wav", "S.TN", "/dev/null"}, "export S.TN /dev/null format=wav"},
  });
}

// -C DIR as make and git have it: each from the one before, wherever it stands.
TEST(ReadCommandLine, DirectoriesAreEnteredInTheirOrder) {
  // The value may be a separate word, follow "=", or be joined to the short option as in -CSUB. A
  // folder named after the mode is listed as well, so top and mid on either side of --list give
  // "in top, mid: list".
  ExpectReadings({
      {{"-C", "SUB", "--check", "A.TN"}, "in SUB: check A.TN"},
      {{"--check", "A.TN", "--directory=SUB"}, "in SUB: check A.TN"},
      {{"-CSUB", "--list"}, "in SUB: list"},
      {{"-C", "top", "--list", "-C", "mid"}, "in top, mid: list"},
      {{"--directory", "NONE", "--list"}, "in NONE: list"},
      {{"--dir", "top", "/M"}, "in top: player /M"},
  });
}

// Each reading starts afresh, whatever the one before it left half read.
TEST(ReadCommandLine, AReadingKeepsNothingFromTheOneBefore) {
  // getopt_long keeps its place in globals between calls. These lines end in different ways: words
  // after "--", an option missing its value, and a value joined to its letter, so a place that was
  // not reset would spoil the next reading.
  const std::vector<std::vector<std::string>> readings = {
      {"--check", "a", "b", "c", "--", "d", "e"},
      {"--check", "--", "-e"},
      {"--list", "-C"},
      {"-CSUB", "--list"},
      {"--check", "x", "--", "--y"},
  };
  std::vector<std::string> first;
  for (const auto& words : readings) first.push_back(Describe(ReadCommandLine(words)));
  // In this second pass the first line follows the last one, "--check x -- --y"; the others have
  // the same line before them as in the first pass.
  for (std::size_t i = 0; i < readings.size(); ++i) {
    EXPECT_EQ(Describe(ReadCommandLine(readings[i])), first[i]) << "tunx" << Words(readings[i]);
  }
  // The loop only compares the two passes with each other. A reading that goes wrong the same way
  // twice would get through it, so the texts are also checked against fixed ones.
  EXPECT_EQ(first, (std::vector<std::string>{"check a b c d e", "check -e", "usage: -C needs a value",
                                             "in SUB: list", "check x --y"}));
}

}  // namespace
}  // namespace tunx

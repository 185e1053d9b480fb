// SPDX-License-Identifier: MIT
// The shell completions, each loaded in its own shell as a user's shell loads it and asked
// for the choices of a command line, in a folder of songs and other files and with a
// stand-in program whose device list marks its default the ways a listing may.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

namespace fs = std::filesystem;

const std::string kCompletions = std::string(TUNX_SOURCE_DIR) + "/completions";

// Needed where a command line is pasted into a script. A quote inside the text closes the string,
// adds an escaped quote and opens it again, so it's becomes 'it'\''s'. A trailing space is kept,
// which matters because it asks for the next word.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The words of a shell's answer, a folder's trailing "/" and a description after a tab left
// out.
std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The cut comes before the split because a tab is white space too, and the description's words
    // would otherwise count as choices. Without a tab, find gives npos and the whole line stays.
    line = line.substr(0, line.find('\t'));
    std::istringstream split(line);
    // Splitting at spaces turns "Dock (default)" into two words, so a mark left on a device name
    // shows up as a word of its own, which the device rows refuse.
    for (std::string word; split >> word;) {
      // "sub/" becomes "sub", so a row can name a folder one way for every shell. The size check
      // keeps a lone "/" from becoming an empty word.
      if (word.size() > 1 && word.back() == '/') word.pop_back();
      words.insert(word);
    }
  }
  return words;
}

class Completions : public testing::Test {
 protected:
  void SetUp() override {
    // The three spellings of the song extension show that its case does not matter. The other
    // names are files that only --import should offer, and the nested song provides the folder
    // "sub".
    for (const char* name :
         {"a.TN", "b.tn", "c.Tn", "notes.txt", "tune.rtttl", "x.mid", "play.mml", "sub/d.TN"}) {
      root_.File(fs::path("songs") / name, "TONE 440 10\r");
    }
    root_.Folder("home");
    // The shell's printf reuses its format for each argument, so every device gets its own line.
    // Any other first argument exits with 2 and prints nothing.
    root_.File("bin/tunx",
               "#!/bin/sh\n"
               "[ \"$1\" = --list-devices ] || exit 2\n"
               "printf '%s\\n' '  Speakers' '* Headset' 'Dock (default)' 'Hdmi [default]' '> Bluetooth'\n");
    // A shell runs a command from the PATH only if the file is executable.
    fs::permissions(root_ / "bin/tunx", fs::perms::owner_all);
  }

  // The environment of a user's shell with nothing configured, in the folder of songs: the
  // stand-in program first on the PATH, and an empty home and zsh configuration folder.
  CommandOptions Environment() const {
    const std::string home = (root_ / "home").string();
    // File names in the rows are relative to the songs folder, so the shell must start there.
    // Errors are joined to the output so that a shell's complaint appears in the failure message.
    return {.environment = {{"HOME", home},
                            {"ZDOTDIR", home},
                            {"PATH", PathWith((root_ / "bin").string())},
                            {"XDG_CONFIG_HOME", home}},
            .workingFolder = (root_ / "songs").string(),
            .joinErrors = true};
  }

  // The options keep startup files out, and a shell that hangs is ended after 20 seconds with a
  // status that fails the check. EXPECT is used because ASSERT cannot leave a function that
  // returns a value; the rows after a failure are still asked.
  std::set<std::string> Bash(const std::string& line) const {
    const CommandOutcome out =
        RunCommand({"timeout", "20", "bash", "--norc", "--noprofile",
                    TUNX_PACKAGING_TEST_DIR "/bash_choices.sh", kCompletions + "/tunx.bash", line},
                   Environment());
    EXPECT_EQ(out.status, 0) << line << "\n" << out.out;
    return Words(out.out);
  }
  std::set<std::string> Zsh(const std::string& line) const {
    const CommandOutcome out =
        RunCommand({"timeout", "20", "zsh", "-f", TUNX_PACKAGING_TEST_DIR "/zsh_choices.zsh", kCompletions,
                    line, (root_ / "songs").string()},
                   Environment());
    EXPECT_EQ(out.status, 0) << line << "\n" << out.out;
    return Words(out.out);
  }
  // fish needs no helper script: complete -C prints the choices for a command line, with any
  // description after a tab. The line becomes part of the script text here, hence Quoted; the
  // other two shells get it as an argument of its own.
  std::set<std::string> Fish(const std::string& line) const {
    const CommandOutcome out =
        RunCommand({"timeout", "20", "fish", "--no-config", "-c",
                    "source " + kCompletions + "/tunx.fish; complete -C " + Quoted(line)},
                   Environment());
    EXPECT_EQ(out.status, 0) << line << "\n" << out.out;
    return Words(out.out);
  }

  TempFolder root_{"tunx-completions"};
};

// A row names words that must appear and words that must not. Anything else a shell offers goes
// unnoticed, so the lists need not be complete.
struct Case {
  std::string line;
  std::vector<std::string> offered;
  std::vector<std::string> notOffered;
};

// A space at the end of a line asks for a new word; without it the last word is being finished, as
// "out.f" is to "out.flac". Output names come from the song, not from the word before: after
// "--rate 8000 c.Tn" the offer is "c.wav" and never "8000.wav".
const std::vector<Case> kCases = {
    {"tunx --",
     {"--check", "--render", "--play", "--list", "--list-devices", "--import", "--export", "--help",
      "--version", "--audio-device", "--volume", "--directory"},
     {"--repeat", "--rate"}},
    {"tunx -C ", {"sub"}, {"a.TN"}},
    {"tunx --directory ", {"sub"}, {"a.TN"}},
    {"tunx /", {"/M", "/N", "/P="}, {"--check"}},
    {"tunx /P=", {"/P=sub"}, {"/P=a.TN"}},
    {"tunx --check ", {"a.TN", "b.tn", "c.Tn", "sub"}, {"notes.txt", "tune.rtttl", "x.mid", "play.mml"}},
    {"tunx --check sub/", {"sub/d.TN"}, {"a.TN"}},
    {"tunx --play --", {"--repeat", "--trace", "--audio-device", "--volume"}, {"--check", "--rate"}},
    {"tunx --play ", {"a.TN", "b.tn", "c.Tn"}, {"notes.txt"}},
    {"tunx --play --audio-device ",
     {"Speakers", "Headset", "Dock", "Hdmi", "Bluetooth"},
     {"*", "(default)", "a.TN"}},
    {"tunx --audio-device ", {"Speakers", "Headset", "Dock"}, {"(default)"}},
    {"tunx --render --", {"--rate", "--volume", "--format"}, {"--repeat"}},
    {"tunx --render --format ", {"wav", "flac", "ogg"}, {"mid", "a.TN"}},
    {"tunx --export --format ", {"mid", "grub", "sh"}, {"wav", "a.TN"}},
    {"tunx --render ", {"a.TN", "c.Tn"}, {"notes.txt", "a.wav"}},
    {"tunx --render --rate ", {"8000", "48000", "192000"}, {"a.TN"}},
    {"tunx --render a.TN ", {"a.wav", "a.flac", "a.ogg"}, {"b.tn", "notes.txt", "a.mid"}},
    {"tunx --render --rate 8000 c.Tn ", {"c.wav", "c.flac", "c.ogg"}, {"b.tn", "8000.wav"}},
    {"tunx --render a.TN out.f", {"out.flac"}, {"out.wav", "a.flac"}},
    {"tunx --export a.TN ", {"a.mid", "a.grub", "a.sh"}, {"a.wav", "b.tn"}},
    {"tunx --import ", {"notes.txt", "tune.rtttl", "x.mid", "play.mml", "a.TN"}, {}},
    {"tunx --import --from ", {"rtttl", "midi", "grub", "beep", "tn", "mml"}, {"a.TN"}},
    {"tunx --import --", {"--from", "--track", "--channel", "--list-tracks", "--split"}, {"--rate"}},
    {"tunx --import tune.rtttl ", {"tune.TN"}, {"x.mid"}},
    {"tunx --list ", {"sub"}, {"a.TN"}},
    {"tunx --list --", {"--long"}, {"--repeat"}},
};

// zsh lists a file by its name alone, and a choice after "/P=" without it.
std::string AsListed(const std::string& choice, bool tailsOnly) {
  if (!tailsOnly) return choice;
  const std::size_t cut = choice.find_last_of("/=");
  // "sub/d.TN" becomes "d.TN" and "/P=sub" becomes "sub". A choice with nothing to cut stays
  // whole: "/M" has its only slash at the start, and "/P=" ends at the cut, which would leave an
  // empty word.
  return cut == std::string::npos || cut == 0 || cut + 1 == choice.size() ? choice : choice.substr(cut + 1);
}

// The checks do not stop at a failure, so one run reports every wrong row, each with all the words
// the shell gave. The wanted and unwanted words both go through AsListed, so they are compared in
// the form the shell prints.
template <typename Ask>
void ExpectEveryCase(const char* shell, Ask ask, bool tailsOnly = false) {
  for (const Case& c : kCases) {
    const std::set<std::string> choices = ask(c.line);
    std::string all;
    for (const std::string& choice : choices) all += " [" + choice + "]";
    for (const std::string& want : c.offered) {
      EXPECT_TRUE(choices.count(AsListed(want, tailsOnly)))
          << shell << ": \"" << c.line << "\" offers " << want << ":" << all;
    }
    for (const std::string& unwanted : c.notOffered) {
      EXPECT_FALSE(choices.count(AsListed(unwanted, tailsOnly)))
          << shell << ": \"" << c.line << "\" offers " << unwanted << ":" << all;
    }
  }
}

TEST_F(Completions, BashRegistersTheFunctionForTunx) {
  const CommandOutcome out = RunCommand(
      {"bash", "--norc", "--noprofile", "-c", "source " + kCompletions + "/tunx.bash; complete -p tunx"},
      Environment());
  EXPECT_EQ(out.status, 0) << out.out;
  // The whole output is compared, with errors joined in, so the completion file must also load
  // without printing anything.
  EXPECT_EQ(out.out, "complete -F _tunx tunx\n");
}

TEST_F(Completions, BashOffersWhatEachPlaceTakes) {
  ExpectEveryCase("bash", [this](const std::string& line) { return Bash(line); });
}

TEST_F(Completions, ZshCompinitInACleanConfigurationFindsTheFunction) {
  // The project's folder goes first in fpath, so its function is found ahead of an installed copy.
  // With -u compinit does not stop to ask about folder permissions, and with -D it writes no dump
  // file. _comps maps a command to its function; an unregistered command would print an empty
  // line.
  const CommandOutcome out =
      RunCommand({"zsh", "-f", "-c",
                  "fpath=(" + kCompletions +
                      " $fpath); autoload -U compinit; compinit -u -D; print -r -- $_comps[tunx]"},
                 Environment());
  EXPECT_EQ(out.status, 0) << out.out;
  EXPECT_EQ(out.out, "_tunx\n");
}

TEST_F(Completions, ZshOffersWhatEachPlaceTakes) {
  ExpectEveryCase(
      "zsh", [this](const std::string& line) { return Zsh(line); }, true);
}

TEST_F(Completions, FishOffersWhatEachPlaceTakes) {
  ExpectEveryCase("fish", [this](const std::string& line) { return Fish(line); });
}

}  // namespace
}  // namespace tunx

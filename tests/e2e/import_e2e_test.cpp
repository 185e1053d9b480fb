// SPDX-License-Identifier: MIT
// --import end to end: the real binary, its files and its messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

// Runs the built program with --import through RunTunx() and compares exit status, standard
// output, standard error and the files left behind with what is expected. The fixture gives each
// test its own folder; Path() makes the names passed on the command line, and Names() shows
// whether a run left a file it should not have. Status 0 goes with a written song or a listing, 1
// with a source that cannot be imported, and 2 with a command line that is refused.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty string too, so the tests compare with real content or check
  // Names() as well.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Import : public ::testing::Test {
 protected:
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
      names.push_back(entry.path().filename());
    // Sorted by byte value, as the directory's own order is unspecified; expected lists must put
    // capitals first.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Messages repeat the path as the command line gave it, so expected messages are built with this
  // too. A song's header holds the bare file name instead.
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  TempFolder folder_{"tunx-import"};
};

// One quarter note, E in octave 5 (659 Hz), and an eighth rest: 500 ms and 250 ms at 120 beats a
// minute.
constexpr const char* kOde = "Ode:d=4,o=5,b=120:e,8p";
constexpr const char* kOdeSong =
    "; Ode\r\n; Imported from ode.rtttl by tunx --import\r\n; Tempo: 120 beats a minute\r\n"
    "TONE 659 49\r\nWAIT 22\r\n; End\r\n";  // to 304 (the gap 10 into the rest), then to 436 of 436.96

TEST_F(Import, WritesTheSongToAFileOrStandardOutput) {
  folder_.File("ode.rtttl", kOde);
  const CommandOutcome toFile = RunTunx({"--import", Path("ode.rtttl"), Path("ODE.TN")});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.err, "");
  EXPECT_EQ(ReadAll(Path("ODE.TN")), kOdeSong);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ODE.TN", "ode.rtttl"}));

  const CommandOutcome toStdout = RunTunx({"--import", Path("ode.rtttl"), "-"});
  EXPECT_EQ(toStdout.status, 0);
  EXPECT_EQ(toStdout.out, kOdeSong);

  // From standard input the format comes from the content, and the header says where it came from.
  const CommandOutcome piped = RunTunx({"--import", "-"}, {.input = kOde});
  EXPECT_EQ(piped.status, 0);
  // "; Ode\r\n" is 7 characters and "; Imported from " 16, so the 9 characters of "ode.rtttl"
  // start at 23. A change to the header's wording moves this offset.
  EXPECT_EQ(piped.out, std::string(kOdeSong).replace(23, 9, "standard input"));
}

TEST_F(Import, AnErrorInTheSourceSaysWhereAndWritesNothing) {
  folder_.File("bad.rtttl", "Ode:d=4,o=5,b=120:e,\n");
  folder_.File("bad2.rtttl", "Ode:d=65:e\n");
  // The output exists beforehand, so a run that emptied or replaced it before finding the error
  // would show.
  folder_.File("ODE.TN", "kept");
  const CommandOutcome outcome = RunTunx({"--import", Path("bad2.rtttl"), Path("ODE.TN")});
  EXPECT_EQ(outcome.status, 1);
  // Column 5 is the "d" of "d=65", just after "Ode:": the place is where the setting starts, not
  // its value. 65 is the first number past the limit.
  EXPECT_EQ(outcome.err, Path("bad2.rtttl") + ":1:5: error: a duration must be 1 to 64\n");
  EXPECT_EQ(ReadAll(Path("ODE.TN")), "kept");

  // Neither the extension nor the content tells a format here, so the message has no line and
  // column and starts with the program's name.
  folder_.File("tune.txt", "something else\n");
  const CommandOutcome unknown = RunTunx({"--import", Path("tune.txt"), Path("ODE.TN")});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "tunx: " + Path("tune.txt") +
                             ": cannot tell its format: give --from rtttl, midi, grub, beep, tn or mml\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ODE.TN", "bad.rtttl", "bad2.rtttl", "tune.txt"}));
  EXPECT_EQ(ReadAll(Path("ODE.TN")), "kept");
}

TEST_F(Import, MoreThanThePlayerHoldsNeedsSplit) {
  // Each pair a line; the closing rest with "; End" after it; the header three.
  std::string long_tune = "480";
  // Each round adds two pairs, a tone and a rest, so 1500 rounds make 3000 lines; three for the
  // header and one for "; End" bring it to the 3004 of the message.
  for (int i = 0; i < 1500; ++i) long_tune += " 440 1 0 1";
  folder_.File("long.grub", long_tune);
  const CommandOutcome refused = RunTunx({"--import", Path("long.grub"), Path("LONG.TN")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tunx: " + Path("long.grub") +
                             ": needs 3004 lines, more than the 1000 the player holds; --split writes it as "
                             "several songs\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"long.grub"}));

  const CommandOutcome split = RunTunx({"--import", "--split", Path("long.grub"), Path("LONG.TN")});
  EXPECT_EQ(split.status, 0) << split.err;
  // Three songs of 1000 lines would hold the 3000 lines of music only with no room for header
  // lines, hence a fourth. The number goes before the extension, and no plain LONG.TN is written.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"LONG-1.TN", "LONG-2.TN", "LONG-3.TN", "LONG-4.TN", "long.grub"}));
  EXPECT_NE(ReadAll(Path("LONG-4.TN")).find("; Part 4 of 4\r\n"), std::string::npos);
}

TEST_F(Import, PlayStringsAreToldByTheirExtensionOrFrom) {
  folder_.File("tune.mml", "L8 C D\n");
  const CommandOutcome toFile = RunTunx({"--import", Path("tune.mml"), Path("TUNE.TN")});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  // An eighth at 120 beats a minute lasts 250 ms, and the tone does not fill it: a WAIT follows
  // each note, the last one included.
  EXPECT_EQ(ReadAll(Path("TUNE.TN")),
            "; tune.mml\r\n; Imported from tune.mml by tunx --import\r\n; Tempo: 120 beats a minute\r\n"
            "TONE 523 21\r\nWAIT 2\r\nTONE 587 21\r\nWAIT 1\r\n; End\r\n");
  // Standard input has no extension to go by, so --from names the format.
  const CommandOutcome piped = RunTunx({"--import", "--from", "mml", "-"}, {.input = "L8 C D"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("TONE 587 21\r\nWAIT 1\r\n"), std::string::npos);
  folder_.File("bad.mml", "C\n X");
  const CommandOutcome bad = RunTunx({"--import", Path("bad.mml"), Path("BAD.TN")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, Path("bad.mml") +
                         ":2:2: error: unexpected \"X\": a play string holds notes A to G, N, P, ~, O, <, >, "
                         "L, T and M\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"TUNE.TN", "bad.mml", "tune.mml"}));
}

TEST_F(Import, ARingtoneVariantImportsWithAWarning) {
  folder_.File("slow.rtttl", "Slow:d=4,o=5,b=Slow:8a_5,16h4.\n");
  const CommandOutcome outcome = RunTunx({"--import", Path("slow.rtttl"), Path("SLOW.TN")});
  EXPECT_EQ(outcome.status, 0);
  // Column 14 is the "b" of "b=Slow". A warning has the form of an error message, but the status
  // stays 0 and the song is written.
  EXPECT_EQ(outcome.err,
            Path("slow.rtttl") + ":1:14: warning: b=Slow taken as 63 beats a minute, the default\n");
  // "a_5" is taken as A sharp in octave 5, 932 Hz; a plain A there would be 880.
  EXPECT_NE(ReadAll(Path("SLOW.TN")).find("; Tempo: 63 beats a minute\r\nTONE 932 "), std::string::npos);
}

TEST_F(Import, TracksAreListedAndChosen) {
  // Each line is a ringtone with an empty settings part, and each ringtone counts as one track,
  // numbered from 1.
  folder_.File("two.rtttl", "First::c\nSecond::d,e\n");
  const CommandOutcome list = RunTunx({"--import", "--list-tracks", Path("two.rtttl")});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "1: First, 1 notes\n2: Second, 2 notes\n");
  const CommandOutcome second = RunTunx({"--import", "--track", "2", Path("two.rtttl")});
  EXPECT_EQ(second.status, 0);
  // "; Second\r\n" is 10 characters long. With no output file named, the song goes to standard
  // output.
  EXPECT_EQ(second.out.substr(0, 10), "; Second\r\n");
}

TEST_F(Import, WrappedRingtonesAreToldReadAndListed) {
  // Told from the content on standard input, its name alone on the first line.
  const std::string wrapped = "Wrapped:\r\nd=8,o=5,b=120:\r\nc,d,\r\ne\r\nOne::f\r\n";
  const CommandOutcome piped = RunTunx({"--import", "--list-tracks", "-"}, {.input = wrapped});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "1: Wrapped, 3 notes\n2: One, 1 notes\n");
  // A fault on a line the ringtone goes on over is told at that line.
  folder_.File("bad.rtttl", "Bad:d=4,o=5:c,\n  d,\n8k\n");
  const CommandOutcome bad = RunTunx({"--import", Path("bad.rtttl"), Path("BAD.TN")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            Path("bad.rtttl") + ":3:2: error: expected a note (c, d, e, f, g, a, b) or p for a pause\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"bad.rtttl"}));
}

TEST_F(Import, ItsOptionsGoWithItAlone) {
  folder_.File("ode.rtttl", kOde);
  // Options anywhere on the line, before the mode or after its files.
  const CommandOutcome anywhere =
      RunTunx({Path("ode.rtttl"), "--track=1", "--import", "-", "--from", "rtttl"});
  EXPECT_EQ(anywhere.status, 0) << anywhere.err;
  EXPECT_EQ(anywhere.out, kOdeSong);
  // The numbers tried lie just outside their ranges, 0 below 1 and 17 above 16. Channel 1 is in
  // range but is refused because the source is no MIDI file.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--check", "--split", Path("ode.rtttl")}, "tunx: --split goes only with --import\n"},
      {{"--import", "--track", "0", Path("ode.rtttl")}, "tunx: --track needs a whole number from 1, not 0\n"},
      {{"--import", "--channel", "17", Path("ode.rtttl")},
       "tunx: --channel needs a whole number from 1 to 16, not 17\n"},
      {{"--import", "--channel", "1", Path("ode.rtttl")}, "tunx: --channel is for MIDI files\n"},
      {{"--import"}, "tunx: --import needs a file to read, and may take one to write\n"},
      {{"--import", "--list-tracks", Path("ode.rtttl"), "x"},
       "tunx: --import --list-tracks needs one file to read\n"},
  };
  for (const auto& c : cases) {
    const CommandOutcome outcome = RunTunx(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.message;
    // A refused command line is answered with the message and then a pointer to the help, which
    // the status 1 failures above do not have.
    EXPECT_EQ(outcome.err, c.message + "Try 'tunx --help' for more.\n");
  }
  // The extra word "x" in the last case must not have become an output file.
  EXPECT_EQ(Names(), (std::vector<std::string>{"ode.rtttl"}));
}

TEST_F(Import, TuneSongsGetCrLfAndKeepEveryOtherByte) {
  folder_.File("old.tn", "; lf only\nTONE 440 50\n\x1a");
  const CommandOutcome outcome = RunTunx({"--import", Path("old.tn"), "-"});
  EXPECT_EQ(outcome.status, 0);
  // Each bare line feed gains a carriage return; the closing 0x1A byte, the old DOS end-of-file
  // mark, stays last with no line end added after it.
  EXPECT_EQ(outcome.out, "; lf only\r\nTONE 440 50\r\n\x1a");
}

}  // namespace
}  // namespace tunx

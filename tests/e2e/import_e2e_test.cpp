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

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Import : public ::testing::Test {
 protected:
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  TempFolder folder_{"tunx-import"};
};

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
  EXPECT_EQ(piped.out, std::string(kOdeSong).replace(23, 9, "standard input"));
}

TEST_F(Import, AnErrorInTheSourceSaysWhereAndWritesNothing) {
  folder_.File("bad.rtttl", "Ode:d=4,o=5,b=120:e,\n");
  folder_.File("bad2.rtttl", "Ode:d=65:e\n");
  folder_.File("ODE.TN", "kept");
  const CommandOutcome outcome = RunTunx({"--import", Path("bad2.rtttl"), Path("ODE.TN")});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, Path("bad2.rtttl") + ":1:5: error: a duration must be 1 to 64\n");
  EXPECT_EQ(ReadAll(Path("ODE.TN")), "kept");

  folder_.File("tune.txt", "something else\n");
  const CommandOutcome unknown = RunTunx({"--import", Path("tune.txt"), Path("ODE.TN")});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "tunx: " + Path("tune.txt") +
                ": cannot tell its format: give --from rtttl, midi, grub, beep, tn, mml or abc\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ODE.TN", "bad.rtttl", "bad2.rtttl", "tune.txt"}));
  EXPECT_EQ(ReadAll(Path("ODE.TN")), "kept");
}

TEST_F(Import, MoreThanThePlayerHoldsNeedsSplit) {
  // Each pair a line; the closing rest with "; End" after it; the header three.
  std::string long_tune = "480";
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
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"LONG-1.TN", "LONG-2.TN", "LONG-3.TN", "LONG-4.TN", "long.grub"}));
  EXPECT_NE(ReadAll(Path("LONG-4.TN")).find("; Part 4 of 4\r\n"), std::string::npos);
}

TEST_F(Import, PlayStringsAreToldByTheirExtensionOrFrom) {
  folder_.File("tune.mml", "L8 C D\n");
  const CommandOutcome toFile = RunTunx({"--import", Path("tune.mml"), Path("TUNE.TN")});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(ReadAll(Path("TUNE.TN")),
            "; tune.mml\r\n; Imported from tune.mml by tunx --import\r\n; Tempo: 120 beats a minute\r\n"
            "TONE 523 21\r\nWAIT 2\r\nTONE 587 21\r\nWAIT 1\r\n; End\r\n");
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
  EXPECT_EQ(outcome.err,
            Path("slow.rtttl") + ":1:14: warning: b=Slow taken as 63 beats a minute, the default\n");
  EXPECT_NE(ReadAll(Path("SLOW.TN")).find("; Tempo: 63 beats a minute\r\nTONE 932 "), std::string::npos);
}

// The fourth part cannot be written: the three before it, made by then, take no file's place,
// the old files and the link stay as they were, and nothing is left beside them.
TEST_F(Import, SplitWritesAllPartsOrNone) {
  std::string long_tune = "480";
  for (int i = 0; i < 1500; ++i) long_tune += " 440 1 0 1";
  folder_.File("long.grub", long_tune);
  folder_.File("LONG-1.TN", "old 1");
  folder_.Folder("keep");
  folder_.File("keep/TWO.TN", "old 2");
  std::filesystem::create_symlink("keep/TWO.TN", Path("LONG-2.TN"));
  folder_.Folder("LONG-4.TN");
  const CommandOutcome failed = RunTunx({"--import", "--split", Path("long.grub"), Path("LONG.TN")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "tunx: " + Path("LONG-4.TN") + ": not a regular file\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"LONG-1.TN", "LONG-2.TN", "LONG-4.TN", "keep", "long.grub"}));
  EXPECT_EQ(ReadAll(Path("LONG-1.TN")), "old 1");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("LONG-2.TN")));
  EXPECT_EQ(ReadAll(Path("keep/TWO.TN")), "old 2");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("keep")), {}), 1);

  std::filesystem::remove(Path("LONG-4.TN"));
  const CommandOutcome written = RunTunx({"--import", "--split", Path("long.grub"), Path("LONG.TN")});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"LONG-1.TN", "LONG-2.TN", "LONG-3.TN", "LONG-4.TN", "keep",
                                               "long.grub"}));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("LONG-2.TN")));
  EXPECT_NE(ReadAll(Path("keep/TWO.TN")).find("; Part 2 of 4\r\n"), std::string::npos);
}

// --transpose 12 --tempo 200 of a tune is the tune an octave up at twice its tempo; a tone
// taken past the player's range is clipped and counted.
TEST_F(Import, TransposesAndChangesTheTempoBeforeTiming) {
  folder_.File("a.grub", "play 480 440 1 0 2 880 4");
  folder_.File("b.grub", "play 960 880 1 0 2 1760 4");
  const CommandOutcome moved = RunTunx({"--import", "--transpose", "12", "--tempo", "200", Path("a.grub")});
  const CommandOutcome same = RunTunx({"--import", Path("b.grub")});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(moved.err, "");
  std::string expected = same.out;
  for (std::size_t at = expected.find("b.grub"); at != std::string::npos; at = expected.find("b.grub"))
    expected.replace(at, 6, "a.grub");
  EXPECT_EQ(moved.out, expected);

  folder_.File("high.grub", "play 60 20000 1 440 1 30 1");
  const CommandOutcome high = RunTunx({"--import", "--transpose=12", Path("high.grub")});
  EXPECT_EQ(high.status, 0);
  EXPECT_NE(high.out.find("TONE 32767 "), std::string::npos);
  EXPECT_NE(high.out.find("TONE 880 "), std::string::npos);
  EXPECT_NE(high.out.find("TONE 60 "), std::string::npos);  // 30 Hz, below the range before, is in it now
  EXPECT_EQ(
      high.err,
      Path("high.grub") +
          ": warning: 1 tone taken outside the player's 37 to 32767 Hz by --transpose, clipped to it\n");
}

// Errors at their place in IN, and a warning repeated a hundred thousand times told in four
// lines.
TEST_F(Import, ErrorsSayWhereAndRepeatedWarningsAreCounted) {
  const struct {
    const char* name;
    const char* text;
    const char* err;
  } cases[] = {
      {"long.beep", "beep -f 440 -l 18446744073709551615",
       ":1:16: error: -l takes at most 3600000 ms, an hour\n"},
      {"sleep.beep", "beep\nsleep 1e308d", ":2:7: error: a sleep of more than an hour\n"},
      {"long.grub", "play 1 440 61", ":1:12: error: a note of more than an hour at this tempo\n"},
      {"short.grub", "play 60000 440 1 880 1",
       ":1:12: warning: a note of 1 ms is too short for the gap after a tone; dropped\n"
       "%:1:18: warning: a note "
       "of 1 ms is too short for the gap after a tone; dropped\n%:1:12: error: no note the player can sound: "
       "every "
       "note is a rest or too short for the gap after a tone\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.File(c.name, c.text);
    const CommandOutcome outcome = RunTunx({"--import", Path(c.name), Path("OUT.TN")});
    EXPECT_EQ(outcome.status, 1);
    std::string err = Path(c.name) + c.err;
    for (std::size_t at = err.find('%'); at != std::string::npos; at = err.find('%'))
      err.replace(at, 1, Path(c.name));
    EXPECT_EQ(outcome.err, err);
    EXPECT_FALSE(std::filesystem::exists(Path("OUT.TN")));
  }

  folder_.File("many.beep", "beep -f 880 -l 400\nbeep -f 440 -l 2 -r 100000 -d 1\n");
  const CommandOutcome many = RunTunx({"--import", "--split", Path("many.beep"), Path("MANY.TN")});
  EXPECT_EQ(many.status, 0) << many.err.substr(0, 1000);
  const std::string warning = Path("many.beep") + ":2:1: warning: ";
  const std::string dropped = warning + "a note of 2 ms is too short for the gap after a tone; dropped\n";
  EXPECT_EQ(many.err, dropped + dropped + dropped + warning + "and 99,997 more like it\n");
}

// A MIDI file and a GRUB tune are read where they are, a window at a time; from standard
// input, which cannot be read twice, they are read whole first. Either way the same song.
TEST_F(Import, FormatsReadInPlaceReadTheSameFromStandardInput) {
  // One track, 96 ticks a quarter: A4 for a quarter at the default 120 beats a minute.
  const std::string midi = std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x0C", 22) +
                           std::string("\0\x90\x45\x64\x60\x80\x45\0\0\xFF\x2F\0", 12);
  const struct {
    std::string name, bytes, from;
  } cases[] = {{"a.mid", midi, "midi"},
               {"a.grub", "play 480 440 1 0 2 880 4\n", "grub"},
               {"a.beep", "beep -f 440 -l 100 -n -f 880\n", "beep"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.File(c.name, c.bytes);
    const CommandOutcome file = RunTunx({"--import", Path(c.name)});
    const CommandOutcome piped = RunTunx({"--import", "--from", c.from, "-"}, {.input = c.bytes});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(file.out.find("\r\nTONE "), std::string::npos);
    std::string expected = file.out;
    for (std::size_t at = expected.find(c.name); at != std::string::npos; at = expected.find(c.name))
      expected.replace(at, c.name.size(), "standard input");
    EXPECT_EQ(piped.out, expected);
  }
}

TEST_F(Import, TracksAreListedAndChosen) {
  folder_.File("two.rtttl", "First::c\nSecond::d,e\n");
  const CommandOutcome list = RunTunx({"--import", "--list-tracks", Path("two.rtttl")});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "1: First, 1 notes\n2: Second, 2 notes\n");
  const CommandOutcome second = RunTunx({"--import", "--track", "2", Path("two.rtttl")});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out.substr(0, 10), "; Second\r\n");
}

TEST_F(Import, AbcTunesAreListedByNumberAndChosenByNumberAndVoice) {
  folder_.File("tunes.abc",
               "%abc-2.1\n\nX:4\nT:Jig\nM:6/8\nK:G\nGAB\n\nX:9\nT:Duet\nL:1/4\nV:hi\nV:lo\nK:C\n"
               "V:hi\nc e|\nV:lo\nC, E,|\n");
  const CommandOutcome list = RunTunx({"--import", "--list-tracks", Path("tunes.abc")});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "4: Jig\n9: Duet\n");
  // A quarter at the default 120 a minute: 291.30 periods, TONE f 47 (to 292), then 47 again
  // (292 + 6 * 47 + 10 = 584, of 582.61).
  const CommandOutcome low = RunTunx({"--import", "--track", "9", "--voice", "lo", Path("tunes.abc")});
  EXPECT_EQ(low.status, 0) << low.err;
  EXPECT_EQ(low.out,
            "; Duet\r\n; Imported from tunes.abc by tunx --import\r\n; Tempo: 120 beats a minute\r\n"
            "TONE 131 47\r\nTONE 165 47\r\n");
  const CommandOutcome missing = RunTunx({"--import", "--track", "9", "--voice", "mid", Path("tunes.abc")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            Path("tunes.abc") + ": error: there is no voice mid in tune 9: its voices are hi, lo\n");
  folder_.File("bad.abc", "X:1\nK:C\nC D [E G\n");
  const CommandOutcome bad = RunTunx({"--import", Path("bad.abc"), Path("BAD.TN")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, Path("bad.abc") + ":3:5: error: a chord without its closing ]\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"bad.abc", "tunes.abc"}));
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
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--check", "--split", Path("ode.rtttl")}, "tunx: --split goes only with --import\n"},
      {{"--import", "--track", "0", Path("ode.rtttl")}, "tunx: --track needs a whole number from 1, not 0\n"},
      {{"--import", "--channel", "17", Path("ode.rtttl")},
       "tunx: --channel needs a whole number from 1 to 16, not 17\n"},
      {{"--import", "--channel", "1", Path("ode.rtttl")}, "tunx: --channel is for MIDI files\n"},
      {{"--import", "--voice", "2", Path("ode.rtttl")}, "tunx: --voice is for ABC files\n"},
      {{"--import", "--voice=", Path("ode.rtttl")}, "tunx: --voice needs the name of a voice\n"},
      {{"--check", "--voice", "1", Path("ode.rtttl")}, "tunx: --voice goes only with --import\n"},
      {{"--import"}, "tunx: --import needs a file to read, and may take one to write\n"},
      {{"--import", "--list-tracks", Path("ode.rtttl"), "x"},
       "tunx: --import --list-tracks needs one file to read\n"},
      {{"--import", "--transpose", "49", Path("ode.rtttl")},
       "tunx: --transpose needs a whole number of semitones from -48 to 48, not 49\n"},
      {{"--import", "--transpose=-49", Path("ode.rtttl")},
       "tunx: --transpose needs a whole number of semitones from -48 to 48, not -49\n"},
      {{"--import", "--tempo", "1001", Path("ode.rtttl")},
       "tunx: --tempo needs a whole percentage from 10 to 1000, not 1001\n"},
      {{"--import", "--tempo", "fast", Path("ode.rtttl")},
       "tunx: --tempo needs a whole percentage from 10 to 1000, not fast\n"},
      {{"--check", "--transpose", "1", Path("ode.rtttl")},
       "tunx: --transpose goes only with --export, --import\n"},
  };
  for (const auto& c : cases) {
    const CommandOutcome outcome = RunTunx(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.err, c.message + "Try 'tunx --help' for more.\n");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"ode.rtttl"}));
}

TEST_F(Import, TuneSongsGetCrLfAndKeepEveryOtherByte) {
  folder_.File("old.tn", "; lf only\nTONE 440 50\n\x1a");
  const CommandOutcome outcome = RunTunx({"--import", Path("old.tn"), "-"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "; lf only\r\nTONE 440 50\r\n\x1a");
  const CommandOutcome moved = RunTunx({"--import", "--tempo", "50", Path("old.tn"), "-"});
  EXPECT_EQ(moved.status, 2);
  EXPECT_EQ(moved.err,
            "tunx: --transpose and --tempo are not for a tune song, which --import copies as it is\n"
            "Try 'tunx --help' for more.\n");
}

}  // namespace
}  // namespace tunx

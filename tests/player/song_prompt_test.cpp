// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/song_prompt.h"
#include "support/player_harness.h"

namespace tunx {
namespace {

const std::string kPrompt = "<Path>Songname, (P=Pathname), (N)otes ON, (Q)uit?";
const std::string kPromptTraceOn = "<Path>Songname, (P=Pathname), (N)otes OFF, (Q)uit?";

struct SplitCase {
  std::string full;
  std::string trimmed;
  std::string dir;
  std::string name;
  std::string ext;
};

TEST(SplitFileName, SplitsAtTheLastBackslashAndTheFirstDotAfterIt) {
  const std::vector<SplitCase> cases = {
      {"song", "SONG", "", "SONG", ""},
      {"song.", "SONG.", "", "SONG", ""},
      {"  song.tn  ", "SONG.TN", "", "SONG", "TN"},
      {"LONGFILENAME.TUNE", "LONGFILENAME.TUNE", "", "LONGFILE", "TUN"},
      {"A.B.C", "A.B.C", "", "A", "B.C"},
      {"..\\SONGS\\X", "..\\SONGS\\X", "..\\SONGS\\", "X", ""},
      {".TN", ".TN", "", "", "TN"},
      {"C:SONG", "C:SONG", "", "C:SONG", ""},
      {"C:\\TUNES\\JIG.TN", "C:\\TUNES\\JIG.TN", "C:\\TUNES\\", "JIG", "TN"},
      {"C:\\TUNES.D\\JIG", "C:\\TUNES.D\\JIG", "C:\\TUNES.D\\", "JIG", ""},
      {"\\", "\\", "\\", "", ""},
      {"   ", "", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    Text full = Text(c.full);
    Text dir = "old";
    Text name = "old";
    Text ext = "old";
    SplitFileName(full, dir, name, ext);
    EXPECT_EQ(full.Str(), c.trimmed) << "'" << c.full << "'";
    EXPECT_EQ(dir.Str(), c.dir) << "'" << c.full << "'";
    EXPECT_EQ(name.Str(), c.name) << "'" << c.full << "'";
    EXPECT_EQ(ext.Str(), c.ext) << "'" << c.full << "'";
  }
}

TEST(SplitFileName, AnEmptyNameLeavesEverythingAsItWas) {
  Text full;
  Text dir = "D\\";
  Text name = "N";
  Text ext = "E";
  SplitFileName(full, dir, name, ext);
  EXPECT_EQ(dir.Str(), "D\\");
  EXPECT_EQ(name.Str(), "N");
  EXPECT_EQ(ext.Str(), "E");
}

// The loading message shows the name a typed entry resolved to.
struct ResolveCase {
  std::string dosTail;
  std::string typed;
  std::string hostFile;
  std::string loading;
  std::string name;
};

TEST(PromptForSong, ResolvesNamesWithTheSearchPathAndTheDefaultExtension) {
  const std::vector<ResolveCase> cases = {
      {"", "song", "SONG.TN", "Loading SONG.TN, Please wait ...", "SONG"},
      {"", "song.", "SONG.TN", "Loading SONG.TN, Please wait ...", "SONG"},
      {"", "  Song  ", "SONG.TN", "Loading SONG.TN, Please wait ...", "SONG"},
      {"", " Q", "Q.TN", "Loading Q.TN, Please wait ...", "Q"},
      {"", "LONGFILENAME.TUNE", "LONGFILE.TUN", "Loading LONGFILE.TUN, Please wait ...", "LONGFILE"},
      // Only the last backslash ends the folder part; a "/" after it is part of the name.
      {"", "sub/deep\\x", "SUB/DEEP/X.TN", "Loading SUB/DEEP\\X.TN, Please wait ...", "X"},
      {"", "sub/x", "SUB/X.TN", "Loading SUB/X.TN, Please wait ...", "SUB/X"},
      {"", "sub\\x", "SUB/X.TN", "Loading SUB\\X.TN, Please wait ...", "X"},
      {"/P=SUB", "x", "SUB/X.TN", "Loading SUB\\X.TN, Please wait ...", "X"},
      // The path's own separator and the one the player adds read as one.
      {"/P=SUB/", "x", "SUB/X.TN", "Loading SUB/\\X.TN, Please wait ...", "X"},
      {"/P=SUB", "\\song", "SONG.TN", "Loading \\SONG.TN, Please wait ...", "SONG"},
      {"/P=C:\\SUB", "x.tn", "SUB/X.TN", "Loading C:\\SUB\\X.TN, Please wait ...", "X"},
      // A drive with no backslash after it is no directory part: the empty search path goes
      // in front, and the drive's current directory is searched.
      {"", "c:song", "SONG.TN", "Loading C:SONG.TN, Please wait ...", "C:SONG"},
  };
  for (const ResolveCase& c : cases) {
    PlayerHarness h;
    h.WriteSong(c.hostFile, {"TONE 440 10"});
    h.TypeLine(Ms(0), c.typed);
    ASSERT_EQ(h.Run(c.dosTail), std::nullopt) << c.typed;
    const std::optional<Frame> loading = h.FirstFrameWith(", Please wait ...");
    ASSERT_TRUE(loading.has_value()) << c.typed;
    EXPECT_EQ(loading->Row(25), c.loading) << c.typed;
    EXPECT_TRUE(h.Sounds().empty()) << c.typed;
    // namePart is the display name from here on.
    EXPECT_EQ(h.Row(25), "Repeat " + c.name + " until <Esc> is pressed (Y/[N])?") << c.typed;
  }
}

struct RefusedCase {
  std::string dosTail;
  std::string typed;
};

TEST(PromptForSong, RefusesEmptyEntriesAndMissingSongsWithTheBuzz) {
  const std::vector<RefusedCase> cases = {
      {"", ""},
      {"", "nosuch"},
      {"", "song.tnx"},      // the extension is cut to "TNX", which does not exist
      {"/P=SUB", "C:SONG"},  // no directory part, so the search path goes in front
      {"", ".TN"},
      {"", "Q "},         // not the quit command: the song name "Q", and there is no Q.TN
      {"", "n "},         // not the trace toggle either
      {"", " p=sub"},     // not the path command: a song name, and no such file
      {"", "sub/scale"},  // the name "SUB/SCALE", cut to 8 characters: no SUB/SCAL.TN
  };
  for (const RefusedCase& c : cases) {
    PlayerHarness h;
    h.WriteSong("SONG.TN", {"TONE 440 10"});
    h.WriteSong("SUB/SONG.TN", {"TONE 440 10"});
    h.WriteSong("SUB/SCALE.TN", {"TONE 440 10"});
    h.TypeLine(Ms(0), c.typed);
    ASSERT_EQ(h.Run(c.dosTail), std::nullopt) << "'" << c.typed << "'";
    EXPECT_FALSE(h.FirstFrameWith("Loading ").has_value()) << "'" << c.typed << "'";
    EXPECT_EQ(h.Row(25), kPrompt) << "'" << c.typed << "'";
    const std::vector<SoundRecord> sounds = h.Sounds();
    ASSERT_EQ(sounds.size(), 2u) << "'" << c.typed << "'";
    // 150 Hz for 5 ticks and 50 Hz for 9, back to back, queued while the prompt returns.
    EXPECT_EQ(sounds[0].divisor, 7954);
    EXPECT_EQ(sounds[0].periods, 165u);
    EXPECT_EQ(sounds[1].divisor, 23863);
    EXPECT_EQ(sounds[1].periods, 297u);
    EXPECT_EQ(sounds[1].firstPeriod, sounds[0].firstPeriod + 165);
  }
}

// A backend whose sound cannot be heard is told of each warning sound as it begins: the
// buzz for an empty entry, and the siren of an error.
TEST(PromptForSong, TheBuzzAndTheSirenAreAnnouncedForWhenTheyCannotBeHeard) {
  PlayerHarness h;
  h.WriteSong("BAD.TN", {"TONE"});
  std::vector<std::pair<Clock::Duration, std::size_t>> warnings;  // when, and sounds queued before
  h.services.warnUnheard = [&] { warnings.emplace_back(h.clock.Now(), h.Sounds().size()); };
  h.TypeLine(Ms(0), "");
  h.TypeLine(Ms(0), "bad");
  h.TypeLine(Ms(0), "");
  h.Type(Seconds(5), "x");
  EXPECT_EQ(h.Run(), 1);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], std::make_pair(Ms(0), std::size_t{0}));
  EXPECT_EQ(warnings[1].second, 2u) << "the siren's warning comes before its first tone";
  EXPECT_EQ(h.Sounds().size(), 32u);
}

TEST(PromptForSong, TheBuzzDoesNotHoldUpThePrompt) {
  PlayerHarness h;
  h.TypeLine(Ms(0), "");
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::optional<Frame> last = h.Frames().back();
  EXPECT_EQ(last->Row(25), kPrompt);
  EXPECT_EQ(last->at, Ms(0));
}

TEST(PromptForSong, AKeyTheEntryRefusesRingsTheBellOnlyOnceTheBuzzIsOver) {
  PlayerHarness h;
  h.TypeLine(Ms(0), "");
  h.Press(Ms(0), Key::Extended(scan::kUp));
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::vector<SoundRecord> sounds = h.Sounds();
  ASSERT_EQ(sounds.size(), 2u);
  ASSERT_EQ(h.bell.rings.size(), 1u);
  const int64_t buzzEnd = sounds[1].firstPeriod + sounds[1].periods;
  EXPECT_GE(h.bell.rings[0], PlayerHarness::PeriodStart(buzzEnd - 1));
  EXPECT_LE(h.bell.rings[0], PlayerHarness::PeriodStart(buzzEnd + 1));
  EXPECT_EQ(h.Row(25), kPrompt);
}

TEST(PromptForSong, NTogglesTheTraceAndThePromptNamesTheOtherState) {
  PlayerHarness h;
  h.TypeLine(Ms(0), "n");
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(h.Row(25), kPromptTraceOn);

  PlayerHarness twice;
  twice.TypeLine(Ms(0), "n");
  twice.TypeLine(Ms(0), "N");
  ASSERT_EQ(twice.Run(), std::nullopt);
  EXPECT_EQ(twice.Row(25), kPrompt);
  EXPECT_TRUE(twice.Sounds().empty());
}

TEST(PromptForSong, ThePathCommandListsTheNewPath) {
  PlayerHarness h;
  h.WriteSong("SUB/JIG.TN", {"TONE 440 10"});
  h.TypeLine(Ms(0), "p=sub");
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(h.Row(7), "Default Search Path: SUB\\");
  EXPECT_EQ(h.Row(9), "C:\\");
  EXPECT_EQ(h.Row(10), "JIG     .TN");
  EXPECT_EQ(h.Row(25), kPrompt);
}

struct PathCommandCase {
  std::string typed;
  std::string pathLine;
};

TEST(PromptForSong, ThePathCommandReadsOnlyTheSearchPathFromTheEntry) {
  const std::vector<PathCommandCase> cases = {
      {"p=a:\\x", "Default Search Path: A:\\X\\"},
      {"P= sub", "Default Search Path: SUB\\"},
      {"p=sub more", "Default Search Path: SUB\\"},
      {"P=SUB\\", "Default Search Path: SUB\\"},
      // The switches inside the new path are not decoded again: trace and colours stay.
      {"p=x/n", "Default Search Path: X/N\\"},
      {"p=x/m", "Default Search Path: X/M\\"},
  };
  for (const PathCommandCase& c : cases) {
    PlayerHarness h;
    h.TypeLine(Ms(0), c.typed);
    ASSERT_EQ(h.Run(), std::nullopt) << c.typed;
    EXPECT_EQ(h.Row(7), c.pathLine) << c.typed;
    EXPECT_EQ(h.Row(25), kPrompt) << c.typed;
    EXPECT_EQ(h.AttributeAt(7, 1), Attr(15, 4)) << c.typed;
    EXPECT_TRUE(h.Sounds().empty()) << c.typed;
  }
}

TEST(PromptForSong, APathCommandWithNothingAfterItMeansTheRoot) {
  PlayerHarness h;
  h.TypeLine(Ms(0), "P=");
  ASSERT_EQ(h.Run("/P=SUB"), std::nullopt);
  EXPECT_EQ(h.Row(7), "Default Search Path: \\");
}

TEST(PromptForSong, ThePathCommandKeepsTheTraceSwitchOfTheStart) {
  // "P=" replaces the command line, but only the search path is read from it again.
  PlayerHarness h;
  h.TypeLine(Ms(0), "p=x");
  ASSERT_EQ(h.Run("/N"), std::nullopt);
  EXPECT_EQ(h.Row(7), "Default Search Path: X\\");
  EXPECT_EQ(h.Row(25), kPromptTraceOn);
}

TEST(PromptForSong, CtrlCEndsTheProgramAtOnceWithoutTheExitScreen) {
  PlayerHarness h;
  h.Type(Ms(0), "ab");
  h.Press(Ms(0), Key::Char(3));
  EXPECT_EQ(h.Run(), 0);
  EXPECT_NE(h.Row(25).find("ab*Break*"), std::string::npos) << h.Row(25);
  EXPECT_FALSE(h.FirstFrameWith("Send appreciations").has_value());
}

TEST(PromptForSong, TheBreakKeyEndsTheProgramToo) {
  PlayerHarness h;
  h.Press(Ms(0), Key::Break());
  EXPECT_EQ(h.Run(), 0);
  EXPECT_NE(h.Row(25).find("*Break*"), std::string::npos) << h.Row(25);
  EXPECT_FALSE(h.FirstFrameWith("Send appreciations").has_value());
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/player_main.h"
#include "support/player_harness.h"

namespace tunx {
namespace {

// Checks how the command line sets the search path, the trace and the colours, and how quitting
// ends the program. The path option is tested first on a bare PlayerState, then the switches are
// run through the whole player and read off its first screen.
struct PathCase {
  std::string cmdLine;
  std::string searchPath;
};

TEST(ParsePathOption, TakesTheTextAfterTheSwitch) {
  // The "=" is optional, spaces before the path are skipped, the path ends at the next space, and
  // a backslash is added unless one is there. A bare switch therefore yields "\", and the first of
  // two switches wins.
  const std::vector<PathCase> cases = {
      {"/P=C:\\TUNES /N", "C:\\TUNES\\"},
      {"/PC:\\TUNES", "C:\\TUNES\\"},
      {"/P= C:\\TUNES", "C:\\TUNES\\"},
      {"/P=C:\\TUNES\\", "C:\\TUNES\\"},
      {"/P", "\\"},
      {"/P=", "\\"},
      {"/N /P=A:\\X", "A:\\X\\"},
      {"/P=C:\\X/N", "C:\\X/N\\"},  // the switch search does not stop at other switches
      {"/P==X", "=X\\"},            // only one "=" is dropped
      {"/P=SONGS /P=OTHER", "SONGS\\"},
  };
  for (const PathCase& c : cases) {
    PlayerState state;
    state.cmdLine = Text(c.cmdLine);
    ParsePathOption(state);
    EXPECT_EQ(state.searchPath.Str(), c.searchPath) << "command line '" << c.cmdLine << "'";
  }
}

TEST(ParsePathOption, WithoutTheSwitchTheSearchPathKeepsItsValue) {
  PlayerState state;
  state.cmdLine = "/N /M";
  // A missing switch leaves the field alone, unlike a bare /P, which sets the root.
  ParsePathOption(state);
  EXPECT_EQ(state.searchPath.Str(), "");
  state.searchPath = "A:\\OLD\\";
  ParsePathOption(state);
  EXPECT_EQ(state.searchPath.Str(), "A:\\OLD\\");
}

// The switches as the first screen shows them: the search path line, the word of the
// trace toggle, and the colours.
struct SwitchCase {
  std::string dosTail;
  std::string pathLine;
  // Names the state that N would switch to, so "OFF" means the trace is on.
  std::string noteWord;
  bool mono;
};

TEST(PlayerMain, DecodesTheSwitchesAnywhereInTheTail) {
  // Switches are found inside other text too: in /P=C:\X/N the /N stays part of the path and also
  // turns the trace on.
  const std::vector<SwitchCase> cases = {
      {"", "Default Search Path: Current Directory", "ON", false},
      {"/n", "Default Search Path: Current Directory", "OFF", false},
      {"/M", "Default Search Path: Current Directory", "ON", true},
      {"  /p=c:\\songs /n", "Default Search Path: C:\\SONGS\\", "OFF", false},
      {"/P=C:\\X/N", "Default Search Path: C:\\X/N\\", "OFF", false},
      {"/P=C:\\X/M", "Default Search Path: C:\\X/M\\", "ON", true},
      {"/N/M/P", "Default Search Path: \\", "OFF", true},
      {"junk/mjunk", "Default Search Path: Current Directory", "ON", true},
  };
  for (const SwitchCase& c : cases) {
    PlayerHarness h;
    EXPECT_EQ(h.Run(c.dosTail), std::nullopt) << c.dosTail;
    EXPECT_EQ(h.Row(7), c.pathLine) << c.dosTail;
    EXPECT_EQ(h.Row(25), "<Path>Songname, (P=Pathname), (N)otes " + c.noteWord + ", (Q)uit?") << c.dosTail;
    EXPECT_EQ(h.AttributeAt(1, 1), c.mono ? Attr(7, 0) : Attr(14, 2)) << c.dosTail;
    EXPECT_EQ(h.AttributeAt(25, 1), c.mono ? Attr(7, 0) : Attr(15, 1)) << c.dosTail;
  }
}

TEST(PlayerMain, QuitEndsThroughTheExitScreenWithStatusZero) {
  PlayerHarness h;
  h.TypeLine(Ms(0), "q");
  EXPECT_EQ(h.Run(), 0);
  // Ctrl-C returns 0 as well, so the status alone would not prove that the exit screen was shown.
  EXPECT_EQ(h.Row(11), " Send appreciations to ...");
}

}  // namespace
}  // namespace tunx

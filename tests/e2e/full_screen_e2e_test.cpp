// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "support/program_session.h"

namespace tunx {
namespace {

using std::chrono::milliseconds;

// PC colour numbers as the terminal shows them: the eight base colours in ANSI order, and
// the bright ones eight above.
int TerminalColor(int pc) {
  constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pc & 7] + ((pc & 8) != 0 ? 8 : 0);
}

std::string Repeat(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The real program in a folder holding two of the bundled songs, on an 80 x 25 terminal,
// with SDL's silent audio driver.
class FullScreenEndToEnd : public ::testing::Test {
 protected:
  PtyTerminal& Start(const std::vector<std::string>& switches = {},
                     const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    PtyOptions options;
    options.environment = environment;
    return session_.Start(switches, options);
  }

  // The terminal as the user had it before: line editing and echo back, the cursor shown,
  // the normal screen up.
  void ExpectTerminalRestored() {
    const PtyTerminal& t = session_.terminal();
    const termios modes = t.Modes();
    EXPECT_NE(modes.c_lflag & ICANON, 0u);
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
    EXPECT_TRUE(t.CursorVisible());
    EXPECT_FALSE(t.AltScreen());
  }

  ProgramSession session_{"tunx-e2e", {"SCALE.TN", "ODE.TN"}};
};

const std::string kPrompt(kSongPrompt);

TEST_F(FullScreenEndToEnd, StartsWithTheBannerAndTheListingInColour) {
  PtyTerminal& t = Start();
  ASSERT_TRUE(t.WaitForText(kPrompt)) << t.ScreenText();
  EXPECT_EQ(t.RowText(0), "\u250C" + Repeat(78, "\u2500") + "\u2510");
  EXPECT_NE(t.RowText(1).find("TUNX10.EXE - Tunesmithwerk Music Player v1.0  (03/07/91)"), std::string::npos);
  EXPECT_EQ(t.RowText(4), "\u2514" + Repeat(78, "\u2500") + "\u2518");
  EXPECT_EQ(t.RowText(6).substr(0, 38), "Default Search Path: Current Directory");
  EXPECT_NE(t.ScreenText().find("SCALE   .TN"), std::string::npos) << t.ScreenText();
  EXPECT_NE(t.ScreenText().find("ODE     .TN"), std::string::npos) << t.ScreenText();
  EXPECT_NE(t.ScreenText().find(" Bytes free"), std::string::npos) << t.ScreenText();

  EXPECT_EQ(t.CellAt(0, 0).foreground, TerminalColor(14));
  EXPECT_EQ(t.CellAt(0, 0).background, TerminalColor(2));
  EXPECT_EQ(t.CellAt(1, 12).foreground, TerminalColor(15));
  EXPECT_EQ(t.CellAt(1, 12).background, TerminalColor(2));
  EXPECT_EQ(t.CellAt(6, 0).foreground, TerminalColor(15));
  EXPECT_EQ(t.CellAt(6, 0).background, TerminalColor(4));
  EXPECT_EQ(t.CellAt(24, 0).foreground, TerminalColor(15));
  EXPECT_EQ(t.CellAt(24, 0).background, TerminalColor(1));
}

// The words of the command line reach the player in their order, whatever options stand
// among them: one-dash words stay words, and "--" lets a word that looks like an option in.
TEST_F(FullScreenEndToEnd, TheSwitchesKeepTheirMeaningAmongTheOptions) {
  session_.folder().Folder("SUB");
  struct Case {
    std::vector<std::string> arguments;
    std::string pathLine;
    bool mono;
  };
  const Case cases[] = {
      {{"/m", "/P=sub"}, "Default Search Path: SUB\\", true},
      {{"-x", "/P", "sub"}, "Default Search Path: SUB\\", false},
      {{"--volume", "50", "/p=sub", "-m"}, "Default Search Path: SUB\\", false},
      {{"/P=sub", "--volume=50", "/M"}, "Default Search Path: SUB\\", true},
      {{"/P", "--", "--odd", "/m"}, "Default Search Path: --ODD\\", true},
      {{"scale.tn", "-"}, "Default Search Path: Current Directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.pathLine);
    PtyTerminal& t = Start(c.arguments);
    ASSERT_TRUE(t.WaitForText("(Q)uit?")) << t.ScreenText();
    EXPECT_EQ(t.RowText(6).substr(0, c.pathLine.size()), c.pathLine) << t.ScreenText();
    EXPECT_EQ(t.CellAt(0, 0).foreground, TerminalColor(c.mono ? 7 : 14));
    t.Signal(SIGTERM);
    ASSERT_TRUE(t.WaitForExit().has_value());
  }
}

// NO_COLOR set and not empty asks for no colour, as /M does; set but empty, it asks nothing.
TEST_F(FullScreenEndToEnd, NoColorMakesThePlayerMonochrome) {
  for (const auto& [value, mono] : {std::pair<std::string, bool>{"1", true}, {"", false}}) {
    SCOPED_TRACE("NO_COLOR=" + value);
    PtyTerminal& t = Start({}, {{"NO_COLOR", value}});
    ASSERT_TRUE(t.WaitForText(kPrompt)) << t.ScreenText();
    EXPECT_EQ(t.CellAt(0, 0).foreground, TerminalColor(mono ? 7 : 14));
    EXPECT_EQ(t.CellAt(0, 0).background, TerminalColor(mono ? 0 : 2));
    EXPECT_EQ(t.CellAt(24, 0).background, TerminalColor(mono ? 0 : 1));
    t.Signal(SIGTERM);
    ASSERT_TRUE(t.WaitForExit().has_value());
  }
}

TEST_F(FullScreenEndToEnd, PlaysASongWithTheTraceOnAndEscAborts) {
  PtyTerminal& t = Start({"/N"});
  ASSERT_TRUE(t.WaitForText("(N)otes OFF, (Q)uit?")) << t.ScreenText();
  t.Write("scale\r");
  ASSERT_TRUE(t.WaitForText("Repeat SCALE until <Esc> is pressed (Y/[N])?")) << t.ScreenText();
  t.Write("\r");
  ASSERT_TRUE(t.WaitForText("TONE: Frequency =   262  Duration = [TN]    20, [BS]     3.640, [RT]     0.200"))
      << t.ScreenText();
  EXPECT_NE(t.RowText(24).find("Playing: SCALE - <Esc> Aborts / <Space> Pauses"), std::string::npos);
  t.Write("\x1b");
  ASSERT_TRUE(t.WaitForText("Aborting SCALE ...")) << t.ScreenText();
  ASSERT_TRUE(t.WaitForText("Press any key to continue ...")) << t.ScreenText();
  EXPECT_NE(t.ScreenText().find("It took 0:0"), std::string::npos) << t.ScreenText();
  // The scale has fifteen notes; Esc came long before the last of them.
  EXPECT_EQ(t.ScreenText().find("TONE: Frequency =   262  Duration = [TN]    40"), std::string::npos);
  t.Write("x");
  ASSERT_TRUE(t.WaitUntil([&] { return t.RowText(24).find("(N)otes OFF, (Q)uit?") != std::string::npos; }))
      << t.ScreenText();
}

TEST_F(FullScreenEndToEnd, QuitShowsTheExitScreenAndASignalDuringItsWaitRestoresTheTerminal) {
  PtyTerminal& t = Start();
  ASSERT_TRUE(t.WaitForText(kPrompt)) << t.ScreenText();
  t.Write("q\r");
  ASSERT_TRUE(t.WaitForText(" Send appreciations to ...")) << t.ScreenText();
  ASSERT_TRUE(t.WaitForText("Reading author's announcement (30 secs) .")) << t.ScreenText();
  // The dots come once a second on the real clock.
  ASSERT_TRUE(t.WaitForText("Reading author's announcement (30 secs) ..", milliseconds(3000)))
      << t.ScreenText();
  EXPECT_EQ(t.ScreenText().find("Whoops!"), std::string::npos);
  t.Signal(SIGTERM);
  const std::optional<int> status = t.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) || WIFEXITED(*status)) << DescribeWaitStatus(*status);
  ExpectTerminalRestored();
}

TEST_F(FullScreenEndToEnd, CtrlCAtThePromptEndsWithTheBreakMessage) {
  PtyTerminal& t = Start();
  ASSERT_TRUE(t.WaitForText(kPrompt)) << t.ScreenText();
  t.Write("ab\x03");
  // "*Break*" goes after the typed text on the status line, and the message below it scrolls
  // the whole screen, so both stay in view.
  ASSERT_TRUE(t.WaitForText("Hit any key to return to system")) << t.ScreenText();
  EXPECT_NE(t.ScreenText().find("ab*Break*"), std::string::npos) << t.ScreenText();
  // Keys typed during the short pause before the key wait are dropped: keep typing.
  session_.TypeUntilExit();
  ASSERT_TRUE(session_.ExitsWith(0));
  ExpectTerminalRestored();
}

// Ctrl-Z stops the player as a shell's job: while it is stopped the shell has its normal
// screen and modes back, the keyboard protocol popped and no frame left there; `fg` brings
// the player's screen back whole, with its modes and protocol, and the player goes on.
TEST_F(FullScreenEndToEnd, CtrlZStopsTheJobWithTheTerminalGivenBackAndFgRedraws) {
  PtyOptions options;
  options.answers = TerminalAnswers::kKeyboardProtocol;
  PtyTerminal& t = session_.Start(
      {}, options,
      {"/bin/bash", "-c", "set -m; \"$0\" \"$@\"; echo \"stopped=$?\"; read line; fg; echo \"status=$?\""});
  ASSERT_TRUE(t.WaitForText(kPrompt)) << t.ScreenText();
  ASSERT_TRUE(t.WaitUntil([&] { return t.KeyboardModes(true) == std::vector<int>{1}; }));
  t.Write("sc");
  ASSERT_TRUE(t.WaitForText(std::string(kPrompt) + " sc")) << t.ScreenText();
  t.Write("\x1b[122;5u");  // Ctrl-Z, as the protocol sends it
  ASSERT_TRUE(t.WaitForText("stopped=148")) << t.ScreenText();
  ExpectTerminalRestored();
  EXPECT_EQ(t.KeyboardModes(true), std::vector<int>{});
  EXPECT_EQ(t.KeyboardModes(false), std::vector<int>{});
  EXPECT_EQ(t.ScreenText().find(kPrompt), std::string::npos) << "a frame left behind\n" << t.ScreenText();

  t.Write("\r");  // the shell's read, then fg
  ASSERT_TRUE(t.WaitUntil([&] { return t.AltScreen() && (t.Modes().c_lflag & (ICANON | ECHO)) == 0; }));
  ASSERT_TRUE(t.WaitForText(std::string(kPrompt) + " sc")) << "the screen is back\n" << t.ScreenText();
  ASSERT_TRUE(t.WaitUntil([&] { return t.KeyboardModes(true) == std::vector<int>{1}; }));
  EXPECT_EQ(t.ScreenText().find("stopped=148"), std::string::npos) << t.ScreenText();
  // The player goes on where it was: the name typed before the stop is finished and played.
  t.Write("ale\r");
  ASSERT_TRUE(t.WaitForText("Repeat SCALE until <Esc> is pressed (Y/[N])?")) << t.ScreenText();
  t.Write("\x1b[99;5u");  // Ctrl-C
  session_.TypeUntilExit();
  ASSERT_TRUE(t.WaitForText("status=")) << t.ScreenText();
  ExpectTerminalRestored();
  EXPECT_EQ(t.KeyboardModes(true), std::vector<int>{});
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
// How the real program ends on its terminal: by signal, by hang-up, after the exit screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_session.h"

namespace tunx {
namespace {

using std::chrono::milliseconds;

const std::string kPrompt(kSongPrompt);
constexpr std::string_view kTypedAtTheEnd = "echo LEAK\r";

// Where the program is when its ending comes.
enum class Moment { kAtThePrompt, kPlaying };

// The real program in a folder holding one bundled song, with SDL's silent audio driver.
class Session : public ProgramSession {
 public:
  explicit Session(std::vector<int> ignoredSignals = {},
                   TerminalAnswers answers = TerminalAnswers::kDeviceAttributes)
      : ProgramSession("tunx-endings", {"SCALE.TN"}) {
    PtyOptions options;
    options.ignoredSignals = std::move(ignoredSignals);
    options.answers = answers;
    Start({}, options);
  }

  // Brings the program to the moment; false (with the screen in the failure) when it never
  // gets there.
  ::testing::AssertionResult ReachMoment(Moment moment) {
    PtyTerminal& t = terminal();
    if (!t.WaitForText(kPrompt)) return ::testing::AssertionFailure() << "no prompt\n" << t.ScreenText();
    if (moment == Moment::kAtThePrompt) return ::testing::AssertionSuccess();
    t.Write("scale\r");
    if (!t.WaitForText("Repeat SCALE until <Esc> is pressed (Y/[N])?")) {
      return ::testing::AssertionFailure() << "no repeat question\n" << t.ScreenText();
    }
    // Repeating, so that the song is still playing whenever the ending comes.
    t.Write("y\r");
    if (!t.WaitForText("Playing: SCALE (Repeat)")) {
      return ::testing::AssertionFailure() << "not playing\n" << t.ScreenText();
    }
    return ::testing::AssertionSuccess();
  }

  // The terminal as the user had it before: line editing and echo back, the cursor shown,
  // the normal screen up with the last frame on it.
  void ExpectTerminalRestored(const std::string& lastFrameText) {
    PtyTerminal& t = terminal();
    const termios modes = t.Modes();
    EXPECT_NE(modes.c_lflag & ICANON, 0u);
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
    EXPECT_TRUE(t.CursorVisible());
    EXPECT_FALSE(t.AltScreen());
    EXPECT_NE(t.ScreenText().find(lastFrameText), std::string::npos) << t.ScreenText();
  }
};

struct SignalEnding {
  int signal;
  Moment moment;
};

void PrintTo(const SignalEnding& e, std::ostream* out) {
  *out << strsignal(e.signal) << (e.moment == Moment::kAtThePrompt ? " at the prompt" : " while playing");
}

std::string Name(const ::testing::TestParamInfo<SignalEnding>& info) {
  std::string name = sigabbrev_np(info.param.signal) != nullptr ? sigabbrev_np(info.param.signal)
                                                                : "RT" + std::to_string(info.param.signal);
  return name + (info.param.moment == Moment::kAtThePrompt ? "AtThePrompt" : "WhilePlaying");
}

class EndingBySignal : public ::testing::TestWithParam<SignalEnding> {};

// Each signal whose default action ends the process ends the program that way, with the
// terminal restored; SIGPIPE is ignored, so that a closed pipe shows as EPIPE where written.
TEST_P(EndingBySignal, RestoresTheTerminal) {
  const SignalEnding e = GetParam();
  Session session;
  PtyTerminal& t = session.terminal();
  ASSERT_TRUE(session.ReachMoment(e.moment));
  const std::string frameText = e.moment == Moment::kAtThePrompt ? kPrompt : "Playing: SCALE (Repeat)";
  t.Signal(e.signal);
  int endingSignal = e.signal;
  if (e.signal == SIGPIPE) {
    ASSERT_FALSE(t.WaitForExit(milliseconds(300)).has_value()) << "SIGPIPE ended the program";
    if (e.moment == Moment::kAtThePrompt) {
      t.Write("ode");
      EXPECT_TRUE(t.WaitUntil([&] { return t.RowText(24).find("ode") != std::string::npos; }))
          << t.ScreenText();
    }
    endingSignal = SIGTERM;
    t.Signal(endingSignal);
  }
  const std::optional<int> status = t.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == endingSignal) << DescribeWaitStatus(*status);
  session.ExpectTerminalRestored(frameText);
}

std::vector<SignalEnding> SignalEndings() {
  const int signals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,    SIGFPE,   SIGILL,  SIGABRT,
                         SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU, SIGXFSZ,
                         SIGTRAP, SIGSYS,  SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
  std::vector<SignalEnding> endings;
  for (const Moment moment : {Moment::kAtThePrompt, Moment::kPlaying}) {
    for (const int sig : signals) endings.push_back({sig, moment});
  }
  return endings;
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, EndingBySignal, ::testing::ValuesIn(SignalEndings()), Name);

// Under nohup a closed terminal sends a SIGHUP that nobody hears: the program finds its keys
// gone and ends through its own ending, promptly, whatever it was doing.
TEST(EndingByHangUp, EndsThroughTheProgramsOwnEnding) {
  for (const Moment moment : {Moment::kAtThePrompt, Moment::kPlaying}) {
    SCOPED_TRACE(moment == Moment::kAtThePrompt ? "at the prompt" : "while playing");
    Session session({SIGHUP});
    PtyTerminal& t = session.terminal();
    ASSERT_TRUE(session.ReachMoment(moment));
    t.HangUp();
    const std::optional<int> status = t.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after the hang-up";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeWaitStatus(*status);
  }
}

// On a terminal that speaks the kitty keyboard protocol the program pushes its keyboard mode
// on the alternate screen, and pops it there however it ends: by a signal, by a fault, or by
// its own ending after Ctrl-C.
TEST(EndingWithTheKeyboardProtocol, PopsTheKeyboardModeOnEveryKindOfEnding) {
  struct Case {
    const char* name;
    Moment moment;
    int signal;  // 0: Ctrl-C at the prompt, then any key
  };
  const Case cases[] = {
      {"SIGTERM while playing", Moment::kPlaying, SIGTERM},
      {"SIGSEGV at the prompt", Moment::kAtThePrompt, SIGSEGV},
      {"SIGHUP while playing", Moment::kPlaying, SIGHUP},
      {"Ctrl-C at the prompt", Moment::kAtThePrompt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session({}, TerminalAnswers::kKeyboardProtocol);
    PtyTerminal& t = session.terminal();
    ASSERT_TRUE(session.ReachMoment(c.moment));
    ASSERT_EQ(t.KeyboardModes(true), std::vector<int>{1});
    std::optional<int> status;
    if (c.signal != 0) {
      t.Signal(c.signal);
      status = t.WaitForExit();
    } else {
      t.Write("\x1b[99;5u");  // Ctrl-C as the protocol sends it
      ASSERT_TRUE(t.WaitForText("*Break*")) << t.ScreenText();
      status = session.TypeUntilExit();
    }
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(t.KeyboardModes(true), std::vector<int>{}) << "the keyboard mode left pushed";
    EXPECT_EQ(t.KeyboardModes(false), std::vector<int>{});
    EXPECT_FALSE(t.AltScreen());
  }
}

// Keys typed while the exit screen waits out its 30 seconds do not reach the shell, whether
// the wait runs to its end or a signal cuts it short.
TEST(EndingAfterTheExitScreen, KeysTypedDuringTheWaitStayOutOfTheShell) {
  for (const bool waitToTheEnd : {false, true}) {
    SCOPED_TRACE(waitToTheEnd ? "the wait runs out" : "SIGTERM during the wait");
    Session session;
    PtyTerminal& t = session.terminal();
    ASSERT_TRUE(session.ReachMoment(Moment::kAtThePrompt));
    t.Write("q\r");
    ASSERT_TRUE(t.WaitForText("Reading author's announcement (30 secs) .")) << t.ScreenText();
    t.HoldInput();
    t.Write(kTypedAtTheEnd);
    ASSERT_TRUE(t.WaitUntil([&] { return t.UnreadInputSize() == kTypedAtTheEnd.size(); }));
    if (!waitToTheEnd) t.Signal(SIGTERM);
    const std::optional<int> status = t.WaitForExit(milliseconds(40000));
    ASSERT_TRUE(status.has_value()) << "still running";
    if (waitToTheEnd) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeWaitStatus(*status);
    } else {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << DescribeWaitStatus(*status);
    }
    session.ExpectTerminalRestored(" Send appreciations to ...");
    EXPECT_EQ(t.UnreadInput(), "") << "typed keys left for the shell";
  }
}

}  // namespace
}  // namespace tunx

namespace tunx {
namespace {

int ReadAfterFree() {
  // Through a volatile pointer, out of the compiler's sight, so that it reaches the run.
  char* volatile bytes = new char[4]();
  delete[] bytes;
  return bytes[0];
}

int OverflowSignedly() {
  volatile int big = 0x7fffffff;
  return big + 1;
}

// A sanitizer's finding in a program under test reaches the test, however that program has
// set its standard error aside: in a forked child, from either sanitizer, and in a program
// executed there.
TEST(PtyRunner, SanitizerReportsOfTheChildReachTheTest) {
  if (!PtyTerminal::Sanitized()) GTEST_SKIP() << "not a sanitizer build";
  struct Case {
    const char* name;
    int (*fault)();
    std::string report;
  };
  const Case cases[] = {
      {"address", ReadAfterFree, "heap-use-after-free"},
      {"undefined behaviour", OverflowSignedly, "signed integer overflow"},
  };
  for (const Case& c : cases) {
    auto forked = PtyTerminal::Run([&c](int) {
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
      return c.fault();
    });
    ASSERT_TRUE(forked->WaitForExit().has_value()) << c.name;
    EXPECT_NE(forked->TakeSanitizerReports().find(c.report), std::string::npos) << c.name;
  }

  auto executed = PtyTerminal::Exec({"/bin/sh", "-c", "echo \"[$ASAN_OPTIONS][$UBSAN_OPTIONS]\""});
  ASSERT_TRUE(executed->WaitForExit().has_value());
  // Both sanitizers' options carry the log's path.
  const std::string shown = executed->ScreenText();
  const size_t first = shown.find("log_path=");
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_NE(shown.find("][", first), std::string::npos) << shown;
  EXPECT_NE(shown.find("log_path=", shown.find("][", first)), std::string::npos) << shown;
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "platform/ncurses_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/host_clock.h"
#include "support/pty_terminal.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

using std::chrono::milliseconds;

void Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = write(fd, text.data(), text.size());
}

std::string Show(const Key& key) {
  if (key.isBreak) return "break";
  return std::to_string(key.code) + "," + std::to_string(key.scan);
}

void Put(ScreenCells& cells, int row, int column, uint8_t code, uint8_t attribute) {
  cells[(row - 1) * kScreenColumns + (column - 1)] = Cell{code, attribute};
}

void PutText(ScreenCells& cells, int row, int column, std::string_view text, uint8_t attribute) {
  for (char c : text) Put(cells, row, column++, static_cast<uint8_t>(c), attribute);
}

// A small box, a line of text in the player's kind of colours, a blinking cell, and the
// corners of the screen.
ScreenCells SampleScreen() {
  ScreenCells cells;
  for (Cell& cell : cells) cell = Cell{' ', 0x07};
  Put(cells, 1, 1, 218, 0x0B);
  Put(cells, 1, 2, 196, 0x0B);
  Put(cells, 1, 3, 191, 0x0B);
  Put(cells, 2, 1, 179, 0x0B);
  Put(cells, 2, 3, 179, 0x0B);
  Put(cells, 3, 1, 192, 0x0B);
  Put(cells, 3, 2, 196, 0x0B);
  Put(cells, 3, 3, 217, 0x0B);
  PutText(cells, 5, 1, "Song title", 0x1E);  // yellow on blue
  Put(cells, 6, 1, '*', 0x8C);               // blinking light red
  Put(cells, 7, 1, 1, 0x0F);                 // bright white smiley
  Put(cells, 7, 2, 0, 0x47);                 // code 0 on red
  Put(cells, 8, 1, 'g', 0x70);               // black on light grey
  Put(cells, 25, 80, 'Z', 0x2F);             // the last cell, white on green
  PutText(cells, 25, 1, "Ready", 0x07);
  return cells;
}

// The child's side: the terminal with the sample screen, reading keys until 'q' (or until
// the terminal is gone, told as "gone"). `tellProtocol`: the report after "drawn" says whether
// the kitty keyboard protocol is on.
int ShowAndEcho(int reportFd, CursorView cursor = {}, bool tellProtocol = false) {
  HostClock clock;
  NcursesTerminal terminal(clock);
  terminal.Present(SampleScreen(), cursor);
  Report(reportFd, terminal.TooSmall() ? "small" : "drawn");
  if (tellProtocol) Report(reportFd, terminal.Offered().keyboardProtocol ? "protocol on" : "protocol off");
  for (;;) {
    const std::optional<Key> key = terminal.NextKey(std::nullopt);
    if (!key && terminal.Gone()) {
      Report(reportFd, "gone");
      break;
    }
    if (!key) continue;
    Report(reportFd, Show(*key));
    if (*key == Key::Char('q')) break;
    if (*key == Key::Char('b')) terminal.Beep();
  }
  terminal.Finish();
  return 0;
}

std::unique_ptr<PtyTerminal> StartSample(PtyOptions options = {}, CursorView cursor = {}) {
  auto pty = PtyTerminal::Run([cursor](int fd) { return ShowAndEcho(fd, cursor); }, options);
  EXPECT_TRUE(pty->WaitUntil([&] {
    return pty->Reports().find("drawn\n") != std::string::npos ||
           pty->Reports().find("small\n") != std::string::npos;
  })) << pty->Reports();
  pty->Settle();
  return pty;
}

// The sample on a terminal that speaks the keyboard protocol, the protocol turned on.
std::unique_ptr<PtyTerminal> StartSampleWithProtocol() {
  auto pty = StartSample({.answers = TerminalAnswers::kKeyboardProtocol});
  EXPECT_TRUE(pty->WaitUntil([&] { return pty->KeyboardModes(true) == std::vector<int>{1}; }))
      << pty->Reports();
  return pty;
}

// A key's bytes and what the sample reports of them. With `later`, the bytes come in two
// writes: `input`, then `later` well past curses' 25 ms escape delay and well within the
// sequence window.
struct TypedKey {
  const char* name;
  std::string input;
  std::string reports;
  std::string later = {};
};

// Types each key, followed by '.' so that a dropped sequence shows as nothing before it.
void ExpectKeys(PtyTerminal& pty, const std::vector<TypedKey>& keys) {
  for (const TypedKey& key : keys) {
    pty.TakeReports();
    if (key.later.empty()) {
      pty.Write(key.input + ".");
    } else {
      pty.Write(key.input);
      std::this_thread::sleep_for(milliseconds(100));
      pty.Write(key.later + ".");
    }
    ASSERT_TRUE(pty.WaitForReport("46,0\n")) << key.name;
    EXPECT_EQ(pty.TakeReports(), key.reports + "46,0\n") << key.name;
  }
}

std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// ctest: real-time
TEST(NcursesTerminal, DrawsCodePage437GlyphsAtTheTopLeft) {
  auto pty = StartSample();
  struct Case {
    int row, column;  // 1-based, as the model counts
    char32_t glyph;
  };
  const Case cases[] = {
      {1, 1, U'\u250C'}, {1, 2, U'\u2500'}, {1, 3, U'\u2510'}, {2, 1, U'\u2502'}, {2, 3, U'\u2502'},
      {3, 1, U'\u2514'}, {3, 3, U'\u2518'}, {5, 1, U'S'},      {6, 1, U'*'},      {7, 1, U'\u263A'},
      {7, 2, U' '},      {25, 80, U'Z'},    {25, 1, U'R'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(pty->CellAt(c.row - 1, c.column - 1).codePoint), Utf8(c.glyph))
        << "row " << c.row << " column " << c.column;
  }
  EXPECT_TRUE(pty->AltScreen());
  EXPECT_FALSE(pty->CursorVisible());
}

struct ColourCase {
  int row, column;
  int foreground, background;  // the emulator's indexed colours
  bool bold, blink;
};

void ExpectColours(PtyTerminal& pty, const ColourCase (&cases)[8]) {
  for (const ColourCase& c : cases) {
    const ScreenCell cell = pty.CellAt(c.row - 1, c.column - 1);
    EXPECT_EQ(cell.foreground, c.foreground) << "row " << c.row << " column " << c.column;
    EXPECT_EQ(cell.background, c.background) << "row " << c.row << " column " << c.column;
    EXPECT_EQ(cell.bold, c.bold) << "row " << c.row << " column " << c.column;
    EXPECT_EQ(cell.blink, c.blink) << "row " << c.row << " column " << c.column;
  }
}

// PC colours 0-7 are the terminal's 0, 4, 2, 6, 1, 5, 3, 7; with 16 colours the bright
// ones are 8-15, with 8 they are bold.
TEST(NcursesTerminal, ShowsEachCellsOwnColoursWithSixteenColours) {
  auto pty = StartSample({.term = "xterm-256color"});
  const ColourCase cases[] = {
      {1, 1, 14, 0, false, false},  // light cyan box
      {5, 1, 11, 4, false, false},  // yellow on blue
      {6, 1, 9, 0, false, true},    // blinking light red
      {7, 1, 15, 0, false, false},  // bright white
      {7, 2, 7, 1, false, false},   // light grey on red
      {8, 1, 0, 7, false, false},   // black on light grey
      {25, 80, 15, 2, false, false},
      {10, 40, 7, 0, false, false},  // a blank in light grey on black, not the default colours
  };
  ExpectColours(*pty, cases);
}

TEST(NcursesTerminal, ShowsBrightColoursAsBoldWithEightColours) {
  auto pty = StartSample({.term = "xterm"});
  const ColourCase cases[] = {
      {1, 1, 6, 0, true, false},   {5, 1, 3, 4, true, false},    {6, 1, 1, 0, true, true},
      {7, 1, 7, 0, true, false},   {7, 2, 7, 1, false, false},   {8, 1, 0, 7, false, false},
      {25, 80, 7, 2, true, false}, {10, 40, 7, 0, false, false},
  };
  ExpectColours(*pty, cases);
}

TEST(NcursesTerminal, FallsBackToAsciiOutsideUtf8) {
  auto pty = StartSample({.locale = "C"});
  EXPECT_EQ(pty->RowText(0).substr(0, 3), "+-+");
  EXPECT_EQ(pty->RowText(1).substr(0, 3), "| |");
  EXPECT_EQ(pty->RowText(2).substr(0, 3), "+-+");
  EXPECT_EQ(pty->RowText(4).substr(0, 10), "Song title");
}

// A terminal description like xterm's but with no blink attribute, compiled into `dir`; the
// folder to give as TERMINFO, or empty when tic fails.
std::string NoBlinkTerminfo(const TempFolder& dir) {
  const std::filesystem::path source = dir / "noblink.src";
  dir.File("noblink.src", "tunx-noblink|xterm-256color without blinking,\n\tblink@, use=xterm-256color,\n");
  const std::string command = "tic -x -o '" + dir.path().string() + "' '" + source.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return dir.path().string();
}

TEST(NcursesTerminal, BlinksCellsItselfWhereTheTerminalCannot) {
  const TempFolder folder("tunx-terminfo");
  const std::string terminfo = NoBlinkTerminfo(folder);
  ASSERT_FALSE(terminfo.empty()) << "tic failed";
  auto pty = StartSample({.term = "tunx-noblink", .environment = {{"TERMINFO", terminfo}}});
  auto shows = [&](char32_t c) { return pty->CellAt(5, 0).codePoint == c; };
  EXPECT_TRUE(pty->WaitUntil([&] { return shows(U' '); }, milliseconds(3000))) << "never blanked";
  EXPECT_TRUE(pty->WaitUntil([&] { return shows(U'*'); }, milliseconds(3000))) << "never shown again";
  EXPECT_TRUE(pty->WaitUntil([&] { return shows(U' '); }, milliseconds(3000))) << "blinked only once";
  EXPECT_FALSE(pty->CellAt(5, 0).blink);
  EXPECT_EQ(pty->CellAt(5, 0).background, 0);
  EXPECT_EQ(pty->CellAt(4, 0).codePoint, U'S') << "a cell that does not blink stays";
}

TEST(NcursesTerminal, DecodesTheTerminalsKeysToPcKeys) {
  auto pty = StartSample();
  const std::vector<TypedKey> keys = {
      {"Up", "\x1bOA", "0,72\n"},
      {"Down", "\x1bOB", "0,80\n"},
      {"Left", "\x1bOD", "0,75\n"},
      {"Right", "\x1bOC", "0,77\n"},
      {"Home", "\x1bOH", "0,71\n"},
      {"End", "\x1bOF", "0,79\n"},
      {"PgUp", "\x1b[5~", "0,73\n"},
      {"PgDn", "\x1b[6~", "0,81\n"},
      {"Ins", "\x1b[2~", "0,82\n"},
      {"Del", "\x1b[3~", "0,83\n"},
      {"F1", "\x1bOP", "0,59\n"},
      {"F10", "\x1b[21~", "0,68\n"},
      {"F12", "\x1b[24~", "0,134\n"},
      {"Ctrl-Left", "\x1b[1;5D", "0,115\n"},
      {"Ctrl-Right", "\x1b[1;5C", "0,116\n"},
      {"Ctrl-End", "\x1b[1;5F", "0,117\n"},
      {"Backspace", "\x7f", "8,0\n"},
      {"Enter", "\r", "13,0\n"},
      {"Ctrl-C", "\x03", "3,0\n"},
      {"Ctrl-S", "\x13", "19,0\n"},
      {"Tab", "\t", "9,0\n"},
      {"e acute", "\xc3\xa9", "130,0\n"},
      {"a Latin-1 byte, and text",
       "\xe9"
       "ab",
       "97,0\n98,0\n"},
      {"unknown CSI sequence", "\x1b[99;9~", ""},
      {"unknown SS3 sequence", "\x1bOz", ""},
      {"Esc and x at once", "\x1bx", "27,0\n120,0\n"},
      {"Esc and a blank at once", "\x1b ", "27,0\n32,0\n"},
      {"Esc and Enter at once", "\x1b\r", "27,0\n13,0\n"},
      {"Esc twice at once", "\x1b\x1b", "27,0\n27,0\n"},
      {"Esc and Up at once", "\x1b\x1bOA", "27,0\n0,72\n"},
      {"Up as CSI, which the description does not list", "\x1b[A", "0,72\n"},
      {"Ctrl-Up as CSI", "\x1b[1;5A", "0,141\n"},
  };
  ExpectKeys(*pty, keys);
}

TEST(NcursesTerminal, DeliversALoneEscOnItsOwn) {
  auto pty = StartSample();
  pty->TakeReports();
  pty->Write("\x1b");
  ASSERT_TRUE(pty->WaitForReport("27,0\n"));
  pty->Write("a");
  ASSERT_TRUE(pty->WaitForReport("97,0\n"));
  EXPECT_EQ(pty->TakeReports(), "27,0\n97,0\n");
}

// Curses gives up on a sequence whose rest comes later than its escape delay, and drops a
// character whose bytes come apart; the rest still makes the key when it comes within the
// sequence window.
TEST(NcursesTerminal, DecodesAnArrowKeySplitAcrossTwoReads) {
  auto pty = StartSample();
  const std::vector<TypedKey> keys = {
      {"Up", "\x1bO", "0,72\n", "A"},
      {"Left", "\x1b[", "0,75\n", "D"},
      {"Ctrl-Right", "\x1b[1;", "0,116\n", "5C"},
      {"e acute", "\xc3", "130,0\n", "\xa9"},
  };
  ExpectKeys(*pty, keys);
}

TEST(NcursesTerminal, SigintIsTheBreakKey) {
  auto pty = StartSample();
  pty->TakeReports();
  pty->Signal(SIGINT);
  ASSERT_TRUE(pty->WaitForReport("break\n"));
  pty->Write("q");
  const std::optional<int> status = pty->WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status)) << DescribeWaitStatus(*status);
}

TEST(NcursesTerminal, LeavesSigintIgnoredWhenStartedSo) {
  auto pty = PtyTerminal::Run([](int fd) {
    std::signal(SIGINT, SIG_IGN);
    return ShowAndEcho(fd);
  });
  ASSERT_TRUE(pty->WaitForReport("drawn\n"));
  pty->TakeReports();
  pty->Signal(SIGINT);
  pty->Write("q");
  ASSERT_TRUE(pty->WaitForExit().has_value());
  EXPECT_EQ(pty->TakeReports(), "113,0\n");
}

TEST(NcursesTerminal, RingsTheBell) {
  auto pty = StartSample();
  pty->Write("b");
  ASSERT_TRUE(pty->WaitForReport("98,0\n"));
  EXPECT_TRUE(pty->WaitUntil([&] { return pty->Bells() == 1; }));
}

TEST(NcursesTerminal, ShowsTheCursorWhereAndAsTheModelSays) {
  struct Case {
    CursorView cursor;
    bool visible;
    int shape;
  };
  const Case cases[] = {
      {{25, 5, CursorShape::kUnderline}, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
      {{3, 80, CursorShape::kHalfBlock}, true, VTERM_PROP_CURSORSHAPE_BLOCK},
      {{1, 1, CursorShape::kHidden}, false, 0},
  };
  for (const Case& c : cases) {
    auto pty = StartSample({}, c.cursor);
    const std::string where =
        "cursor at " + std::to_string(c.cursor.row) + "," + std::to_string(c.cursor.column);
    EXPECT_EQ(pty->CursorVisible(), c.visible) << where;
    if (!c.visible) continue;
    EXPECT_EQ(pty->Cursor(), std::make_pair(c.cursor.row - 1, c.cursor.column - 1)) << where;
    EXPECT_EQ(pty->CursorShape(), c.shape) << where;
  }
}

TEST(NcursesTerminal, SendsOnlyWhatChanged) {
  auto pty = PtyTerminal::Run([](int fd) {
    HostClock clock;
    NcursesTerminal terminal(clock);
    ScreenCells cells = SampleScreen();
    terminal.Present(cells, {});
    Report(fd, "first");
    terminal.NextKey(std::nullopt);
    terminal.Present(cells, {});
    Report(fd, "same");
    terminal.NextKey(std::nullopt);
    Put(cells, 12, 40, 'X', 0x0E);
    terminal.Present(cells, {});
    Report(fd, "one");
    terminal.NextKey(std::nullopt);
    return 0;
  });
  ASSERT_TRUE(pty->WaitForReport("first\n"));
  pty->Settle();
  const size_t afterFirst = pty->Output().size();
  pty->Write("n");
  ASSERT_TRUE(pty->WaitForReport("same\n"));
  pty->Settle();
  EXPECT_EQ(pty->Output().size(), afterFirst) << "the same screen again sends nothing";
  pty->Write("n");
  ASSERT_TRUE(pty->WaitForReport("one\n"));
  pty->Settle();
  EXPECT_EQ(pty->CellAt(11, 39).codePoint, U'X');
  EXPECT_EQ(pty->CellAt(11, 39).foreground, 11);
  // A move, the colour, the glyph and curses' return to plain attributes: some 45 bytes,
  // where the whole screen costs thousands.
  EXPECT_LT(pty->Output().size() - afterFirst, 64u) << pty->Output().substr(afterFirst);
}

TEST(NcursesTerminal, DropsTypedAheadKeys) {
  auto pty = PtyTerminal::Run([](int fd) {
    HostClock clock;
    NcursesTerminal terminal(clock);
    terminal.Present(SampleScreen(), {});
    Report(fd, "drawn");
    const std::optional<Key> go = terminal.NextKey(std::nullopt);
    Report(fd, Show(*go));
    terminal.DropTypedAhead();
    Report(fd, "dropped");
    Report(fd, Show(*terminal.NextKey(std::nullopt)));
    return 0;
  });
  ASSERT_TRUE(pty->WaitForReport("drawn\n"));
  pty->Write("g\x1bOAabc");
  ASSERT_TRUE(pty->WaitForReport("dropped\n"));
  pty->Write("x");
  ASSERT_TRUE(pty->WaitForReport("120,0\n"));
  EXPECT_EQ(pty->TakeReports(), "drawn\n103,0\ndropped\n120,0\n");
}

bool Cooked(const termios& modes) {
  return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ICANON) != 0;
}

// The frame sits on the normal screen from its top, colours and all, with the cursor on
// the line below it.
void ExpectFrameLeftOnNormalScreen(PtyTerminal& pty, int cursorRow = 25) {
  EXPECT_FALSE(pty.AltScreen());
  EXPECT_EQ(pty.RowText(0).substr(0, 9), "\u250C\u2500\u2510");
  EXPECT_EQ(pty.RowText(4).substr(0, 10), "Song title");
  EXPECT_EQ(pty.RowText(24).substr(0, 5), "Ready");
  EXPECT_EQ(pty.CellAt(24, 79).codePoint, U'Z');
  EXPECT_EQ(pty.CellAt(4, 0).foreground, 11);
  EXPECT_EQ(pty.CellAt(4, 0).background, 4);
  EXPECT_TRUE(pty.CellAt(5, 0).blink);
  EXPECT_EQ(pty.CellAt(10, 40).background, 0);
  EXPECT_EQ(pty.Cursor(), std::make_pair(cursorRow, 0));
  EXPECT_TRUE(pty.CursorVisible());
  // Nothing past the frame is coloured: the shell's prompt comes in the default colours.
  EXPECT_EQ(pty.CellAt(25, 0).background, -1);
}

[[noreturn]] void ThrowSomething() {
  throw std::runtime_error("nobody catches this");
}
void (*volatile gThrow)() = ThrowSomething;
void CallWithoutCatching() noexcept {
  gThrow();
}

// Keys the user types at the end, which must not reach the shell after the program.
constexpr std::string_view kTypedAtTheEnd = "echo LEAK\r";

// How the child ends once the typed keys are waiting unread.
enum class ChildEnd { kFinish, kThrow, kExit, kAwaitSignal };

// The child's side: the terminal with the sample screen, then the ending, taken only once
// the typed keys are in the terminal's input; it reads none of them.
int ShowAndEnd(int reportFd, ChildEnd end) {
  HostClock clock;
  NcursesTerminal terminal(clock);
  terminal.Present(SampleScreen(), {});
  Report(reportFd, "drawn");
  for (int waiting = 0; waiting < static_cast<int>(kTypedAtTheEnd.size());) {
    ioctl(STDIN_FILENO, FIONREAD, &waiting);
    poll(nullptr, 0, 1);
  }
  Report(reportFd, "typed");
  switch (end) {
    case ChildEnd::kFinish: terminal.Finish(); return 0;
    case ChildEnd::kThrow: CallWithoutCatching(); return 0;
    case ChildEnd::kExit: std::exit(4);
    case ChildEnd::kAwaitSignal:
      for (;;) pause();
  }
  return 0;
}

struct Ending {
  std::string name;
  ChildEnd end;
  int signal;  // sent by the test for kAwaitSignal
  // The wait status the child ends with: exited with `exitStatus`, or killed by `killedBy`.
  int exitStatus;
  int killedBy;
  int cursorRow;           // where the frame leaves the cursor: below it, or below a message
  std::string afterFrame;  // a message expected on row 26, if any
};

std::vector<Ending> Endings() {
  std::vector<Ending> endings = {
      {"finish", ChildEnd::kFinish, 0, 0, 0, 25, ""},
      // The runtime's own message about the exception follows the frame.
      {"uncaught exception", ChildEnd::kThrow, 0, 0, SIGABRT, 27, "terminate called"},
      {"exit()", ChildEnd::kExit, 0, 4, 0, 25, ""},
  };
  // Every signal whose default action ends the process, the faults among them.
  const int signals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,    SIGFPE,   SIGILL,  SIGABRT,
                         SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU, SIGXFSZ,
                         SIGTRAP, SIGSYS,  SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
  for (const int sig : signals) {
    endings.push_back({std::string("signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")",
                       ChildEnd::kAwaitSignal, sig, 0, sig, 25, ""});
  }
  return endings;
}

// However the program ends, the terminal is as the shell had it: modes, the normal screen
// with the last frame on it, and no key typed at the end left over for the shell to read.
// With a terminal that speaks the kitty keyboard protocol, its keyboard mode is popped too.
TEST(NcursesTerminal, RestoresTheTerminalOnEveryEnding) {
  for (const bool protocol : {false, true})
    for (const Ending& e : Endings()) {
      SCOPED_TRACE(e.name + (protocol ? ", the protocol on" : ""));
      auto pty = PtyTerminal::Run(
          [&e](int fd) { return ShowAndEnd(fd, e.end); },
          {.rows = 30,
           .answers = protocol ? TerminalAnswers::kKeyboardProtocol : TerminalAnswers::kDeviceAttributes});
      ASSERT_TRUE(pty->WaitForReport("drawn\n")) << pty->Reports();
      ASSERT_FALSE(Cooked(pty->Modes()));
      const std::vector<int> pushed = protocol ? std::vector<int>{1} : std::vector<int>{};
      ASSERT_TRUE(pty->WaitUntil([&] { return pty->KeyboardModes(true) == pushed; }));
      pty->HoldInput();
      pty->Write(kTypedAtTheEnd);
      if (e.end == ChildEnd::kAwaitSignal) {
        ASSERT_TRUE(pty->WaitForReport("typed\n")) << pty->Reports();
        pty->Signal(e.signal);
      }
      const std::optional<int> status = pty->WaitForExit();
      ASSERT_TRUE(status.has_value());
      if (e.killedBy != 0) {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == e.killedBy) << DescribeWaitStatus(*status);
      } else {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == e.exitStatus)
            << DescribeWaitStatus(*status);
      }
      EXPECT_TRUE(Cooked(pty->Modes()));
      ExpectFrameLeftOnNormalScreen(*pty, e.cursorRow);
      if (!e.afterFrame.empty()) {
        EXPECT_NE(pty->RowText(25).find(e.afterFrame), std::string::npos) << pty->ScreenText();
      }
      EXPECT_EQ(pty->UnreadInput(), "") << "typed keys left for the shell";
      EXPECT_EQ(pty->KeyboardModes(true), std::vector<int>{}) << "the keyboard mode left pushed";
      EXPECT_EQ(pty->KeyboardModes(false), std::vector<int>{});
    }
}

// With SIGHUP ignored (as under nohup) a terminal that goes away ends the keys for good:
// waiting and polling both return at once from then on, and the program goes on to its own
// ending instead of being ended from inside the backend.
TEST(NcursesTerminal, AHungUpTerminalEndsTheKeys) {
  struct Case {
    const char* name;
    std::optional<Clock::Duration> deadline;
  };
  const Case cases[] = {
      {"waiting", std::nullopt},
      {"polling", Clock::Duration::zero()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pty = PtyTerminal::Run(
        [&c](int fd) {
          HostClock clock;
          NcursesTerminal terminal(clock);
          terminal.Present(SampleScreen(), {});
          Report(fd, "drawn");
          for (;;) {
            if (const std::optional<Key> key = terminal.NextKey(c.deadline)) {
              Report(fd, Show(*key));
            } else if (terminal.Gone()) {
              break;
            } else {
              poll(nullptr, 0, 5);  // a poll found nothing: look again soon
            }
          }
          Report(fd, terminal.NextKey(std::nullopt) ? "a key after all" : "gone");
          terminal.Finish();
          return 3;
        },
        {.ignoredSignals = {SIGHUP}});
    ASSERT_TRUE(pty->WaitForReport("drawn\n")) << pty->Reports();
    pty->Write("a");
    ASSERT_TRUE(pty->WaitForReport("97,0\n")) << pty->Reports();
    pty->HangUp();
    const std::optional<int> status = pty->WaitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after the hang-up";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << DescribeWaitStatus(*status);
    EXPECT_EQ(pty->Reports(), "drawn\n97,0\ngone\n");
  }
}

TEST(NcursesTerminal, AsksForABiggerWindowAndRedrawsWhenItIsOne) {
  auto pty = StartSample({.rows = 20, .columns = 70});
  EXPECT_NE(pty->Reports().find("small"), std::string::npos) << pty->Reports();
  EXPECT_TRUE(pty->WaitForText("Please enlarge this window to 80 x 25. It is 70 x 20 now."));
  pty->Resize(30, 100);
  ASSERT_TRUE(pty->WaitForText("Song title")) << pty->ScreenText();
  pty->Settle();
  EXPECT_EQ(pty->RowText(0).substr(0, 9), "\u250C\u2500\u2510");
  EXPECT_EQ(pty->CellAt(24, 79).codePoint, U'Z');
  EXPECT_EQ(pty->ScreenText().find("Please enlarge"), std::string::npos);
  pty->Resize(24, 80);
  EXPECT_TRUE(pty->WaitForText("Please enlarge this window to 80 x 25. It is 80 x 24 now."));
  pty->Resize(25, 80);
  ASSERT_TRUE(pty->WaitForText("Song title")) << pty->ScreenText();
  pty->Settle();
  EXPECT_EQ(pty->CellAt(24, 79).codePoint, U'Z');
  EXPECT_EQ(pty->CellAt(0, 0).codePoint, U'\u250C');
}

// Nothing may happen unseen: keys are refused with one bell for each burst, but Ctrl-C and
// the break key still come through, and so does every key once typed-ahead keys have been
// dropped (the program's way out after a break).
TEST(NcursesTerminal, RefusesKeysWithTheBellWhileTheWindowIsTooSmall) {
  auto pty = PtyTerminal::Run(
      [](int fd) {
        HostClock clock;
        NcursesTerminal terminal(clock);
        terminal.Present(SampleScreen(), {});
        Report(fd, terminal.TooSmall() ? "small" : "drawn");
        for (;;) {
          const Key key = *terminal.NextKey(std::nullopt);
          // Typed-ahead keys go before the break is told, so that a key sent once the test
          // has seen it cannot be dropped with them.
          if (key.isBreak) terminal.DropTypedAhead();
          Report(fd, Show(key));
          if (key == Key::Char('q')) break;
        }
        terminal.Finish();
        return 0;
      },
      {.rows = 24});
  ASSERT_TRUE(pty->WaitForReport("small\n"));
  pty->TakeReports();
  pty->Write("scale\r\r\x1b[A");
  EXPECT_TRUE(pty->WaitUntil([&] { return pty->Bells() == 1; }));
  pty->Write("\x03");
  ASSERT_TRUE(pty->WaitForReport("3,0\n"));
  pty->Settle();
  EXPECT_EQ(pty->Bells(), 1) << "Ctrl-C is not refused";
  EXPECT_EQ(pty->TakeReports(), "3,0\n");

  pty->Resize(25, 80);
  ASSERT_TRUE(pty->WaitForText("Song title")) << pty->ScreenText();
  pty->Write("x");
  ASSERT_TRUE(pty->WaitForReport("120,0\n"));
  pty->Resize(24, 80);
  ASSERT_TRUE(pty->WaitForText("Please enlarge this window"));
  pty->Signal(SIGINT);
  ASSERT_TRUE(pty->WaitForReport("break\n"));
  pty->Write("q");
  ASSERT_TRUE(pty->WaitForExit().has_value());
  EXPECT_EQ(pty->TakeReports(), "120,0\nbreak\n113,0\n");
}

// The three kinds of terminal the start-up question meets: one that speaks the kitty keyboard
// protocol gets its disambiguation pushed on the alternate screen's stack, and sends Esc as
// CSI 27 u; the others keep the legacy keys. Every kind starts and reads keys, and the
// main screen's keyboard modes are never touched.
TEST(NcursesTerminal, TurnsOnTheKeyboardProtocolWhereTheTerminalSpeaksIt) {
  struct Case {
    const char* name;
    TerminalAnswers answers;
    bool on;
    std::string esc;  // what the terminal sends for the Esc key
  };
  const Case cases[] = {
      {"the protocol's terminal", TerminalAnswers::kKeyboardProtocol, true, "\x1b[27u"},
      {"device attributes only", TerminalAnswers::kDeviceAttributes, false, "\x1b"},
      {"no answer at all", TerminalAnswers::kNothing, false, "\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pty = PtyTerminal::Run([](int fd) { return ShowAndEcho(fd, {}, true); }, {.answers = c.answers});
    ASSERT_TRUE(pty->WaitForReport(c.on ? "protocol on\n" : "protocol off\n")) << pty->Reports();
    EXPECT_NE(pty->Output().find("\x1b[?u\x1b[c"), std::string::npos) << "asked once, both questions at once";
    const std::vector<int> pushed = c.on ? std::vector<int>{1} : std::vector<int>{};
    EXPECT_TRUE(pty->WaitUntil([&] { return pty->KeyboardModes(true) == pushed; }));
    pty->TakeReports();
    pty->Write(c.esc);
    ASSERT_TRUE(pty->WaitForReport("27,0\n")) << pty->Reports();
    pty->Write("a\x1b[A");
    ASSERT_TRUE(pty->WaitForReport("0,72\n")) << pty->Reports();
    EXPECT_EQ(pty->TakeReports(), "27,0\n97,0\n0,72\n");
    pty->Write("q");
    ASSERT_TRUE(pty->WaitForExit().has_value());
    EXPECT_EQ(pty->KeyboardModes(true), std::vector<int>{}) << "left pushed";
    EXPECT_EQ(pty->KeyboardModes(false), std::vector<int>{});
  }
}

// The protocol's forms become the keys the legacy forms give, or the PC's own for Alt with a
// letter; lock keys change nothing and key releases are no keys.
TEST(NcursesTerminal, DecodesTheKeyboardProtocolsKeys) {
  auto pty = StartSampleWithProtocol();
  const std::vector<TypedKey> keys = {
      {"Esc", "\x1b[27u", "27,0\n"},
      {"Esc with Caps Lock on", "\x1b[27;65u", "27,0\n"},
      {"Ctrl-C", "\x1b[99;5u", "3,0\n"},
      {"Ctrl-Shift-C", "\x1b[99;6u", "3,0\n"},
      {"Ctrl-U with Num Lock on", "\x1b[117;133u", "21,0\n"},
      {"Ctrl-[", "\x1b[91;5u", "27,0\n"},
      {"Ctrl-Space", "\x1b[32;5u", "0,3\n"},
      {"Alt-X", "\x1b[120;3u", "0,45\n"},
      {"Alt-1", "\x1b[49;3u", "0,120\n"},
      {"Shift-Tab", "\x1b[9;2u", "0,15\n"},
      {"Ctrl-Enter", "\x1b[13;5u", "13,0\n"},
      {"Enter", "\r", "13,0\n"},
      {"Backspace", "\x7f", "8,0\n"},
      {"Up", "\x1b[A", "0,72\n"},
      {"Ctrl-Left", "\x1b[1;5D", "0,115\n"},
      {"Home", "\x1b[H", "0,71\n"},
      {"Del", "\x1b[3~", "0,83\n"},
      {"F1", "\x1bOP", "0,59\n"},
      {"F3", "\x1b[13~", "0,61\n"},
      {"keypad 7", "\x1b[57406u", "55,0\n"},
      {"keypad Left", "\x1b[57417u", "0,75\n"},
      {"keypad Enter", "\x1b[57414u", "13,0\n"},
      {"Esc released", "\x1b[27;1:3u", ""},
      {"Super-A", "\x1b[97;9u", ""},
      {"F13", "\x1b[57376u", ""},
      {"Caps Lock itself", "\x1b[57358u", ""},
      {"the flags again, as if asked", "\x1b[?1u", ""},
  };
  ExpectKeys(*pty, keys);
}

// Over a line slower than the start-up's wait the answers come late: the protocol is turned
// on when they do, and they never become keys.
TEST(NcursesTerminal, TurnsOnTheKeyboardProtocolWhenTheAnswerComesLate) {
  auto pty = PtyTerminal::Run([](int fd) { return ShowAndEcho(fd, {}, true); },
                              {.answers = TerminalAnswers::kKeyboardProtocol, .holdAnswers = true});
  ASSERT_TRUE(pty->WaitForReport("protocol off\n")) << pty->Reports();
  pty->Write("a");
  ASSERT_TRUE(pty->WaitForReport("97,0\n")) << pty->Reports();
  EXPECT_EQ(pty->KeyboardModes(true), std::vector<int>{});
  pty->ReleaseAnswers();
  ASSERT_TRUE(pty->WaitUntil([&] { return pty->KeyboardModes(true) == std::vector<int>{1}; }));
  pty->TakeReports();
  pty->Write("\x1b");
  std::this_thread::sleep_for(milliseconds(100));
  pty->Write("[27ub");
  ASSERT_TRUE(pty->WaitForReport("98,0\n")) << pty->Reports();
  EXPECT_EQ(pty->TakeReports(), "27,0\n98,0\n");
  pty->Write("q");
  ASSERT_TRUE(pty->WaitForExit().has_value());
  EXPECT_EQ(pty->KeyboardModes(true), std::vector<int>{}) << "left pushed";
}

// Over a slow line the bytes of one key come apart. With the protocol on, an Esc is never
// the Esc key on its own: the rest of the sequence still makes its key, long after curses'
// escape delay.
TEST(NcursesTerminal, WithTheProtocolASplitSequenceStaysOneKey) {
  auto pty = StartSampleWithProtocol();
  const std::vector<TypedKey> keys = {
      {"Esc", "\x1b", "27,0\n", "[27u"},
      {"Up", "\x1b", "0,72\n", "[A"},
      {"Ctrl-C", "\x1b[99", "3,0\n", ";5u"},
  };
  ExpectKeys(*pty, keys);
}

// Keys typed before the terminal has answered, even before the program has started, come
// out in order once it has, and no answer becomes a key; whatever the kind of terminal.
TEST(NcursesTerminal, KeepsKeysTypedBeforeTheAnswers) {
  for (const TerminalAnswers answers :
       {TerminalAnswers::kKeyboardProtocol, TerminalAnswers::kDeviceAttributes, TerminalAnswers::kNothing}) {
    SCOPED_TRACE(static_cast<int>(answers));
    auto pty = PtyTerminal::Run([](int fd) { return ShowAndEcho(fd); }, {.answers = answers});
    // Into the terminal's input before a byte of output is taken in, so before any answer.
    pty->Write("a\x1bOAb");
    ASSERT_TRUE(pty->WaitForReport("98,0\n")) << pty->Reports();
    EXPECT_EQ(pty->TakeReports(), "drawn\n97,0\n0,72\n98,0\n");
    pty->Write("q");
    ASSERT_TRUE(pty->WaitForExit().has_value());
  }
}

// While the program waits for answers that never come, Ctrl-C typed is a key, SIGINT is the
// break key and a hang-up ends the keys, as at any other time.
TEST(NcursesTerminal, KeepsCtrlCBreakAndHangUpWhileWaitingForAnswers) {
  struct Case {
    const char* name;
    std::function<void(PtyTerminal&)> act;
    std::string reports;
  };
  const Case cases[] = {
      {"Ctrl-C", [](PtyTerminal& t) { t.Write("\x03"); }, "drawn\n3,0\n"},
      {"SIGINT", [](PtyTerminal& t) { t.Signal(SIGINT); }, "drawn\nbreak\n"},
      {"hang-up", [](PtyTerminal& t) { t.HangUp(); }, "drawn\ngone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pty = PtyTerminal::Run([](int fd) { return ShowAndEcho(fd); },
                                {.ignoredSignals = {SIGHUP}, .answers = TerminalAnswers::kNothing});
    // The question is out once the terminal is raw and the signals are taken over.
    ASSERT_TRUE(pty->WaitUntil([&] { return pty->Output().find("\x1b[c") != std::string::npos; }));
    c.act(*pty);
    ASSERT_TRUE(pty->WaitUntil([&] { return pty->Reports() == c.reports; })) << pty->Reports();
    pty->Write("q");
    ASSERT_TRUE(pty->WaitForExit().has_value());
  }
}

TEST(NcursesTerminal, TellsWhyItCannotRun) {
  struct Case {
    const char* name;
    std::string term;
    bool nullInput;
    std::string message;  // empty when usable
  };
  const Case cases[] = {
      {"xterm", "xterm-256color", false, ""},
      {"no terminal on stdin", "xterm-256color", true, "standard input is not a terminal"},
      {"unknown type", "no-such-terminal", false,
       "the terminal type \"no-such-terminal\" is not in the terminfo database"},
      {"dumb", "dumb", false,
       "the terminal type \"dumb\" cannot place the cursor, so the screen cannot be drawn"},
  };
  for (const Case& c : cases) {
    auto pty = PtyTerminal::Run(
        [&c](int fd) {
          if (c.nullInput) dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
          const std::optional<std::string> why = NcursesTerminal::Unusable();
          Report(fd, "[" + why.value_or("") + "]");
          return 0;
        },
        {.term = c.term});
    ASSERT_TRUE(pty->WaitForExit().has_value()) << c.name;
    EXPECT_EQ(pty->Reports(), "[" + c.message + "]\n") << c.name;
    EXPECT_EQ(pty->ScreenText().find_first_not_of(" \n"), std::string::npos) << c.name << ": drew something";
  }
}

// Curses refusing a terminal that Unusable() let through is a value, not an exception: the
// terminal is left as it was, and the object is gone from the start.
TEST(NcursesTerminal, ACursesThatCannotStartIsToldAndLeavesTheTerminalAlone) {
  auto pty = PtyTerminal::Run(
      [](int fd) {
        termios before{};
        tcgetattr(STDIN_FILENO, &before);
        setenv("TERM", "no-such-terminal", 1);
        HostClock clock;
        NcursesTerminal terminal(clock);
        termios after{};
        tcgetattr(STDIN_FILENO, &after);
        const bool same = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag;
        Report(fd, "[" + terminal.StartFailure() + "] gone " + std::to_string(terminal.Gone()) + " modes " +
                       (same ? "kept" : "changed"));
        return terminal.NextKey(std::nullopt).has_value() ? 1 : 0;
      },
      {});
  const std::optional<int> status = pty->WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(pty->Reports(), "[curses cannot start on this terminal] gone 1 modes kept\n");
  EXPECT_EQ(pty->ScreenText().find_first_not_of(" \n"), std::string::npos) << "drew something";
}

}  // namespace
}  // namespace tunx

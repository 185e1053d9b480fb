// SPDX-License-Identifier: MIT
// What the real terminal costs: bytes sent for a full redraw and for one line scrolled in
// the player's 19-row viewport (with and without curses' line moves), a lone Esc's way to
// the program with and without the kitty keyboard protocol, start-up with each kind of
// answer to the protocol's question, and the CPU time spent while waiting 10 s for a key.
// Runs the terminal in a pseudo-terminal; prints figures.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/host_clock.h"
#include "platform/ncurses_terminal.h"
#include "support/pty_terminal.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

using std::chrono::milliseconds;

constexpr int kViewportTop = 4;  // rows 4-22: 19 rows
constexpr int kViewportBottom = 22;
constexpr int kScrolls = 40;

void Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = write(fd, text.data(), text.size());
}

void PutText(ScreenCells& cells, int row, int column, std::string_view text, uint8_t attribute) {
  for (char c : text) {
    if (column > kScreenColumns) break;
    cells[(row - 1) * kScreenColumns + (column++ - 1)] = Cell{static_cast<uint8_t>(c), attribute};
  }
}

// A line of song text, different for every n.
std::string SongLine(int n) {
  static const char* const words[] = {"TONE", "WAIT", "440", "12", "; the", "chorus", "again", "523", "25"};
  std::string line = std::to_string(n) + ": ";
  for (int i = 0; line.size() < 78; ++i) line += std::string(words[(n + i * 7) % 9]) + " ";
  return line.substr(0, 78);
}

// A full screen such as the player shows: a framed title, a listing in several colours, a
// prompt line. `variant` changes every cell's text.
ScreenCells FullScreen(int variant) {
  ScreenCells cells;
  for (Cell& cell : cells) cell = Cell{' ', 0x17};
  for (int row = 1; row <= kScreenRows; ++row) {
    const uint8_t attribute = row <= 3 ? 0x1E : row == 25 ? 0x70 : static_cast<uint8_t>(0x10 + (row % 7) + 8);
    PutText(cells, row, 1, std::string(1, static_cast<char>(179)), 0x1B);
    PutText(cells, row, 2, SongLine(row * 31 + variant), attribute);
    PutText(cells, row, 80, std::string(1, static_cast<char>(179)), 0x1B);
  }
  return cells;
}

// A note-trace line as the player prints it, different for every n.
std::string TraceLine(int n) {
  char line[96];
  std::snprintf(line, sizeof line, "TONE: Frequency = %5d  Duration = [TN] %5d, [BS] %9.3f, [RT] %9.3f",
                220 + 7 * (n % 90), 10 + n % 40, (10 + n % 40) / 5.4945, (10 + n % 40) / 100.0);
  return line;
}

// Viewport rows 4-22 holding song lines first..first+18 (or trace lines, white on red as the
// player prints them), the rest of the screen fixed.
ScreenCells ViewportScreen(int first, bool trace = false) {
  ScreenCells cells = FullScreen(0);
  const uint8_t attribute = trace ? 0x4F : 0x1F;
  for (int row = kViewportTop; row <= kViewportBottom; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column)
      cells[(row - 1) * kScreenColumns + column - 1] = {' ', attribute};
    const int n = first + row - kViewportTop;
    PutText(cells, row, 1, trace ? TraceLine(n) : SongLine(n), attribute);
  }
  return cells;
}

std::unique_ptr<PtyTerminal> Start(const PtyTerminal::ChildFunction& child, PtyOptions options = {}) {
  auto pty = PtyTerminal::Run(child, options);
  if (!pty->WaitForReport("ready\n")) {
    std::fprintf(stderr, "the terminal did not start: %s\n", pty->Reports().c_str());
    std::exit(1);
  }
  pty->Settle();
  return pty;
}

// Bytes sent between two reports of the child's.
size_t BytesUntil(PtyTerminal& pty, const std::string& report) {
  const size_t before = pty.Output().size();
  pty.Write("n");
  if (!pty.WaitForReport(report + "\n", milliseconds(10000))) {
    std::fprintf(stderr, "no report %s\n", report.c_str());
    std::exit(1);
  }
  pty.Settle(milliseconds(150));
  return pty.Output().size() - before;
}

void FullRedraw(const char* term) {
  auto pty = Start(
      [](int fd) {
        HostClock clock;
        NcursesTerminal terminal(clock);
        Report(fd, "ready");
        terminal.NextKey(std::nullopt);
        terminal.Present(FullScreen(0), {});
        Report(fd, "first");
        terminal.NextKey(std::nullopt);
        terminal.Present(FullScreen(1), {});
        Report(fd, "second");
        terminal.NextKey(std::nullopt);
        return 0;
      },
      {.term = term});
  const size_t first = BytesUntil(*pty, "first");
  const size_t second = BytesUntil(*pty, "second");
  std::printf("full redraw, %-15s first screen %6zu bytes, every cell changed %6zu bytes\n", term, first,
              second);
}

// With `pieces`, each piece of a trace line is presented on its own, one Present per print
// call; the player now holds the line back and presents it whole, scroll and all.
void Scroll(const char* what, bool lineMoves, const PtyOptions& options = {}, bool trace = false,
            bool pieces = false) {
  auto pty = Start(
      [lineMoves, trace, pieces](int fd) {
        HostClock clock;
        NcursesTerminal terminal(clock, {.scrollWithLineMoves = lineMoves});
        terminal.Present(ViewportScreen(0, trace), {});
        Report(fd, "ready");
        for (int i = 1; i <= kScrolls; ++i) {
          terminal.NextKey(std::nullopt);
          if (trace && pieces) {
            // The scroll, then each piece of the line a Present of its own.
            ScreenCells cells = ViewportScreen(i, trace);
            const std::string line = TraceLine(i + kViewportBottom - kViewportTop);
            for (int column = 1; column <= kScreenColumns; ++column)
              cells[(kViewportBottom - 1) * kScreenColumns + column - 1] = {' ', 0x4F};
            terminal.Present(cells, {});
            for (int end : {18, 23, 41, 46, 53, 62, 69, 78}) {
              PutText(cells, kViewportBottom, 1, line.substr(0, end), 0x4F);
              terminal.Present(cells, {});
            }
          }
          terminal.Present(ViewportScreen(i, trace), {});
          Report(fd, "scrolled " + std::to_string(i));
        }
        terminal.NextKey(std::nullopt);
        return 0;
      },
      options);
  size_t total = 0;
  for (int i = 1; i <= kScrolls; ++i) {
    total += BytesUntil(*pty, "scrolled " + std::to_string(i));
  }
  // The emulator shows what a user would see: check that the scrolling came out right.
  const auto line = [trace](int n) { return trace ? TraceLine(n) : SongLine(n); };
  const bool right = pty->RowText(kViewportTop - 1).substr(0, 78) == line(kScrolls) &&
                     pty->RowText(kViewportBottom - 1).substr(0, 78) == line(kScrolls + 18);
  std::printf("one line scrolled in rows %d-%d, %-52s %6.0f bytes a line (%s)\n", kViewportTop,
              kViewportBottom, what, double(total) / kScrolls, right ? "screen checked" : "SCREEN WRONG");
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void WaitCpu(const char* what, const PtyOptions& options, bool blinking) {
  auto pty = Start(
      [blinking](int fd) {
        HostClock clock;
        NcursesTerminal terminal(clock);
        ScreenCells cells = FullScreen(0);
        if (blinking) PutText(cells, 25, 2, "blink", 0x8E);
        terminal.Present(cells, {});
        Report(fd, "ready");
        const double before = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const auto key = terminal.NextKey(clock.Now() + std::chrono::seconds(10));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char line[128];
        std::snprintf(line, sizeof line, "cpu %.3f ms over %.3f s%s", (CpuSeconds() - before) * 1e3, wall,
                      key ? " (a key came)" : "");
        Report(fd, line);
        return 0;
      },
      options);
  if (!pty->WaitForReport(" s", milliseconds(15000))) {
    std::printf("waiting for a key, %s: no figure\n", what);
    return;
  }
  std::string figure = pty->Reports();
  figure = figure.substr(figure.find("cpu"));
  figure.pop_back();
  std::printf("waiting 10 s for a key, %s: %s (target under 10 ms)\n", what, figure.c_str());
}

// From writing a lone Esc to the child having it as a key: without the keyboard protocol
// curses' escape delay (25 ms) and the way through; with it, the way through alone.
void EscLatency(const char* what, TerminalAnswers answers, const std::string& esc) {
  auto pty = Start(
      [](int fd) {
        HostClock clock;
        NcursesTerminal terminal(clock);
        terminal.Present(FullScreen(0), {});
        Report(fd, terminal.Offered().keyboardProtocol ? "protocol on" : "protocol off");
        Report(fd, "ready");
        for (;;) {
          const auto key = terminal.NextKey(std::nullopt);
          if (!key || key->code != 27) return 0;
          Report(fd, "esc");
        }
      },
      {.answers = answers});
  const bool on = pty->Reports().find("protocol on") != std::string::npos;
  constexpr int kRounds = 10;
  double worstMs = 0, totalMs = 0;
  for (int i = 0; i < kRounds; ++i) {
    pty->TakeReports();
    const auto start = std::chrono::steady_clock::now();
    pty->Write(esc);
    if (!pty->WaitForReport("esc\n")) {
      std::printf("lone Esc, %s: never arrived\n", what);
      return;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    worstMs = std::max(worstMs, ms);
    totalMs += ms;
  }
  pty->Write("x");
  std::printf("lone Esc delivered, %-38s %5.2f ms on average, %5.2f ms at worst (%d rounds, protocol %s)\n",
              what, totalMs / kRounds, worstMs, kRounds, on ? "on" : "off");
}

// What asking for the keyboard protocol costs at start, by how the terminal answers: the
// terminal's whole start-up (newterm, colours, the question and its answer) as the child
// times it, over several starts.
void StartupCost(const char* what, TerminalAnswers answers) {
  constexpr int kRounds = 5;
  double worstMs = 0, totalMs = 0;
  for (int i = 0; i < kRounds; ++i) {
    auto pty = Start(
        [](int fd) {
          HostClock clock;
          const auto start = std::chrono::steady_clock::now();
          NcursesTerminal terminal(clock);
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
          Report(fd, "ready");
          Report(fd, "took " + std::to_string(ms));
          terminal.NextKey(std::nullopt);
          return 0;
        },
        {.answers = answers});
    if (!pty->WaitForReport("took ")) {
      std::printf("start-up, %s: no figure\n", what);
      return;
    }
    pty->Settle(milliseconds(20));
    const std::string reports = pty->Reports();
    const double ms = std::atof(reports.c_str() + reports.find("took ") + 5);
    worstMs = std::max(worstMs, ms);
    totalMs += ms;
    pty->Write("x");
    pty->WaitForExit();
  }
  std::printf("terminal start-up, %-38s %6.2f ms on average, %6.2f ms at worst (%d starts)\n", what,
              totalMs / kRounds, worstMs, kRounds);
}

// Variants of xterm's description, compiled into a folder of their own for TERMINFO; nothing
// when they cannot be compiled.
std::optional<TempFolder> TestTerminfo() {
  TempFolder folder("tunx-bench-terminfo");
  folder.File("variants.src",
              "tunx-noblink|xterm-256color without blinking,\n\tblink@, use=xterm-256color,\n"
              "tunx-noscroll|xterm-256color that can neither scroll a region nor move lines,\n"
              "\tcsr@, il@, il1@, dl@, dl1@, ind@, indn@, ri@, rin@, use=xterm-256color,\n");
  const std::string command =
      "tic -x -o '" + folder.path().string() + "' '" + (folder / "variants.src").string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return folder;
}

}  // namespace
}  // namespace tunx

int main() {
  using namespace tunx;
  FullRedraw("xterm-256color");
  FullRedraw("xterm");
  const std::optional<TempFolder> variants = TestTerminfo();
  const std::string terminfo = variants ? variants->path().string() : std::string();
  Scroll("idlok on (line insert/delete allowed)", true);
  Scroll("idlok off (curses still scrolls the region)", false);
  Scroll("note-trace lines, one frame a line (as played)", true, {}, true);
  Scroll("note-trace lines, one Present a print (before)", true, {}, true, true);
  if (!terminfo.empty()) {
    Scroll("terminal without scrolling or line moves", true,
           {.term = "tunx-noscroll", .environment = {{"TERMINFO", terminfo}}});
  }
  EscLatency("without the protocol (libvterm)", TerminalAnswers::kDeviceAttributes, "\x1b");
  EscLatency("with the kitty keyboard protocol", TerminalAnswers::kKeyboardProtocol, "\x1b[27u");
  StartupCost("answering the protocol's question", TerminalAnswers::kKeyboardProtocol);
  StartupCost("answering device attributes only", TerminalAnswers::kDeviceAttributes);
  StartupCost("answering nothing", TerminalAnswers::kNothing);
  WaitCpu("terminal blinks", {}, true);
  if (!terminfo.empty()) {
    WaitCpu("own blinking, twice a second", {.term = "tunx-noblink", .environment = {{"TERMINFO", terminfo}}},
            true);
  }
  return 0;
}

// SPDX-License-Identifier: MIT
#include "platform/watch_terminal.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/curses_start.h"
#include "platform/terminal_guard.h"
#include "platform/terminal_input.h"
#include "platform/terminal_restore.h"

namespace tunx {

namespace {

// Colour pairs of the inks that have colours of their own.
constexpr short kHighlightPair = 1;
constexpr short kDetailPair = 2;
constexpr short kErrorPair = 3;
constexpr short kStatusPair = 4;

}  // namespace

// TerminalInput reports back to the mode through this object: it calls Resized and Resumed from
// inside NextKey. The guard and the input stay empty until Start has curses running, so the public
// methods test finished before they touch either of them.
struct WatchTerminal::State final : TerminalInput::Screen {
  State(Clock& c, bool nc) : clock(c), noColor(nc) {}

  Clock& clock;
  bool noColor;
  bool colors = false;
  SCREEN* screen = nullptr;
  std::optional<TerminalGuard> guard;
  std::optional<TerminalInput> input;
  int resizeFds[2] = {-1, -1};  // written on a resize, so that a wait for a key ends
  bool resized = false;
  bool finished = false;
  std::string failure;
  std::string enter;  // back on the mode's screen after a stop

  void Start();
  void Finish();
  attr_t Attributes(const Row& row) const;

  // The flag records the resize and the byte makes it felt: the read end is among the descriptors
  // TerminalInput polls, so its wait ends and NextKey returns nullopt. The byte stays in the pipe
  // until TakeResize drains it.
  void Resized() override {
    resized = true;
    const char byte = 1;
    if (write(resizeFds[1], &byte, 1) < 0) {
      // Full already: the wait ends all the same.
    }
  }
  // Back from a stop: curses' modes and screen, every row drawn again by the mode.
  void Resumed() override {
    // SuspendScreen gave the terminal back its shell modes, so curses' own modes come first, then
    // the alternate screen and the keypad mode held in enter.
    reset_prog_mode();
    putp(enter.c_str());
    std::fflush(stdout);  // putp's way out, before curses draws by its own
    curs_set(1);          // the leave showed the cursor: curses is to hide it again
    curs_set(0);
    // The terminal no longer shows what curses remembers, so the next refresh has to repaint
    // everything instead of sending only differences.
    clearok(curscr, TRUE);
    Resized();
  }
  bool TooSmall() const override { return false; }  // the mode asks for room itself
  std::optional<Clock::Duration> KeepUp(Clock::Duration /*now*/) override { return std::nullopt; }
};

void WatchTerminal::State::Start() {
  const CursesStart started = StartCurses();
  const bool unicode = started.unicode;
  screen = started.screen;
  // Setting finished here makes the later calls harmless: Draw does nothing, NextKey gives nullopt
  // and the sizes are 0.
  if (screen == nullptr) {
    failure = "curses cannot start on this terminal";
    finished = true;
    return;
  }
  if (!noColor && has_colors()) {
    start_color();
    // Allows -1 as a background in the pairs below, which keeps the terminal's own.
    use_default_colors();
    colors = true;
    init_pair(kHighlightPair, COLOR_BLACK, COLOR_CYAN);
    init_pair(kDetailPair, COLOR_YELLOW, -1);
    init_pair(kErrorPair, COLOR_RED, -1);
    init_pair(kStatusPair, COLOR_BLACK, COLOR_WHITE);
  }
  RestoreSequences sequences;
  const std::string plain = Capability("sgr0");
  sequences.rowEnd = plain + "\r\n";
  sequences.unicode = unicode;
  // Leaving the alternate screen comes last, once attributes, cursor and keypad mode are reset.
  sequences.leave = plain + Capability("cnorm") + Capability("rmkx") + Capability("rmcup");
  enter = Capability("smcup") + Capability("smkx");
  // Must precede the guard, whose restore functions read these sequences, possibly from a signal
  // handler.
  PrepareRestore(std::move(sequences));
  // Without blocking, Resized cannot hang on a full pipe and the drain in TakeResize stops at an
  // empty one. If there is no pipe, both ends are -1, which poll ignores.
  if (pipe2(resizeFds, O_NONBLOCK | O_CLOEXEC) != 0) resizeFds[0] = resizeFds[1] = -1;
  guard.emplace(RestoreAfterFault, SuspendScreen);
  input.emplace(clock, *guard, *this, unicode);
  input->WakeOn(resizeFds[0]);
  input->AskForKeyboardProtocol();
}

attr_t WatchTerminal::State::Attributes(const Row& row) const {
  attr_t attributes = row.bold ? A_BOLD : A_NORMAL;
  switch (row.ink) {
    case Ink::kPlain: break;
    case Ink::kHighlight: attributes |= colors ? COLOR_PAIR(kHighlightPair) : A_REVERSE; break;
    case Ink::kRule: attributes |= A_BOLD; break;
    case Ink::kDetail: attributes |= colors ? COLOR_PAIR(kDetailPair) : A_NORMAL; break;
    case Ink::kError: attributes |= colors ? COLOR_PAIR(kErrorPair) | A_BOLD : A_BOLD; break;
    case Ink::kStatus: attributes |= colors ? COLOR_PAIR(kStatusPair) : A_REVERSE; break;
  }
  return attributes;
}

// Runs once, from an explicit Finish or from the destructor. If the claim fails, the terminal is
// left alone, but the curses screen, the guard and the pipe are still released.
void WatchTerminal::State::Finish() {
  if (finished || screen == nullptr) return;
  finished = true;
  if (guard->ClaimRestore()) {
    // The mode was pushed on the alternate screen's own stack, so it is popped before endwin
    // leaves that screen.
    PopKeyboardProtocol();
    curs_set(1);
    endwin();
    std::fflush(stdout);
    DiscardUnreadInput();
  }
  delscreen(screen);
  screen = nullptr;
  guard.reset();
  for (int& fd : resizeFds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

WatchTerminal::WatchTerminal(Clock& clock, bool noColor) : state_(std::make_unique<State>(clock, noColor)) {
  state_->Start();
}

WatchTerminal::~WatchTerminal() {
  Finish();
}

const std::string& WatchTerminal::StartFailure() const noexcept {
  return state_->failure;
}

int WatchTerminal::Columns() const noexcept {
  return state_->finished ? 0 : COLS;
}

int WatchTerminal::Lines() const noexcept {
  return state_->finished ? 0 : LINES;
}

// Drains before taking the flag; a byte left behind would end the next wait for a key at once.
bool WatchTerminal::TakeResize() noexcept {
  State& s = *state_;
  char bytes[64];
  while (s.resizeFds[0] >= 0 && read(s.resizeFds[0], bytes, sizeof bytes) > 0) {
  }
  return std::exchange(s.resized, false);
}

void WatchTerminal::Draw(const std::vector<Row>& rows) noexcept {
  State& s = *state_;
  if (s.finished) return;
  for (int y = 0; y < LINES; ++y) {
    wmove(stdscr, y, 0);
    if (y < static_cast<int>(rows.size())) {
      const Row& row = rows[static_cast<std::size_t>(y)];
      wattrset(stdscr, static_cast<int>(s.Attributes(row)));
      waddnstr(stdscr, row.text.c_str(), std::min(static_cast<int>(row.text.size()), COLS));
    }
    wattrset(stdscr, A_NORMAL);
    // Wipes what a longer row left here before, and the whole line when rows has run out.
    wclrtoeol(stdscr);
  }
  wnoutrefresh(stdscr);
  doupdate();
}

// A nullopt may mean the deadline, a wake-up or a terminal that is gone; TakeResize and Gone tell
// the caller which.
std::optional<Key> WatchTerminal::NextKey(std::optional<Clock::Duration> deadline) {
  State& s = *state_;
  if (s.finished || s.input->HungUp()) return std::nullopt;
  return s.input->NextKey(deadline);
}

void WatchTerminal::WakeOn(int fd) {
  if (!state_->finished) state_->input->WakeOn(fd);
}

bool WatchTerminal::Gone() const noexcept {
  return state_->finished || state_->input->HungUp();
}

void WatchTerminal::Finish() noexcept {
  state_->Finish();
}

}  // namespace tunx

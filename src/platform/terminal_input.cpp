#include "platform/terminal_input.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "platform/terminal_guard.h"

namespace tunx {

using std::chrono::milliseconds;

TerminalInput::TerminalInput(Clock& clock, TerminalGuard& guard, Screen& screen)
    : clock_(clock), guard_(guard), screen_(screen) {}

std::optional<Key> TerminalInput::NextKey(std::optional<Clock::Duration> deadline) {
  for (;;) {
    if (hungUp_) return std::nullopt;
    if (guard_.TakeBreak()) return Key::Break();
    if (const std::optional<Key> key = decoder_.Take()) {
      if (Accept(*key)) return key;
      continue;
    }
    if (ReadOne()) continue;

    // Everything that has arrived is read.
    const Clock::Duration now = clock_.Now();
    switch (decoder_.State()) {
      case KeyDecoder::Waiting::kAfterEsc:
        // Curses hands an Esc over only once its escape delay has passed with nothing after
        // it, or with what came after it already read back: this Esc stands alone.
        decoder_.EndOfInput();
        continue;
      case KeyDecoder::Waiting::kInSequence:
        if (now >= *sequenceStart_ + kSequenceWindow) {
          decoder_.EndOfInput();
          sequenceStart_.reset();
          continue;
        }
        break;
      case KeyDecoder::Waiting::kNothing: break;
    }
    if (refusedSinceBell_) {
      // One bell for a burst of refused keys, not one for each key of a paste.
      refusedSinceBell_ = false;
      beep();
    }
    std::optional<Clock::Duration> wakeAt = screen_.KeepUp(now);
    if (deadline && now >= *deadline) {
      WaitForInput(now);  // only a look, which also tells whether the terminal is still there
      return std::nullopt;
    }
    auto earliest = [&wakeAt](Clock::Duration t) {
      if (!wakeAt || t < *wakeAt) wakeAt = t;
    };
    if (deadline) earliest(*deadline);
    if (sequenceStart_) earliest(*sequenceStart_ + kSequenceWindow);
    WaitForInput(wakeAt);
  }
}

void TerminalInput::DropTypedAhead() {
  decoder_.Clear();
  sequenceStart_.reset();
  flushinp();
  takeAnyKey_ = true;
}

// One input from curses without waiting, beyond curses' own escape delay after an Esc.
// False when nothing has arrived.
bool TerminalInput::ReadOne() {
  wtimeout(stdscr, 0);
  wint_t c = 0;
  const int status = wget_wch(stdscr, &c);
  if (status == ERR) return false;
  const bool keyCode = status == KEY_CODE_YES;
  if (keyCode && c == KEY_RESIZE) {
    screen_.Resized();
    return true;
  }
  const int code = static_cast<int>(c);
  const char* name = keyCode ? keyname(code) : nullptr;
  decoder_.Feed({keyCode, code, name != nullptr ? std::string_view(name) : std::string_view()});
  if (decoder_.State() != KeyDecoder::Waiting::kInSequence) {
    sequenceStart_.reset();
  } else if (!sequenceStart_) {
    sequenceStart_ = clock_.Now();
  }
  return true;
}

bool TerminalInput::Accept(const Key& key) {
  // Ctrl-C does at any size what it does at full size.
  if (!screen_.TooSmall() || takeAnyKey_ || key.isBreak || key == Key::Char(3)) return true;
  refusedSinceBell_ = true;
  return false;
}

void TerminalInput::WaitForInput(std::optional<Clock::Duration> until) {
  int timeoutMs = -1;
  if (until) {
    const auto left = std::max(*until - clock_.Now(), Clock::Duration::zero());
    timeoutMs = static_cast<int>((left + milliseconds(1) - Clock::Duration(1)) / milliseconds(1));
  }
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {guard_.WakeFd(), POLLIN, 0}};
  const int ready = poll(fds, guard_.WakeFd() >= 0 ? 2 : 1, timeoutMs);
  if (ready < 0) return;  // a signal: SIGINT is seen by the caller, SIGWINCH by curses
  if ((fds[1].revents & POLLIN) != 0) guard_.DrainWake();
  if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    // The terminal has gone away (a hung-up terminal also reports POLLIN, but reads
    // nothing). The kernel's SIGHUP ends the program unless it is ignored; then the keys
    // have ended for good, and the player winds down through its own ending.
    hungUp_ = true;
  }
}

}  // namespace tunx

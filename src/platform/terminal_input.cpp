// SPDX-License-Identifier: MIT
#include "platform/terminal_input.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "platform/terminal_guard.h"

namespace tunx {

using std::chrono::milliseconds;

namespace {

bool Incomplete(KeyDecoder::Waiting waiting) {
  return waiting == KeyDecoder::Waiting::kInSequence || waiting == KeyDecoder::Waiting::kInCharacter;
}

}  // namespace

TerminalInput::TerminalInput(Clock& clock, TerminalGuard& guard, Screen& screen, bool utf8)
    : clock_(clock), guard_(guard), screen_(screen), utf8_(utf8) {}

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
      case KeyDecoder::Waiting::kInCharacter:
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
// False when nothing has arrived. Characters are read byte by byte and put together by the
// decoder: curses' own wide-character reading drops a character split across reads, and
// after a byte that begins none it swallows everything up to the next pause in the input.
bool TerminalInput::ReadOne() {
  wtimeout(stdscr, 0);
  const int c = wgetch(stdscr);
  if (c == ERR) return false;
  if (c == KEY_RESIZE) {
    screen_.Resized();
    return true;
  }
  if (c >= KEY_MIN) {
    const char* name = keyname(c);
    decoder_.Feed({true, c, name != nullptr ? std::string_view(name) : std::string_view()});
  } else if (utf8_) {
    decoder_.FeedByte(static_cast<uint8_t>(c));
  } else if (const wint_t w = btowc(c); w != WEOF) {
    decoder_.Feed({false, static_cast<int>(w), {}});
  }
  if (!Incomplete(decoder_.State())) {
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

// SPDX-License-Identifier: MIT
#include "platform/terminal_input.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <string_view>

#include "platform/terminal_guard.h"
#include "platform/terminal_restore.h"

namespace tunx {

using std::chrono::milliseconds;

namespace {

// The kitty keyboard protocol's question on its flags, then the primary device attributes
// request, which a terminal that does not know the protocol answers alone.
constexpr std::string_view kProtocolQuestion = "\x1b[?u\x1b[c";
// Pushes "disambiguate escape codes" on the terminal's stack of keyboard modes for the
// alternate screen, where the program runs; the restore pops it before leaving that screen.
constexpr std::string_view kProtocolPush = "\x1b[>1u";
constexpr uint8_t kCtrlZ = 26;

void WriteToTerminal(std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = write(STDOUT_FILENO, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a terminal gone: nobody is left to answer
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

TerminalInput::TerminalInput(Clock& clock, TerminalGuard& guard, Screen& screen, bool utf8)
    : clock_(clock), guard_(guard), screen_(screen), utf8_(utf8) {}

std::optional<Key> TerminalInput::NextKey(std::optional<Clock::Duration> deadline) {
  for (;;) {
    if (hungUp_) return std::nullopt;
    if (guard_.TakeBreak()) return Key::Break();
    if (guard_.TakeResumed()) {
      screen_.Resumed();
      if (protocol_ == Protocol::kOn) {
        KeyboardProtocolPushed();
        WriteToTerminal(kProtocolPush);
      }
      continue;
    }
    if (const std::optional<Key> key = decoder_.Take()) {
      if (*key == Key::Char(kCtrlZ)) {
        guard_.SuspendJob();
        continue;
      }
      if (Accept(*key)) return key;
      continue;
    }
    if (ReadOne()) continue;

    // Everything that has arrived is read.
    const Clock::Duration now = clock_.Now();
    const std::optional<Clock::Duration> patience = Patience();
    if (patience && now >= *sequenceStart_ + *patience) {
      // Nothing more is coming: an Esc stands alone, a sequence or a character cut short goes.
      decoder_.EndOfInput();
      Fed();
      continue;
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
    if (patience) earliest(*sequenceStart_ + *patience);
    WaitForInput(wakeAt);
    if (woken_) {
      woken_ = false;
      return std::nullopt;
    }
  }
}

void TerminalInput::DropTypedAhead() {
  decoder_.Clear();
  sequenceStart_.reset();
  escPastCurses_ = false;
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
  Fed();
  return true;
}

// One byte straight from the terminal, past curses, which would draw its window on every
// read, before the first frame is ready. The decoder knows the standard keys' sequences
// that curses would have matched. False when nothing has arrived.
bool TerminalInput::ReadOneDirectly() {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (poll(&fd, 1, 0) <= 0) return false;
  if ((fd.revents & POLLIN) == 0) {
    if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
    return false;
  }
  uint8_t byte = 0;
  const ssize_t n = read(STDIN_FILENO, &byte, 1);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    // A hung-up terminal reads nothing, or fails.
    hungUp_ = true;
    return false;
  }
  if (utf8_) {
    decoder_.FeedByte(byte);
  } else if (const wint_t w = btowc(byte); w != WEOF) {
    decoder_.Feed({false, static_cast<int>(w), {}});
  }
  Fed();
  return true;
}

// After each input: the terminal's answers are acted on, and the time noted at which the
// decoder began to wait for more.
void TerminalInput::Fed() {
  TakeAnswers();
  if (decoder_.State() == KeyDecoder::Waiting::kNothing) {
    sequenceStart_.reset();
    escPastCurses_ = false;
  } else if (!sequenceStart_) {
    sequenceStart_ = clock_.Now();
  }
}

// How long what the decoder holds may wait for the rest, from sequenceStart_; nullopt when
// it holds nothing.
std::optional<Clock::Duration> TerminalInput::Patience() const {
  switch (decoder_.State()) {
    case KeyDecoder::Waiting::kNothing: return std::nullopt;
    case KeyDecoder::Waiting::kAfterEsc:
      // With the protocol on, the Esc key is a sequence of its own: an Esc alone begins one
      // whose rest is on its way, however late.
      if (protocol_ == Protocol::kOn) return kSequenceWindow;
      // One read past curses gets the wait curses would have given it.
      if (escPastCurses_) return milliseconds(get_escdelay());
      // Curses hands an Esc over only once its escape delay has passed with nothing after
      // it, or with what came after it already read back: this Esc stands alone.
      return Clock::Duration::zero();
    case KeyDecoder::Waiting::kInSequence:
    case KeyDecoder::Waiting::kInCharacter: return kSequenceWindow;
  }
  return std::nullopt;
}

void TerminalInput::TakeAnswers() {
  while (const std::optional<TerminalAnswer> answer = decoder_.TakeAnswer()) {
    // The first answer decides; any other (a second device attributes, one nobody asked
    // for) only goes, as every answer does.
    if (protocol_ != Protocol::kAsked) continue;
    if (answer->kind == TerminalAnswer::Kind::kKeyboardFlags) {
      // Noted before it is sent, so that a signal in between still pops it.
      KeyboardProtocolPushed();
      WriteToTerminal(kProtocolPush);
      protocol_ = Protocol::kOn;
    } else {
      protocol_ = Protocol::kOff;
    }
  }
}

void TerminalInput::AskForKeyboardProtocol() {
  if (protocol_ != Protocol::kNotAsked) return;
  protocol_ = Protocol::kAsked;
  WriteToTerminal(kProtocolQuestion);
  const Clock::Duration end = clock_.Now() + kProtocolWait;
  while (protocol_ == Protocol::kAsked && !hungUp_) {
    if (ReadOneDirectly()) continue;
    if (clock_.Now() >= end) break;
    WaitForInput(end);
  }
  // Later answers are taken as they come, through curses.
  if (decoder_.State() == KeyDecoder::Waiting::kAfterEsc) escPastCurses_ = true;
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
  std::vector<pollfd> fds = {{STDIN_FILENO, POLLIN, 0}, {guard_.WakeFd(), POLLIN, 0}};
  for (const int fd : wakeFds_) fds.push_back({fd, POLLIN, 0});
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0) return;  // a signal: SIGINT is seen by the caller, SIGWINCH by curses
  if ((fds[1].revents & POLLIN) != 0) guard_.DrainWake();
  for (std::size_t i = 2; i < fds.size(); ++i) woken_ = woken_ || (fds[i].revents & POLLIN) != 0;
  if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    // The terminal has gone away (a hung-up terminal also reports POLLIN, but reads
    // nothing). The kernel's SIGHUP ends the program unless it is ignored; then the keys
    // have ended for good, and the player winds down through its own ending.
    hungUp_ = true;
  }
}

}  // namespace tunx

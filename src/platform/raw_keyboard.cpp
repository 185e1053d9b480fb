// SPDX-License-Identifier: MIT
#include "platform/raw_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/key_decoder.h"
#include "platform/terminal_guard.h"
#include "platform/terminal_restore.h"

namespace tunx {

namespace {

// An Esc alone is the Esc key unless the rest of a sequence follows this soon, as the
// full-screen terminal takes it.
constexpr auto kEscDelay = std::chrono::milliseconds(25);

void RestoreKeyboard() {
  RestoreKeyboardModes();
}

}  // namespace

struct RawKeyboard::State {
  explicit State(Clock& c) : clock(c) {}
  Clock& clock;
  std::optional<TerminalGuard> guard;
  KeyDecoder decoder;
  bool gone = false;
  bool finished = false;

  // Waits for input on the terminal or a signal until `until` (forever without it); whether
  // the terminal has bytes to read.
  bool WaitForInput(std::optional<Clock::Duration> until) {
    for (;;) {
      int timeoutMs = -1;
      if (until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - clock.Now());
        timeoutMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
      }
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {guard->WakeFd(), POLLIN, 0}};
      const int ready = poll(fds, guard->WakeFd() >= 0 ? 2 : 1, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      if ((fds[1].revents & POLLIN) != 0) {
        guard->DrainWake();
        return false;  // a SIGINT: the caller looks at the break flag
      }
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return true;
    }
  }

  // Reads what the terminal has, into the decoder.
  void ReadAvailable() {
    uint8_t bytes[256];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      gone = true;  // end of input, or EIO once the terminal has hung up
      return;
    }
    for (ssize_t i = 0; i < n; ++i) decoder.FeedByte(bytes[i]);
  }
};

RawKeyboard::RawKeyboard(Clock& clock) : state_(std::make_unique<State>(clock)) {
  SaveKeyboardModes();
  state_->guard.emplace(&RestoreKeyboard);
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    // A read returns what has come, at once: the waiting is poll()'s.
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
}

RawKeyboard::~RawKeyboard() {
  Finish();
}

void RawKeyboard::Finish() {
  if (state_->finished) return;
  state_->finished = true;
  if (state_->guard->ClaimRestore()) RestoreKeyboardModes();
  state_->guard.reset();
}

std::optional<Key> RawKeyboard::NextKey(std::optional<Clock::Duration> deadline) {
  State& s = *state_;
  for (;;) {
    if (s.finished) return std::nullopt;
    if (s.guard->TakeBreak()) return Key::Break();
    if (const std::optional<Key> key = s.decoder.Take()) return key;
    if (s.gone) return std::nullopt;
    if (s.decoder.State() != KeyDecoder::Waiting::kNothing) {
      // The rest of a sequence or character may still be on its way.
      if (s.WaitForInput(s.clock.Now() + kEscDelay)) {
        s.ReadAvailable();
      } else if (!s.guard->TakeBreak()) {
        s.decoder.EndOfInput();
      } else {
        return Key::Break();
      }
      continue;
    }
    const bool pastDeadline = deadline && s.clock.Now() >= *deadline;
    if (!s.WaitForInput(pastDeadline ? std::optional(s.clock.Now()) : deadline)) {
      if (s.guard->TakeBreak()) return Key::Break();
      return std::nullopt;
    }
    s.ReadAvailable();
  }
}

void RawKeyboard::DropTypedAhead() {
  State& s = *state_;
  if (s.finished) return;
  DiscardUnreadInput();
  s.decoder.Clear();
}

bool RawKeyboard::Gone() const {
  return state_->gone || state_->finished;
}

}  // namespace tunx

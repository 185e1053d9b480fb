// SPDX-License-Identifier: MIT
#include "platform/raw_keyboard.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/key_decoder.h"
#include "platform/terminal_guard.h"
#include "platform/terminal_restore.h"

namespace tunx {

namespace {

// Without the keyboard protocol an Esc alone is the Esc key unless the rest of a sequence
// follows this soon, as the full-screen terminal takes it.
constexpr auto kEscDelay = std::chrono::milliseconds(25);
// With it, the Esc key is a sequence of its own: an Esc alone begins one, however late the
// rest of it comes.
constexpr auto kSequenceWindow = std::chrono::seconds(1);
// The keyboard protocol's question on its flags, then the device attributes request, which
// a terminal that does not know the protocol answers alone; and the mode pushed where it does.
constexpr std::string_view kProtocolQuestion = "\x1b[?u\x1b[c";
constexpr std::string_view kProtocolPush = "\x1b[>1u";
constexpr auto kProtocolWait = std::chrono::milliseconds(50);
constexpr uint8_t kCtrlZ = 26;
constexpr std::string_view kClearLine = "\r\x1b[K";

// Read by the stop's handler: whether standard error is a terminal whose current line is to
// be cleared for the shell.
std::atomic<bool> gClearLineOnStop{false};
// Whether the terminal is in this program's modes: only then are the shell's put back, as a
// job in the background that set them would only be stopped for it.
std::atomic<bool> gHeld{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads it");

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void RestoreKeyboard() {
  PopKeyboardProtocol();
  if (gHeld.exchange(false)) RestoreKeyboardModes();
}

void SuspendKeyboard() {
  RestoreKeyboard();
  if (gClearLineOnStop) WriteAll(STDERR_FILENO, kClearLine);
}

// Where to write to the keyboard's terminal: an output on the same terminal, or the terminal's
// own descriptor, which a shell opens for reading and writing.
int TerminalOutput() {
  struct stat keyboard {};
  if (fstat(STDIN_FILENO, &keyboard) != 0) return -1;
  for (const int fd : {STDERR_FILENO, STDOUT_FILENO}) {
    struct stat out {};
    if (isatty(fd) != 0 && fstat(fd, &out) == 0 && out.st_rdev == keyboard.st_rdev) return fd;
  }
  return STDIN_FILENO;
}

bool OwnsKeyboard() {
  const pid_t owner = tcgetpgrp(STDIN_FILENO);
  return owner >= 0 && owner == getpgrp();
}

}  // namespace

struct RawKeyboard::State {
  enum class Protocol { kAsked, kOn, kOff };

  explicit State(Clock& c) : clock(c) {}
  Clock& clock;
  std::optional<TerminalGuard> guard;
  KeyDecoder decoder;
  int output = -1;
  Protocol protocol = Protocol::kOff;
  bool held = false;  // the terminal is in this program's modes
  bool gone = false;
  bool finished = false;

  // Waits for input on the terminal or a signal until `until` (forever without it); whether
  // the terminal has bytes to read. A terminal not held is not read: a read from the
  // background would only stop the program.
  bool WaitForInput(std::optional<Clock::Duration> until) {
    for (;;) {
      int timeoutMs = -1;
      if (until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - clock.Now());
        timeoutMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
      }
      pollfd fds[2] = {{held ? STDIN_FILENO : -1, POLLIN, 0}, {guard->WakeFd(), POLLIN, 0}};
      const int ready = poll(fds, guard->WakeFd() >= 0 ? 2 : 1, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      if ((fds[1].revents & POLLIN) != 0) {
        guard->DrainWake();
        return false;  // a SIGINT or a stop ended: the caller looks at the flags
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
    TakeAnswers();
  }

  void TakeAnswers() {
    while (const std::optional<TerminalAnswer> answer = decoder.TakeAnswer()) {
      // The first answer decides; any other only goes.
      if (protocol != Protocol::kAsked) continue;
      protocol = answer->kind == TerminalAnswer::Kind::kKeyboardFlags ? Protocol::kOn : Protocol::kOff;
      if (protocol == Protocol::kOn) Push();
    }
  }

  void Push() {
    // Noted before it is sent, so that a signal in between still pops it.
    KeyboardProtocolPushed(output);
    WriteAll(output, kProtocolPush);
  }

  // The terminal in this program's modes, when its job has the terminal.
  void Take() {
    held = OwnsKeyboard();
    if (!held) return;
    gHeld = true;
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
      modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
      modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
      // A read returns what has come, at once: the waiting is poll()'s.
      modes.c_cc[VMIN] = 0;
      modes.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    }
    if (protocol == Protocol::kOn) Push();
  }

  // Asks whether the terminal speaks the kitty keyboard protocol, waiting for the first
  // answer at most kProtocolWait; keys typed meanwhile are kept, and a later answer still counts.
  void AskForKeyboardProtocol() {
    if (output < 0 || !held) return;
    protocol = Protocol::kAsked;
    WriteAll(output, kProtocolQuestion);
    const Clock::Duration end = clock.Now() + kProtocolWait;
    while (protocol == Protocol::kAsked && !gone && clock.Now() < end) {
      if (WaitForInput(end)) ReadAvailable();
      if (guard->TakeBreak()) {
        breakOwed = true;
        break;
      }
    }
  }
  bool breakOwed = false;
};

RawKeyboard::RawKeyboard(Clock& clock) : state_(std::make_unique<State>(clock)) {
  State& s = *state_;
  SaveKeyboardModes();
  gClearLineOnStop = isatty(STDERR_FILENO) != 0;
  s.output = TerminalOutput();
  s.guard.emplace(&RestoreKeyboard, &SuspendKeyboard);
  s.Take();
  s.AskForKeyboardProtocol();
}

RawKeyboard::~RawKeyboard() {
  Finish();
}

void RawKeyboard::Finish() {
  if (state_->finished) return;
  state_->finished = true;
  if (state_->guard->ClaimRestore()) RestoreKeyboard();
  state_->guard.reset();
}

bool RawKeyboard::KeyboardProtocol() const {
  return state_->protocol == State::Protocol::kOn;
}

std::optional<Key> RawKeyboard::NextKey(std::optional<Clock::Duration> deadline) {
  State& s = *state_;
  for (;;) {
    if (s.finished) return std::nullopt;
    if (s.breakOwed || s.guard->TakeBreak()) {
      s.breakOwed = false;
      return Key::Break();
    }
    if (s.guard->TakeResumed()) {
      s.Take();
      if (onResume) onResume();
      continue;
    }
    if (const std::optional<Key> key = s.decoder.Take()) {
      if (*key == Key::Char(kCtrlZ)) {
        if (s.guard->Suspends()) {
          if (onSuspend) onSuspend();
          s.guard->SuspendJob();
        }
        continue;
      }
      return key;
    }
    if (s.gone) return std::nullopt;
    if (s.decoder.State() != KeyDecoder::Waiting::kNothing) {
      // The rest of a sequence or character may still be on its way.
      const bool escAlone =
          s.decoder.State() == KeyDecoder::Waiting::kAfterEsc && s.protocol != State::Protocol::kOn;
      const Clock::Duration patience =
          escAlone ? Clock::Duration(kEscDelay) : Clock::Duration(kSequenceWindow);
      if (s.WaitForInput(s.clock.Now() + patience)) {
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
      if (s.guard->TakeResumed()) {
        s.Take();
        if (onResume) onResume();
        if (!pastDeadline && (!deadline || s.clock.Now() < *deadline)) continue;
      }
      return std::nullopt;
    }
    s.ReadAvailable();
  }
}

void RawKeyboard::DropTypedAhead() {
  State& s = *state_;
  if (s.finished) return;
  if (s.held) DiscardUnreadInput();
  s.decoder.Clear();
}

bool RawKeyboard::Gone() const {
  return state_->gone || state_->finished;
}

}  // namespace tunx

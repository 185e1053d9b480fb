// SPDX-License-Identifier: MIT
#include "play_console.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace tunx {

namespace {

// Keeps timed output lines and a one-row status display in step between the calling threads and
// one writer thread. Out queues lines by due time, and the writer sleeps in Run until the first is
// due or the displayed second changes. BeginSong, SetPaused and EndSong change the clock state
// that Draw reads, and wake the writer through changed_ so that it plans its sleep again. One
// mutex guards the changing state, and WriteDue, Draw and Erase expect it held.
std::string MinutesAndSeconds(double seconds) {
  // Fractions are cut, not rounded: 125.9 seconds show as 2:05, and a negative time as 0:00.
  const auto whole = static_cast<long>(std::floor(std::max(seconds, 0.0)));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// The program's process group has the terminal of standard error, or it is a terminal of
// no job control of this program's (not its controlling terminal): what it draws there is
// not drawn over a shell that has taken the terminal back.
bool OwnsTerminal() {
  const pid_t owner = tcgetpgrp(STDERR_FILENO);
  return owner < 0 || owner == getpgrp();
}

bool SameDevice(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

}  // namespace

PlayConsole::OutputShares PlayConsole::Shares() {
  if (isatty(STDERR_FILENO) == 0) return OutputShares::kNothing;
  if (isatty(STDOUT_FILENO) != 0) {
    return SameDevice(STDOUT_FILENO, STDERR_FILENO) ? OutputShares::kTerminal : OutputShares::kNothing;
  }
  struct stat out {};
  if (fstat(STDOUT_FILENO, &out) != 0) return OutputShares::kNothing;
  // A file or a device gets the lines and shows nothing; a pipe's or a socket's reader may.
  return S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode) ? OutputShares::kMaybeTerminal
                                                        : OutputShares::kNothing;
}

PlayConsole::PlayConsole(bool statusLine)
    : statusShown_(statusLine && isatty(STDERR_FILENO) != 0), outShares_(Shares()) {
  writer_ = std::thread([this] { Run(); });
}

PlayConsole::~PlayConsole() {
  {
    const std::lock_guard lock(mutex_);
    // Set first, so that the Draw at the end of WriteDue puts nothing back on the screen.
    stopping_ = true;
    WriteDue(Steady::time_point::max());
    Erase();
  }
  changed_.notify_all();
  writer_.join();
}

void PlayConsole::Out(std::string line, std::optional<Steady::time_point> due) {
  {
    const std::lock_guard lock(mutex_);
    if (outputLost_) return;
    Steady::time_point at = due.value_or(Steady::now());
    // Keeps the queue sorted, as WriteDue looks only at the front: a line due at 3 s behind one
    // due at 5 s waits until 5 s.
    if (!waiting_.empty()) at = std::max(at, waiting_.back().first);
    waiting_.emplace_back(at, std::move(line));
  }
  changed_.notify_all();
}

void PlayConsole::Flush() {
  const std::lock_guard lock(mutex_);
  WriteDue(Steady::time_point::max());
}

bool PlayConsole::OutputLost() const {
  const std::lock_guard lock(mutex_);
  return outputLost_;
}

int PlayConsole::OutputError() const {
  const std::lock_guard lock(mutex_);
  return outputError_;
}

void PlayConsole::Error(const std::string& line) {
  const std::lock_guard lock(mutex_);
  Erase();
  std::fprintf(stderr, "%s\n", line.c_str());
  Show();
}

void PlayConsole::BeginSong(const std::string& name, std::optional<double> totalSeconds) {
  {
    const std::lock_guard lock(mutex_);
    name_ = name;
    totalSeconds_ = totalSeconds;
    start_ = Steady::now();
    pausedFor_ = {};
    paused_ = false;
    repeats_.clear();
    hiddenAt_.reset();
    repeat_ = 0;
    repeatFrom_ = 0;
    playing_ = true;
    Show();
  }
  changed_.notify_all();
}

void PlayConsole::SetPaused(bool paused) {
  {
    const std::lock_guard lock(mutex_);
    if (paused == paused_) return;
    const auto now = Steady::now();
    if (paused) {
      pausedAt_ = now;
    } else {
      pausedFor_ += now - pausedAt_;
    }
    paused_ = paused;
    Show();
  }
  changed_.notify_all();
}

void PlayConsole::Repeat(int number, Steady::time_point heardFrom) {
  {
    const std::lock_guard lock(mutex_);
    repeats_.emplace_back(ElapsedSeconds(heardFrom), number);
  }
  changed_.notify_all();
}

void PlayConsole::Hide() {
  const std::lock_guard lock(mutex_);
  Erase();
  hidden_ = true;
  if (!paused_) hiddenAt_ = Steady::now();
}

void PlayConsole::Redraw() {
  {
    const std::lock_guard lock(mutex_);
    if (hiddenAt_ && playing_) pausedFor_ += Steady::now() - *hiddenAt_;
    hiddenAt_.reset();
    hidden_ = false;
    drawn_ = false;
    Show();
  }
  changed_.notify_all();
}

void PlayConsole::EndSong() {
  {
    const std::lock_guard lock(mutex_);
    WriteDue(Steady::time_point::max());
    playing_ = false;
    Erase();
  }
  changed_.notify_all();
}

void PlayConsole::WriteDue(Steady::time_point upTo) {
  if (waiting_.empty() || waiting_.front().first > upTo) return;
  // The status line may be on the same terminal: it goes, the lines come, it comes back.
  if (outShares_ != OutputShares::kNothing) Erase();
  while (!waiting_.empty() && waiting_.front().first <= upTo) {
    if (!outputLost_) {
      std::fputs(waiting_.front().second.c_str(), stdout);
      std::fputc('\n', stdout);
      // Line by line, so that a pipe's reader (tee, grep) has each line as it comes.
      if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        outputLost_ = true;
        outputError_ = errno;
        // Told once, by the mode, with this reason: the stream forgets it.
        std::clearerr(stdout);
      }
    }
    waiting_.pop_front();
  }
  if (outShares_ == OutputShares::kMaybeTerminal) lastOut_ = Steady::now();
  Show();
}

bool PlayConsole::Settled(Steady::time_point now) const {
  if (outShares_ != OutputShares::kMaybeTerminal || !lastOut_) return true;
  if (now - *lastOut_ < kSettle) return false;
  // Still in the pipe: its reader has yet to take it, and to echo it.
  int unread = 0;
  return ioctl(STDOUT_FILENO, FIONREAD, &unread) != 0 || unread == 0;
}

void PlayConsole::Show() {
  if (!statusShown_ || !playing_ || stopping_) return;
  const auto now = Steady::now();
  if (!Settled(now)) return;  // the writer's thread comes back to it
  if (drawn_ && StatusText(now) == drawnText_) return;
  Draw();
}

double PlayConsole::ElapsedSeconds(Steady::time_point now) const {
  // A pause still running is not in pausedFor_ yet, so time is held at pausedAt_. With 4 s of
  // earlier pauses, 20 s after the start counts as 16 s.
  const auto until = paused_ ? pausedAt_ : now;
  return std::chrono::duration<double>(until - start_ - pausedFor_).count();
}

void PlayConsole::TakeRepeatsHeard(double elapsed) {
  while (!repeats_.empty() && repeats_.front().first <= elapsed) {
    repeatFrom_ = repeats_.front().first;
    repeat_ = repeats_.front().second;
    repeats_.pop_front();
  }
}

std::string PlayConsole::StatusText(Steady::time_point now) {
  const double elapsed = ElapsedSeconds(now);
  TakeRepeatsHeard(elapsed);
  std::string times = "  " + MinutesAndSeconds(elapsed - repeatFrom_);
  if (totalSeconds_) times += " / " + MinutesAndSeconds(*totalSeconds_);
  if (repeat_ > 0) times += ", repeat " + std::to_string(repeat_);
  if (paused_) times += "  (paused)";
  // One row only, or the rewriting in place would leave the rows above behind.
  const auto room = static_cast<std::size_t>(std::max(TerminalColumns() - 1, 1));
  std::string line = name_;
  if (line.size() + times.size() > room) {
    line = times.size() + 3 < room ? line.substr(0, room - times.size() - 3) + "..." : "";
  }
  line += times;
  if (line.size() > room) line.resize(room);
  return line;
}

void PlayConsole::Draw() {
  if (!statusShown_ || !playing_ || stopping_ || hidden_) return;
  if (!OwnsTerminal()) {
    drawn_ = false;  // what was drawn before the shell took over is the shell's now
    return;
  }
  drawnText_ = StatusText(Steady::now());
  std::fprintf(stderr, "\r%s\033[K", drawnText_.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void PlayConsole::Erase() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

// When the status line changes next by itself: the next whole second of the pass heard, the
// next repeat heard, or the output settled after a line into a pipe.
std::optional<PlayConsole::Steady::time_point> PlayConsole::NextRedraw(Steady::time_point now) const {
  if (!statusShown_ || !playing_) return std::nullopt;
  std::optional<Steady::time_point> next;
  auto earliest = [&next](Steady::time_point t) {
    if (!next || t < *next) next = t;
  };
  if (!paused_) {
    const auto at = [this](double elapsed) {
      return start_ + pausedFor_ +
             std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(elapsed));
    };
    const double elapsed = std::max(ElapsedSeconds(now) - repeatFrom_, 0.0);
    earliest(at(repeatFrom_ + std::floor(elapsed) + 1));
    if (!repeats_.empty()) earliest(at(repeats_.front().first));
  }
  if (!drawn_ && lastOut_) {
    // Not yet settled: looked at again once it may be.
    earliest(std::max(*lastOut_, now) + kSettle);
  }
  return next;
}

void PlayConsole::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = Steady::now();
    std::optional<Steady::time_point> wake = NextRedraw(now);
    if (!waiting_.empty()) wake = std::min(wake.value_or(Steady::time_point::max()), waiting_.front().first);
    if (!wake) {
      changed_.wait(lock);
      continue;
    }
    if (changed_.wait_until(lock, *wake) == std::cv_status::no_timeout) continue;
    WriteDue(Steady::now());
    Show();
  }
}

}  // namespace tunx

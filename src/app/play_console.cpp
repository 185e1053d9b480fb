// SPDX-License-Identifier: MIT
#include "play_console.h"

#include <sys/ioctl.h>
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

}  // namespace

PlayConsole::PlayConsole()
    : statusShown_(isatty(STDERR_FILENO) != 0), outIsTerminal_(isatty(STDOUT_FILENO) != 0) {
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
  Draw();
}

void PlayConsole::BeginSong(const std::string& name, double totalSeconds) {
  {
    const std::lock_guard lock(mutex_);
    name_ = name;
    totalSeconds_ = totalSeconds;
    start_ = Steady::now();
    pausedFor_ = {};
    paused_ = false;
    playing_ = true;
    Draw();
  }
  changed_.notify_all();
}

void PlayConsole::SetPaused(bool paused) {
  {
    const std::lock_guard lock(mutex_);
    // Ending the same pause twice would add its length to pausedFor_ twice.
    if (paused == paused_) return;
    const auto now = Steady::now();
    if (paused) {
      pausedAt_ = now;
    } else {
      pausedFor_ += now - pausedAt_;
    }
    paused_ = paused;
    Draw();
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
  if (outIsTerminal_) Erase();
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
  if (outIsTerminal_) Draw();
}

double PlayConsole::ElapsedSeconds(Steady::time_point now) const {
  // A pause still running is not in pausedFor_ yet, so time is held at pausedAt_. With 4 s of
  // earlier pauses, 20 s after the start counts as 16 s.
  const auto until = paused_ ? pausedAt_ : now;
  return std::chrono::duration<double>(until - start_ - pausedFor_).count();
}

void PlayConsole::Draw() {
  if (!statusShown_ || !playing_ || stopping_) return;
  const std::string times = "  " + MinutesAndSeconds(ElapsedSeconds(Steady::now())) + " / " +
                            MinutesAndSeconds(totalSeconds_) + (paused_ ? "  (paused)" : "");
  // One row only, or the rewriting in place would leave the rows above behind.
  const auto room = static_cast<std::size_t>(std::max(TerminalColumns() - 1, 1));
  std::string line = name_;
  if (line.size() + times.size() > room) {
    // With 80 columns room is 79, so times of 13 characters leave 63 bytes of name before the
    // dots.
    line = times.size() + 3 < room ? line.substr(0, room - times.size() - 3) + "..." : "";
  }
  line += times;
  if (line.size() > room) line.resize(room);
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void PlayConsole::Erase() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

// The next whole second of elapsed time, while the status line counts.
std::optional<PlayConsole::Steady::time_point> PlayConsole::NextRedraw() const {
  if (!statusShown_ || !playing_ || paused_) return std::nullopt;
  const double elapsed = ElapsedSeconds(Steady::now());
  // From 3.4 s elapsed this gives the moment the count reaches 4 s.
  return start_ + pausedFor_ +
         std::chrono::duration_cast<Steady::duration>(
             std::chrono::duration<double>(std::floor(std::max(elapsed, 0.0)) + 1));
}

void PlayConsole::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    std::optional<Steady::time_point> wake = NextRedraw();
    if (!waiting_.empty()) wake = std::min(wake.value_or(Steady::time_point::max()), waiting_.front().first);
    if (!wake) {
      changed_.wait(lock);
      continue;
    }
    // Waking before the time means the state may have changed, so the wait is worked out afresh.
    if (changed_.wait_until(lock, *wake) == std::cv_status::no_timeout) continue;
    const auto now = Steady::now();
    WriteDue(now);
    // Waking for a queued line can fall mid-second. Just past 4 s the next redraw is nearly 1 s
    // off, so the status is drawn; at 4.3 s it is 700 ms off, so it is not.
    if (const auto redraw = NextRedraw(); redraw && *redraw - now > std::chrono::milliseconds(900)) Draw();
  }
}

}  // namespace tunx

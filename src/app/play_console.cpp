// SPDX-License-Identifier: MIT
#include "play_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace tunx {

namespace {

std::string MinutesAndSeconds(double seconds) {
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
  if (statusShown_) redrawer_ = std::thread([this] { Run(); });
}

PlayConsole::~PlayConsole() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    Erase();
  }
  changed_.notify_all();
  if (redrawer_.joinable()) redrawer_.join();
}

bool PlayConsole::Out(const std::string& line) {
  const std::lock_guard lock(mutex_);
  // The status line may be on the same terminal: it goes, the line comes, it comes back.
  if (outIsTerminal_) Erase();
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  if (outIsTerminal_) Draw();
  return written;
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
    playing_ = false;
    Erase();
  }
  changed_.notify_all();
}

double PlayConsole::ElapsedSeconds(Steady::time_point now) const {
  const auto until = paused_ ? pausedAt_ : now;
  return std::chrono::duration<double>(until - start_ - pausedFor_).count();
}

void PlayConsole::Draw() {
  if (!statusShown_ || !playing_ || stopping_) return;
  const std::string times = "  " + MinutesAndSeconds(ElapsedSeconds(Steady::now())) + " / " +
                            MinutesAndSeconds(totalSeconds_) + (paused_ ? "  (paused)" : "");
  // One row only, or the rewriting in place would leave the rows above behind.
  const std::size_t room = static_cast<std::size_t>(std::max(TerminalColumns() - 1, 1));
  std::string line = name_;
  if (line.size() + times.size() > room) {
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

void PlayConsole::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!playing_ || paused_) {
      changed_.wait(lock);
      continue;
    }
    // The next whole second of elapsed time.
    const double elapsed = ElapsedSeconds(Steady::now());
    const auto next = start_ + pausedFor_ +
                      std::chrono::duration_cast<Steady::duration>(
                          std::chrono::duration<double>(std::floor(std::max(elapsed, 0.0)) + 1));
    if (changed_.wait_until(lock, next) == std::cv_status::timeout) Draw();
  }
}

}  // namespace tunx

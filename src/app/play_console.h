// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace tunx {

// What --play writes as it goes: lines on standard output (comments and the trace), each
// written and flushed at the moment it is due, in order; messages on standard error; and,
// only when standard error is a terminal, one status line there for the song that plays (its
// name, elapsed and total time, a paused mark), rewritten in place every second and erased
// before anything else is written on its terminal and at the end. Callable from any thread;
// one thread of its own does the waiting.
class PlayConsole {
 public:
  using Steady = std::chrono::steady_clock;

  PlayConsole();
  ~PlayConsole();  // writes what is still waiting
  PlayConsole(const PlayConsole&) = delete;
  PlayConsole& operator=(const PlayConsole&) = delete;

  // A line for standard output, written at `due` (at once without it), but never before a
  // line handed over earlier.
  void Out(std::string line, std::optional<Steady::time_point> due = std::nullopt);
  // Writes every line still waiting, now.
  void Flush();
  // Standard output could not be written (its reader has gone): nothing more is written there.
  bool OutputLost() const;
  // Why not (an errno value), once it is lost.
  int OutputError() const;
  // A line on standard error, at once.
  void Error(const std::string& line);

  // The status line for a song (`name` as it is to be shown) that plays for `totalSeconds`
  // once through; from now on its time counts.
  void BeginSong(const std::string& name, double totalSeconds);
  void SetPaused(bool paused);
  // Writes what waits for standard output, and erases the status line.
  void EndSong();

 private:
  void WriteDue(Steady::time_point upTo);  // with the lock held
  void Draw();                             // with the lock held
  void Erase();                            // with the lock held
  double ElapsedSeconds(Steady::time_point now) const;
  std::optional<Steady::time_point> NextRedraw() const;
  void Run();

  const bool statusShown_;
  const bool outIsTerminal_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::deque<std::pair<Steady::time_point, std::string>> waiting_;
  bool outputLost_ = false;
  int outputError_ = 0;
  bool playing_ = false;
  bool drawn_ = false;
  std::string name_;
  double totalSeconds_ = 0;
  Steady::time_point start_{};
  Steady::duration pausedFor_{};
  bool paused_ = false;
  Steady::time_point pausedAt_{};
  std::thread writer_;
};

}  // namespace tunx

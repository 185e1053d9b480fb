// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tunx {

// What --play writes as it goes: lines on standard output (comments and the trace), each
// flushed as it comes; messages on standard error; and, only when standard error is a
// terminal, one status line there for the song that plays (its name, elapsed and total time,
// a paused mark), rewritten in place every second and erased before anything else is written
// and at the end. All of it from any thread, one writer at a time.
class PlayConsole {
 public:
  PlayConsole();
  ~PlayConsole();
  PlayConsole(const PlayConsole&) = delete;
  PlayConsole& operator=(const PlayConsole&) = delete;

  // A line on standard output; false once standard output cannot be written.
  bool Out(const std::string& line);
  // A line on standard error.
  void Error(const std::string& line);

  // The status line for a song (`name` as it is to be shown) that plays for `totalSeconds`
  // once through; from now on its time counts.
  void BeginSong(const std::string& name, double totalSeconds);
  void SetPaused(bool paused);
  // Erases the status line.
  void EndSong();

 private:
  using Steady = std::chrono::steady_clock;
  void Draw();   // with the lock held
  void Erase();  // with the lock held
  double ElapsedSeconds(Steady::time_point now) const;
  void Run();

  const bool statusShown_;
  const bool outIsTerminal_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool playing_ = false;
  bool drawn_ = false;
  std::string name_;
  double totalSeconds_ = 0;
  Steady::time_point start_{};
  Steady::duration pausedFor_{};
  bool paused_ = false;
  Steady::time_point pausedAt_{};
  std::thread redrawer_;
};

}  // namespace tunx

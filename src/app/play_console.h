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
// name, elapsed and total time of the pass that is heard, the repeat, a paused mark),
// rewritten in place every second and erased before anything else is written on its terminal
// and at the end. It is drawn only while the program's process group has the terminal: a job
// in the background draws nothing over the shell's prompt.
//
// Standard output may end on the same terminal: the terminal itself, or a pipe or socket
// whose reader echoes it there (`| tee FILE`). The status line goes before each line written
// there; after a line on the terminal it comes back at once, but after one into a pipe only
// once the reader has taken all and the output has been quiet for kSettle, so that the
// reader's echo has landed on a line of its own. Callable from any thread; one thread of its
// own does the waiting.
class PlayConsole {
 public:
  using Steady = std::chrono::steady_clock;
  static constexpr Steady::duration kSettle = std::chrono::milliseconds(500);

  // Without `statusLine` no status line is drawn (--quiet).
  explicit PlayConsole(bool statusLine);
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
  // once through (not known for a song that is still coming); from now on its time counts.
  void BeginSong(const std::string& name, std::optional<double> totalSeconds);
  void SetPaused(bool paused);
  // The song begins again (--repeat): the `number`-th repeat is heard from `heardFrom` on.
  void Repeat(int number, Steady::time_point heardFrom);
  // The job stops: the status line goes, and is not drawn until Redraw; the time stopped
  // counts as a pause.
  void Hide();
  // The terminal may have been another's meanwhile (the job was stopped): the status line is
  // drawn again if it is due.
  void Redraw();
  // Writes what waits for standard output, and erases the status line.
  void EndSong();

 private:
  // Where standard output ends, as far as the status line is concerned.
  enum class OutputShares { kNothing, kTerminal, kMaybeTerminal };

  static OutputShares Shares();

  // With the lock held:
  void WriteDue(Steady::time_point upTo);
  void Show();  // draws the status line when it is due and may be drawn now
  void Draw();
  void Erase();
  bool Settled(Steady::time_point now) const;
  double ElapsedSeconds(Steady::time_point now) const;
  void TakeRepeatsHeard(double elapsed);
  std::string StatusText(Steady::time_point now);
  std::optional<Steady::time_point> NextRedraw(Steady::time_point now) const;
  void Run();

  const bool statusShown_;
  const OutputShares outShares_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::deque<std::pair<Steady::time_point, std::string>> waiting_;
  bool outputLost_ = false;
  int outputError_ = 0;
  bool playing_ = false;
  bool drawn_ = false;
  bool hidden_ = false;
  std::optional<Steady::time_point> hiddenAt_;
  std::string drawnText_;
  std::optional<Steady::time_point> lastOut_;  // the last line into a pipe that may echo here
  std::string name_;
  std::optional<double> totalSeconds_;
  Steady::time_point start_{};
  Steady::duration pausedFor_{};
  bool paused_ = false;
  Steady::time_point pausedAt_{};
  // Repeats yet to be heard, by the elapsed seconds at which each begins; and the one heard.
  std::deque<std::pair<double, int>> repeats_;
  int repeat_ = 0;
  double repeatFrom_ = 0;
  std::thread writer_;
};

}  // namespace tunx

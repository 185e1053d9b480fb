// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_terminal.h"
#include "support/temp_folder.h"

namespace tunx {

// The player's request for a song, with the trace off.
inline constexpr std::string_view kSongPrompt = "<Path>Songname, (P=Pathname), (N)otes ON, (Q)uit?";

// The first child process of `parent` (the program a wrapper shell runs), or -1.
pid_t ChildOf(pid_t parent);

// The real program on a PtyTerminal, in a fresh folder of its own that starts with copies of
// the bundled songs named. It runs there (unless the options name another working folder)
// with SDL's silent audio driver, which keeps time all the same, unless the options'
// environment names another. A program still running when the session goes, or when the
// next one starts, is sent SIGTERM and must end by it; the terminal fails the test on any
// sanitizer report of the program.
class ProgramSession {
 public:
  using Milliseconds = PtyTerminal::Milliseconds;

  explicit ProgramSession(std::string_view stem = "tunx-session", const std::vector<std::string>& songs = {});
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  const TempFolder& folder() const { return folder_; }

  // Starts the program with `arguments`; with a `wrapper`, starts the wrapper's words with
  // the program's path and the arguments after them.
  PtyTerminal& Start(const std::vector<std::string>& arguments = {}, PtyOptions options = {},
                     const std::vector<std::string>& wrapper = {});
  PtyTerminal& terminal() const { return *terminal_; }
  bool Shows(std::string_view text) const;

  // Types `key` until the program ends (a key wait that comes after a pause misses the keys
  // typed during it), for about 5 seconds: its wait status, or nullopt.
  std::optional<int> TypeUntilExit(std::string_view key = "x");
  // Waits for the end, which must be an exit with `code`, or death by `signal`.
  ::testing::AssertionResult ExitsWith(int code, Milliseconds timeout = PtyTerminal::kDefaultTimeout);
  ::testing::AssertionResult EndsBySignal(int signal, Milliseconds timeout = PtyTerminal::kDefaultTimeout);
  // Sends SIGTERM to a program still running, and fails the test unless that ends it.
  void Stop();

 private:
  ::testing::AssertionResult Judge(const std::optional<int>& status, bool (*expected)(int, int),
                                   int value) const;

  TempFolder folder_;
  std::unique_ptr<PtyTerminal> terminal_;
};

}  // namespace tunx

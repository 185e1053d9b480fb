// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tunx {

// How a command ended and what it wrote.
struct CommandOutcome {
  int status = -1;  // its exit status; -1 when it did not exit (a signal ended it, or it never started)
  int signal = 0;   // the signal that ended it, or 0
  std::string out;  // its standard output (with its standard error, when they were joined)
  std::string err;  // its standard error; why it could not start, when it could not
};

// Every member has an initializer of its own, so that a designated initializer may leave any
// of them out.
struct CommandOptions {
  // Set for the command over this process's own environment, each replacing any of its name.
  std::vector<std::pair<std::string, std::string>> environment{};
  // Variables the command does not inherit.
  std::vector<std::string> unset{};
  // Where it runs; this process's own working folder when empty.
  std::string workingFolder{};
  // Its standard input, as a file of these bytes; /dev/null when there are none.
  std::optional<std::string> input{};
  // Its standard output into this file (left for the caller to read) in place of `out`.
  std::string outputFile{};
  // Its standard error into the same place as its standard output, in the order written.
  bool joinErrors = false;
};

// Runs `argv` (the program found on the PATH as execvp finds it, no shell between) to its end.
CommandOutcome RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// The program under test with these arguments.
CommandOutcome RunTunx(const std::vector<std::string>& arguments, const CommandOptions& options = {});

// This process's PATH with `folder` in front of it.
std::string PathWith(const std::string& folder);

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "support/command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "support/temp_folder.h"

namespace tunx {
namespace {

// Starts a program as a child process, waits for it to end and gathers its exit status or signal
// together with what it wrote. The child reads its input from a file or /dev/null and writes to
// files, which are read back only after the wait, when they are complete. RunTunx puts the tested
// binary in front of the arguments and takes the same path. A program that cannot be started is
// reported through the error text, with the status left at -1.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The name of a "NAME=value" entry.
std::string_view NameOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// Inherited variables that are replaced or unset are left out first, so no name appears twice
// through replacement. The caller's own values are added last, so a name listed both ways is still
// set.
std::vector<std::string> Environment(const CommandOptions& options) {
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view name = NameOf(*e);
    const bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                      [name](const auto& variable) { return variable.first == name; });
    const bool unset = std::find(options.unset.begin(), options.unset.end(), name) != options.unset.end();
    if (!replaced && !unset) variables.emplace_back(*e);
  }
  for (const auto& [name, value] : options.environment) variables.push_back(name + "=" + value);
  return variables;
}

// The pointers lead into the strings' own storage, so the strings must stay alive and unchanged
// until the spawn is done. The closing null marks the end of the array for the system.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

CommandOutcome RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  CommandOutcome outcome;
  if (argv.empty()) {
    outcome.err = "no command to run";
    return outcome;
  }
  // The outputs go to files, which never fill up as a pipe would while nobody reads it.
  const TempFolder scratch("tunx-command");
  const std::string inPath = options.input ? (scratch / "in").string() : std::string("/dev/null");
  if (options.input) scratch.File("in", *options.input);
  const std::string outPath = options.outputFile.empty() ? (scratch / "out").string() : options.outputFile;
  const std::string errPath = (scratch / "err").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (options.joinErrors) {
    // Sharing one open file means sharing its write position, so the two streams follow each
    // other. Opening the path twice would let them overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  if (!options.workingFolder.empty()) {
    // Actions run in the order added, so a relative output path has been opened from this
    // process's folder before the child moves.
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  }
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = Environment(options);
  const std::vector<char*> argp = Pointers(arguments);
  const std::vector<char*> envp = Pointers(variables);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, which is why errno is not consulted.
  if (failed != 0) {
    outcome.err = "cannot start " + argv[0] + ": " + std::strerror(failed);
    return outcome;
  }
  int raw = 0;
  // A signal caught by this process can interrupt the wait, which then has to be taken up again.
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) outcome.signal = WTERMSIG(raw);
  if (options.outputFile.empty()) outcome.out = ReadAll(outPath);
  if (!options.joinErrors) outcome.err = ReadAll(errPath);
  return outcome;
}

CommandOutcome RunTunx(const std::vector<std::string>& arguments, const CommandOptions& options) {
  std::vector<std::string> argv{TUNX_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv, options);
}

std::string PathWith(const std::string& folder) {
  const char* path = std::getenv("PATH");
  // With an empty PATH a trailing colon would add an empty entry, which stands for the current
  // folder.
  return path != nullptr && *path != '\0' ? folder + ":" + path : folder;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "support/program_session.h"

#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace tunx {

// Runs the real program on a pseudo-terminal in a folder of its own and judges how it ends. Start
// ends any earlier program and puts the new one in terminal_, which the screen, typing and exit
// checks use without a null test, so Start must come first. They pass on raw wait statuses, which
// Judge tests with the predicate it is given. ChildOf finds the program behind a wrapper through
// Linux's /proc, which lists the children of the parent's main thread.
pid_t ChildOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t child = -1;
  // A missing file or an empty list fails the read, which can also leave 0 in child, so -1 is
  // returned explicitly.
  return children >> child ? child : -1;
}

ProgramSession::ProgramSession(std::string_view stem, const std::vector<std::string>& songs) : folder_(stem) {
  for (const std::string& song : songs) {
    // This form of copy_file throws on failure, so a song that does not exist ends the constructor
    // at once.
    std::filesystem::copy_file(std::filesystem::path(TUNX_SOURCE_DIR) / "songs" / song, folder_ / song);
  }
}

ProgramSession::~ProgramSession() {
  Stop();
}

PtyTerminal& ProgramSession::Start(const std::vector<std::string>& arguments, PtyOptions options,
                                   const std::vector<std::string>& wrapper) {
  // Comes first because the assignment to terminal_ below destroys the earlier terminal.
  Stop();
  std::vector<std::string> argv = wrapper;
  argv.emplace_back(TUNX_BINARY);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (options.workingDirectory.empty()) options.workingDirectory = folder_.path().string();
  // Later variables win: the options' own audio driver, if any, comes after this one.
  options.environment.insert(options.environment.begin(), {"SDL_AUDIODRIVER", "dummy"});
  terminal_ = PtyTerminal::Exec(argv, options);
  return *terminal_;
}

bool ProgramSession::Shows(std::string_view text) const {
  return terminal_->ScreenText().find(text) != std::string::npos;
}

std::optional<int> ProgramSession::TypeUntilExit(std::string_view key) {
  std::optional<int> status;
  // At most 20 keys with a wait of 250 ms after each, which makes the limit of about 5 seconds.
  for (int i = 0; i < 20 && !status; ++i) {
    terminal_->Write(key);
    status = terminal_->WaitForExit(Milliseconds(250));
  }
  return status;
}

::testing::AssertionResult ProgramSession::Judge(const std::optional<int>& status, bool (*expected)(int, int),
                                                 int value) const {
  if (!status) return ::testing::AssertionFailure() << "still running\n" << terminal_->ScreenText();
  if (!expected(*status, value)) {
    return ::testing::AssertionFailure() << DescribeWaitStatus(*status) << "\n" << terminal_->ScreenText();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ProgramSession::ExitsWith(int code, Milliseconds timeout) {
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first. The lambda
  // captures nothing, as it must to convert to a plain function pointer; the code travels as a
  // separate argument.
  return Judge(
      terminal_->WaitForExit(timeout),
      [](int status, int c) { return WIFEXITED(status) && WEXITSTATUS(status) == c; }, code);
}

::testing::AssertionResult ProgramSession::EndsBySignal(int signal, Milliseconds timeout) {
  return Judge(
      terminal_->WaitForExit(timeout),
      [](int status, int s) { return WIFSIGNALED(status) && WTERMSIG(status) == s; }, signal);
}

void ProgramSession::Stop() {
  // A wait of zero only polls: nothing is signalled when no program was started or it has already
  // ended.
  if (!terminal_ || terminal_->WaitForExit(Milliseconds(0))) return;
  terminal_->Signal(SIGTERM);
  EXPECT_TRUE(terminal_->WaitForExit().has_value()) << "the program outlived SIGTERM\n"
                                                    << terminal_->ScreenText();
}

}  // namespace tunx

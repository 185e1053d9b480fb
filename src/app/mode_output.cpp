// SPDX-License-Identifier: MIT
#include "app/mode_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "services/printable.h"

namespace tunx {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tunx: %s\nTry 'tunx --help' for more.\n", message.c_str());
  return kExitUsage;
}

namespace {

bool gPipeSignalInherited = false;  // SIGPIPE was ignored when tunx started

}  // namespace

int FinishOutput(int status) {
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  if (errno == EPIPE) return EndForGoneReader();
  std::fprintf(stderr, "tunx: cannot write standard output: %s\n", std::strerror(errno));
  return kExitFailure;
}

void IgnorePipeSignal() {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  gPipeSignalInherited = previous.sa_handler == SIG_IGN;
}

int EndForGoneReader() {
  if (gPipeSignalInherited) return kExitFailure;
  // What is still buffered has nowhere to go, and must not be tried again at exit.
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  std::raise(SIGPIPE);
  return kExitFailure;
}

int ReportFailure(const std::string& what, const std::string& message) {
  std::fprintf(stderr, "tunx: %s: %s\n", Printable(what).c_str(), message.c_str());
  return kExitFailure;
}

int ReportStoppedSong(const std::string& songPath, const UnattendedPlay& play) {
  if (play.line == 0) return ReportFailure(songPath, CannotBeRead(play.errorNumber));
  return ReportFailure(songPath + ":" + std::to_string(play.line),
                       StoppedLine(play.errorNumber, play.lineText));
}

}  // namespace tunx

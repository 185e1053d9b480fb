// SPDX-License-Identifier: MIT
#include "app/mode_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "player/unattended_play.h"
#include "services/printable.h"
#include "services/song_locator.h"
#include "services/text.h"

namespace tunx {

// Turns the ways a mode can end into messages and exit statuses, and plays a song unattended for
// callers that need the services it ran on. IgnorePipeSignal has to come before the output, so
// that a reader that has gone shows up as EPIPE instead of ending the process mid-write.
// FinishOutput then flushes, keeps the caller's status if all went out, and leaves EPIPE to
// EndForGoneReader.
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
  // An ignored SIGPIPE is inherited across exec; whoever set that gets a plain failure status
  // later, not a death by signal.
  gPipeSignalInherited = previous.sa_handler == SIG_IGN;
}

int EndForGoneReader() {
  if (gPipeSignalInherited) return kExitFailure;
  // What is still buffered has nowhere to go, and must not be tried again at exit.
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // While blocked, the raised signal would only stay pending and the process would run on.
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  std::raise(SIGPIPE);
  return kExitFailure;
}

int ReportFailure(const std::string& what, const std::string& message) {
  std::fprintf(stderr, "tunx: %s: %s\n", Printable(what).c_str(), message.c_str());
  return kExitFailure;
}

PlayedSong PlaySongOut(const std::string& songPath) {
  PlayedSong played;
  SongLocator locator;
  const SongLocation song = locator.Locate(songPath);
  if (!song.problem.empty()) {
    played.failure = ReportFailure(songPath, song.problem);
    return played;
  }
  auto wiring = std::make_unique<VirtualServices>(song.folder, VirtualServices::Keys::kUnattended);
  const UnattendedPlay play = PlayUnattended(wiring->services, Text(song.dosName));
  if (play.Stopped() && play.line == 0) {
    played.failure = ReportFailure(songPath, CannotBeRead(play.errorNumber));
  } else if (play.Stopped()) {
    played.failure = ReportFailure(songPath + ":" + std::to_string(play.line),
                                   StoppedLine(play.errorNumber, play.lineText));
  } else {
    // Handed over only after a play without a stop; otherwise `failure` holds the status.
    played.wiring = std::move(wiring);
  }
  return played;
}

}  // namespace tunx

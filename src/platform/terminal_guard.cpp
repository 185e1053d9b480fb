// SPDX-License-Identifier: MIT
#include "platform/terminal_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <initializer_list>

#include "platform/ending_signals.h"

namespace tunx {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers read these");
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers read these");
static_assert(std::atomic<TerminalGuard::Restore>::is_always_lock_free, "signal handlers read these");

// Globals: signal handlers can reach nothing else. Handlers only read them, but for the
// flags they set themselves.
std::atomic<TerminalGuard::Restore> gRestore{nullptr};
std::atomic<TerminalGuard::Restore> gSuspend{nullptr};
std::atomic<bool> gRestored{false};
volatile std::sig_atomic_t gBreak = 0;
volatile std::sig_atomic_t gResumed = 0;
bool gSuspendTaken = false;
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};
SignalTakeover gSignals;
std::terminate_handler gPreviousTerminate = nullptr;

void RestoreOnce() {
  const TerminalGuard::Restore restore = gRestore;
  if (!gRestored.exchange(true) && restore != nullptr) restore();
}

void Wake() {
  const int saved = errno;
  const int fd = gWakeWrite;
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
  }
  errno = saved;
}

void OnEndingSignal(int sig) {
  RestoreOnce();
  SignalTakeover::EndBy(sig);
}

void OnInterrupt(int) {
  gBreak = 1;
  Wake();
}

void OnSuspend(int sig);

void CatchSuspend() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnSuspend;
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

// The terminal goes back to the shell, and the stop takes its normal course from here; the
// handler returns once the program goes on.
void OnSuspend(int sig) {
  const int saved = errno;
  const TerminalGuard::Restore suspend = gSuspend;
  if (suspend != nullptr) suspend();
  struct sigaction standard {};
  sigemptyset(&standard.sa_mask);
  standard.sa_handler = SIG_DFL;
  sigaction(sig, &standard, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  raise(sig);  // blocked while this runs: it stops the program once unblocked
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  CatchSuspend();
  gResumed = 1;
  Wake();
  errno = saved;
}

// A stop this program did not see coming (SIGSTOP, SIGTTIN) ends here too.
void OnContinue(int) {
  gResumed = 1;
  Wake();
}

// A program that ends with exit() from deep inside never runs its terminal's destructor.
void OnExit() {
  if (gRestore != nullptr) RestoreOnce();
}

[[noreturn]] void OnTerminate() {
  RestoreOnce();
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

}  // namespace

TerminalGuard::TerminalGuard(Restore restore, Restore suspend) {
  gRestore = restore;
  gSuspend = suspend;
  gRestored = false;
  gBreak = 0;
  gResumed = 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
  }

  gSignals.TakeEnding(OnEndingSignal);
  gSignals.Take(SIGINT, OnInterrupt, SA_RESTART);
  if (suspend != nullptr && gSignals.Take(SIGTSTP, OnSuspend, SA_RESTART)) {
    gSignals.Take(SIGCONT, OnContinue, SA_RESTART);
  }
  gSuspendTaken = gSignals.Taken(SIGTSTP);

  gPreviousTerminate = std::set_terminate(OnTerminate);
  static const bool atExitRegistered = std::atexit(OnExit) == 0;
  (void)atExitRegistered;
}

TerminalGuard::~TerminalGuard() {
  std::set_terminate(gPreviousTerminate);
  gSignals.GiveBack();
  for (std::atomic<int>* end : {&gWakeRead, &gWakeWrite}) {
    const int fd = end->exchange(-1);
    if (fd >= 0) close(fd);
  }
  gRestore = nullptr;
  gSuspend = nullptr;
  gSuspendTaken = false;
}

bool TerminalGuard::ClaimRestore() {
  return !gRestored.exchange(true);
}

bool TerminalGuard::TakeBreak() {
  const bool pending = gBreak != 0;
  gBreak = 0;
  return pending;
}

void TerminalGuard::SuspendJob() {
  // As the terminal sends it: to the whole foreground job, this program among it.
  if (gSuspendTaken) kill(0, SIGTSTP);
}

bool TerminalGuard::Suspends() const {
  return gSuspendTaken;
}

bool TerminalGuard::TakeResumed() {
  const bool resumed = gResumed != 0;
  gResumed = 0;
  return resumed;
}

int TerminalGuard::WakeFd() const {
  return gWakeRead;
}

void TerminalGuard::DrainWake() {
  char buffer[64];
  const int fd = gWakeRead;
  while (fd >= 0 && read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace tunx

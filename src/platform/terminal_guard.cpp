#include "platform/terminal_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

namespace tunx {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);

// Plain globals: signal handlers can reach nothing else.
TerminalGuard::Restore gRestore = nullptr;
std::atomic<bool> gRestored{false};
volatile std::sig_atomic_t gBreak = 0;
int gWakePipe[2] = {-1, -1};
struct sigaction gPrevious[kSignalCount];
struct sigaction gPreviousInt;
std::terminate_handler gPreviousTerminate = nullptr;

void RestoreOnce() {
  if (!gRestored.exchange(true) && gRestore != nullptr) gRestore();
}

void Wake() {
  const int saved = errno;
  if (gWakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(gWakePipe[1], &byte, 1);
  }
  errno = saved;
}

void OnEndingSignal(int sig) {
  RestoreOnce();
  // SA_RESETHAND has put the default action back; the signal is blocked while this handler
  // runs, so it takes effect as soon as the handler returns. A fault that recurs on return
  // (SIGSEGV from a bad access) ends the program the same way.
  raise(sig);
}

void OnInterrupt(int) {
  gBreak = 1;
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

TerminalGuard::TerminalGuard(Restore restore) {
  gRestore = restore;
  gRestored = false;
  gBreak = 0;
  if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndingSignal;
  action.sa_flags = SA_RESETHAND;
  // A signal the program was started with ignored (nohup, a background job) stays ignored.
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kEndingSignals[i], &action, &gPrevious[i]);
    if (gPrevious[i].sa_handler == SIG_IGN) sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
  }

  struct sigaction interrupt {};
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_handler = OnInterrupt;
  interrupt.sa_flags = SA_RESTART;
  sigaction(SIGINT, &interrupt, &gPreviousInt);
  if (gPreviousInt.sa_handler == SIG_IGN) sigaction(SIGINT, &gPreviousInt, nullptr);

  gPreviousTerminate = std::set_terminate(OnTerminate);
  static const bool atExitRegistered = std::atexit(OnExit) == 0;
  (void)atExitRegistered;
}

TerminalGuard::~TerminalGuard() {
  std::set_terminate(gPreviousTerminate);
  sigaction(SIGINT, &gPreviousInt, nullptr);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
  for (int& fd : gWakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  gRestore = nullptr;
}

bool TerminalGuard::ClaimRestore() {
  return !gRestored.exchange(true);
}

bool TerminalGuard::TakeBreak() {
  const bool pending = gBreak != 0;
  gBreak = 0;
  return pending;
}

int TerminalGuard::WakeFd() const {
  return gWakePipe[0];
}

void TerminalGuard::DrainWake() {
  char buffer[64];
  while (gWakePipe[0] >= 0 && read(gWakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace tunx

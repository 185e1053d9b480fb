// SPDX-License-Identifier: MIT
#include "platform/ending_signals.h"

namespace tunx {

bool SignalTakeover::Take(int sig, Handler handler, int flags) {
  struct sigaction current {};
  if (::sigaction(sig, nullptr, &current) != 0) return false;
  // A signal ignored from the start, as under nohup, stays ignored; SIGCONT is taken even then.
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN && sig != SIGCONT) return false;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = flags;
  // The old action is saved by the same call that replaces it, and taken_ is set only on success,
  // so GiveBack restores just the signals really taken.
  if (::sigaction(sig, &action, &previous_[sig]) != 0) return false;
  taken_[sig] = true;
  return true;
}

void SignalTakeover::TakeEnding(Handler handler) {
  // SA_RESETHAND: the default action is back as the handler starts, for EndBy.
  for (const int sig : kEndingSignals) Take(sig, handler, SA_RESETHAND);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Take(sig, handler, SA_RESETHAND);
}

void SignalTakeover::GiveBack() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (taken_[sig]) ::sigaction(sig, &previous_[sig], nullptr);
    taken_[sig] = false;
  }
}

}  // namespace tunx

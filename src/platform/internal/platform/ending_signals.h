// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>

namespace tunx {

// Every signal whose default action ends the process, but SIGINT (the break key, which the
// terminal treats on its own) and SIGKILL, which cannot be caught; the real-time signals,
// SIGRTMIN to SIGRTMAX, are not constants and are added at run time. Whatever must be put
// right however the program ends (the terminal, a half-written file) takes all of these.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,
                                  SIGABRT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                  SIGXCPU, SIGXFSZ, SIGTRAP, SIGSYS,  SIGIO,   SIGPWR,    SIGSTKFLT};

// Signals taken over for the handlers of one part of the program, and given back as they
// were. Every part that takes signals follows the same policy:
// - A signal ignored when it is taken (nohup, a background job) stays ignored: whoever started
//   the program asked for that. SIGCONT alone is taken all the same, as ignoring it keeps
//   nothing from going on and only hides that it did.
// - A signal that already has a handler (a sanitizer's, a library's) is taken from it while it
//   is held. What must be put right comes first, then the signal takes its default course
//   (EndBy): a report or a cleanup of the earlier handler's would come too late to matter.
// - GiveBack puts back what each signal did before it was taken.
// One part holds the ending signals at a time. Take and GiveBack run outside the handlers,
// which only read what they record: an instance lives in static storage, where a handler
// can reach it.
class SignalTakeover {
 public:
  using Handler = void (*)(int);

  // Takes `sig` for `handler` with the sigaction `flags`. False when it is left as it was:
  // ignored, or one the C library keeps for itself.
  bool Take(int sig, Handler handler, int flags);
  // Every ending signal, the real-time ones with them, for a handler that ends with EndBy.
  void TakeEnding(Handler handler);
  bool Taken(int sig) const { return taken_[sig]; }
  void GiveBack();

  // From the handler of an ending signal: the signal, its default action put back on the
  // handler's entry, ends the program once the handler returns (it is blocked while the
  // handler runs). A fault that recurs on return ends it the same way.
  static void EndBy(int sig) { ::raise(sig); }

 private:
  struct sigaction previous_[NSIG] = {};
  bool taken_[NSIG] = {};
};

}  // namespace tunx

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

}  // namespace tunx

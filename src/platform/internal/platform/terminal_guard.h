// SPDX-License-Identifier: MIT
#pragma once

namespace tunx {

// Puts the user's terminal back however the program ends: on every signal whose default
// action ends the process (SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, the faults, the real-time
// signals, ...), on an uncaught exception and on exit() it runs `restore` and then lets the
// signal or the termination take its normal course. A signal ignored when the guard is made
// stays ignored. It also turns SIGINT into a break flag. One guard exists at a time.
//
// Given a `suspend`, it also stops the program as a shell's job control expects, where the
// terminal's modes keep Ctrl-Z from being a signal: on SIGTSTP (or SuspendJob for the key) it
// runs `suspend`, which gives the terminal back as the shell had it, and stops; when the
// program goes on (SIGCONT), TakeResumed says so, and the terminal is to be taken back and
// drawn again. A SIGTSTP ignored when the guard is made stays ignored, and Ctrl-Z does nothing.
class TerminalGuard {
 public:
  // `restore` must be async-signal-safe; it runs at most once over the guard's life.
  // `suspend` too; it runs on every stop.
  using Restore = void (*)();

  explicit TerminalGuard(Restore restore, Restore suspend = nullptr);
  ~TerminalGuard();  // puts the previous handlers back; does not restore
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // Claims the restore for a normal end: true when it has not run yet (the caller restores),
  // false when a signal has already done it.
  bool ClaimRestore();

  // Whether SIGINT arrived since the last call.
  bool TakeBreak();

  // Ctrl-Z typed: the program's job stops, as the terminal would stop it (every process of
  // the job: `tunx --play SONG | tee FILE` stops whole).
  void SuspendJob();
  // Whether SuspendJob stops anything: not when SIGTSTP was ignored from the start.
  bool Suspends() const;
  // Whether the program has gone on after a stop since the last call.
  bool TakeResumed();

  // Becomes readable when a caught signal arrives, so that a poll() on the terminal ends at
  // once even if the signal landed just before the poll began.
  int WakeFd() const;
  void DrainWake();
};

}  // namespace tunx

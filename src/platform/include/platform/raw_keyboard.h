// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "services/clock.h"
#include "services/key_source.h"

namespace tunx {

// The keys of a terminal on standard input, for a mode that draws no screen: the terminal is
// set to hand over each key as it is typed, without echo and without turning Ctrl-C into a
// signal (it comes as the key Ctrl-C; a SIGINT sent from elsewhere comes as the break key),
// and its modes are put back however the program ends, signals and exit() included. Keys are
// decoded as the full-screen terminal decodes them, so an arrow key is not an Esc, and where
// the terminal speaks the kitty keyboard protocol it is asked for (at most 50 ms of waiting
// for the answer) and the Esc key comes at once. Ctrl-Z stops the program's job as it would
// in the terminal's normal modes: the terminal's modes go back first (and the line the
// cursor is on on standard error is cleared, for the shell's message), and when the job goes
// on in the foreground they are taken again and onResume is told. Waits block on the
// terminal and the signals, never spinning. One at a time.
class RawKeyboard final : public KeySource {
 public:
  // Only when standard input is a terminal; `clock` is the one deadlines are read on.
  explicit RawKeyboard(Clock& clock);
  ~RawKeyboard() override;
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;

  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override;
  void DropTypedAhead() override;
  bool Gone() const override;

  // Puts the terminal's modes back now and reads no more keys (the destructor does it too).
  void Finish();
  // Whether the terminal speaks the keyboard protocol (it may still say so late).
  bool KeyboardProtocol() const;

  // Told, on the thread that reads the keys, just before Ctrl-Z stops the job, and when the
  // program has gone on after a stop.
  std::function<void()> onSuspend;
  std::function<void()> onResume;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tunx

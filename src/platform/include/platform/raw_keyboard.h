// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>

#include "services/clock.h"
#include "services/key_source.h"

namespace tunx {

// The keys of a terminal on standard input, for a mode that draws no screen: the terminal is
// set to hand over each key as it is typed, without echo and without turning Ctrl-C into a
// signal (it comes as the key Ctrl-C; a SIGINT sent from elsewhere comes as the break key),
// and its modes are put back however the program ends, signals and exit() included. Keys are
// decoded as the full-screen terminal decodes them, so an arrow key is not an Esc. Waits
// block on the terminal and the signals, never spinning. One at a time.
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

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tunx

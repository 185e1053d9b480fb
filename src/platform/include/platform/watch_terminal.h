// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/clock.h"
#include "services/key_source.h"

namespace tunx {

// The whole terminal window for a mode that lays out its own rows of text, whatever the
// window's size: drawn through ncursesw, keys read as the full-screen terminal reads them (the
// kitty keyboard protocol where the terminal speaks it), and the terminal put back however
// the program ends. One at a time, and not beside an NcursesTerminal.
class WatchTerminal {
 public:
  // How a row stands out; without colour (none to have, or NO_COLOR) by attributes alone.
  enum class Ink { kPlain, kHighlight, kRule, kDetail, kError, kStatus };
  struct Row {
    std::string text;  // printable ASCII only
    Ink ink = Ink::kPlain;
    bool bold = false;
  };

  WatchTerminal(Clock& clock, bool noColor);
  ~WatchTerminal();  // Finish()
  WatchTerminal(const WatchTerminal&) = delete;
  WatchTerminal& operator=(const WatchTerminal&) = delete;

  // Why curses could not take the terminal over, or empty when it did (call
  // NcursesTerminal::Unusable first).
  const std::string& StartFailure() const noexcept;

  int Columns() const noexcept;
  int Lines() const noexcept;
  // Whether the window has changed size since the last call.
  bool TakeResize() noexcept;
  // The rows from the top; rows past the window's height are left out.
  void Draw(const std::vector<Row>& rows) noexcept;

  // As KeySource::NextKey; it also ends, with no key, once the window changes size or one of
  // the WakeOn descriptors is readable.
  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline);
  void WakeOn(int fd);
  bool Gone() const noexcept;

  // Puts the user's terminal back as it was. Later calls do nothing.
  void Finish() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tunx

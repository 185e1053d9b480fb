// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>

#include "services/clock.h"

namespace tunx {

// Editors save in bursts (a truncate and several writes, a backup renamed away and a new file
// written): changes seen within kQuiet of each other are one save, taken once the file has
// been left alone that long.
class SaveDebounce {
 public:
  static constexpr Clock::Duration kQuiet = std::chrono::milliseconds(100);

  // The file changed at `now`.
  void Changed(Clock::Duration now) {
    due_ = now + kQuiet;
    waiting_ = true;
  }
  // When the save is due, while one waits.
  std::optional<Clock::Duration> Due() const { return waiting_ ? std::optional(due_) : std::nullopt; }
  // Whether a save is due at `now`; it is then taken.
  bool Take(Clock::Duration now) {
    if (!waiting_ || now < due_) return false;
    waiting_ = false;
    return true;
  }

 private:
  Clock::Duration due_{};
  bool waiting_ = false;
};

}  // namespace tunx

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
  void Changed(Clock::Duration now) { due_ = now + kQuiet; }
  // When the save is due, while one waits.
  std::optional<Clock::Duration> Due() const { return due_; }
  // Whether a save is due at `now`; it is then taken.
  bool Take(Clock::Duration now) {
    if (!due_ || now < *due_) return false;
    due_.reset();
    return true;
  }

 private:
  std::optional<Clock::Duration> due_;
};

}  // namespace tunx

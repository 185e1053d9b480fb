// SPDX-License-Identifier: MIT
#include "play_keys.h"

#include <cstdint>

namespace tunx {

namespace {
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kCtrlC = 3;
}  // namespace

void PlayKeys::AnswerRepeat(bool repeat) {
  answer_.clear();
  pauseNext_ = false;
  if (repeat) answer_.push_back(Key::Char('Y'));
  answer_.push_back(Key::Char(kEnter));
}

void PlayKeys::EndAll() {
  if (ending_ != Ending::kNone) return;
  ending_ = Ending::kQuit;
  escOwed_ = true;
}

Key PlayKeys::Take(const Key& key) {
  if (key.isBreak || key == Key::Char(kCtrlC)) {
    ending_ = Ending::kInterrupt;
    return Key::Char(kEsc);
  }
  if (key == Key::Char('q') || key == Key::Char('Q')) {
    if (ending_ == Ending::kNone) ending_ = Ending::kQuit;
    return Key::Char(kEsc);
  }
  return key;
}

std::optional<Key> PlayKeys::NextKey(std::optional<Clock::Duration> deadline) {
  if (!answer_.empty()) {
    const Key key = answer_.front();
    answer_.pop_front();
    return key;
  }
  if (!deadline) {
    // Nobody to wait for, or a screen pause on a screen nobody sees: on at once.
    if (terminal_ == nullptr || !pauseNext_) return Key::Char(kEnter);
    pauseNext_ = false;
    if (onPause) onPause(true);
    const std::optional<Key> key = terminal_->NextKey(std::nullopt);
    if (onPause) onPause(false);
    if (!key) return std::nullopt;
    const Key seen = Take(*key);
    // The pause uses up the key that ends it; a key that ends all must still stop the song.
    if (ending_ != Ending::kNone) escOwed_ = true;
    return seen;
  }
  if (escOwed_) {
    escOwed_ = false;
    return Key::Char(kEsc);
  }
  if (terminal_ == nullptr) {
    clock_.SleepUntil(*deadline);
    return std::nullopt;
  }
  const std::optional<Key> key = terminal_->NextKey(deadline);
  if (!key) return std::nullopt;
  const Key seen = Take(*key);
  pauseNext_ = seen == Key::Char(' ');
  return seen;
}

void PlayKeys::DropTypedAhead() {
  if (terminal_ != nullptr) terminal_->DropTypedAhead();
}

}  // namespace tunx

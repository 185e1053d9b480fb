// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "services/clock.h"
#include "services/key_source.h"

namespace tunx {

// The keys the player gets in --play. There is no screen to answer or to page, so the repeat
// question is answered as asked (AnswerRepeat) and a screen pause passes at once. From the
// terminal, when there is one: Space pauses until the next key (which is used up, as in the
// player), Esc stops the song, and `q` and Ctrl-C (or a SIGINT) stop the song as Esc does and
// end all (ending()). Without a terminal no key ever comes.
class PlayKeys final : public KeySource {
 public:
  enum class Ending { kNone, kQuit, kInterrupt };

  // `terminal` may be null: no keys then.
  PlayKeys(Clock& clock, KeySource* terminal) : clock_(clock), terminal_(terminal) {}

  // The answer the next repeat question gets.
  void AnswerRepeat(bool repeat);
  Ending ending() const { return ending_; }
  // Ends all as `q` does, from the program's side (its output has gone).
  void EndAll();
  // Told when a pause begins (true) and ends (false).
  std::function<void(bool paused)> onPause;

  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override;
  void DropTypedAhead() override;
  bool Gone() const override { return terminal_ != nullptr && terminal_->Gone(); }

 private:
  // The key as the player is to see it: the keys that end all stop the song as Esc does.
  Key Take(const Key& key);

  Clock& clock_;
  KeySource* terminal_;
  std::deque<Key> answer_;
  Ending ending_ = Ending::kNone;
  bool pauseNext_ = false;  // a Space went to the player: its next wait for a key is the pause
  bool escOwed_ = false;    // a key that ends all came during a pause: the next poll gives Esc
};

}  // namespace tunx

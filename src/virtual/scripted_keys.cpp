// SPDX-License-Identifier: MIT
#include "virtual/scripted_keys.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tunx {

// Replays timed keys against the clock. Adding raises an earlier time to the last key's, so the
// queue stays in time order and reading or dropping keys need look only at its front.
void ScriptedKeys::Add(Clock::Duration at, Key key) {
  if (!script_.empty()) at = std::max(at, script_.back().at);
  script_.push_back({at, key});
}

void ScriptedKeys::AddText(Clock::Duration at, std::string_view chars) {
  for (const char c : chars) Add(at, Key::Char(static_cast<uint8_t>(c)));
}

std::optional<Key> ScriptedKeys::NextKey(std::optional<Clock::Duration> deadline) {
  if (Gone()) return std::nullopt;
  if (hangUpAt_) {
    // The wait ends at the hang-up unless a key or the deadline comes first.
    const bool keyFirst = !script_.empty() && script_.front().at <= *hangUpAt_;
    const bool deadlineFirst = deadline && *deadline < *hangUpAt_;
    if (!keyFirst && !deadlineFirst) {
      clock_.SleepUntil(*hangUpAt_);
      return std::nullopt;
    }
  }
  // With a hang-up still ahead, an empty script gets here only when a deadline comes before it, so
  // the throw needs no hang-up set.
  if (script_.empty()) {
    if (!deadline) throw ScriptExhausted();
    clock_.SleepUntil(*deadline);
    return std::nullopt;
  }
  const Timed next = script_.front();
  if (next.at > clock_.Now()) {
    // On a tie the key wins: with both at 5 s it is returned. A later key stays queued for another
    // call.
    if (deadline && *deadline < next.at) {
      clock_.SleepUntil(*deadline);
      return std::nullopt;
    }
    clock_.SleepUntil(next.at);
  }
  script_.pop_front();
  return next.key;
}

bool ScriptedKeys::Gone() const {
  return hangUpAt_ && clock_.Now() >= *hangUpAt_;
}

void ScriptedKeys::DropTypedAhead() {
  const auto now = clock_.Now();
  while (!script_.empty() && script_.front().at <= now) script_.pop_front();
}

}  // namespace tunx

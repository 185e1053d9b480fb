// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "services/clock.h"
#include "services/key_source.h"

namespace tunx {

// Thrown when the program waits for a key with no deadline and the script has none left:
// a test's session has run past its script. Never raised outside tests.
class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("the key script has run out") {}
};

// Keys typed at set moments of a (virtual) clock. A key becomes readable once the clock has
// reached its moment; waiting for one moves the clock on to it.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(Clock& clock) : clock_(clock) {}

  // Keys must be added in time order; a key added before the last one's time is typed then.
  void Add(Clock::Duration at, Key key);
  // Each byte of `chars` as a character key, all at the same moment.
  void AddText(Clock::Duration at, std::string_view chars);
  bool Exhausted() const { return script_.empty(); }
  // The terminal goes away at `at`: from then on there are no keys, scripted or not.
  void HangUp(Clock::Duration at) { hangUpAt_ = at; }

  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override;
  void DropTypedAhead() override;
  bool Gone() const override;

 private:
  struct Timed {
    Clock::Duration at;
    Key key;
  };
  Clock& clock_;
  std::deque<Timed> script_;
  std::optional<Clock::Duration> hangUpAt_;
};

}  // namespace tunx

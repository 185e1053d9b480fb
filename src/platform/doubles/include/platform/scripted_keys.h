#pragma once

#include <deque>
#include <stdexcept>
#include <string_view>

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

  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override;
  void DropTypedAhead() override;

 private:
  struct Timed {
    Clock::Duration at;
    Key key;
  };
  Clock& clock_;
  std::deque<Timed> script_;
};

}  // namespace tunx

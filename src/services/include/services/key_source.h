// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "services/clock.h"

namespace tunx {

// One key as the PC keyboard gives it: a character code, or code 0 and a PC scan code for an
// extended key. isBreak marks the break key (on a terminal, SIGINT).
struct Key {
  uint8_t code = 0;
  uint8_t scan = 0;
  bool isBreak = false;

  static Key Char(uint8_t c) { return Key{c, 0, false}; }
  static Key Extended(uint8_t scanCode) { return Key{0, scanCode, false}; }
  static Key Break() { return Key{0, 0, true}; }
  friend bool operator==(const Key&, const Key&) = default;
};

// PC scan codes of the extended keys the program knows.
namespace scan {
inline constexpr uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPgUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPgDn = 81;
inline constexpr uint8_t kIns = 82;
inline constexpr uint8_t kDel = 83;
inline constexpr uint8_t kCtrlLeft = 115;
inline constexpr uint8_t kCtrlRight = 116;
inline constexpr uint8_t kCtrlEnd = 117;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
inline constexpr uint8_t kCtrlUp = 141;
inline constexpr uint8_t kCtrlDown = 145;
inline constexpr uint8_t kAltUp = 152;
inline constexpr uint8_t kAltLeft = 155;
inline constexpr uint8_t kAltRight = 157;
inline constexpr uint8_t kAltDown = 160;
}  // namespace scan

// Where keys come from: the terminal, or a script in tests.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key, waiting until `deadline` on the program's clock at the most (no deadline:
  // wait as long as it takes). nullopt when the deadline passes first, or at once when the
  // keys are gone; with no deadline, only then. A deadline already past makes this a poll.
  // Blocks without spinning.
  virtual std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) = 0;
  // Throws away every key typed so far and not yet read.
  virtual void DropTypedAhead() = 0;
  // Whether the keys have ended for good: the terminal has gone away, or been given back.
  // Nothing more will come, so nothing should wait for a key.
  virtual bool Gone() const { return false; }
};

}  // namespace tunx

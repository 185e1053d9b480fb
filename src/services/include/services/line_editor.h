// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "services/key_source.h"

namespace tunx {

inline constexpr int kMaxLineLength = 255;

// Keys of the enhanced keyboard that the PC's keyboard service drops before the program
// sees them (Ctrl-Up, Ctrl-Down, Alt with an arrow).
bool IsDroppedKey(const Key& key);

// The editing table of a typed line, without the screen: what each key does to the text,
// the cursor's place in it and the insert mode.
class LineEditor {
 public:
  enum class Outcome {
    kEditing,   // the key was taken; editing goes on
    kRefused,   // the key was refused (the caller rings the bell); a Tab may have typed some blanks
    kAccepted,  // Enter
    kBroken,    // Ctrl-C or the break key; the cursor has gone to the end of the text
  };

  Outcome Apply(const Key& key);

  const std::string& Line() const { return line_; }
  int Position() const { return position_; }  // 0-based place of the cursor, 0..length
  bool InsertMode() const { return insert_; }

 private:
  Outcome ApplyExtended(uint8_t scan);
  bool Type(char c);
  void Backspace();
  void WordLeft();
  void WordRight();
  int Length() const { return static_cast<int>(line_.size()); }

  std::string line_;
  int position_ = 0;
  bool insert_ = false;
};

}  // namespace tunx

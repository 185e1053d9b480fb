// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "services/text_screen.h"
#include "virtual/scripted_keys.h"
#include "virtual/virtual_clock.h"

namespace tunx::testing {

// Remembers how often it was asked to show the screen, and what it was shown last.
class CountingDisplay : public Display {
 public:
  void Present(const ScreenCells& cells, const CursorView& cursor) override {
    ++presents;
    lastCells = cells;
    lastCursor = cursor;
  }
  int presents = 0;
  ScreenCells lastCells{};
  CursorView lastCursor;
};

class RecordingBell : public Bell {
 public:
  void Ring() override { ++rings; }
  int rings = 0;
};

// Keys written as text: plain characters stand for themselves, "<Name>" for a named key and
// "^X" for Ctrl with a letter, e.g. "abc<Home><Ins>X<Enter>".
inline std::vector<Key> ParseKeys(std::string_view script) {
  static const std::map<std::string, Key, std::less<>> named = {
      {"Enter", Key::Char(13)},
      {"Esc", Key::Char(27)},
      {"Tab", Key::Char(9)},
      {"Bs", Key::Char(8)},
      {"Break", Key::Break()},
      {"Up", Key::Extended(scan::kUp)},
      {"Down", Key::Extended(scan::kDown)},
      {"Left", Key::Extended(scan::kLeft)},
      {"Right", Key::Extended(scan::kRight)},
      {"Home", Key::Extended(scan::kHome)},
      {"End", Key::Extended(scan::kEnd)},
      {"PgUp", Key::Extended(scan::kPgUp)},
      {"PgDn", Key::Extended(scan::kPgDn)},
      {"Ins", Key::Extended(scan::kIns)},
      {"Del", Key::Extended(scan::kDel)},
      {"CtrlLeft", Key::Extended(scan::kCtrlLeft)},
      {"CtrlRight", Key::Extended(scan::kCtrlRight)},
      {"CtrlEnd", Key::Extended(scan::kCtrlEnd)},
      {"CtrlUp", Key::Extended(scan::kCtrlUp)},
      {"CtrlDown", Key::Extended(scan::kCtrlDown)},
      {"AltUp", Key::Extended(scan::kAltUp)},
      {"AltLeft", Key::Extended(scan::kAltLeft)},
      {"AltRight", Key::Extended(scan::kAltRight)},
      {"AltDown", Key::Extended(scan::kAltDown)},
      {"F1", Key::Extended(scan::kF1)},
      {"F10", Key::Extended(scan::kF1 + 9)},
      {"F11", Key::Extended(scan::kF11)},
      {"F12", Key::Extended(scan::kF12)},
      {"AltX", Key::Extended(45)},
  };
  std::vector<Key> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '<') {
      const std::size_t end = script.find('>', i);
      const auto found = named.find(script.substr(i + 1, end - i - 1));
      if (end == std::string_view::npos || found == named.end())
        throw std::invalid_argument("bad key script");
      keys.push_back(found->second);
      i = end;
    } else if (script[i] == '^') {
      keys.push_back(Key::Char(static_cast<uint8_t>(script[++i] - '@')));
    } else {
      keys.push_back(Key::Char(static_cast<uint8_t>(script[i])));
    }
  }
  return keys;
}

// The row's 80 characters for a text that starts in column 1.
inline std::string Padded(std::string_view text, int column = 1) {
  std::string row(column - 1, ' ');
  row += text;
  row.resize(kScreenColumns, ' ');
  return row;
}

// A screen over a virtual clock with scripted keys, a counting display and a recording bell.
class ScreenTest : public ::testing::Test {
 protected:
  void Type(std::string_view script, Clock::Duration at = Clock::Duration::zero()) {
    for (const Key& key : ParseKeys(script)) keys.Add(at, key);
  }

  VirtualClock clock;
  ScriptedKeys keys{clock};
  CountingDisplay display;
  RecordingBell bell;
  TextScreen screen{display, keys, bell};
};

}  // namespace tunx::testing

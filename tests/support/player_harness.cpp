// SPDX-License-Identifier: MIT
#include "support/player_harness.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "player/player_main.h"

namespace tunx {

namespace {

// Lets a test script a player session, run it and look at what was shown and heard. Files and keys
// are set up first, Run then plays the session through, and the screen and the recorded frames are
// read afterwards. The display stores a picture only when it differs from the last one, stamped
// with the virtual time, and the bell notes when it rang.
std::string RowOf(const ScreenCells& cells, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    // Rows and columns count from 1 while the cells lie row by row from 0, so row 2, column 1 is
    // cell 80.
    text += static_cast<char>(cells[(row - 1) * kScreenColumns + (column - 1)].code);
  }
  // On a blank row the search gives npos, and adding 1 wraps it to 0, which leaves an empty
  // string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

std::string Frame::Row(int row) const {
  return RowOf(cells, row);
}

bool Frame::Contains(std::string_view text) const {
  for (int row = 1; row <= kScreenRows; ++row) {
    // Rows are searched one at a time, so text that runs over a row's end is not found.
    if (RowOf(cells, row).find(text) != std::string::npos) return true;
  }
  return false;
}

void RecordingDisplay::Present(const ScreenCells& cells, const CursorView& cursor) {
  if (!recording) return;
  // Only the latest frame is compared, so a picture that comes back later is recorded again.
  if (!frames_.empty() && frames_.back().cells == cells && frames_.back().cursor == cursor) return;
  frames_.push_back(Frame{clock_.Now(), cells, cursor});
  // The reference leads into the vector and may dangle once another frame is added, so a callback
  // that needs the frame later must copy it.
  if (onFrame) onFrame(frames_.back());
}

void RecordingBell::Ring() {
  // The wait comes first because it moves the clock: the ring is stamped after the last queued
  // sound.
  tones_.WaitUntilIdle();
  rings.push_back(clock_.Now());
}

PlayerHarness::PlayerHarness() = default;

PlayerHarness::~PlayerHarness() = default;

void PlayerHarness::WriteFile(const std::string& name, std::string_view bytes) {
  const std::filesystem::path path = root_ / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void PlayerHarness::WriteSong(const std::string& name, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  WriteFile(name, bytes);
}

void PlayerHarness::RemoveFile(const std::string& name) {
  std::filesystem::remove(root_ / name);
}

void PlayerHarness::Type(Clock::Duration at, std::string_view chars) {
  keys.AddText(at, chars);
}

void PlayerHarness::TypeLine(Clock::Duration at, std::string_view line) {
  keys.AddText(at, line);
  keys.Add(at, Key::Char(13));
}

void PlayerHarness::Press(Clock::Duration at, Key key) {
  keys.Add(at, key);
}

std::optional<int> PlayerHarness::Run(std::string_view dosTail) {
  try {
    return PlayerMain(services, dosTail);
  } catch (const ScriptExhausted&) {
    return std::nullopt;
  }
}

std::string PlayerHarness::Row(int row) const {
  return RowOf(screen.Cells(), row);
}

uint8_t PlayerHarness::AttributeAt(int row, int column) const {
  return screen.CellAt(row, column).attribute;
}

std::optional<Frame> PlayerHarness::FirstFrameWith(std::string_view text) const {
  for (const Frame& frame : display.Frames()) {
    if (frame.Contains(text)) return frame;
  }
  return std::nullopt;
}

Clock::Duration PlayerHarness::PeriodStart(int64_t period) {
  // One period is 2048 counts of the 1193180 Hz timer.
  // The product passes 64 bits after about two hours of periods.
  __extension__ typedef __int128 Wide;
  // Multiplying before dividing keeps the precision: period 1 gives 1716421 ns, whereas dividing
  // the divisor by the timer rate first would give 0.
  const Wide ns = static_cast<Wide>(period) * kPeriodDivisor * 1000000000 / kTimerHz;
  return Clock::Duration(static_cast<int64_t>(ns));
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/key_source.h"
#include "services/text.h"

namespace tunx {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One character cell: a code page 437 code and a PC attribute byte (bits 0-3 foreground,
// 4-6 background, 7 blink).
struct Cell {
  uint8_t code = 32;
  uint8_t attribute = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

using ScreenCells = std::array<Cell, kScreenRows * kScreenColumns>;  // row-major, row 1 first

enum class CursorShape { kHidden, kUnderline, kHalfBlock };

// Where the cursor is shown. A cursor waiting past the end of a row (wrap-pending) shows on
// that row's column 80.
struct CursorView {
  int row = 1;     // 1..25
  int column = 1;  // 1..80
  CursorShape shape = CursorShape::kHidden;
  friend bool operator==(const CursorView&, const CursorView&) = default;
};

// Where the screen's cells are shown. The model calls Present once at the end of every
// operation that changed a cell or the cursor (not per character), before it waits for a key
// and before the bell sounds; a backend sends only what differs from what it last showed.
class Display {
 public:
  virtual ~Display() = default;
  virtual void Present(const ScreenCells& /*cells*/, const CursorView& /*cursor*/) {}
};

// The console bell: waits until every queued sound has finished, then beeps.
class Bell {
 public:
  virtual ~Bell() = default;
  virtual void Ring() {}
};

// The 80 x 25 colour text screen with its viewport, cursor and keyboard. Pure model: the
// cells reach a terminal through a Display, keys come from a KeySource.
class TextScreen {
 public:
  TextScreen(Display& display, KeySource& keys, Bell& bell);
  ~TextScreen();
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  // While one lives, the screen's operations reach the display as a single frame when it
  // ends (or sooner, at a key read or the bell, which show what was written first). A line
  // put together from several prints then costs the terminal one update, not one a piece.
  class FrameHold {
   public:
    explicit FrameHold(TextScreen& screen);
    ~FrameHold();
    FrameHold(const FrameHold&) = delete;
    FrameHold& operator=(const FrameHold&) = delete;

   private:
    TextScreen& screen_;
  };

  void SetColor(int foreground);
  void SetColor(int foreground, int background);
  void ClearScreen();
  void ClearViewport();
  void SetViewport(int top, int bottom);
  void MoveCursor(int row, int column);
  int16_t CursorRow() const;
  int16_t CursorColumn() const;

  void PrintText(const Text& text);
  void PrintLine(const Text& text);
  void PrintNumber(float x);
  // template is "#####" or "#####.###"; the single form shows "E" in its exponent form,
  // the double form "D".
  void PrintFormatted(std::string_view templ, float x);
  void PrintFormatted(std::string_view templ, double x);

  // "" at once when no key waits, else the key (one character, or code 0 and the scan code).
  // The break key and the enhanced keyboard's Ctrl-Up, Ctrl-Down and Alt-arrows are skipped.
  Text PollKey();
  // Blocks until a key arrives and returns it as PollKey would (the break key is not a key);
  // "" at once when the keys are gone (KeySource::Gone).
  Text WaitForKey();
  // Edits a line at the cursor until Enter and returns it. nullopt when Ctrl-C or the break
  // key ended the editing: "*Break*" has then been written after the typed text, and the
  // caller finishes the break ending of the program. nullopt too, with nothing written,
  // when the keys are gone.
  std::optional<Text> ReadLine();

  // For backends and tests.
  const ScreenCells& Cells() const;
  const Cell& CellAt(int row, int column) const;
  std::string RowText(int row) const;  // the row's 80 codes as bytes
  CursorView Cursor() const;
  uint8_t Attribute() const;  // the current colour as an attribute byte
  int ViewportTop() const;
  int ViewportBottom() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tunx

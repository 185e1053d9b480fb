// SPDX-License-Identifier: MIT
#include "services/text_screen.h"

#include <algorithm>
#include <chrono>

#include "services/clock.h"
#include "services/conversions.h"
#include "services/line_editor.h"
#include "services/print_formatted.h"
#include "services/run_time_error.h"

namespace tunx {

namespace {

constexpr int kLastRow = kScreenRows;
constexpr uint8_t kBlank = 32;

void Require(bool ok) {
  if (!ok) throw RunTimeError(err::kIllegalFunctionCall);
}

Text KeyText(const Key& key) {
  if (key.code != 0) return CharText(key.code);
  return CharText(0) + CharText(key.scan);
}

// The console's state and its writing rules. Every public operation of TextScreen ends with
// Flush(), so a display gets one Present per operation however many cells it changed.
class Console {
 public:
  Console(Display& display, KeySource& keys, Bell& bell) : display_(display), keys_(keys), bell_(bell) {}

  void SetColor(int foreground, int background) {
    Require(foreground >= 0 && foreground <= 31 && background >= 0 && background <= 15);
    foreground_ = foreground;
    background_ = background;
  }
  int Background() const { return background_; }
  uint8_t Attribute() const {
    return static_cast<uint8_t>(foreground_ % 16 + 16 * (background_ % 8) + (foreground_ >= 16 ? 128 : 0));
  }

  void ClearScreen() {
    for (int r = top_; r <= bottom_; ++r) BlankRow(r);
    BlankRow(kLastRow);
    Place(top_, 1);
  }

  void ClearViewport() {
    for (int r = top_; r <= bottom_; ++r) BlankRow(r);
    Place(top_, 1);
  }

  void SetViewport(int top, int bottom) {
    Require(top >= 1 && top <= bottom && bottom <= kLastRow);
    top_ = top;
    bottom_ = bottom;
    Place(top_, 1);
  }

  void MoveCursor(int row, int column) {
    Require((InViewport(row) || row == kLastRow) && column >= 1 && column <= kScreenColumns);
    Place(row, column);
  }

  int16_t CursorRow() const {
    if (!wrapPending_) return static_cast<int16_t>(row_);
    if (!InViewport(row_)) return static_cast<int16_t>(bottom_);
    return static_cast<int16_t>(row_ < bottom_ ? row_ + 1 : row_);
  }
  int16_t CursorColumn() const { return static_cast<int16_t>(wrapPending_ ? 1 : column_); }

  // One piece of text under the fitting rule: it starts a new row when it would not fit in
  // what is left of this one.
  void PrintPiece(std::string_view bytes) {
    const int left = wrapPending_ ? 0 : kScreenColumns + 1 - column_;
    if (column_ != 1 && static_cast<int>(bytes.size()) > left) LineEnd();
    for (const char c : bytes) PutChar(static_cast<uint8_t>(c));
  }

  void PutChar(uint8_t code) {
    switch (code) {
      case 7: Ring(); break;
      case 9:
        do PutGlyph(kBlank);
        while (!wrapPending_ && (column_ - 1) % 8 != 0);
        break;
      case 10:
      case 13: LineEnd(); break;
      case 11: Place(top_, 1); break;
      case 12: ClearScreen(); break;
      case 28: Right(); break;
      case 29: Left(); break;
      case 30:
        if (InViewport(row_) && row_ > top_) SetRow(row_ - 1);
        break;
      case 31:
        if (InViewport(row_) && row_ < bottom_) SetRow(row_ + 1);
        break;
      default: PutGlyph(code); break;
    }
  }

  void LineEnd() {
    // Row 25 below the viewport counts as the viewport's bottom row.
    const int from = InViewport(row_) ? row_ : bottom_;
    if (from < bottom_) {
      Place(from + 1, 1);
    } else {
      ScrollUp();
      Place(bottom_, 1);
    }
  }

  void Ring() {
    Show();  // what was written before the bell is on screen when it sounds
    bell_.Ring();
  }

  // The end of an operation: the display is shown what changed, unless a frame is held.
  void Flush() {
    if (held_ == 0) Show();
  }
  void Hold() { ++held_; }
  void Release() {
    if (--held_ == 0) Show();
  }

  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) {
    Show();  // a key is asked for only of a screen the user can see
    return keys_.NextKey(deadline);
  }

  std::optional<Text> ReadLine();

  const ScreenCells& Cells() const { return cells_; }
  const Cell& At(int row, int column) const { return cells_[(row - 1) * kScreenColumns + column - 1]; }
  CursorView Cursor() const { return {row_, column_, shape_}; }
  int Top() const { return top_; }
  int Bottom() const { return bottom_; }

 private:
  class LineView;

  Cell& CellRef(int row, int column) { return cells_[(row - 1) * kScreenColumns + column - 1]; }
  bool InViewport(int row) const { return row >= top_ && row <= bottom_; }

  void SetCell(int row, int column, Cell cell) {
    Cell& target = CellRef(row, column);
    if (target == cell) return;
    target = cell;
    dirty_ = true;
  }

  void BlankRow(int row) {
    for (int c = 1; c <= kScreenColumns; ++c) SetCell(row, c, {kBlank, Attribute()});
  }

  void ScrollUp() {
    for (int r = top_; r < bottom_; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) SetCell(r, c, At(r + 1, c));
    }
    BlankRow(bottom_);
  }

  // Places the cursor on a cell, leaving the wrap-pending state.
  void Place(int row, int column, bool wrapPending = false) {
    if (row == row_ && column == column_ && wrapPending == wrapPending_) return;
    row_ = row;
    column_ = column;
    wrapPending_ = wrapPending;
    dirty_ = true;
  }

  void SetRow(int row) { Place(row, column_, wrapPending_); }

  void SetShape(CursorShape shape) {
    if (shape == shape_) return;
    shape_ = shape;
    dirty_ = true;
  }

  void PutGlyph(uint8_t code) {
    if (wrapPending_) LineEnd();
    SetCell(row_, column_, {code, Attribute()});
    // Past column 80 the cursor waits beyond the row's end (shown on column 80) until the
    // next character, so filling the screen's last cell never scrolls.
    if (column_ == kScreenColumns)
      Place(row_, column_, true);
    else
      Place(row_, column_ + 1);
  }

  void Right() {
    if (column_ < kScreenColumns && !wrapPending_) {
      Place(row_, column_ + 1);
    } else if (InViewport(row_ + 1)) {
      Place(row_ + 1, 1);
    }
  }

  void Left() {
    if (wrapPending_) {
      // One place left of "past the end" is the row's last cell, so 29, blank, 29 erases it.
      Place(row_, kScreenColumns);
    } else if (column_ > 1) {
      Place(row_, column_ - 1);
    } else if (InViewport(row_) && row_ != top_) {
      Place(row_ - 1, kScreenColumns);
    }
  }

  Display& display_;
  KeySource& keys_;
  Bell& bell_;
  ScreenCells cells_{};
  int foreground_ = 7;
  int background_ = 0;
  int top_ = 1;
  int bottom_ = 24;
  int row_ = 1;
  int column_ = 1;
  bool wrapPending_ = false;
  CursorShape shape_ = CursorShape::kHidden;
  void Show() {
    if (!dirty_) return;
    dirty_ = false;
    display_.Present(cells_, Cursor());
  }

  bool dirty_ = false;
  int held_ = 0;  // FrameHolds alive
};

// How a line being edited is shown. The line is laid out from where editing began, row
// after row of 80 columns, exactly as the writing rules would print it, and the region (the
// viewport, or row 25 alone when editing starts there below the viewport) is a window onto
// that layout which follows the cursor. Typing at the end therefore echoes as printing does:
// in the one-row viewport on row 25 a line end blanks the row and the text goes on at
// column 1. Moving back into a part of the line that has scrolled away (Home, Left, a word
// move) scrolls the window back, and the region shows that part again together with what
// stood around it when editing began, the prompt included, so the whole of a long entry
// stays reachable and visible. Cells the line has freed are blank; cells it never reached
// keep what they had.
class Console::LineView {
 public:
  explicit LineView(Console& console)
      : console_(console),
        startRow_(console.row_),
        startColumn_(console.column_),
        regionTop_(console.InViewport(console.row_) ? console.top_ : console.row_),
        regionBottom_(console.InViewport(console.row_) ? console.bottom_ : console.row_),
        before_(console.cells_) {}

  void Draw(const LineEditor& editor) {
    const std::string& line = editor.Line();
    const int length = static_cast<int>(line.size());
    drawnLength_ = std::max(drawnLength_, length);
    const int offset = startColumn_ - 1 + editor.Position();
    // At the end of a line that fills its last row the cursor is wrap-pending, as after
    // printing: the next row appears only when the next character is typed.
    const bool pending = editor.Position() == length && length > 0 && offset % kScreenColumns == 0;
    const int cursorLayoutRow = startRow_ + offset / kScreenColumns - (pending ? 1 : 0);
    scroll_ = std::clamp(scroll_, std::max(0, cursorLayoutRow - regionBottom_), cursorLayoutRow - regionTop_);

    const uint8_t attribute = console_.Attribute();
    for (int r = regionTop_; r <= regionBottom_; ++r) {
      const int layoutRow = r + scroll_;
      for (int c = 1; c <= kScreenColumns; ++c) {
        const int i = (layoutRow - startRow_) * kScreenColumns + (c - startColumn_);
        Cell cell;
        const bool inLine = i >= 0 && i < length;
        const bool inOldLine = i >= 0 && i < drawnLength_;
        if (inLine) {
          cell = {static_cast<uint8_t>(line[i]), attribute};
        } else if (!inOldLine && layoutRow <= regionBottom_) {
          cell = before_[(layoutRow - 1) * kScreenColumns + c - 1];
        } else {
          cell = {kBlank, attribute};  // where the line reached before, or a row that scrolled in
        }
        console_.SetCell(r, c, cell);
      }
    }
    const int column = pending ? kScreenColumns : offset % kScreenColumns + 1;
    console_.Place(cursorLayoutRow - scroll_, column, pending);
    console_.SetShape(editor.InsertMode() ? CursorShape::kHalfBlock : CursorShape::kUnderline);
  }

 private:
  Console& console_;
  const int startRow_;
  const int startColumn_;
  const int regionTop_;
  const int regionBottom_;
  const ScreenCells before_;
  int scroll_ = 0;  // rows the region has scrolled up since editing began
  int drawnLength_ = 0;
};

std::optional<Text> Console::ReadLine() {
  if (wrapPending_) LineEnd();
  // The cursor is hidden again however editing ends, an exception included.
  struct HideCursor {
    Console& console;
    ~HideCursor() {
      console.SetShape(CursorShape::kHidden);
      console.Flush();
    }
  } hide{*this};

  LineEditor editor;
  LineView view(*this);
  view.Draw(editor);
  for (;;) {
    const std::optional<Key> next = NextKey(std::nullopt);
    if (!next) {
      // The keys are gone, and with them whoever typed: the editing ends as a break would,
      // with nothing written for nobody to read.
      SetShape(CursorShape::kHidden);
      return std::nullopt;
    }
    const Key key = *next;
    // The keyboard service never hands these over, so they are not refused with the bell.
    if (IsDroppedKey(key)) continue;
    const LineEditor::Outcome outcome = editor.Apply(key);
    view.Draw(editor);
    switch (outcome) {
      case LineEditor::Outcome::kEditing: break;
      case LineEditor::Outcome::kRefused: Ring(); break;
      case LineEditor::Outcome::kAccepted: {
        Text entry(editor.Line());
        SetShape(CursorShape::kHidden);
        LineEnd();
        return entry;
      }
      case LineEditor::Outcome::kBroken:
        SetShape(CursorShape::kHidden);
        keys_.DropTypedAhead();
        for (const char c : std::string_view("*Break*")) PutChar(static_cast<uint8_t>(c));
        return std::nullopt;
    }
  }
}

}  // namespace

struct TextScreen::State {
  State(Display& display, KeySource& keys, Bell& bell) : console(display, keys, bell) {}
  Console console;
};

TextScreen::TextScreen(Display& display, KeySource& keys, Bell& bell)
    : state_(std::make_unique<State>(display, keys, bell)) {}
TextScreen::~TextScreen() = default;

TextScreen::FrameHold::FrameHold(TextScreen& screen) : screen_(screen) {
  screen_.state_->console.Hold();
}
TextScreen::FrameHold::~FrameHold() {
  screen_.state_->console.Release();
}

void TextScreen::SetColor(int foreground) {
  state_->console.SetColor(foreground, state_->console.Background());
}
void TextScreen::SetColor(int foreground, int background) {
  state_->console.SetColor(foreground, background);
}

void TextScreen::ClearScreen() {
  state_->console.ClearScreen();
  state_->console.Flush();
}

void TextScreen::ClearViewport() {
  state_->console.ClearViewport();
  state_->console.Flush();
}

void TextScreen::SetViewport(int top, int bottom) {
  state_->console.SetViewport(top, bottom);
  state_->console.Flush();
}

void TextScreen::MoveCursor(int row, int column) {
  state_->console.MoveCursor(row, column);
  state_->console.Flush();
}

int16_t TextScreen::CursorRow() const {
  return state_->console.CursorRow();
}
int16_t TextScreen::CursorColumn() const {
  return state_->console.CursorColumn();
}

void TextScreen::PrintText(const Text& text) {
  state_->console.PrintPiece(text.View());
  state_->console.Flush();
}

void TextScreen::PrintLine(const Text& text) {
  state_->console.PrintPiece(text.View());
  state_->console.LineEnd();
  state_->console.Flush();
}

void TextScreen::PrintNumber(float x) {
  const std::string piece = NumberToText(x).Str() + " ";
  state_->console.PrintPiece(piece);
  state_->console.Flush();
}

void TextScreen::PrintFormatted(std::string_view templ, float x) {
  for (const char c : FormatField(templ, x, 'E')) state_->console.PutChar(static_cast<uint8_t>(c));
  state_->console.Flush();
}

void TextScreen::PrintFormatted(std::string_view templ, double x) {
  for (const char c : FormatField(templ, x, 'D')) state_->console.PutChar(static_cast<uint8_t>(c));
  state_->console.Flush();
}

Text TextScreen::PollKey() {
  // A deadline at the clock's epoch has always passed: the key source only looks.
  for (;;) {
    const std::optional<Key> key = state_->console.NextKey(Clock::Duration::zero());
    if (!key) return Text();
    if (!key->isBreak && !IsDroppedKey(*key)) return KeyText(*key);
  }
}

Text TextScreen::WaitForKey() {
  for (;;) {
    const std::optional<Key> key = state_->console.NextKey(std::nullopt);
    if (!key) return Text();  // the keys are gone: nothing to wait for
    if (!key->isBreak && !IsDroppedKey(*key)) return KeyText(*key);
  }
}

std::optional<Text> TextScreen::ReadLine() {
  return state_->console.ReadLine();
}

const ScreenCells& TextScreen::Cells() const {
  return state_->console.Cells();
}
const Cell& TextScreen::CellAt(int row, int column) const {
  return state_->console.At(row, column);
}

std::string TextScreen::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= kScreenColumns; ++c) text += static_cast<char>(CellAt(row, c).code);
  return text;
}

CursorView TextScreen::Cursor() const {
  return state_->console.Cursor();
}
uint8_t TextScreen::Attribute() const {
  return state_->console.Attribute();
}
int TextScreen::ViewportTop() const {
  return state_->console.Top();
}
int TextScreen::ViewportBottom() const {
  return state_->console.Bottom();
}

}  // namespace tunx

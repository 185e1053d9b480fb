// SPDX-License-Identifier: MIT
#include "platform/ncurses_terminal.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/cp437.h"
#include "platform/curses_start.h"
#include "platform/terminal_guard.h"
#include "platform/terminal_input.h"
#include "platform/terminal_restore.h"

namespace tunx {
namespace {

using std::chrono::milliseconds;

// PC colours 0-7 (black, blue, green, cyan, red, magenta, brown, light grey) in curses' order.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The program's own blinking, for terminals without a blink attribute: the text shows for
// one half period and is blanked for the next, like the PC's.
constexpr milliseconds kBlinkHalfPeriod{500};

constexpr char kEnlargeRequest[] = "Please enlarge this window to 80 x 25.";

int Foreground(uint8_t attribute) {
  return attribute & 0x0F;
}
int Background(uint8_t attribute) {
  return (attribute >> 4) & 0x07;
}
bool Blinks(uint8_t attribute) {
  return (attribute & 0x80) != 0;
}

short CursesColor16(int pc) {
  return static_cast<short>(kPcToCurses[pc & 7] + ((pc & 8) != 0 ? 8 : 0));
}

// With 8 colours, 64 pairs: the PC's light grey on black must be pair 0, the pair curses
// uses for blank space, so it trades places with black on black.
short Pair8(int foreground, int background) {
  const int pair = (foreground & 7) + 8 * background;
  if (pair == 7) return 0;
  if (pair == 0) return 7;
  return static_cast<short>(pair);
}

short Pair16(int foreground, int background) {
  return static_cast<short>(1 + foreground + 16 * background);
}

std::string WithParameter(const std::string& capability, int value) {
  if (capability.empty()) return {};
  const char* s = tiparm(capability.c_str(), value);
  return s != nullptr ? std::string(s) : std::string();
}

}  // namespace

struct NcursesTerminal::State final : TerminalInput::Screen {
  State(Clock& c, Options o) : clock(c), options(o) {}

  Clock& clock;
  Options options;
  SCREEN* screen = nullptr;
  std::optional<TerminalGuard> guard;
  Features features;
  std::string cursorShape;  // terminfo Ss, empty when the terminal cannot set it
  std::string cursorShapeReset;
  std::string enter;  // back on the program's screen after a stop

  ScreenCells model{};
  CursorView cursor;
  ScreenCells shown{};  // what stdscr holds, blinking applied
  bool shownValid = false;
  std::optional<CursorShape> shownShape;
  bool blinkVisible = true;
  bool anyBlinking = false;  // whether the model has a blinking cell
  bool small = false;
  bool finished = false;
  std::string failure;  // why curses could not take the terminal over
  std::optional<TerminalInput> input;

  void Start();
  void PreparePlan();
  bool OwnBlinking() const { return !features.terminalBlink; }
  void UpdateBlinkPhase();
  void Draw();
  void PutCell(int row, int column, Cell cell);
  void ShowCursor();
  void CheckSize();
  void ShowEnlargeRequest();
  void HandleResize();
  void Finish();

  void Resized() override { HandleResize(); }
  void Resumed() override;
  bool TooSmall() const override { return small; }
  std::optional<Clock::Duration> KeepUp(Clock::Duration now) override;
};

void NcursesTerminal::State::Start() {
  const CursesStart started = StartCurses();
  features.unicode = started.unicode;
  screen = started.screen;
  if (screen == nullptr) {
    // Nothing was changed yet: the terminal is as the shell left it.
    failure = "curses cannot start on this terminal";
    finished = true;
    return;
  }
  idlok(stdscr, options.scrollWithLineMoves ? TRUE : FALSE);
  scrollok(stdscr, FALSE);

  if (has_colors()) {
    start_color();
    // Pair 0 is white on black, not the terminal's own default colours: every cell shows
    // its PC colours, whatever the terminal's theme.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
      features.colors = COLORS;
      features.sixteenColors = true;
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) init_pair(Pair16(fg, bg), CursesColor16(fg), kPcToCurses[bg]);
      }
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      features.colors = 8;
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 8; ++fg) {
          if (Pair8(fg, bg) != 0) init_pair(Pair8(fg, bg), kPcToCurses[fg], kPcToCurses[bg]);
        }
      }
    }
  }
  features.terminalBlink = !Capability("blink").empty();
  cursorShape = Capability("Ss");
  cursorShapeReset = Capability("Se");
  if (cursorShape.empty()) cursorShapeReset.clear();

  PreparePlan();
  guard.emplace(RestoreAfterFault, SuspendScreen);
  input.emplace(clock, *guard, *this, features.unicode);
  input->AskForKeyboardProtocol();
  CheckSize();
  if (small) ShowEnlargeRequest();
}

void NcursesTerminal::State::PreparePlan() {
  const std::string plain = Capability("sgr0");
  const std::string bold = Capability("bold");
  const std::string blink = Capability("blink");
  const std::string reverse = Capability("rev");
  const std::string setForeground = Capability("setaf");
  const std::string setBackground = Capability("setab");
  RestoreSequences sequences;
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int fg = Foreground(static_cast<uint8_t>(attribute));
    const int bg = Background(static_cast<uint8_t>(attribute));
    std::string s = plain;
    if (features.colors == 0 || !features.sixteenColors) {
      if ((fg & 8) != 0) s += bold;
    }
    if (Blinks(static_cast<uint8_t>(attribute)) && features.terminalBlink) s += blink;
    if (features.colors == 0) {
      if (bg != 0) s += reverse;
    } else {
      s += WithParameter(setForeground, features.sixteenColors ? CursesColor16(fg) : kPcToCurses[fg & 7]);
      s += WithParameter(setBackground, kPcToCurses[bg]);
    }
    sequences.attributes[attribute] = s;
  }
  sequences.rowEnd = plain + "\r\n";
  sequences.unicode = features.unicode;
  enter = Capability("smcup") + Capability("smkx");
  sequences.leave = plain + cursorShapeReset + Capability("cnorm") + Capability("rmkx") + Capability("rmcup");
  PrepareRestore(std::move(sequences));
}

void NcursesTerminal::State::UpdateBlinkPhase() {
  if (!OwnBlinking()) return;
  blinkVisible = (clock.Now() / kBlinkHalfPeriod) % 2 == 0;
}

void NcursesTerminal::State::PutCell(int row, int column, Cell cell) {
  const int fg = Foreground(cell.attribute);
  const int bg = Background(cell.attribute);
  attr_t attributes = A_NORMAL;
  short pair = 0;
  if (features.sixteenColors) {
    pair = Pair16(fg, bg);
  } else {
    if ((fg & 8) != 0) attributes |= A_BOLD;
    if (features.colors != 0) {
      pair = Pair8(fg, bg);
    } else if (bg != 0) {
      attributes |= A_REVERSE;
    }
  }
  if (Blinks(cell.attribute) && features.terminalBlink) attributes |= A_BLINK;
  const wchar_t glyph[2] = {features.unicode ? static_cast<wchar_t>(Cp437ToUnicode(cell.code))
                                             : static_cast<wchar_t>(Cp437Ascii(cell.code)),
                            L'\0'};
  cchar_t c;
  setcchar(&c, glyph, attributes, pair, nullptr);
  // Writing the last cell of a window exactly 80 x 25 reports an error because the cursor
  // cannot move past it; the cell is written all the same.
  mvwadd_wch(stdscr, row, column, &c);
}

void NcursesTerminal::State::Draw() {
  if (small || finished) return;
  UpdateBlinkPhase();
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const int i = row * kScreenColumns + column;
      Cell cell = model[i];
      if (OwnBlinking() && Blinks(cell.attribute) && !blinkVisible) cell.code = ' ';
      if (shownValid && shown[i] == cell) continue;
      PutCell(row, column, cell);
      shown[i] = cell;
    }
  }
  shownValid = true;
  const bool visible = cursor.shape != CursorShape::kHidden;
  if (!visible) {
    curs_set(0);
    leaveok(stdscr, TRUE);
  } else {
    leaveok(stdscr, FALSE);
    wmove(stdscr, cursor.row - 1, cursor.column - 1);
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (visible) ShowCursor();
}

void NcursesTerminal::State::ShowCursor() {
  const bool underline = cursor.shape == CursorShape::kUnderline;
  if (!cursorShape.empty()) {
    if (shownShape != cursor.shape) {
      // Blinking underline for overwriting, blinking block for inserting: the nearest a
      // terminal comes to the PC's underline and lower half-block.
      putp(WithParameter(cursorShape, underline ? 3 : 1).c_str());
      shownShape = cursor.shape;
    }
    curs_set(1);
  } else {
    curs_set(underline ? 1 : 2);
  }
  fflush(stdout);
}

void NcursesTerminal::State::CheckSize() {
  small = LINES < kScreenRows || COLS < kScreenColumns;
}

void NcursesTerminal::State::ShowEnlargeRequest() {
  curs_set(0);
  werase(stdscr);
  // The size needed and the size there is, broken into the width there is, however narrow.
  const std::string request = std::string(kEnlargeRequest) + " It is " + std::to_string(COLS) + " x " +
                              std::to_string(LINES) + " now.";
  const int width = std::max(COLS, 1);
  const int length = static_cast<int>(request.size());
  int row = 0;
  for (int start = 0; start < length && row < LINES; start += width, ++row) {
    mvwaddnstr(stdscr, row, 0, request.c_str() + start, width);
  }
  // Below it, after a blank row, the line the cursor is on and the one above, as plain text:
  // whatever the program is telling or asking there (the break ending's "*Break*" and its
  // key wait among them) is seen even in a window too small for the screen.
  for (int line = std::max(cursor.row - 1, 1); line <= cursor.row && ++row < LINES; ++line) {
    std::string text;
    for (int column = 0; column < kScreenColumns; ++column) {
      const auto code = static_cast<unsigned char>(model[(line - 1) * kScreenColumns + column].code);
      text += code >= 32 && code < 127 ? static_cast<char>(code) : ' ';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    mvwaddnstr(stdscr, row, 0, text.c_str(), width);
  }
  wnoutrefresh(stdscr);
  doupdate();
  shownValid = false;
}

void NcursesTerminal::State::HandleResize() {
  CheckSize();
  if (small) {
    ShowEnlargeRequest();
    return;
  }
  // Back to a usable size, or only bigger: everything again from a clear screen.
  werase(stdscr);
  clearok(curscr, TRUE);
  shownValid = false;
  shownShape.reset();
  Draw();
}

void NcursesTerminal::State::Resumed() {
  if (finished) return;
  // Curses never knew it had left: its modes and screen come back as they were, and the
  // cursor it believes hidden is hidden again.
  reset_prog_mode();
  putp(enter.c_str());
  std::fflush(stdout);  // putp's way out, before curses draws by its own
  curs_set(1);
  HandleResize();
}

std::optional<Clock::Duration> NcursesTerminal::State::KeepUp(Clock::Duration now) {
  // The program's own blinking goes on while the player only polls, too.
  if (!OwnBlinking() || small || !anyBlinking) return std::nullopt;
  if (((now / kBlinkHalfPeriod) % 2 == 0) != blinkVisible) Draw();
  return (now / kBlinkHalfPeriod + 1) * kBlinkHalfPeriod;
}

void NcursesTerminal::State::Finish() {
  if (finished || screen == nullptr) return;
  finished = true;
  const bool restoreHere = guard->ClaimRestore();
  if (restoreHere) {
    // On the program's screen, which has a stack of keyboard modes of its own.
    PopKeyboardProtocol();
    if (!cursorShapeReset.empty()) putp(cursorShapeReset.c_str());
    curs_set(1);
    endwin();
    std::fflush(stdout);
    WriteLastFrame();
    DiscardUnreadInput();
  }
  delscreen(screen);
  screen = nullptr;
  guard.reset();
}

NcursesTerminal::NcursesTerminal(Clock& clock) : NcursesTerminal(clock, Options{}) {}

NcursesTerminal::NcursesTerminal(Clock& clock, Options options)
    : state_(std::make_unique<State>(clock, options)) {
  state_->Start();
}

NcursesTerminal::~NcursesTerminal() {
  Finish();
}

void NcursesTerminal::Present(const ScreenCells& cells, const CursorView& cursor) noexcept {
  State& s = *state_;
  if (s.finished) return;
  s.model = cells;
  s.cursor = cursor;
  s.anyBlinking = false;
  for (const Cell& cell : cells) s.anyBlinking = s.anyBlinking || Blinks(cell.attribute);
  PublishFrame(cells);
  // While the window is too small its request shows the model's latest lines instead; the
  // size is looked at again, as the window may have grown since the request was drawn.
  if (s.small) {
    s.HandleResize();
    return;
  }
  s.Draw();
}

std::optional<Key> NcursesTerminal::NextKey(std::optional<Clock::Duration> deadline) {
  State& s = *state_;
  if (s.finished || s.input->HungUp()) return std::nullopt;
  return s.input->NextKey(deadline);
}

bool NcursesTerminal::Gone() const noexcept {
  return state_->finished || state_->input->HungUp();
}

void NcursesTerminal::DropTypedAhead() noexcept {
  State& s = *state_;
  if (s.finished) return;
  s.input->DropTypedAhead();
}

void NcursesTerminal::Beep() noexcept {
  if (!state_->finished) beep();
}

void NcursesTerminal::Finish() noexcept {
  state_->Finish();
}

const std::string& NcursesTerminal::StartFailure() const noexcept {
  return state_->failure;
}

NcursesTerminal::Features NcursesTerminal::Offered() const noexcept {
  Features features = state_->features;
  features.keyboardProtocol = !state_->finished && state_->input->KeyboardProtocol();
  return features;
}

bool NcursesTerminal::TooSmall() const noexcept {
  return state_->small;
}

}  // namespace tunx

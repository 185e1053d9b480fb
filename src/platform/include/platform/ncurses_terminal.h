// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "services/clock.h"
#include "services/key_source.h"
#include "services/text_screen.h"

namespace tunx {

// The real terminal: draws the model's 80 x 25 cells at the terminal's top left through
// ncursesw and reads its keys as PC keys. One instance at a time (it owns the process's
// signal handling while it lives). Deadlines given to NextKey are on `clock`.
class NcursesTerminal : public Display, public KeySource {
 public:
  struct Options {
    // Lets curses scroll with the terminal's line insert/delete or scrolling region when
    // rows move up or down; otherwise every changed cell is rewritten.
    bool scrollWithLineMoves = true;
  };

  // Why the program cannot run on this standard input/output, as a line for stderr after
  // "tunx: ", or nullopt when it can. Draws nothing; call it before constructing.
  static std::optional<std::string> Unusable();

  // Takes over the terminal (alternate screen, raw keys, signal handling, the kitty keyboard
  // protocol where the terminal speaks it: at most 50 ms of waiting for the answer on a
  // terminal that gives none). Construct only
  // where Unusable() has found nothing wrong; should curses still fail, the terminal is left
  // as it was, StartFailure() says why, and the object is Gone() from the start.
  explicit NcursesTerminal(Clock& clock);
  NcursesTerminal(Clock& clock, Options options);
  ~NcursesTerminal() override;  // Finish()
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  // Why curses could not take the terminal over, or empty when it did.
  const std::string& StartFailure() const noexcept;

  // Drawing, the bell and the ending throw nothing: curses tells of failures by return
  // codes, none of which the player could act on, and Finish also runs from the destructor.
  void Present(const ScreenCells& cells, const CursorView& cursor) noexcept override;
  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override;
  void DropTypedAhead() noexcept override;
  // After Finish, or once the terminal has hung up.
  bool Gone() const noexcept override;

  // The terminal's bell, at once.
  void Beep() noexcept;

  // Restores the user's terminal and prints the last frame presented on its normal screen,
  // so it stays visible with the shell's prompt below it. Later calls do nothing.
  void Finish() noexcept;

  // What the terminal turned out to offer.
  struct Features {
    int colors = 0;              // 0 without colour
    bool sixteenColors = false;  // bright colours as colours, not bold
    bool terminalBlink = false;  // otherwise blinking cells are blinked by the program
    bool unicode = false;        // otherwise glyphs fall back to ASCII
    // The kitty keyboard protocol tells the Esc key from the start of a sequence, so a lone
    // Esc comes at once, without curses' escape delay. It may still turn up until the
    // terminal's late answer.
    bool keyboardProtocol = false;
  };
  Features Offered() const noexcept;
  // Whether the terminal is smaller than 80 x 25. A request to enlarge it is shown then, with
  // its size, and keys other than Ctrl-C and the break key are refused with the bell; the
  // model goes on changing unseen and shows again once the window is big enough.
  bool TooSmall() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tunx

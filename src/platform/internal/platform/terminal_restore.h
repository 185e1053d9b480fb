// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string>

#include "services/text_screen.h"

namespace tunx {

// Putting the user's terminal back as the shell had it, from wherever the program ends: a
// signal handler, the terminate handler, exit(), or the terminal's normal finish. Everything
// it needs is prepared while all is well, because a handler may neither allocate nor call
// curses. Process-wide, as a handler can reach nothing else; one terminal at a time.

// The output sequences the restore sends, worked out from the terminal's description.
struct RestoreSequences {
  std::string leave;                        // attributes off, cursor back, keypad off, alternate screen left
  std::array<std::string, 256> attributes;  // from plain to each attribute byte
  std::string rowEnd;                       // attributes off, then the next line
  bool unicode = true;                      // glyphs as UTF-8, otherwise their ASCII stand-ins
};

// Takes the modes the terminal has now as the ones to put back: call before curses changes
// them. Then the sequences, once the terminal's description is known; this forgets any frame.
// Both only while no handler can run a restore.
void SaveShellModes();
void PrepareRestore(RestoreSequences sequences);

// The frame to leave on the normal screen at the end. A restore that interrupts this writes
// the frame published before it, whole; once a restore has begun, nothing is published.
void PublishFrame(const ScreenCells& cells);

// For a program that only reads keys from the terminal (no curses, no screen): the modes
// standard input's terminal has now, to be put back by RestoreKeyboardModes.
void SaveKeyboardModes();

// The rest is async-signal-safe.

// A keyboard mode of the kitty keyboard protocol is about to be pushed on the terminal's
// stack for the program's screen, through `terminalFd`: every ending and every stop then
// pops it, once, there, before the screen is left.
void KeyboardProtocolPushed(int terminalFd = 1);
// Pops it, when one was pushed and not popped yet.
void PopKeyboardProtocol();

// The keyboard's modes saved by SaveKeyboardModes put back, and unread input discarded.
void RestoreKeyboardModes();

// The program's job is stopping (Ctrl-Z): the keyboard mode popped, the leave sequences and
// the shell's modes, with no frame left behind, as the shell is to have the terminal.
void SuspendScreen();

// The last frame published, as plain output row by row from the cursor's line on: it stays
// on the normal screen with the shell's prompt below it. Nothing when none was published.
void WriteLastFrame();
// Throws away every key typed and not read yet, so that none reaches the shell.
void DiscardUnreadInput();
// The whole restore after a fault or a signal, where curses cannot be trusted: the keyboard
// mode popped, the leave sequences, the last frame, the shell's modes, and unread input
// discarded.
void RestoreAfterFault();

}  // namespace tunx

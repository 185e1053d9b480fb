// SPDX-License-Identifier: MIT
#pragma once

#include <string>

struct screen;  // curses' SCREEN

namespace tunx {

// A curses screen on standard output, as both full-window terminals start one: the user's
// locale, the shell's modes kept for the restore, then raw input (Ctrl-C, Ctrl-S, Ctrl-Q and
// Ctrl-Z arrive as keys; Enter as 13) with no echo, the keypad's keys decoded, a short Esc
// delay unless ESCDELAY says otherwise, and the cursor hidden and left where it falls.
struct CursesStart {
  ::screen* screen = nullptr;  // curses' current one; null: curses cannot start here, and
                               // the terminal is as the shell left it
  bool unicode = false;        // the locale's character set is UTF-8
};
CursesStart StartCurses();

// A string capability of the terminal's description, or empty where it has none.
std::string Capability(const char* name);

}  // namespace tunx

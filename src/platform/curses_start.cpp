// SPDX-License-Identifier: MIT
#include "platform/curses_start.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal_restore.h"

namespace tunx {

CursesStart StartCurses() {
  // Must come first: both nl_langinfo and curses go by the locale set here.
  std::setlocale(LC_ALL, "");
  CursesStart start;
  start.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // Has to precede newterm, which already alters the terminal's modes.
  SaveShellModes();
  // Unlike initscr, newterm returns null on failure instead of ending the program, so the caller
  // can check `screen`.
  start.screen = newterm(nullptr, stdout, stdin);
  if (start.screen == nullptr) return start;
  set_term(start.screen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // A user's own ESCDELAY wins; otherwise a lone Escape is told from a key sequence after 25 ms.
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
  leaveok(stdscr, TRUE);
  curs_set(0);
  return start;
}

std::string Capability(const char* name) {
  const char* s = tigetstr(name);
  // tigetstr's "not a string capability" is the address -1, by its own definition.
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};  // NOLINT(performance-no-int-to-ptr)
  return s;
}

}  // namespace tunx

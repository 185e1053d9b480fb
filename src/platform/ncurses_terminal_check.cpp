// SPDX-License-Identifier: MIT
// The start-up check lives apart from the terminal itself: <term.h> defines a macro for every
// terminfo capability name, which would collide with ordinary words there.
#include "platform/ncurses_terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

// Last: its macros must not reach the headers above.
#include <curses.h>
#include <term.h>

namespace tunx {

std::optional<std::string> NcursesTerminal::Unusable() {
  if (isatty(STDIN_FILENO) == 0) return "standard input is not a terminal";
  if (isatty(STDOUT_FILENO) == 0) return "standard output is not a terminal";
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') return "TERM is not set, so the terminal's type is unknown";
  const std::string name = type;
  int status = 0;
  if (setupterm(type, STDOUT_FILENO, &status) != OK) {
    if (status == 1) return "\"" + name + "\" is a hardcopy terminal; a screen is needed";
    if (status == 0) return "the terminal type \"" + name + "\" is not in the terminfo database";
    return "the terminfo database cannot be found";
  }
  TERMINAL* probe = cur_term;
  const char* move = tigetstr("cup");
  // tigetstr's "not a string capability" is the address -1, by its own definition.
  const bool canMove =
      move != nullptr && move != reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
  del_curterm(probe);
  if (!canMove)
    return "the terminal type \"" + name + "\" cannot place the cursor, so the screen cannot be drawn";
  return std::nullopt;
}

}  // namespace tunx

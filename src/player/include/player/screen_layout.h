// SPDX-License-Identifier: MIT
#pragma once

#include "player/player_state.h"
#include "services/services.h"
#include "services/text_screen.h"

namespace tunx {

// Colour changes of the player. In monochrome mode every one of them is skipped; only the
// start-up base of 7 on 0 is ever made, so the whole run stays light grey on black.
void SetPlayerColor(Services& services, const PlayerState& state, int foreground, int background);
void SetPlayerForeground(Services& services, const PlayerState& state, int foreground);

// Blanks the cells back to column 1 of the cursor's row: left, blank, left, as three
// separate prints, so that the fitting rule never starts a new row at column 80.
void EraseToColumnOne(TextScreen& screen);

// Draws the banner on rows 1-5 and paints the status line; called once at start-up.
void ShowBanner(Services& services, const PlayerState& state);
// Clears the work area and shows the search path and the song files found on it.
void ShowDirectory(Services& services, const PlayerState& state);

}  // namespace tunx

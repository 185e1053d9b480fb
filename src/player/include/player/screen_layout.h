// SPDX-License-Identifier: MIT
#pragma once

#include "player/player_state.h"
#include "services/services.h"
#include "services/text_screen.h"

namespace tunx {

// The colours of the player's screens, from the text screen's sixteen; a foreground with
// kBlink added blinks.
namespace palette {
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kRed = 4;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;
inline constexpr int kBlink = 16;
}  // namespace palette

// The rows the screens share: the banner above, the work area where listings and playback
// scroll, and the status line at the foot.
inline constexpr int kBannerRows = 5;
inline constexpr int kWorkAreaTop = kBannerRows + 1;
inline constexpr int kWorkAreaBottom = kScreenRows - 1;
inline constexpr int kStatusRow = kScreenRows;

// Colour changes of the player. In monochrome mode every one of them is skipped; only the
// start-up base of 7 on 0 is ever made, so the whole run stays light grey on black.
void SetPlayerColor(Services& services, const PlayerState& state, int foreground, int background);
void SetPlayerForeground(Services& services, const PlayerState& state, int foreground);

// Blanks the cells back to column 1 of the cursor's row: left, blank, left, as three
// separate prints, so that the fitting rule never starts a new row at column 80.
void EraseToColumnOne(TextScreen& screen);

// Draws the banner on its rows and paints the status line; called once at start-up.
void ShowBanner(Services& services, const PlayerState& state);
// Clears the work area and shows the search path and the song files found on it.
void ShowDirectory(Services& services, const PlayerState& state);

}  // namespace tunx

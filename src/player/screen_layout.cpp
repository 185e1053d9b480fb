// SPDX-License-Identifier: MIT
#include "player/screen_layout.h"

#include <string_view>

#include "services/files.h"
#include "services/run_time_error.h"
#include "services/text.h"

namespace tunx {

namespace {

constexpr std::string_view kTitle = "TUNX10.EXE - Tunesmithwerk Music Player v1.0  (03/07/91)";
constexpr std::string_view kCredit = "Copyright (C) 2026 the tunx authors. Licensed under the MIT License.";
// The credit names the copyright holder of the LICENSE.
// Both sit inside the 78 columns between the box's sides, so every banner row is 80 wide.
static_assert(11 + kTitle.size() + 11 == 78);
static_assert(5 + kCredit.size() + 5 == 78);

constexpr int kBoxTopLeft = 218;
constexpr int kBoxTopRight = 191;
constexpr int kBoxBottomLeft = 192;
constexpr int kBoxBottomRight = 217;
constexpr int kBoxHorizontal = 196;
constexpr int kBoxVertical = 179;
constexpr int kCursorLeft = 29;

void PrintFramedRow(Services& services, const PlayerState& state, int margin, std::string_view text) {
  TextScreen& screen = services.screen;
  screen.PrintText(CharText(kBoxVertical) + Blanks(margin));
  SetPlayerColor(services, state, palette::kBrightWhite, palette::kGreen);
  screen.PrintText(Text(text));
  SetPlayerColor(services, state, palette::kYellow, palette::kGreen);
  screen.PrintLine(Blanks(margin) + CharText(kBoxVertical));
}

}  // namespace

void SetPlayerColor(Services& services, const PlayerState& state, int foreground, int background) {
  if (state.monoMode == 0) services.screen.SetColor(foreground, background);
}

void SetPlayerForeground(Services& services, const PlayerState& state, int foreground) {
  if (state.monoMode == 0) services.screen.SetColor(foreground);
}

void EraseToColumnOne(TextScreen& screen) {
  const Text left = CharText(kCursorLeft);
  const Text blank = " ";
  while (screen.CursorColumn() > 1) {
    screen.PrintText(left);
    screen.PrintText(blank);
    screen.PrintText(left);
  }
}

void ShowBanner(Services& services, const PlayerState& state) {
  TextScreen& screen = services.screen;
  // The one colour change that monochrome mode keeps.
  screen.SetColor(palette::kLightGrey, palette::kBlack);
  screen.ClearScreen();

  SetPlayerColor(services, state, palette::kYellow, palette::kGreen);
  screen.PrintLine(CharText(kBoxTopLeft) + RepeatChar(78, CharText(kBoxHorizontal)) + CharText(kBoxTopRight));
  PrintFramedRow(services, state, 11, kTitle);
  screen.PrintLine(CharText(kBoxVertical) + Blanks(78) + CharText(kBoxVertical));
  PrintFramedRow(services, state, 5, kCredit);
  screen.PrintLine(CharText(kBoxBottomLeft) + RepeatChar(78, CharText(kBoxHorizontal)) +
                   CharText(kBoxBottomRight));

  SetPlayerColor(services, state, palette::kBrightWhite, palette::kRed);
  screen.PrintLine(Blanks(kScreenColumns));

  screen.MoveCursor(kStatusRow, 1);
  SetPlayerColor(services, state, palette::kBrightWhite, palette::kBlue);
  screen.PrintText(Blanks(kScreenColumns));
  screen.MoveCursor(kWorkAreaTop, 1);
}

void ShowDirectory(Services& services, const PlayerState& state) {
  TextScreen& screen = services.screen;
  screen.SetViewport(kWorkAreaTop, kWorkAreaBottom);
  SetPlayerColor(services, state, palette::kBrightWhite, palette::kRed);
  screen.ClearViewport();

  screen.PrintLine("");
  screen.PrintText("Default Search Path: ");
  screen.PrintLine(state.searchPath.Empty() ? Text("Current Directory") : state.searchPath);
  screen.PrintLine("");

  // The listing trap: whatever goes wrong while listing (no match, a bad path, a drive not
  // ready) reads as no songs, and the prompt follows as after a good listing.
  try {
    services.files.ListFiles(state.searchPath + "*.TN");
  } catch (const RunTimeError&) {
    screen.PrintLine("");
    screen.PrintLine("No Songs Found!");
  }
}

}  // namespace tunx

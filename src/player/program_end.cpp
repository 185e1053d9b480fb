// SPDX-License-Identifier: MIT
#include "player/program_end.h"

#include <chrono>
#include <optional>

#include "services/clock.h"
#include "services/files.h"
#include "services/key_source.h"
#include "services/text.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"

namespace tunx {
namespace {

// Long enough for "*Break*" to be read before the keys typed ahead are dropped.
constexpr std::chrono::milliseconds kBreakPause{500};

}  // namespace

int EndProgram(Services& services) {
  services.files.CloseAll();
  services.tones.StopAll();
  return 0;
}

int EndAfterBreak(Services& services) {
  services.files.CloseAll();
  // Without a console, or with its keyboard gone, there is nobody to tell or to wait for.
  if (!services.consoleRedirected && !services.keys.Gone()) {
    TextScreen& screen = services.screen;
    // These lines go to the console itself, which knows nothing of the player's viewport:
    // they are written at the cursor and scroll the whole screen.
    const int row = screen.CursorRow();
    const int column = screen.CursorColumn();
    screen.SetViewport(1, kScreenRows);
    screen.MoveCursor(row, column);
    screen.PrintLine(Text());
    screen.PrintText(Text("Hit any key to return to system"));
    services.clock.SleepUntil(services.clock.Now() + kBreakPause);
    services.keys.DropTypedAhead();
    services.keys.NextKey(std::nullopt);
    screen.PrintLine(Text());
  }
  return EndProgram(services);
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "player/play_summary.h"

#include "player/screen_layout.h"
#include "services/conversions.h"
#include "services/text.h"
#include "services/text_screen.h"

namespace tunx {

// Runs after PlaySong and relies on the state it leaves: seconds as the raw count with minutes at
// 0, abortFlag, repeatOn and replays.
void ShowSummary(Services& services, PlayerState& state) {
  TextScreen& screen = services.screen;
  state.lastLoaded = state.entry;

  screen.PrintLine("");
  if (state.abortFlag == 1) {
    screen.PrintText("Aborting ");
    screen.PrintText(state.namePart);
    screen.PrintLine(" ...");
    screen.PrintLine("");
  }

  // Carries whole minutes out of the count PlayLines kept, which grows by at most one per line:
  // 125 becomes 2 and 5, printed as "2:05"; exactly 60 becomes "1:00".
  while (state.seconds > 59) {
    state.minutes = StoreSingle(state.minutes + 1.0L);
    state.seconds = StoreSingle(state.seconds - 60.0L);
  }
  screen.PrintText("It took ");
  screen.PrintText(TrimLeft(NumberToText(state.minutes)));
  screen.PrintText(":");
  if (state.seconds < 10) screen.PrintText("0");
  screen.PrintText(TrimLeft(NumberToText(state.seconds)));
  screen.PrintText(" minutes (estimated) to play ");
  screen.PrintText(state.namePart);
  screen.PrintText(" ");
  // The count is of restarts, not passes: a song aborted during its third pass reports 2.
  if (state.repeatOn == 1) {
    screen.PrintText("(repeated");
    screen.PrintNumber(state.replays);
    screen.PrintLine("times)");
  } else {
    screen.PrintLine("");
  }
  // PlaySong sets repeatOn afresh but not replays, so without this reset the next song's replay
  // numbers would continue from this one's.
  state.repeatOn = 0;
  state.replays = 0;

  screen.SetViewport(kStatusRow, kStatusRow);
  SetPlayerColor(services, state, palette::kBrightWhite, palette::kBlue);
  screen.MoveCursor(kStatusRow, 1);
  screen.PrintText(Blanks(kScreenColumns));
  screen.MoveCursor(kStatusRow, 1);
  screen.PrintText("Press any key to continue ...");
  screen.WaitForKey();
  screen.MoveCursor(kStatusRow, 1);
  screen.PrintText(Blanks(kScreenColumns));
}

}  // namespace tunx

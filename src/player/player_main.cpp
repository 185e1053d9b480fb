// SPDX-License-Identifier: MIT
#include "player/player_main.h"

#include "player/command_tail.h"
#include "player/exit_screen.h"
#include "player/play_summary.h"
#include "player/playback.h"
#include "player/program_end.h"
#include "player/screen_layout.h"
#include "player/song_prompt.h"
#include "player/song_store.h"
#include "services/run_time_error.h"
#include "services/text.h"

namespace tunx {

void ParsePathOption(PlayerState& state) {
  const int p = FindText(state.cmdLine, "/P");
  if (p == 0) return;
  Text path = MidText(state.cmdLine, p + 2, state.cmdLine.Length());
  if (LeftText(path, 1) == "=") path = MidText(path, 2);
  path = TrimLeft(path);
  const int blank = FindText(path, " ");
  if (blank > 0) path = LeftText(path, blank - 1);
  // An empty value becomes "\", the root of the current drive.
  if (RightText(path, 1) != "\\") path = path + "\\";
  state.searchPath = path;
}

int PlayerMain(Services& services, std::string_view dosTail, bool monochrome) {
  PlayerState state;
  // The general trap: any run-time error, from any screen but the listing (which has its
  // own), is recorded and the program goes on at the exit screen. Nothing resumes.
  try {
    state.cmdLine = UpperCase(CommandTail(dosTail));
    // The switches are found anywhere in the text, even inside the path's value.
    if (monochrome || FindText(state.cmdLine, "/M") > 0) state.monoMode = 1;
    if (FindText(state.cmdLine, "/N") > 0) state.notesOn = 1;
    ParsePathOption(state);
    ShowBanner(services, state);

    for (;;) {
      ShowDirectory(services, state);
      const PromptOutcome next = PromptForSong(services, state);
      if (next == PromptOutcome::kBreak) return EndAfterBreak(services);
      if (next == PromptOutcome::kQuit) break;
      if (next == PromptOutcome::kChangePath) continue;
      LoadSong(services, state);
      if (PlaySong(services, state) == PlayOutcome::kBreak) return EndAfterBreak(services);
      ShowSummary(services, state);
    }
  } catch (const RunTimeError& error) {
    TrapError(state, error.number());
  }
  return ShowExitScreen(services, state);
}

}  // namespace tunx

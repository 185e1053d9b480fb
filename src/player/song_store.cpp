// SPDX-License-Identifier: MIT
#include "player/song_store.h"

#include <array>

#include "services/files.h"
#include "services/text.h"
#include "services/text_screen.h"

namespace tunx {

namespace {
constexpr int kSongFile = 1;
}  // namespace

void LoadSong(Services& services, PlayerState& state) {
  // The held lines play again as they are, even if the file has changed since.
  if (state.entry == state.lastLoaded) return;

  TextScreen& screen = services.screen;
  DosFiles& files = services.files;
  SongStore& store = state.songStore;
  screen.MoveCursor(25, 1);
  screen.PrintText("Loading ");
  screen.PrintText(state.entry);
  screen.PrintText(", Please wait ...");

  // The slots the last song used, and slot 1001: an over-long song leaves its 1001st line
  // there, and a song of exactly 1000 lines would otherwise play it as its own last line.
  for (int slot = 1; slot <= static_cast<int>(store.lineCount); ++slot) store.lines[slot] = "";
  store.lines[kMaxSongLines + 1] = "";

  files.CloseFile(kSongFile);
  files.OpenForInput(state.entry, kSongFile);
  int i = 0;
  while (i <= kMaxSongLines && files.AtEndOfFile(kSongFile) == 0) {
    ++i;
    store.lines[i] = files.ReadTextLine(kSongFile);
  }
  files.CloseFile(kSongFile);
  store.lineCount = static_cast<float>(i);

  if (store.lineCount > kMaxSongLines) {
    store.lineCount = kMaxSongLines;
    store.lines[kMaxSongLines] = "; Song shortened - Too long!";
  }

  screen.MoveCursor(25, 1);
  screen.PrintText(Blanks(80));
}

}  // namespace tunx

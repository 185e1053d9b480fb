#include "player/song_store.h"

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

  // Only the slots the last song used are emptied: slot 1001 keeps its line until another
  // over-long song replaces it.
  for (int slot = 1; slot <= static_cast<int>(store.lineCount); ++slot) store.lines[slot] = "";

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

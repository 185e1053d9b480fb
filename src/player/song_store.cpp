// SPDX-License-Identifier: MIT
#include "player/song_store.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "player/screen_layout.h"
#include "services/files.h"
#include "services/text.h"
#include "services/text_screen.h"

namespace tunx {

namespace {
constexpr int kSongFile = 1;
constexpr std::string_view kShortened = "; Song shortened - Too long!";

// The slots the last song used, and slot 1001: an over-long song leaves its 1001st line
// there, and a song of exactly 1000 lines would otherwise play it as its own last line.
void EmptyStore(SongStore& store) {
  for (int slot = 1; slot <= static_cast<int>(store.lineCount); ++slot) store.lines[slot] = "";
  store.lines[kMaxSongLines + 1] = "";
}

// A song read to line 1001 keeps 1000 lines, the last a notice; line 1001 stays in its slot.
void Shorten(SongStore& store) {
  store.lineCount = kMaxSongLines;
  store.lines[kMaxSongLines] = Text(kShortened);
}
}  // namespace

void LoadSong(Services& services, PlayerState& state) {
  // The held lines play again as they are, even if the file has changed since.
  if (state.entry == state.lastLoaded) return;

  TextScreen& screen = services.screen;
  DosFiles& files = services.files;
  SongStore& store = state.songStore;
  screen.MoveCursor(kStatusRow, 1);
  screen.PrintText("Loading ");
  screen.PrintText(state.entry);
  screen.PrintText(", Please wait ...");

  EmptyStore(store);

  files.CloseFile(kSongFile);
  files.OpenForInput(state.entry, kSongFile);
  int i = 0;
  while (i <= kMaxSongLines && files.AtEndOfFile(kSongFile) == 0) {
    ++i;
    store.lines[i] = files.ReadTextLine(kSongFile);
  }
  files.CloseFile(kSongFile);
  store.lineCount = static_cast<float>(i);

  if (store.lineCount > kMaxSongLines) Shorten(store);

  screen.MoveCursor(kStatusRow, 1);
  screen.PrintText(Blanks(kScreenColumns));
}

SongStream::SongStream(Services& services, SongStore& store, int number)
    : services_(services), store_(store), number_(number) {
  EmptyStore(store_);
  store_.lineCount = 0;
}

void SongStream::Reach(int line) {
  DosFiles& files = services_.files;
  // Line 1000 is kept as it is only once line 1001 is known not to come.
  const int upTo = line >= kMaxSongLines ? kMaxSongLines + 1 : line;
  while (!ended_ && read_ < upTo) {
    if (files.AtEndOfFile(number_) != 0) {
      ended_ = true;
      break;
    }
    ++read_;
    store_.lines[read_] = files.ReadTextLine(number_);
    store_.lineCount = static_cast<float>(std::min(read_, kMaxSongLines));
    if (read_ > kMaxSongLines) {
      Shorten(store_);
      ended_ = true;
    }
  }
  if (ended_) files.CloseFile(number_);
}

}  // namespace tunx

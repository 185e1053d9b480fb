// SPDX-License-Identifier: MIT
#include "player/song_prompt.h"

#include <functional>
#include <optional>
#include <string_view>

#include "player/player_main.h"
#include "player/screen_layout.h"
#include "services/files.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"

namespace tunx {

namespace {

// Asks on the status line what to do next and turns the answer into an outcome for the main loop.
// PromptForSong keeps asking until it has one: empty entries and files that don't exist beep, and
// "N" flips the notes setting. For a song, the full file name is left in state.entry, where
// LoadSong picks it up.
constexpr std::string_view kDefaultExtension = "TN";

void BlankStatusLine(Services& services, const PlayerState& state) {
  SetPlayerColor(services, state, palette::kBrightWhite, palette::kBlue);
  services.screen.MoveCursor(kStatusRow, 1);
  services.screen.PrintText(Blanks(kScreenColumns));
}

}  // namespace

void ErrorBeep(Services& services) {
  if (services.warnUnheard) services.warnUnheard();
  services.tones.Sound(150, 5);
  services.tones.Sound(50, 9);
}

// An empty `full` leaves the three parts as they were; otherwise all are set anew, and `full`
// itself is trimmed and upper-cased. "c:\tunes\longsongs.tune" gives "C:\TUNES\", "LONGSONG" and
// "TUN".
void SplitFileName(Text& full, Text& dir, Text& name, Text& ext) {
  if (full.Empty()) return;
  full = UpperCase(TrimLeft(TrimRight(full)));
  dir = "";
  name = "";
  ext = "";

  int dot = 0;
  int slash = 0;
  // Going backwards and stopping at the last backslash keeps dots in folder names out of it. Of
  // several dots in the file name the leftmost wins, so "A.B.C" splits into "A" and "B.C".
  for (int n = full.Length(); n >= 1; --n) {
    if (full.At(n) == '.') dot = n;
    if (full.At(n) == '\\') {
      slash = n;
      break;
    }
  }
  if (slash > 0) {
    dir = LeftText(full, slash);
    name = MidText(full, slash + 1);
  }
  if (dot > 0) {
    ext = MidText(full, dot + 1, 3);
    name = MidText(full, slash + 1, dot - slash - 1);
  }
  if (slash == 0 && dot == 0) name = full;
  name = LeftText(name, 8);
  ext = LeftText(ext, 3);
}

PromptOutcome PromptForSong(Services& services, PlayerState& state) {
  TextScreen& screen = services.screen;
  // Once per directory view: playback output resumes where the listing ended.
  state.savedRow = screen.CursorRow();
  state.savedCol = screen.CursorColumn();

  for (;;) {
    screen.SetViewport(kStatusRow, kStatusRow);
    BlankStatusLine(services, state);
    screen.MoveCursor(kStatusRow, 1);
    // The word names the state that "N" switches to.
    screen.PrintText("<Path>Songname, (P=Pathname), (N)otes ");
    screen.PrintText(state.notesOn == 0 ? "ON" : "OFF");
    screen.PrintText(", (Q)uit? ");

    std::optional<Text> typed = screen.ReadLine();
    // No line at all means a break, which ends the program without the exit screen.
    if (!typed) return PromptOutcome::kBreak;
    state.entry = *typed;
    BlankStatusLine(services, state);

    if (state.entry.Empty()) {
      ErrorBeep(services);
      continue;
    }
    // The commands compare the whole entry, untrimmed: " Q" is a song name.
    state.entry = UpperCase(state.entry);
    if (state.entry == "Q") return PromptOutcome::kQuit;
    if (state.entry == "N") {
      state.notesOn = state.notesOn == 0 ? 1 : 0;
      continue;
    }
    if (LeftText(state.entry, 2) == "P=") {
      // The added slash lets ParsePathOption find its switch: "P=\TUNES" becomes "/P=\TUNES" and
      // sets the path to "\TUNES\".
      state.cmdLine = Text("/") + state.entry;
      ParsePathOption(state);
      return PromptOutcome::kChangePath;
    }

    SplitFileName(state.entry, state.dirPart, state.namePart, state.extPart);
    // A search path set by ParsePathOption ends in a backslash, so the name can follow directly:
    // "WALTZ" under "C:\TUNES\" becomes "C:\TUNES\WALTZ.TN".
    if (state.dirPart.Empty()) state.dirPart = state.searchPath;
    state.entry = state.dirPart + state.namePart;
    if (state.extPart.Empty()) state.extPart = Text(kDefaultExtension);
    state.entry = state.entry + "." + state.extPart;
    // Checked here because an error raised in LoadSong would leave the main loop for the exit
    // screen.
    if (services.files.FileExists(state.entry) == 0) {
      ErrorBeep(services);
      continue;
    }

    screen.SetViewport(kStatusRow, kStatusRow);
    BlankStatusLine(services, state);
    return PromptOutcome::kSong;
  }
}

}  // namespace tunx

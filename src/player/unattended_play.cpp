// SPDX-License-Identifier: MIT
#include "player/unattended_play.h"

#include <array>
#include <cstddef>

#include "player/playback.h"
#include "player/player_state.h"
#include "player/screen_layout.h"
#include "player/song_store.h"
#include "services/printable.h"
#include "services/run_time_error.h"
#include "services/tone_generator.h"

namespace tunx {

// Plays one named song without prompting and words the run-time errors that can end it.
// PlayUnattended catches errors from loading and playing itself and hands them back in its result,
// whose number the text functions turn into messages.
std::string UnattendedPlay::ErrorReport() const {
  return tunx::ErrorReport(errorNumber);
}

std::string CannotBeRead(int errorNumber) {
  return "cannot be read: \"" + ErrorReport(errorNumber) + "\"";
}

// Ends without punctuation because callers append to it: StoppedLine the line's text, the song
// check its reason.
std::string StopsThePlayer(int errorNumber) {
  return "stops the player with \"" + ErrorReport(errorNumber) + "\"";
}

std::string StoppedLine(int errorNumber, const Text& lineText) {
  return StopsThePlayer(errorNumber) + ": \"" + Printable(lineText.View()) + "\"";
}

UnattendedPlay PlayUnattended(Services& services, const Text& name) {
  UnattendedPlay outcome;
  PlayerState state;
  state.entry = name;
  state.namePart = name;
  // Playback output resumes where a listing would have ended: the work area's first row.
  state.savedRow = kWorkAreaTop;
  state.savedCol = 1;
  try {
    LoadSong(services, state);
  } catch (const RunTimeError& error) {
    outcome.errorNumber = error.number();
    return outcome;
  }
  // Trapped apart from loading, since only an error while playing has a song line to report.
  try {
    PlaySong(services, state);
  } catch (const RunTimeError& error) {
    outcome.errorNumber = error.number();
    // The index counts from 1, like the store's slots, so it serves both as the reported line
    // number and as the subscript.
    outcome.line = static_cast<int>(state.lineIndex);
    outcome.lineText = state.songStore.lines[static_cast<std::size_t>(outcome.line)];
    return outcome;
  }
  // Sounds can still be pending when PlaySong returns; without the wait the caller could go on
  // before the last ones end.
  services.tones.WaitUntilIdle();
  return outcome;
}

}  // namespace tunx

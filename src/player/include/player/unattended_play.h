// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "services/services.h"
#include "services/text.h"

namespace tunx {

// How one unattended playback of a song ended.
struct UnattendedPlay {
  int errorNumber = 0;  // the run-time error that stopped the player; 0 when the song played out
  int line = 0;         // the song line being played when it came; 0 while the file was read
  Text lineText;

  bool Stopped() const { return errorNumber != 0; }
  // "Error #5 (Illegal function call)".
  std::string ErrorReport() const;
};

// What every mode that plays or checks a song without the exit screen says of a song that
// stopped the player: "cannot be read: "Error #53 (File not found)"" while it was read, or,
// after "SONG:LINE: ", "stops the player with "Error #5 (Illegal function call)"". The checker
// goes on with the cause; a playback with the line itself (StoppedLine): ...": "TONE 0 10"".
std::string CannotBeRead(int errorNumber);
std::string StopsThePlayer(int errorNumber);
std::string StoppedLine(int errorNumber, const Text& lineText);

// Plays the song file `name` (a DOS name) as the player would once its name has been chosen:
// loaded, then played without repeat with no key pressed, so every cut, gap, limit and
// run-time error is that of live play. `services.keys` must answer each wait for a key at
// once (a screen pause then passes at once). The sounds go to `services.tones`; on return
// they have played out, or, after an error, the generator holds what was queued before it.
UnattendedPlay PlayUnattended(Services& services, const Text& name);

}  // namespace tunx

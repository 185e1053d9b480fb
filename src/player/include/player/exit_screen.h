// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "player/player_state.h"
#include "services/services.h"
#include "services/text.h"

namespace tunx {

// The player's own message for a run-time error number; "Unprintable error" for any number
// it does not know.
Text ErrorText(int16_t number);

// The general trap: records the error for the exit screen.
void TrapError(PlayerState& state, int number);

// The exit screen: the error report and siren when an error was trapped, the appreciation
// notice, its 30-second wait, and the end of the program. Returns the exit status: 1 after a
// trapped error, else 0.
int ShowExitScreen(Services& services, PlayerState& state);

}  // namespace tunx

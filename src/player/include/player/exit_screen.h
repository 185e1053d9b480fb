// SPDX-License-Identifier: MIT
#pragma once

#include "player/player_state.h"
#include "services/services.h"

namespace tunx {

// The general trap: records the error for the exit screen.
void TrapError(PlayerState& state, int number);

// The exit screen: the error report and siren when an error was trapped, the appreciation
// notice, its 30-second wait, and the end of the program. Returns the exit status: 1 after a
// trapped error, else 0.
int ShowExitScreen(Services& services, PlayerState& state);

}  // namespace tunx

// SPDX-License-Identifier: MIT
// Must not compile: the services layer has no way to reach the player's headers.
#include "player/player_state.h"

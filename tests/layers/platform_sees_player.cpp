// SPDX-License-Identifier: MIT
// Must not compile: the backends serve the player through the services' interfaces and never
// include it.
#include "player/player_main.h"

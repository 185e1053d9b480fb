// SPDX-License-Identifier: MIT
// Must not compile: the modes sit above the player, which never reaches up to them.
#include "app/modes.h"

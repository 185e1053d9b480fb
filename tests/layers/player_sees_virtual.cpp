// SPDX-License-Identifier: MIT
// Must not compile: the player runs on whatever platform a mode wires to it, and never picks
// the virtual one itself.
#include "virtual/virtual_clock.h"

// SPDX-License-Identifier: MIT
// Must not compile: the backends serve the modes and never reach up to them.
#include "app/modes.h"

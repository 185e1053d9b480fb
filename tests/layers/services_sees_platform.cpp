// SPDX-License-Identifier: MIT
// Must not compile: the services layer has no way to reach a backend's headers.
#include "platform/ncurses_terminal.h"

// SPDX-License-Identifier: MIT
// Must not compile: the player calls the services only, never a backend.
#include "platform/sdl_audio.h"

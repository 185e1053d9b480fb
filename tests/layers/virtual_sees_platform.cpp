// SPDX-License-Identifier: MIT
// Must not compile: the virtual platform is built over the services alone, so that a program
// run on it touches no terminal or sound device.
#include "platform/pulse_audio.h"

// SPDX-License-Identifier: MIT
// Must not compile: the converters are pure logic, and no backend is within their reach.
#include "platform/audio_output.h"

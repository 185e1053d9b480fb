// SPDX-License-Identifier: MIT
// Must not compile: a backend's internals are private to it and to the tests written for them.
#include "platform/key_decoder.h"

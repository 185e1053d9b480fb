// SPDX-License-Identifier: MIT
// Must not compile: the converters sit below the modes, which use them.
#include "app/convert_modes.h"

// SPDX-License-Identifier: MIT
// Must compile: the control case that shows the layer checks fail for the include alone.
#include "services/text.h"

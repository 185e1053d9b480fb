// SPDX-License-Identifier: MIT
// --list-devices: a stand-in until the mode itself is built, so that the command line can
// hand over.
#include <cstdio>

#include "app/mode_output.h"
#include "app/modes.h"

namespace tunx {

int ListDevicesMode() {
  std::fputs("tunx: --list-devices is not built yet\n", stderr);
  return kExitFailure;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
// --play: a stand-in until the mode itself is built, so that the command line can hand over.
#include <cstdio>

#include "app/mode_output.h"
#include "app/modes.h"

namespace tunx {

int PlayMode(const PlayRequest& /*request*/) {
  std::fputs("tunx: --play is not built yet\n", stderr);
  return kExitFailure;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include "services/services.h"

namespace tunx {

// Ends the program: files closed, sound cut; returns the exit status (0) for PlayerMain to
// return. The screen stays as drawn.
int EndProgram(Services& services);
// What the program ends with after the general trap has caught a run-time error.
inline constexpr int kTrappedErrorStatus = 1;
// The rest of the break ending after ReadLine has written "*Break*": files closed, the
// "Hit any key to return to system" message, a short pause, typed-ahead keys dropped, one
// key awaited (all skipped when the console is redirected or its keys are gone), then as
// EndProgram.
int EndAfterBreak(Services& services);

}  // namespace tunx

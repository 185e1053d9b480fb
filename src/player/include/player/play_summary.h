// SPDX-License-Identifier: MIT
#pragma once

#include "player/player_state.h"
#include "services/services.h"

namespace tunx {

// Closes a playback: the abort notice, the estimated playing time, the repeat count, and a
// key wait on the status line.
void ShowSummary(Services& services, PlayerState& state);

}  // namespace tunx

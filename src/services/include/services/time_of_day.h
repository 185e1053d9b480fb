// SPDX-License-Identifier: MIT
#pragma once

#include "services/clock.h"
#include "services/text.h"

namespace tunx {

// "HH:MM:SS" of the local time, hundredths of 50 or more counting as the next second (so the
// last half second before midnight reads "24:00:00").
Text TimeOfDay(Clock& clock);
// Blocks until TimeOfDay(clock) differs from `previous`, sleeping to the moment it will.
void WaitForTimeOfDayChange(Clock& clock, const Text& previous);

}  // namespace tunx

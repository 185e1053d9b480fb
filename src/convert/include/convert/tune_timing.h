// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace tunx {

// Durations the player can be asked for, in the hundredths of a second of a song line.
inline constexpr int kLongestLineHundredths = 9999;  // the four digits a tone line holds

// The pitches a tone line may ask for, in whole hertz.
inline constexpr int kPlayerLowestHz = 37;
inline constexpr int kPlayerHighestHz = 32767;

// Tone-clock periods per second (1193180 / 2048).
inline constexpr double kPeriodsPerSecond = 1193180.0 / 2048.0;

// What the player sounds for one line, in tone-clock periods, worked out by the player's own
// reading of the line and the generator's own rounding: "WAIT d" sounds RestPeriods(d),
// "TONE f d" sounds TonePeriods(d) (the tone and the gap after it). d from 0 to 9999.
uint32_t RestPeriods(int hundredths);
uint32_t TonePeriods(int hundredths);
// The gap after every tone.
uint32_t GapPeriods();

}  // namespace tunx

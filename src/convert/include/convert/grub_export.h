// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "convert/sounded_song.h"

namespace tunx {

// GRUB's play command times each note in whole milliseconds (60000 * beats / tempo, rounded
// down), so no tempo can make a period (1.7164 ms) a whole number of beats that it keeps:
// the tempo is 60000, a beat is a millisecond, and each onset is the sounded one's nearest
// millisecond. Pitches are whole hertz. GRUB plays any pitch above 20000 Hz at 20000 Hz, a
// tone one may hear where the speaker's was beyond hearing, so such a tone is a rest. A note of GRUB
// lasts at most 65535 beats and its product with 60000 must stay in 32 bits, so a longer
// sound is split into notes of at most 30000 beats.
inline constexpr int kGrubTempo = 60000;
inline constexpr int kGrubHighestHertz = 20000;
inline constexpr int64_t kGrubLongestBeats = 30000;

// The text: GRUB_INIT_TUNE="TEMPO PITCH BEATS ..." and a line end.
TextExport ExportGrub(const SoundedSong& song);

}  // namespace tunx

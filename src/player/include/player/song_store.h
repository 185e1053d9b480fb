// SPDX-License-Identifier: MIT
#pragma once

#include "player/player_state.h"
#include "services/services.h"

namespace tunx {

// The most lines a song keeps; one more is read so that an over-long song can be told.
inline constexpr int kMaxSongLines = 1000;

// Reads the song named by entry into the song store, unless it is the song already held.
void LoadSong(Services& services, PlayerState& state);

}  // namespace tunx

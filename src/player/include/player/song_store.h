// SPDX-License-Identifier: MIT
#pragma once

#include "player/player_state.h"
#include "services/services.h"

namespace tunx {

// The most lines a song keeps; one more is read so that an over-long song can be told.
inline constexpr int kMaxSongLines = 1000;

// Reads the song named by entry into the song store, unless it is the song already held.
void LoadSong(Services& services, PlayerState& state);

// A song whose lines come while it plays (from a pipe): read into the store as playing needs
// them, with the limits LoadSong applies, and no further than the line the player stops at.
class SongStream {
 public:
  // From file `number` of `services.files`, open already; the store is emptied for it.
  SongStream(Services& services, SongStore& store, int number);

  // Returns once the store holds line `line` (and line 1001 too, for line 1000), or the
  // song has ended before it.
  void Reach(int line);

 private:
  Services& services_;
  SongStore& store_;
  int number_;
  int read_ = 0;
  bool ended_ = false;
};

}  // namespace tunx

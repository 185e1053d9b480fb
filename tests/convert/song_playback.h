// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/sounded_song.h"
#include "platform/virtual_services.h"
#include "player/unattended_play.h"
#include "support/player_harness.h"

namespace tunx {

// A song played once by the player's rules on virtual time, as --export plays it, and what
// its generator sounded.
struct SongPlayback {
  explicit SongPlayback(const std::vector<std::string>& lines) {
    files.WriteSong("SONG.TN", lines);
    const UnattendedPlay play = PlayUnattended(wiring.services, "SONG.TN");
    EXPECT_FALSE(play.Stopped()) << play.ErrorReport();
    sounded = SoundedSongOf(wiring.tones);
  }
  PlayerHarness files;
  VirtualServices wiring{files.Root(), VirtualServices::Keys::kUnattended};
  SoundedSong sounded;
};

}  // namespace tunx

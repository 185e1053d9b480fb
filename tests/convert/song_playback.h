// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/sounded_song.h"
#include "platform/virtual_services.h"
#include "player/unattended_play.h"
#include "support/temp_folder.h"

namespace tunx {

// A song played once by the player's rules on virtual time, as --export plays it, and what
// its generator sounded.
struct SongPlayback {
  explicit SongPlayback(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    folder.File("SONG.TN", bytes);
    const UnattendedPlay play = PlayUnattended(wiring.services, "SONG.TN");
    EXPECT_FALSE(play.Stopped()) << play.ErrorReport();
    sounded = SoundedSongOf(wiring.tones);
  }
  TempFolder folder{"tunx-convert"};
  VirtualServices wiring{folder.path(), VirtualServices::Keys::kUnattended};
  SoundedSong sounded;
};

}  // namespace tunx

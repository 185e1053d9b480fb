// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/sounded_song.h"
#include "player/unattended_play.h"
#include "support/temp_folder.h"
#include "virtual/virtual_services.h"

namespace tunx {

// Song lines as a file's bytes, each ended by CR LF.
inline std::string SongFile(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A song file's bytes played once by the player's rules on virtual time, as --export plays
// it: what the generator was handed (its log) and what it sounded.
struct SongPlayback {
  explicit SongPlayback(const std::string& songBytes) {
    folder.File("SONG.TN", songBytes);
    play = PlayUnattended(wiring.services, Text("SONG.TN"));
    EXPECT_FALSE(play.Stopped()) << play.ErrorReport();
    sounded = SoundedSongOf(wiring.tones);
  }

  std::vector<SoundRecord> Log() const { return wiring.tones.Log(); }

  // The period at which each tone sounded starts, from the start of the first sound.
  std::vector<int64_t> ToneOnsets() const {
    std::vector<int64_t> onsets;
    for (const SoundedSpan& span : sounded.spans) {
      if (span.IsTone()) onsets.push_back(span.start);
    }
    return onsets;
  }

  TempFolder folder{"tunx-convert"};
  VirtualServices wiring{folder.path(), VirtualServices::Keys::kUnattended};
  UnattendedPlay play;
  SoundedSong sounded;
};

}  // namespace tunx

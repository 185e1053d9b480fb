// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/virtual_services.h"
#include "player/unattended_play.h"
#include "services/tone_generator.h"
#include "support/temp_folder.h"

namespace tunx {

// A song file's bytes played by the player itself, once, on virtual time: what the generator
// was handed.
inline std::vector<SoundRecord> PlayedSounds(const std::string& songBytes) {
  const TempFolder folder("tunx-convert");
  folder.File("SONG.TN", songBytes);
  VirtualServices wiring(folder.path(), VirtualServices::Keys::kUnattended);
  const UnattendedPlay play = PlayUnattended(wiring.services, Text("SONG.TN"));
  if (play.Stopped()) return {};
  return wiring.tones.Log();
}

// The period at which each tone starts, counted from the first sound's start.
inline std::vector<int64_t> ToneOnsets(const std::vector<SoundRecord>& sounds) {
  std::vector<int64_t> onsets;
  if (sounds.empty()) return onsets;
  for (const SoundRecord& s : sounds) {
    if (!s.rest) onsets.push_back(s.firstPeriod - sounds.front().firstPeriod);
  }
  return onsets;
}

}  // namespace tunx

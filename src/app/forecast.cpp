// SPDX-License-Identifier: MIT
#include "forecast.h"

#include "platform/virtual_services.h"
#include "player/unattended_play.h"

namespace tunx {

std::shared_ptr<const std::vector<SoundRecord>> ForecastSong(const std::filesystem::path& folder,
                                                             const Text& dosName) {
  VirtualServices twin(folder, VirtualServices::Keys::kUnattended);
  PlayUnattended(twin.services, dosName);
  return std::make_shared<const std::vector<SoundRecord>>(twin.tones.Log());
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
// --check: each song read and played as the player would, on a virtual clock so that it takes
// no time, and what will not play as written told line by line.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/mode_output.h"
#include "app/modes.h"
#include "player/song_check.h"
#include "services/services.h"
#include "services/song_locator.h"
#include "virtual/virtual_services.h"

namespace tunx {

int CheckMode(const std::vector<std::string>& songs) {
  SongLocator locator;
  std::optional<VirtualServices> wiring;
  const auto servicesFor = [&](const std::filesystem::path& folder) -> Services& {
    wiring.emplace(folder, VirtualServices::Keys::kUnattended, locator.Listing());
    return wiring->services;
  };
  int status = 0;
  for (const std::string& path : songs) {
    const SongReport report = ReportSong(locator, path, servicesFor);
    for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
    if (report.failed) status = kExitFailure;
    // A reader that has gone away (EPIPE) is told nothing more, and the rest is not checked.
    if (std::fflush(stdout) == EOF) return FinishOutput(kExitFailure);
  }
  return FinishOutput(status);
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "platform/audio_output.h"

namespace tunx {

// --watch: one song (a tune song, or any format --import reads) played in a window of its
// own, played again whenever it is saved, with the line being heard shown as it sounds.
struct WatchRequest {
  std::string song;
  bool fromStart = false;           // --from-start: a save replays from the first line
  std::optional<std::string> from;  // --from: the format, as --import takes it
  int track = 0;                    // --track N
  AudioOptions audio;
};
int WatchMode(const WatchRequest& request);

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "app/version.h"

#include "platform/sdl_audio.h"
#include "platform/sound_file.h"
#include "services/printable.h"

namespace tunx {

// Begins with a std::string so that each + joins text; the result already ends in a newline.
std::string VersionText() {
  return std::string("tunx ") + TUNX_VERSION + "\n" + Printable(SdlVersionText()) + "\n" +
         SoundFileLibraryVersion() + "\n";
}

}  // namespace tunx

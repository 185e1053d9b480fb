// SPDX-License-Identifier: MIT
// Arbitrary bytes as a song, loaded and gone through line by line as playback would, with its
// sounds on a virtual clock: whatever the bytes, only run-time errors may come out of it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_drive.h"
#include "player/song_check.h"
#include "virtual/virtual_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tunx::fuzz::TemporaryFolder folder;
  {
    std::ofstream out(folder.root / "FUZZ.TN", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tunx::VirtualServices virtualServices(folder.root);
  const tunx::SongCheck check = tunx::CheckSong(virtualServices.services, "FUZZ.TN");
  // Every tone and rest it went through was handed to the generator or reported.
  if (check.lines > 1000 || check.tones + check.rests + check.comments > check.lines + 1) abort();
  return 0;
}

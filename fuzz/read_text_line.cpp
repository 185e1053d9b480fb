// SPDX-License-Identifier: MIT
// Arbitrary bytes as a song file, read line by line the way loading reads it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_drive.h"
#include "services/files.h"
#include "services/run_time_error.h"
#include "services/text_screen.h"

namespace {

// Members go in this order so that the files close before their folder is removed.
struct Drive {
  tunx::fuzz::TemporaryFolder folder;
  tunx::Display display;
  tunx::fuzz::NoKeys keys;
  tunx::Bell bell;
  tunx::TextScreen screen{display, keys, bell};
  tunx::DosFiles files{folder.root, screen};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Drive drive;
  {
    std::ofstream out(drive.folder.root / "fuzz.tn", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tunx::DosFiles& files = drive.files;
  files.OpenForInput("FUZZ.TN", 1);
  std::size_t stored = 0;
  try {
    while (files.AtEndOfFile(1) == 0) {
      const tunx::Text line = files.ReadTextLine(1);
      // NULs are dropped and a Ctrl-Z ends the file, so neither can reach a line; and no
      // line can hold more than the file did.
      for (unsigned char c : line.View()) {
        if (c == 0 || c == 26) abort();
      }
      stored += static_cast<std::size_t>(line.Length());
      if (stored > size) abort();
    }
    // At the end, reading on must raise 62 and nothing else.
    try {
      files.ReadTextLine(1);
      abort();
    } catch (const tunx::RunTimeError& e) {
      if (e.number() != tunx::err::kInputPastEndOfFile) abort();
    }
  } catch (const tunx::RunTimeError& e) {
    // Only a line too long for a text may stop the reading early.
    if (e.number() != tunx::err::kOutOfStringSpace) abort();
  }
  files.CloseFile(1);
  return 0;
}

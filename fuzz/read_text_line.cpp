// Arbitrary bytes as a song file, read line by line the way loading reads it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/files.h"
#include "services/key_source.h"
#include "services/run_time_error.h"
#include "services/text_screen.h"

namespace {

class NoKeys : public tunx::KeySource {
 public:
  std::optional<tunx::Key> NextKey(std::optional<tunx::Clock::Duration>) override { return std::nullopt; }
  void DropTypedAhead() override {}
};

std::filesystem::path MakeFolder() {
  std::string templ = (std::filesystem::temp_directory_path() / "tunx-fuzz-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) abort();
  return templ;
}

struct Drive {
  ~Drive() {
    files.reset();
    std::filesystem::remove_all(root);
  }

  std::filesystem::path root = MakeFolder();
  tunx::Display display;
  NoKeys keys;
  tunx::Bell bell;
  tunx::TextScreen screen{display, keys, bell};
  std::unique_ptr<tunx::DosFiles> files = std::make_unique<tunx::DosFiles>(root, screen);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Drive drive;
  {
    std::ofstream out(drive.root / "fuzz.tn", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tunx::DosFiles& files = *drive.files;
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

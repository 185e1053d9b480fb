// SPDX-License-Identifier: MIT
// What the fuzz targets share: a host folder that lives as long as the target, to stand for
// drive C:, and a keyboard nobody types on.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "services/key_source.h"

namespace tunx::fuzz {

// A fresh folder under the temporary directory, removed with everything in it at the end.
struct TemporaryFolder {
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tunx-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    root = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  std::filesystem::path root;
};

class NoKeys : public KeySource {
 public:
  std::optional<Key> NextKey(std::optional<Clock::Duration>) override { return std::nullopt; }
  void DropTypedAhead() override {}
};

}  // namespace tunx::fuzz

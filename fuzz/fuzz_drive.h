// SPDX-License-Identifier: MIT
// What the fuzz targets share: a host folder that lives as long as the target, to stand for
// drive C:, and a keyboard nobody types on.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "services/key_source.h"
#include "support/temp_folder.h"

namespace tunx::fuzz {

// A fresh folder under the temporary directory, removed with everything in it at the end.
struct TemporaryFolder {
  TempFolder folder{"tunx-fuzz"};
  std::filesystem::path root = folder.path();
};

class NoKeys : public KeySource {
 public:
  std::optional<Key> NextKey(std::optional<Clock::Duration>) override { return std::nullopt; }
  void DropTypedAhead() override {}
};

}  // namespace tunx::fuzz

// SPDX-License-Identifier: MIT
#include "services/song_locator.h"

#include <cstring>
#include <system_error>
#include <utility>

namespace tunx {

// Resolves a host path to its canonical folder and DOS name, or to an error text in the third
// field. A folder is read when its key first enters folders_, and the listing is kept there even
// if reading failed. Listing looks up those same entries without reading the disk, so a folder
// that has no entry gives null.
SongLocation SongLocator::Locate(const std::string& hostPath) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(hostPath, error);
  if (error) return {{}, {}, error.message()};
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Tested before error, since status can set error for a missing path too and the system's
  // wording would then be returned.
  if (status.type() == std::filesystem::file_type::not_found) return {{}, {}, "no such file"};
  if (error) return {{}, {}, error.message()};
  if (status.type() != std::filesystem::file_type::regular) return {{}, {}, "not a regular file"};

  // One key per folder however it was written: "./a.tn", "a.tn" and "sub/../a.tn" share it.
  const std::filesystem::path folderPath = std::filesystem::weakly_canonical(path.parent_path(), error);
  if (error) return {{}, {}, error.message()};
  auto [at, added] = folders_.try_emplace(folderPath);
  Folder& folder = at->second;
  if (added) folder.listing = std::make_shared<const DosFolder>(ReadDosFolder(folderPath));
  if (const int unreadable = folder.listing->error; unreadable != 0) {
    return {{}, {}, std::string("its folder cannot be read: ") + std::strerror(unreadable)};
  }
  const DosEntry* found = folder.listing->FindHost(path.filename().string());
  if (found == nullptr) return {{}, {}, "no such file"};
  return {folderPath, std::string(found->dosName), {}};
}

DosFiles::FolderListing SongLocator::Listing() const {
  // The returned function captures this, so it must not outlive the locator.
  return [this](const std::filesystem::path& hostFolder) -> std::shared_ptr<const DosFolder> {
    const auto found = folders_.find(hostFolder);
    return found == folders_.end() ? nullptr : found->second.listing;
  };
}

}  // namespace tunx

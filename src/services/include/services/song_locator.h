// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "services/dos_names.h"
#include "services/files.h"

namespace tunx {

// Where a host path given on the command line is on the DOS side: drive C: over its folder
// and the DOS name it has there. Each folder is read once however many songs it holds, and
// `Listing` hands that reading to the files service, which then need not read it again.
struct SongLocation {
  std::filesystem::path folder;
  std::string dosName;
  std::string problem;  // why it cannot be a song: "no such file", "not a regular file"...
};
class SongLocator {
 public:
  SongLocation Locate(const std::string& hostPath);
  // The folders read so far; null for any other (the files service then reads it itself).
  DosFiles::FolderListing Listing() const;

 private:
  struct Folder {
    std::shared_ptr<const DosFolder> listing;
  };
  std::map<std::filesystem::path, Folder> folders_;
};

}  // namespace tunx

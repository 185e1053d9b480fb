// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos_names.h"

namespace tunx {

// The DOS name space with a memory of what the last readings of a few folders found, so that
// probing a name that holds a "~" (an alias: otherwise the whole folder is read) costs one
// status call while the folder stays as it was. The player lists a folder before a name is
// typed, and a probe walks every folder on the way, so both fill it.
//
// A folder is known by its device and inode. What was read of it holds only while its
// modification and status-change times are those seen just before the reading: any entry
// added, removed or renamed moves the first, and setting it back moves the second. It is
// kept at all only when the folder had not been modified for kSettledSeconds before the
// reading began: some file systems keep times in steps of up to two seconds, and a change in
// the same step as the reading would leave the times as they were.
class DosNameCache {
 public:
  static constexpr std::time_t kSettledSeconds = 2;
  static constexpr std::size_t kMostFolders = 4;
  static constexpr std::size_t kMostAnswersPerFolder = 64;
  // A listing's "~" names are kept when they fit in this: some 150,000 long names.
  static constexpr std::size_t kMostBytes = std::size_t{8} << 20;

  explicit DosNameCache(std::size_t mostBytes = kMostBytes) : mostBytes_(mostBytes) {}

  // As the functions of the same name in dos_names.h.
  HostNameLookup FindHostName(const std::filesystem::path& hostFolder, std::string_view dosName);
  HostFolderLookup FindHostFolder(const std::filesystem::path& root, const std::vector<std::string>& dirs);
  int ListDosFolder(const std::filesystem::path& hostFolder, std::string_view pattern,
                    const std::function<void(std::string_view dosName, bool isDirectory)>& show);

  // How many times a folder was read for its names, listings included.
  std::size_t FolderReads() const { return reads_; }

 private:
  struct Folder {
    struct stat status {};
    std::optional<TildeNames> tildeNames;                     // every "~" name, from a listing
    std::map<std::string, std::string, std::less<>> answers;  // from probes, "" for none
    std::size_t Bytes() const;
  };
  // The folder of this status when what was read of it still holds; forgets it otherwise.
  Folder* Known(const struct stat& status);
  // The folder of this status, made afresh unless what was read still holds; put first.
  Folder& Remember(const struct stat& status);
  void Trim();

  std::size_t mostBytes_;
  std::list<Folder> folders_;  // the most recently used first
  std::size_t reads_ = 0;
};

}  // namespace tunx

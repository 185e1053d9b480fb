// SPDX-License-Identifier: MIT
#include "services/dos_name_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/dos_names.h"

namespace tunx {
namespace {

// What a string in the map of answers costs beyond its bytes, on the high side.
constexpr std::size_t kAnswerOverhead = 128;

// File times are stamped by the kernel from the real-time clock, so only that clock can say
// how long ago a folder was last changed: the program's Clock (virtual in tests, steered by the
// sound device in play) keeps the player's time, which is not the file system's.
timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFolder(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool Unchanged(const struct stat& then, const struct stat& now) {
  return SameFolder(then, now) && SameTime(then.st_mtim, now.st_mtim) && SameTime(then.st_ctim, now.st_ctim);
}

// True when the folder had been left unmodified for long enough before `readingBegan`.
bool Settled(const struct stat& status, const timespec& readingBegan) {
  const std::time_t age = readingBegan.tv_sec - status.st_mtim.tv_sec;
  return age > DosNameCache::kSettledSeconds ||
         (age == DosNameCache::kSettledSeconds && readingBegan.tv_nsec >= status.st_mtim.tv_nsec);
}

}  // namespace

std::size_t DosNameCache::Folder::Bytes() const {
  std::size_t bytes = tildeNames ? tildeNames->Bytes() : 0;
  for (const auto& [dos, host] : answers) bytes += dos.size() + host.size() + kAnswerOverhead;
  return bytes;
}

DosNameCache::Folder* DosNameCache::Known(const struct stat& status) {
  const auto it = std::find_if(folders_.begin(), folders_.end(),
                               [&](const Folder& f) { return SameFolder(f.status, status); });
  if (it == folders_.end()) return nullptr;
  if (!Unchanged(it->status, status)) {
    folders_.erase(it);
    return nullptr;
  }
  folders_.splice(folders_.begin(), folders_, it);
  return &folders_.front();
}

DosNameCache::Folder& DosNameCache::Remember(const struct stat& status) {
  if (Folder* known = Known(status)) return *known;
  folders_.emplace_front();
  folders_.front().status = status;
  return folders_.front();
}

void DosNameCache::Trim() {
  std::size_t bytes = 0;
  for (const Folder& f : folders_) bytes += f.Bytes();
  while (folders_.size() > 1 && (folders_.size() > kMostFolders || bytes > mostBytes_)) {
    bytes -= folders_.back().Bytes();
    folders_.pop_back();
  }
}

HostNameLookup DosNameCache::FindHostName(const std::filesystem::path& hostFolder, std::string_view dosName) {
  // A name without "~" is found by its case variants, or in a folder small enough to read.
  if (dosName.find('~') == std::string_view::npos) return tunx::FindHostName(hostFolder, dosName);
  struct stat status {};
  if (::stat(hostFolder.c_str(), &status) == 0) {
    if (const Folder* known = Known(status)) {
      HostNameLookup lookup;
      if (known->tildeNames) {
        lookup.hostName = known->tildeNames->Find(dosName);
        return lookup;
      }
      if (const auto it = known->answers.find(dosName); it != known->answers.end()) {
        lookup.hostName = it->second;
        return lookup;
      }
    }
  }
  const timespec began = Now();
  HostNameLookup lookup = tunx::FindHostName(hostFolder, dosName);
  if (!lookup.read) return lookup;
  ++reads_;
  if (lookup.error == 0 && Settled(lookup.status, began)) {
    Folder& folder = Remember(lookup.status);
    if (!folder.tildeNames && folder.answers.size() < kMostAnswersPerFolder) {
      folder.answers.emplace(dosName, lookup.hostName);
    }
    Trim();
  }
  return lookup;
}

HostFolderLookup DosNameCache::FindHostFolder(const std::filesystem::path& root,
                                              const std::vector<std::string>& dirs) {
  return tunx::FindHostFolder(root, dirs, [this](const std::filesystem::path& folder, std::string_view name) {
    return FindHostName(folder, name);
  });
}

int DosNameCache::ListDosFolder(const std::filesystem::path& hostFolder, std::string_view pattern,
                                const std::function<void(std::string_view dosName, bool isDirectory)>& show) {
  FolderReading reading;
  reading.mostBytes = mostBytes_;
  const timespec began = Now();
  const int error = tunx::ListDosFolder(hostFolder, pattern, show, &reading);
  if (error != 0) return error;
  ++reads_;
  if (reading.tildeNames && Settled(reading.status, began)) {
    Folder& folder = Remember(reading.status);
    folder.tildeNames = std::move(reading.tildeNames);
    folder.answers.clear();
    Trim();
  }
  return 0;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunx {

// The DOS name space over a host folder. Drive C: is the folder; every other drive letter
// names a drive that does not exist. Names are 8.3: a base of 1 to 8 characters and an
// optional extension of 1 to 3, upper case. Host names that are not valid 8.3 names are seen
// under aliases ("LONGNA~1.TXT"), so that every host file has exactly one DOS name.

inline constexpr char kDosDrive = 'C';
// The longest resolved name, drive and colon included.
inline constexpr std::size_t kMaxResolvedLength = 129;

// A fully resolved DOS name: drive, the directories from the root, and the last component.
// `leaf` is empty when the name ends at a directory ("C:\SONGS\", "C:\", "SONGS\..").
struct DosPath {
  char drive = kDosDrive;
  std::vector<std::string> dirs;
  std::string leaf;

  // "C:\SONGS\A.TN"; "C:\SONGS\" for an empty leaf.
  std::string Full() const;
  bool HasWildcards() const;
  friend bool operator==(const DosPath&, const DosPath&) = default;
};

// A resolution either gives a path or the run-time error number it would raise (64 or 68).
struct DosResolution {
  DosPath path;
  int error = 0;
};

// Resolves a name as typed by the player: optional "X:" drive, "\" or "/" separators, the
// drive's current directory in front of a relative name, a-z upper-cased, "." and ".."
// folded, extensions cut to three characters and a dot put after the eighth character of a
// longer component. `currentDir` is the current directory of drive C: (components from the
// root). Names on any other drive give 68: that drive does not exist.
DosResolution ResolveDosName(std::string_view name, const std::vector<std::string>& currentDir);

// True when the 8.3 name ("NAME.EXT" or "NAME") matches the pattern as DOS matches them: both
// are spread into eleven places (base padded to 8, extension to 3), "*" fills the rest of
// its part with "?", and "?" matches any character, padding blanks included. An empty
// pattern matches every name.
bool MatchesDosPattern(std::string_view pattern, std::string_view dosName);

// The DOS names of a folder's host names, in the same order as given. A valid 8.3 host name
// (in any case) is seen upper-cased; when several differ only in case, the first in byte
// order keeps it. Every other name gets an alias: the first six valid characters of its
// base, "~" and the lowest number from 1 not yet taken (in byte order of the host names),
// then the first three valid characters of its extension.
std::vector<std::string> AssignDosNames(const std::vector<std::string>& hostNames);

// One entry of a host folder as the DOS side sees it. The names are views into the
// DosFolder that holds the entry and live as long as it does.
struct DosEntry {
  std::string_view hostName;
  std::string_view dosName;
  bool isDirectory = false;  // after following symbolic links
  bool isRegular = false;    // a plain file (after following symbolic links)
  bool hidden = false;       // the host name begins with "."
};

// The entries of a host folder ("." and ".." left out), sorted by DOS name (base first, then
// extension). `error` is the errno of a folder that could not be read, 0 otherwise. Every
// host name is held once, so a folder costs a few dozen bytes an entry beyond its names.
// Read a folder once and keep it to look up many of its names. Movable, not copyable: the
// entries point into the folder's own storage.
class DosFolder {
 public:
  DosFolder() = default;
  DosFolder(DosFolder&&) = default;
  DosFolder& operator=(DosFolder&&) = default;
  DosFolder(const DosFolder&) = delete;
  DosFolder& operator=(const DosFolder&) = delete;

  std::vector<DosEntry> entries;
  int error = 0;

  // The entry of a DOS name, or null; in time logarithmic in the folder.
  const DosEntry* Find(std::string_view dosName) const;
  // The entry of a host name (exact bytes), or null; in time logarithmic in the folder.
  const DosEntry* FindHost(std::string_view hostName) const;

 private:
  friend DosFolder ReadDosFolder(const std::filesystem::path& hostFolder);
  std::vector<char> hostNames_;
  std::vector<char> dosNames_;
  std::vector<uint32_t> byHostName_;  // indices into entries, in byte order of host names
};
DosFolder ReadDosFolder(const std::filesystem::path& hostFolder);

// The host names of every DOS name holding a "~" in one folder (the aliases, and the valid
// names that look like them), as a listing found them: a probe of such a name needs no
// reading of its own while the folder stays as it was. 20 bytes a name beside its host bytes.
class TildeNames {
 public:
  // Building: room for `count` names of `hostBytes` in all, each added once, then sealed.
  void Reserve(std::size_t count, std::size_t hostBytes);
  void Add(std::string_view dosName, std::string_view hostName);
  void Seal();

  // The host name of a DOS name with a "~", or empty when the folder has no such DOS name.
  std::string_view Find(std::string_view dosName) const;
  std::size_t Bytes() const { return entries_.size() * sizeof(Entry) + hostNames_.size(); }
  static std::size_t BytesFor(std::size_t count, std::size_t hostBytes) {
    return count * sizeof(Entry) + hostBytes;
  }

 private:
  struct Entry {
    std::array<char, 12> dosName{};
    uint8_t dosSize = 0;
    uint8_t hostSize = 0;
    uint32_t hostStart = 0;
    std::string_view Dos() const { return {dosName.data(), dosSize}; }
  };
  std::vector<Entry> entries_;  // in byte order of DOS names once sealed
  std::vector<char> hostNames_;
};

// What a reading of a folder saw, for a cache of its names: the folder's status taken just
// before it was read (identity and times), and with a listing its "~" names, unless they
// would take more than `mostBytes`.
struct FolderReading {
  struct stat status {};
  std::size_t mostBytes = 0;
  std::optional<TildeNames> tildeNames;
};

// Calls `show` with the DOS name and the kind of each entry of a host folder whose DOS name
// matches the pattern (as MatchesDosPattern), in order of DOS names; hidden names and
// anything neither a file nor a folder are left out. Returns the errno of a folder that
// could not be read, 0 otherwise. With `reading`, says what it read there.
//
// Naming takes at most `mostBytes`: 16 bytes an entry, and for the names that need aliases
// their host names while they fit, some 170 bytes each beside their bytes. When they do
// not fit, the folder is read again for the host names of the crowds alone (names that
// share their extension and the first six characters of their alias with another). A
// folder too large to name within the bound gives ENOMEM and shows nothing: at the default,
// more than 1,440,000 entries, or crowds that need more than what the entries leave (all
// 100,000 long names of one crowd fit, 1,000,000 do not). A folder that kept changing
// between two readings gives EAGAIN.
inline constexpr std::size_t kMostListingBytes = std::size_t{22} << 20;
int ListDosFolder(const std::filesystem::path& hostFolder, std::string_view pattern,
                  const std::function<void(std::string_view dosName, bool isDirectory)>& show,
                  FolderReading* reading = nullptr, std::size_t mostBytes = kMostListingBytes);

// The host name that holds one DOS name in a host folder: what probing a name needs. A plain
// name is asked for by its case variants where that costs less than reading the folder; an
// alias needs the folder's names, and nothing more. `error` is the errno of a folder that
// could not be read; `hostName` is empty when no entry has the DOS name. `read` tells
// whether the folder was read, and `status` is the folder's status just before.
struct HostNameLookup {
  std::string hostName;
  int error = 0;
  bool read = false;
  struct stat status {};
};
HostNameLookup FindHostName(const std::filesystem::path& hostFolder, std::string_view dosName);

// The host folder of DOS directories below `root`, each name looked up by `findName`.
// `error` is 76 when a directory on the way is missing (or is a file), 75 when one could not
// be read, 0 otherwise.
struct HostFolderLookup {
  std::filesystem::path hostPath;
  int error = 0;
};
using HostNameFinder = std::function<HostNameLookup(const std::filesystem::path&, std::string_view)>;
HostFolderLookup FindHostFolder(const std::filesystem::path& root, const std::vector<std::string>& dirs,
                                const HostNameFinder& findName = nullptr);

}  // namespace tunx

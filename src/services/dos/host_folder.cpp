// SPDX-License-Identifier: MIT
// Reading host folders for the name space: a whole folder's DOS names, the host name of one
// DOS name (a probe), and the host folder of a DOS path.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numeric>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "name_table.h"
#include "services/dos_names.h"
#include "services/run_time_error.h"

namespace tunx {
using namespace dos;  // the naming pieces this file is made of
namespace {

// What an alias ("PREFIX~n.EXT") says of the names that may hold it. Only a name whose alias
// parts give this extension and whose base cut to `width` is `prefix` ever tries it; such a
// name tries numbers below n only with longer prefixes of the same base, which names outside
// that group never try either. So who gets the alias is settled by that group alone, with
// the valid names that may hold its candidates (their bases begin with the prefix, and their
// case variants that lose join the group).
struct AliasShape {
  std::string_view prefix;
  std::string_view ext;
  std::size_t width = 0;
  std::string_view number;  // the digits after "~"

  // How many names of the group, not counting valid ones, can come before the one that gets
  // the alias, itself included. Names go in byte order, each taking the lowest number still
  // free from ~1 on, and none passes a number that is free; so before the alias is given
  // every name has taken either a number of its own digit count up to this one, or one of
  // fewer digits under a longer prefix (of at most 52 characters each, valid characters
  // upper-cased). Only the earliest names of the group need keeping. Where the bound grows
  // past any folder worth the trouble, kNoBound.
  static constexpr std::size_t kNoBound = std::numeric_limits<std::size_t>::max();
  std::size_t MostBefore() const {
    constexpr std::size_t kCharacters = 52;
    constexpr std::size_t kWorthBounding = std::size_t{1} << 16;
    std::size_t firstOfBand = 1;  // 1, 10, 100...: the lowest number with as many digits
    std::size_t most = 0;
    for (std::size_t digits = 1; digits < number.size(); ++digits) {
      // The prefixes of numbers with `digits` digits that begin with this prefix.
      const std::size_t bandWidth = AliasPrefixWidth(digits + 1);
      std::size_t prefixes = 0;
      std::size_t extensions = 1;
      for (std::size_t length = prefix.size(); length <= bandWidth; ++length) {
        prefixes += extensions;
        extensions *= kCharacters;
        if (extensions > kWorthBounding) return kNoBound;
      }
      most += prefixes * 9 * firstOfBand;
      firstOfBand *= 10;
      if (most > kWorthBounding) return kNoBound;
    }
    return most + static_cast<std::size_t>(std::stoul(std::string(number))) - firstOfBand + 1;
  }

  // True when the host name can be in the group that settles who gets the alias; `valid` is
  // its AsValid83.
  bool Concerns(std::string_view host, const std::optional<ShortName>& valid) const {
    if (valid) {
      const auto [base, validExt] = SplitDosName(valid->View());
      return validExt == ext && base.starts_with(prefix);
    }
    const AliasParts parts(host);
    return parts.Ext() == ext && parts.Base().substr(0, width) == prefix;
  }
};

// The shape of a DOS name that has the form of an alias, or nullopt for one that no alias
// can be: "~" and a number from 1 without leading zero ending the base, after a prefix that
// an alias base of that number could have.
std::optional<AliasShape> AliasShapeOf(std::string_view dosName) {
  const auto [base, ext] = SplitDosName(dosName);
  const auto tilde = base.rfind('~');
  if (tilde == std::string_view::npos) return std::nullopt;
  const std::string_view digits = base.substr(tilde + 1);
  if (digits.empty() || digits.front() == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  AliasShape shape{base.substr(0, tilde), ext, AliasPrefixWidth(base.size() - tilde), digits};
  if (shape.prefix.empty() || shape.prefix.size() > shape.width) return std::nullopt;
  return shape;
}

// The first of a valid DOS name's case variants, in byte order, that the folder holds: the
// host name whose DOS name it is. Upper case sorts before lower, so counting up with the
// first letter as the highest bit, 0 for upper and 1 for lower, goes in byte order.
std::string FirstCaseVariant(int folderFd, std::string_view dosName) {
  std::vector<std::size_t> letterAt;
  for (std::size_t i = 0; i < dosName.size(); ++i) {
    if (dosName[i] >= 'A' && dosName[i] <= 'Z') letterAt.push_back(i);
  }
  std::string variant(dosName);
  const uint32_t count = uint32_t{1} << letterAt.size();
  for (uint32_t bits = 0; bits < count; ++bits) {
    for (std::size_t k = 0; k < letterAt.size(); ++k) {
      const bool lower = ((bits >> (letterAt.size() - 1 - k)) & 1U) != 0;
      variant[letterAt[k]] = static_cast<char>(dosName[letterAt[k]] + (lower ? 'a' - 'A' : 0));
    }
    // Without following links: a dangling link is an entry too, with a DOS name of its own.
    struct stat st {};
    if (fstatat(folderFd, variant.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return variant;
  }
  return {};
}

// Every name of a host folder ("." and ".." left out) into the table, with its kind, and the
// folder's status before the reading; the errno of a folder that could not be read, else 0.
int ReadNames(const std::filesystem::path& hostFolder, NameTable& table, struct stat& folderStat) {
  DIR* dir = opendir(hostFolder.c_str());
  if (dir == nullptr) return errno;
  const int fd = dirfd(dir);
  // Room for about as many names as the folder's size suggests, so that the table is not
  // copied as it grows: a copy has both the old and the new table resident at once, while
  // room reserved and never used costs address space only.
  if (fstat(fd, &folderStat) != 0) {
    const int error = errno;
    closedir(dir);
    return error;
  }
  if (folderStat.st_size > 0) {
    table.Reserve(static_cast<std::size_t>(
        std::min<off_t>(folderStat.st_size / kFolderBytesPerName, kMostNamesReserved)));
  }
  while (const dirent* ent = readdir(dir)) {
    if (!IsDotOrDotDot(ent->d_name)) table.Add(ent->d_name, KindOf(fd, *ent));
  }
  closedir(dir);
  return 0;
}

}  // namespace

namespace dos {

uint8_t KindOf(int folderFd, const dirent& ent) {
  uint8_t kind = ent.d_name[0] == '.' ? kHidden : 0;
  if (ent.d_type == DT_DIR) return kind | kDirectory;
  if (ent.d_type == DT_REG) return kind | kRegular;
  if (ent.d_type != DT_LNK && ent.d_type != DT_UNKNOWN) return kind;
  struct stat st {};
  if (fstatat(folderFd, ent.d_name, &st, 0) == 0) {
    if (S_ISDIR(st.st_mode)) kind |= kDirectory;
    if (S_ISREG(st.st_mode)) kind |= kRegular;
  }
  return kind;
}

}  // namespace dos

const DosEntry* DosFolder::Find(std::string_view dosName) const {
  const auto it =
      std::lower_bound(entries.begin(), entries.end(), dosName,
                       [](const DosEntry& e, std::string_view name) { return DosOrder(e.dosName, name); });
  return it != entries.end() && it->dosName == dosName ? &*it : nullptr;
}

const DosEntry* DosFolder::FindHost(std::string_view hostName) const {
  const auto it =
      std::lower_bound(byHostName_.begin(), byHostName_.end(), hostName,
                       [&](uint32_t i, std::string_view name) { return entries[i].hostName < name; });
  return it != byHostName_.end() && entries[*it].hostName == hostName ? &entries[*it] : nullptr;
}

DosFolder ReadDosFolder(const std::filesystem::path& hostFolder) {
  DosFolder folder;
  NameTable table;
  struct stat folderStat {};
  folder.error = ReadNames(hostFolder, table, folderStat);
  if (folder.error != 0) return folder;
  table.Assign();
  auto& records = table.Records();
  // A host name that could get no DOS name cannot be seen from the DOS side.
  std::erase_if(records, [](const NameTable::Record& r) { return r.dosName.Empty(); });
  std::sort(records.begin(), records.end(), [](const NameTable::Record& a, const NameTable::Record& b) {
    return DosOrder(a.dosName.View(), b.dosName.View());
  });
  std::size_t hostBytes = 0;
  std::size_t dosBytes = 0;
  for (const auto& r : records) {
    hostBytes += r.valid ? r.dosName.View().size() : r.hostSize;
    dosBytes += r.dosName.View().size();
  }
  // Both blocks are sized first: the entries' views point into them.
  folder.hostNames_.reserve(hostBytes);
  folder.dosNames_.reserve(dosBytes);
  folder.entries.reserve(records.size());
  for (const auto& r : records) {
    const std::string host = table.HostName(r);
    const std::string_view dos = r.dosName.View();
    DosEntry entry;
    entry.hostName = {folder.hostNames_.data() + folder.hostNames_.size(), host.size()};
    folder.hostNames_.insert(folder.hostNames_.end(), host.begin(), host.end());
    entry.dosName = {folder.dosNames_.data() + folder.dosNames_.size(), dos.size()};
    folder.dosNames_.insert(folder.dosNames_.end(), dos.begin(), dos.end());
    entry.isDirectory = (r.kind & kDirectory) != 0;
    entry.isRegular = (r.kind & kRegular) != 0;
    entry.hidden = (r.kind & kHidden) != 0;
    folder.entries.push_back(entry);
  }
  folder.byHostName_.resize(folder.entries.size());
  std::iota(folder.byHostName_.begin(), folder.byHostName_.end(), uint32_t{0});
  std::sort(folder.byHostName_.begin(), folder.byHostName_.end(),
            [&](uint32_t a, uint32_t b) { return folder.entries[a].hostName < folder.entries[b].hostName; });
  return folder;
}

HostNameLookup FindHostName(const std::filesystem::path& hostFolder, std::string_view dosName) {
  HostNameLookup lookup;
  const int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat& folderStat = lookup.status;
  if (fd < 0 || ::fstat(fd, &folderStat) != 0) {
    lookup.error = errno;
    if (fd >= 0) ::close(fd);
    return lookup;
  }
  // Every DOS name, alias or not, is an upper-case 8.3 name; nothing holds any other.
  if (const auto valid = AsValid83(dosName); !valid || valid->View() != dosName) {
    ::close(fd);
    return lookup;
  }
  // A name that has not the form of an alias can only be a valid host name's own, and the
  // first such host name in byte order holds it: one of the name's case variants.
  const std::optional<AliasShape> alias = AliasShapeOf(dosName);
  const auto letters = std::count_if(dosName.begin(), dosName.end(), IsLetter);
  // Asking for each variant costs a little more than reading an entry; a folder's size in
  // bytes tells roughly how many entries reading it would mean.
  if (!alias && (std::int64_t{1} << letters) <= folderStat.st_size / kFolderBytesPerProbe) {
    lookup.hostName = FirstCaseVariant(fd, dosName);
    ::close(fd);
    return lookup;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    lookup.error = errno;
    ::close(fd);
    return lookup;
  }
  lookup.read = true;
  bool found = false;
  // Only the names that can have a say in who gets the alias are kept and given names: the
  // valid ones that may hold a number it would try, and the earliest of the others.
  NameTable group;
  const std::size_t most = alias ? alias->MostBefore() : 0;
  std::vector<std::string> earliest;  // a heap, the latest in byte order on top
  while (const dirent* ent = readdir(dir)) {
    if (IsDotOrDotDot(ent->d_name)) continue;
    const std::string_view name = ent->d_name;
    const auto valid = AsValid83(name);
    if (valid && valid->View() == dosName) {
      if (!found || name < lookup.hostName) lookup.hostName = name;
      found = true;
    }
    if (!alias || found || !alias->Concerns(name, valid)) continue;
    if (valid || most == AliasShape::kNoBound) {
      group.Add(name, 0, valid);
    } else if (earliest.size() < most) {
      earliest.emplace_back(name);
      std::push_heap(earliest.begin(), earliest.end());
    } else if (name < earliest.front()) {
      std::pop_heap(earliest.begin(), earliest.end());
      earliest.back() = name;
      std::push_heap(earliest.begin(), earliest.end());
    }
  }
  closedir(dir);
  for (const std::string& name : earliest) group.Add(name, 0);
  if (found || !alias) return lookup;
  group.Assign(dosName);
  for (const auto& r : group.Records()) {
    if (r.dosName.View() == dosName) lookup.hostName = group.HostName(r);
  }
  return lookup;
}

HostFolderLookup FindHostFolder(const std::filesystem::path& root, const std::vector<std::string>& dirs,
                                const HostNameFinder& findName) {
  HostFolderLookup lookup{root, 0};
  for (const auto& d : dirs) {
    const HostNameLookup name = findName ? findName(lookup.hostPath, d) : FindHostName(lookup.hostPath, d);
    if (name.error != 0) {
      lookup.error =
          (name.error == ENOENT || name.error == ENOTDIR) ? err::kPathNotFound : err::kPathFileAccessError;
      return lookup;
    }
    struct stat st {};
    if (name.hostName.empty() || ::stat((lookup.hostPath / name.hostName).c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      lookup.error = err::kPathNotFound;
      return lookup;
    }
    lookup.hostPath /= name.hostName;
  }
  return lookup;
}

}  // namespace tunx

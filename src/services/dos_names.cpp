#include "services/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "services/run_time_error.h"

namespace tunx {
namespace {

constexpr std::size_t kBaseWidth = 8;
constexpr std::size_t kExtWidth = 3;
constexpr std::size_t kAliasBaseWidth = 6;
// Bytes of a folder's size for each entry it holds, on the low side (ext4 takes 12 or more
// an entry, tmpfs 20); used to weigh asking for names one by one against reading them all.
constexpr std::int64_t kFolderBytesPerProbe = 64;

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Characters that may never appear in a typed name (wildcards and separators may).
bool RefusedInTypedName(unsigned char c) {
  if (c < 32) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|': return true;
    default: return false;
  }
}

// Characters a DOS 8.3 name on disk may hold. Codes above 127 are left out on purpose: host
// names are UTF-8, and their bytes shown as code page 437 could neither be read nor typed.
bool ValidInDosName(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  static constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";
  return kPunctuation.find(c) != std::string_view::npos;
}

// One typed component (neither "." nor "..") in its 8.3 form, or nullopt for a malformed one.
std::optional<std::string> NormalizeComponent(std::string_view component) {
  std::string upper(component);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  const auto dots = std::count(upper.begin(), upper.end(), '.');
  if (dots > 1 || upper.front() == '.') return std::nullopt;
  std::string base;
  std::string ext;
  if (dots == 1) {
    const auto dot = upper.find('.');
    base = upper.substr(0, dot);
    if (base.size() > kBaseWidth) return std::nullopt;
    ext = upper.substr(dot + 1, kExtWidth);
  } else if (upper.size() > kBaseWidth) {
    base = upper.substr(0, kBaseWidth);
    ext = upper.substr(kBaseWidth, kExtWidth);
  } else {
    base = upper;
  }
  return ext.empty() ? base : base + "." + ext;
}

// The eleven places DOS compares: base padded to 8, extension to 3; "*" fills the rest of
// its part with "?".
std::string Spread(std::string_view name) {
  const auto dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  std::string out;
  auto spreadPart = [&out](std::string_view part, std::size_t width) {
    std::string piece;
    for (char c : part) {
      if (piece.size() == width) break;
      if (c == '*') {
        piece.resize(width, '?');
        break;
      }
      piece += c;
    }
    piece.resize(width, ' ');
    out += piece;
  };
  spreadPart(base, kBaseWidth);
  spreadPart(ext, kExtWidth);
  return out;
}

// A DOS name of at most 12 characters ("NAME.EXT"), held without touching the heap, so that
// a folder of many thousand names costs a fixed few bytes for each.
class ShortName {
 public:
  static constexpr std::size_t kCapacity = kBaseWidth + 1 + kExtWidth;

  ShortName() = default;
  // Base and extension; false when they do not fit.
  bool Assign(std::string_view base, std::string_view ext) {
    const std::size_t size = base.size() + (ext.empty() ? 0 : 1 + ext.size());
    if (size > kCapacity) return false;
    std::copy(base.begin(), base.end(), chars_.begin());
    if (!ext.empty()) {
      chars_[base.size()] = '.';
      std::copy(ext.begin(), ext.end(), chars_.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1);
    }
    std::fill(chars_.begin() + static_cast<std::ptrdiff_t>(size), chars_.end(), '\0');
    size_ = static_cast<uint8_t>(size);
    return true;
  }
  std::string_view View() const { return {chars_.data(), size_}; }
  bool Empty() const { return size_ == 0; }
  friend bool operator==(const ShortName& a, const ShortName& b) { return a.View() == b.View(); }

 private:
  std::array<char, kCapacity> chars_{};
  uint8_t size_ = 0;
};

struct ShortNameHash {
  std::size_t operator()(const ShortName& name) const { return std::hash<std::string_view>()(name.View()); }
};

std::pair<std::string_view, std::string_view> SplitDosName(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// The upper-cased name when the host name is already a valid 8.3 name.
std::optional<ShortName> AsValid83(std::string_view host) {
  const auto dot = host.find('.');
  const std::string_view base = host.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
  if (base.empty() || base.size() > kBaseWidth) return std::nullopt;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > kExtWidth)) return std::nullopt;
  if (!std::all_of(base.begin(), base.end(), ValidInDosName) ||
      !std::all_of(ext.begin(), ext.end(), ValidInDosName)) {
    return std::nullopt;
  }
  std::array<char, ShortName::kCapacity> upper{};
  std::transform(host.begin(), host.end(), upper.begin(), Upper);
  ShortName name;
  name.Assign({upper.data(), base.size()},
              ext.empty() ? std::string_view() : std::string_view(upper.data() + dot + 1, ext.size()));
  return name;
}

std::string ValidUpper(std::string_view part, std::size_t limit) {
  std::string out;
  for (char c : part) {
    if (out.size() == limit) break;
    if (ValidInDosName(c)) out += Upper(c);
  }
  return out;
}

// The base and extension an alias is made from: leading dots dropped, the extension after
// the last dot.
std::pair<std::string, std::string> AliasParts(std::string_view host) {
  const auto first = host.find_first_not_of('.');
  host = first == std::string_view::npos ? std::string_view() : host.substr(first);
  const auto dot = host.rfind('.');
  std::string base = ValidUpper(host.substr(0, dot), kBaseWidth);
  std::string ext =
      dot == std::string_view::npos ? std::string() : ValidUpper(host.substr(dot + 1), kExtWidth);
  // A name with nothing usable before its extension still needs a base.
  if (base.empty()) base = "_";
  return {base, ext};
}

// The extension a host name's DOS name will have, whether it is valid or gets an alias.
std::string DosExtensionOf(std::string_view host) {
  if (const auto valid = AsValid83(host)) return std::string(SplitDosName(valid->View()).second);
  return AliasParts(host).second;
}

// The DOS names of host names, in the order given. Only names with the same extension can
// take each other's DOS names, so the names of one extension may be assigned on their own
// and come out the same as among all.
std::vector<ShortName> AssignShortNames(const std::vector<std::string_view>& hostNames) {
  std::vector<ShortName> dosNames(hostNames.size());
  // Valid names first, so that no alias can take the name a host file already has; of
  // names differing only in case, the first in byte order keeps it.
  std::vector<uint32_t> valid;
  for (uint32_t i = 0; i < hostNames.size(); ++i) {
    if (auto name = AsValid83(hostNames[i])) {
      dosNames[i] = *name;
      valid.push_back(i);
    }
  }
  std::sort(valid.begin(), valid.end(), [&](uint32_t a, uint32_t b) {
    const auto byName = dosNames[a].View() <=> dosNames[b].View();
    return byName != 0 ? byName < 0 : hostNames[a] < hostNames[b];
  });
  // The valid names held, sorted: a plain array costs a few bytes a name where a hash set
  // would cost dozens, and a large folder's names are mostly valid ones.
  std::vector<ShortName> held;
  held.reserve(valid.size());
  for (const uint32_t i : valid) {
    if (!held.empty() && held.back() == dosNames[i]) {
      dosNames[i] = ShortName();
    } else {
      held.push_back(dosNames[i]);
    }
  }
  valid = {};
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < hostNames.size(); ++i) {
    if (dosNames[i].Empty()) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return hostNames[a] < hostNames[b]; });
  std::unordered_set<ShortName, ShortNameHash> aliases;
  auto isFree = [&](const ShortName& name) {
    const bool isHeld =
        std::binary_search(held.begin(), held.end(), name,
                           [](const ShortName& x, const ShortName& y) { return x.View() < y.View(); });
    return !isHeld && aliases.insert(name).second;
  };
  // Where each alias stem's search for a free number goes on: every lower number is taken
  // already, so a folder of many similar names costs no more than a few tries per name.
  std::unordered_map<ShortName, int, ShortNameHash> nextNumber;
  for (const uint32_t i : order) {
    const auto [base, ext] = AliasParts(hostNames[i]);
    ShortName stem;
    stem.Assign(base, ext);
    int& next = nextNumber.try_emplace(stem, 1).first->second;
    for (int n = next;; ++n) {
      const std::string tail = "~" + std::to_string(n);
      ShortName candidate;
      // Past ~9999999 no alias fits in eight places; such a name stays without one.
      if (tail.size() > kBaseWidth ||
          !candidate.Assign(base.substr(0, std::min(kAliasBaseWidth, kBaseWidth - tail.size())) + tail,
                            ext)) {
        break;
      }
      if (isFree(candidate)) {
        dosNames[i] = candidate;
        next = n + 1;
        break;
      }
    }
  }
  return dosNames;
}

// The kind of an entry, from the directory itself where it says, else from stat: stat, not
// lstat, so that symbolic links are followed; a dangling one is neither file nor folder.
void SetKind(int folderFd, const dirent& ent, DosEntry& entry) {
  if (ent.d_type == DT_DIR || ent.d_type == DT_REG) {
    entry.isDirectory = ent.d_type == DT_DIR;
    entry.isRegular = ent.d_type == DT_REG;
    return;
  }
  if (ent.d_type != DT_LNK && ent.d_type != DT_UNKNOWN) return;
  struct stat st {};
  if (fstatat(folderFd, ent.d_name, &st, 0) == 0) {
    entry.isDirectory = S_ISDIR(st.st_mode);
    entry.isRegular = S_ISREG(st.st_mode);
  }
}

bool DosOrder(std::string_view a, std::string_view b) {
  return SplitDosName(a) < SplitDosName(b);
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

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::string DosPath::Full() const {
  std::string out{drive, ':', '\\'};
  for (const auto& d : dirs) out += d + "\\";
  out += leaf;
  return out;
}

bool DosPath::HasWildcards() const {
  auto wild = [](const std::string& s) { return s.find_first_of("*?") != std::string::npos; };
  return wild(leaf) || std::any_of(dirs.begin(), dirs.end(), wild);
}

DosResolution ResolveDosName(std::string_view name, const std::vector<std::string>& currentDir) {
  DosResolution result;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    result.path.drive = Upper(name[0]);
    name.remove_prefix(2);
  }
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return RefusedInTypedName(static_cast<unsigned char>(c)); })) {
    result.error = err::kBadFileName;
    return result;
  }
  // Only drive C: exists; naming another is refused whether or not its current directory
  // would be needed.
  if (result.path.drive != kDosDrive) {
    result.error = err::kDeviceUnavailable;
    return result;
  }
  const bool absolute = !name.empty() && (name.front() == '\\' || name.front() == '/');
  if (absolute) name.remove_prefix(1);
  std::vector<std::string> components;
  std::size_t start = 0;
  while (true) {
    const auto sep = name.find_first_of("\\/", start);
    components.emplace_back(name.substr(start, sep == std::string_view::npos ? sep : sep - start));
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  std::vector<std::string> dirs = absolute ? std::vector<std::string>() : currentDir;
  std::string leaf;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    const bool last = i + 1 == components.size();
    if (component.empty()) {
      // Only the end may be empty ("SONGS\"): two separators in a row are malformed.
      if (!last) {
        result.error = err::kBadFileName;
        return result;
      }
    } else if (component == ".") {
    } else if (component == "..") {
      if (dirs.empty()) {
        result.error = err::kBadFileName;
        return result;
      }
      dirs.pop_back();
    } else {
      auto normal = NormalizeComponent(component);
      if (!normal) {
        result.error = err::kBadFileName;
        return result;
      }
      if (last) {
        leaf = *normal;
      } else {
        dirs.push_back(*normal);
      }
    }
  }
  result.path.dirs = std::move(dirs);
  result.path.leaf = std::move(leaf);
  if (result.path.Full().size() > kMaxResolvedLength) result.error = err::kBadFileName;
  return result;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view dosName) {
  if (pattern.empty()) return true;
  const std::string want = Spread(pattern);
  const std::string have = Spread(dosName);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}

std::vector<std::string> AssignDosNames(const std::vector<std::string>& hostNames) {
  const std::vector<std::string_view> views(hostNames.begin(), hostNames.end());
  const std::vector<ShortName> shortNames = AssignShortNames(views);
  std::vector<std::string> dosNames;
  dosNames.reserve(shortNames.size());
  for (const ShortName& name : shortNames) dosNames.emplace_back(name.View());
  return dosNames;
}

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
  DIR* dir = opendir(hostFolder.c_str());
  if (dir == nullptr) {
    folder.error = errno;
    return folder;
  }
  const int fd = dirfd(dir);
  // Names go into one block as they are read; the views are made once it no longer grows.
  std::vector<uint32_t> nameStarts;
  while (const dirent* ent = readdir(dir)) {
    if (IsDotOrDotDot(ent->d_name)) continue;
    DosEntry entry;
    entry.hidden = ent->d_name[0] == '.';
    SetKind(fd, *ent, entry);
    nameStarts.push_back(static_cast<uint32_t>(folder.hostNames_.size()));
    folder.hostNames_.insert(folder.hostNames_.end(), ent->d_name, ent->d_name + std::strlen(ent->d_name));
    folder.entries.push_back(entry);
  }
  closedir(dir);
  // What doubling left spare goes before the names are assigned, when memory is at its peak.
  folder.hostNames_.shrink_to_fit();
  folder.entries.shrink_to_fit();
  nameStarts.push_back(static_cast<uint32_t>(folder.hostNames_.size()));
  std::vector<std::string_view> hostNames(folder.entries.size());
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    hostNames[i] = {folder.hostNames_.data() + nameStarts[i], nameStarts[i + 1] - nameStarts[i]};
  }
  nameStarts = {};
  std::vector<ShortName> dosNames = AssignShortNames(hostNames);
  std::size_t dosBytes = 0;
  for (const ShortName& name : dosNames) dosBytes += name.View().size();
  folder.dosNames_.reserve(dosBytes);
  for (std::size_t i = 0; i < folder.entries.size(); ++i) {
    const std::string_view name = dosNames[i].View();
    const char* start = folder.dosNames_.data() + folder.dosNames_.size();
    folder.dosNames_.insert(folder.dosNames_.end(), name.begin(), name.end());
    folder.entries[i].hostName = hostNames[i];
    folder.entries[i].dosName = {start, name.size()};
  }
  dosNames = {};
  hostNames = {};
  // A host name that could get no DOS name cannot be seen from the DOS side.
  std::erase_if(folder.entries, [](const DosEntry& e) { return e.dosName.empty(); });
  std::sort(folder.entries.begin(), folder.entries.end(),
            [](const DosEntry& a, const DosEntry& b) { return DosOrder(a.dosName, b.dosName); });
  folder.byHostName_.resize(folder.entries.size());
  std::iota(folder.byHostName_.begin(), folder.byHostName_.end(), uint32_t{0});
  std::sort(folder.byHostName_.begin(), folder.byHostName_.end(),
            [&](uint32_t a, uint32_t b) { return folder.entries[a].hostName < folder.entries[b].hostName; });
  return folder;
}

HostNameLookup FindHostName(const std::filesystem::path& hostFolder, std::string_view dosName) {
  HostNameLookup lookup;
  const int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat folderStat {};
  if (fd < 0 || ::fstat(fd, &folderStat) != 0) {
    lookup.error = errno;
    if (fd >= 0) ::close(fd);
    return lookup;
  }
  // Every alias holds a "~"; a name without one can only be a valid host name's own, and
  // the first such host name in byte order holds it: one of the name's case variants.
  const bool mayBeAlias = dosName.find('~') != std::string_view::npos;
  const auto letters =
      std::count_if(dosName.begin(), dosName.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  // Asking for each variant costs a little more than reading an entry; a folder's size in
  // bytes tells roughly how many entries reading it would mean.
  if (!mayBeAlias && (std::int64_t{1} << letters) <= folderStat.st_size / kFolderBytesPerProbe) {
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
  const std::string_view wantedExt = SplitDosName(dosName).second;
  bool found = false;
  std::vector<std::string> sameExtension;
  while (const dirent* ent = readdir(dir)) {
    if (IsDotOrDotDot(ent->d_name)) continue;
    const std::string_view name = ent->d_name;
    if (const auto valid = AsValid83(name); valid && valid->View() == dosName) {
      if (!found || name < lookup.hostName) lookup.hostName = name;
      found = true;
    }
    if (mayBeAlias && !found && DosExtensionOf(name) == wantedExt) sameExtension.emplace_back(name);
  }
  closedir(dir);
  if (found || !mayBeAlias) return lookup;
  const std::vector<std::string_view> hostNames(sameExtension.begin(), sameExtension.end());
  const std::vector<ShortName> dosNames = AssignShortNames(hostNames);
  for (std::size_t i = 0; i < dosNames.size(); ++i) {
    if (dosNames[i].View() == dosName) lookup.hostName = sameExtension[i];
  }
  return lookup;
}

HostFolderLookup FindHostFolder(const std::filesystem::path& root, const std::vector<std::string>& dirs) {
  HostFolderLookup lookup{root, 0};
  for (const auto& d : dirs) {
    const HostNameLookup name = FindHostName(lookup.hostPath, d);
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

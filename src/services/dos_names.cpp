#include "services/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>

#include "services/run_time_error.h"

namespace tunx {
namespace {

constexpr std::size_t kBaseWidth = 8;
constexpr std::size_t kExtWidth = 3;
constexpr std::size_t kAliasBaseWidth = 6;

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

// The upper-cased name when the host name is already a valid 8.3 name.
std::optional<std::string> AsValid83(const std::string& host) {
  const auto dot = host.find('.');
  const std::string base = host.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : host.substr(dot + 1);
  if (base.empty() || base.size() > kBaseWidth) return std::nullopt;
  if (dot != std::string::npos && (ext.empty() || ext.size() > kExtWidth)) return std::nullopt;
  auto allValid = [](const std::string& s) { return std::all_of(s.begin(), s.end(), ValidInDosName); };
  if (!allValid(base) || !allValid(ext)) return std::nullopt;
  std::string upper = host;
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  return upper;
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

std::pair<std::string_view, std::string_view> SplitDosName(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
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
      // A run of separators reads as one: "SONGS/\" (a path typed with its own separator, to
      // which the player adds "\") names SONGS, and "A\\B" is A\B. Only at the end does an
      // empty component stay, as the folder itself ("SONGS\").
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
  std::vector<std::size_t> order(hostNames.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });

  std::vector<std::string> dosNames(hostNames.size());
  std::set<std::string> taken;
  // Valid names first, so that no alias can take the name a host file already has.
  for (std::size_t i : order) {
    if (auto valid = AsValid83(hostNames[i]); valid && taken.insert(*valid).second) dosNames[i] = *valid;
  }
  // Where each alias stem's search for a free number goes on: every lower number is taken
  // already, so a folder of many similar names costs no more than a few tries per name.
  std::map<std::pair<std::string, std::string>, int> nextNumber;
  for (std::size_t i : order) {
    if (!dosNames[i].empty()) continue;
    const auto stem = AliasParts(hostNames[i]);
    const auto& [base, ext] = stem;
    int& next = nextNumber.try_emplace(stem, 1).first->second;
    for (int n = next;; ++n) {
      const std::string tail = "~" + std::to_string(n);
      std::string candidate = base.substr(0, std::min(kAliasBaseWidth, kBaseWidth - tail.size())) + tail;
      if (!ext.empty()) candidate += "." + ext;
      if (taken.insert(candidate).second) {
        dosNames[i] = candidate;
        next = n + 1;
        break;
      }
    }
  }
  return dosNames;
}

const DosEntry* DosFolder::Find(std::string_view dosName) const {
  for (const auto& e : entries) {
    if (e.dosName == dosName) return &e;
  }
  return nullptr;
}

DosFolder ReadDosFolder(const std::filesystem::path& hostFolder) {
  DosFolder folder;
  DIR* dir = opendir(hostFolder.c_str());
  if (dir == nullptr) {
    folder.error = errno;
    return folder;
  }
  const int fd = dirfd(dir);
  std::vector<std::string> names;
  while (const dirent* ent = readdir(dir)) {
    const std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    DosEntry entry;
    entry.hostName = name;
    entry.hidden = name.front() == '.';
    struct stat st {};
    // stat, not lstat: symbolic links are followed; a dangling one is neither file nor folder.
    if (fstatat(fd, name.c_str(), &st, 0) == 0) {
      entry.isDirectory = S_ISDIR(st.st_mode);
      entry.isRegular = S_ISREG(st.st_mode);
    }
    folder.entries.push_back(std::move(entry));
    names.push_back(name);
  }
  closedir(dir);
  const auto dosNames = AssignDosNames(names);
  for (std::size_t i = 0; i < dosNames.size(); ++i) folder.entries[i].dosName = dosNames[i];
  std::sort(folder.entries.begin(), folder.entries.end(), [](const DosEntry& a, const DosEntry& b) {
    return SplitDosName(a.dosName) < SplitDosName(b.dosName);
  });
  return folder;
}

HostFolderLookup FindHostFolder(const std::filesystem::path& root, const std::vector<std::string>& dirs) {
  HostFolderLookup lookup{root, 0};
  for (const auto& d : dirs) {
    const DosFolder folder = ReadDosFolder(lookup.hostPath);
    if (folder.error != 0) {
      lookup.error = (folder.error == ENOENT || folder.error == ENOTDIR) ? err::kPathNotFound
                                                                         : err::kPathFileAccessError;
      return lookup;
    }
    const DosEntry* entry = folder.Find(d);
    if (entry == nullptr || !entry->isDirectory) {
      lookup.error = err::kPathNotFound;
      return lookup;
    }
    lookup.hostPath /= entry->hostName;
  }
  return lookup;
}

}  // namespace tunx

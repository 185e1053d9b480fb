// SPDX-License-Identifier: MIT
#include "services/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>

#include "dos_name_table.h"
#include "services/run_time_error.h"

namespace tunx {
using namespace dos;  // the naming pieces this file is made of
namespace {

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

// The aliases given so far: open addressing in one array sized at the start for every name
// that may need one, at most half full, so a folder of long names costs 26 bytes a name here
// where a node-based set would cost some 56.
class AliasSet {
 public:
  explicit AliasSet(std::size_t most) : slots_(std::bit_ceil(std::max<std::size_t>(2 * most, 2))) {}

  // False when the name is in the set already.
  bool Insert(const ShortName& name) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = ShortNameHash()(name) & mask;; i = (i + 1) & mask) {
      if (slots_[i].Empty()) {
        slots_[i] = name;
        return true;
      }
      if (slots_[i] == name) return false;
    }
  }

 private:
  std::vector<ShortName> slots_;  // an empty name marks a free slot
};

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

void NameTable::Assign(std::string_view until, const std::function<bool(const ShortName&)>& heldElsewhere) {
  // Valid names first, so that no alias can take the name a host file already has; of
  // names differing only in case, the first in byte order keeps it, and the others need
  // aliases like any name that is not valid.
  const auto validEnd =
      std::partition(records_.begin(), records_.end(), [](const Record& r) { return r.valid; });
  std::sort(records_.begin(), validEnd, [&](const Record& a, const Record& b) {
    const auto byName = a.dosName.View() <=> b.dosName.View();
    return byName != 0 ? byName < 0 : HostName(a) < HostName(b);
  });
  std::vector<Record> losers;
  auto kept = records_.begin();
  for (auto it = records_.begin(); it != validEnd; ++it) {
    if (kept != records_.begin() && (kept - 1)->dosName == it->dosName) {
      losers.push_back(*it);
    } else {
      *kept++ = *it;
    }
  }
  // The losers fill exactly the room the compaction left.
  const auto heldEnd = kept;
  for (Record& loser : losers) {
    Keep(loser, HostName(loser));
    loser.dosName = ShortName();
    *kept++ = loser;
  }
  losers = {};
  for (auto it = heldEnd; it != records_.end(); ++it) it->dosName = ShortName();

  // The valid names held are the sorted front of the records: a binary search there costs
  // nothing more, where a hash set of them would cost dozens of bytes a name.
  const std::size_t heldCount = static_cast<std::size_t>(heldEnd - records_.begin());
  auto isHeld = [&](const ShortName& name) {
    const auto end = records_.begin() + static_cast<std::ptrdiff_t>(heldCount);
    const auto it =
        std::lower_bound(records_.begin(), end, name.View(),
                         [](const Record& r, std::string_view n) { return r.dosName.View() < n; });
    return (it != end && it->dosName == name) || (heldElsewhere && heldElsewhere(name));
  };
  const auto others = records_.begin() + static_cast<std::ptrdiff_t>(heldCount);
  AliasSet aliases(static_cast<std::size_t>(records_.end() - others));
  // Where each alias stem's search for a free number goes on: every lower number is taken
  // already, so a folder of many similar names costs no more than a few tries per name.
  std::unordered_map<ShortName, int, ShortNameHash> nextNumber;
  auto give = [&](Record& record) {
    const AliasParts parts(Bytes(record));
    const std::string_view base = parts.Base();
    const std::string_view ext = parts.Ext();
    ShortName stem;
    stem.Assign(base, ext);
    int& next = nextNumber.try_emplace(stem, 1).first->second;
    for (int n = next;; ++n) {
      const std::string tail = "~" + std::to_string(n);
      ShortName candidate;
      // Past ~9999999 no alias fits in eight places; such a name stays without one.
      if (tail.size() > kBaseWidth ||
          !candidate.Assign(std::string(base.substr(0, AliasPrefixWidth(tail.size()))) + tail, ext)) {
        return;
      }
      if (!isHeld(candidate) && aliases.Insert(candidate)) {
        record.dosName = candidate;
        next = n + 1;
        return;
      }
    }
  };
  // Aliases go out in byte order of the host names.
  auto byHost = [&](const Record& a, const Record& b) { return Bytes(a) < Bytes(b); };
  if (until.empty()) {
    std::sort(others, records_.end(), byHost);
    for (auto it = others; it != records_.end(); ++it) give(*it);
    return;
  }
  // For one alias alone, the names come off a heap in that order until one gets it: a
  // heap is made in linear time, where sorting them all would cost more than the rest.
  auto later = [&](const Record& a, const Record& b) { return byHost(b, a); };
  std::make_heap(others, records_.end(), later);
  for (auto end = records_.end(); end != others; --end) {
    std::pop_heap(others, end, later);
    give(*(end - 1));
    if ((end - 1)->dosName.View() == until) return;
  }
}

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
    if (component.empty() || component == ".") {
      // A run of separators reads as one: "SONGS/\" (a path typed with its own separator, to
      // which the player adds "\") names SONGS, and "A\\B" is A\B. Only at the end does an
      // empty component stay, as the folder itself ("SONGS\"). "." stays where it is.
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
  NameTable table;
  for (const auto& name : hostNames) table.Add(name, 0);
  table.Assign();
  // Host names of one folder differ, so each finds its own record.
  std::unordered_map<std::string, std::string> dosNameOf;
  for (const auto& record : table.Records()) dosNameOf[table.HostName(record)] = record.dosName.View();
  std::vector<std::string> dosNames;
  dosNames.reserve(hostNames.size());
  for (const auto& name : hostNames) dosNames.push_back(dosNameOf[name]);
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

void TildeNames::Reserve(std::size_t count, std::size_t hostBytes) {
  entries_.reserve(count);
  hostNames_.reserve(hostBytes);
}

void TildeNames::Add(std::string_view dosName, std::string_view hostName) {
  Entry entry;
  entry.dosSize = static_cast<uint8_t>(std::min(dosName.size(), entry.dosName.size()));
  std::copy_n(dosName.begin(), entry.dosSize, entry.dosName.begin());
  entry.hostSize = static_cast<uint8_t>(std::min<std::size_t>(hostName.size(), 255));
  entry.hostStart = static_cast<uint32_t>(hostNames_.size());
  hostNames_.insert(hostNames_.end(), hostName.begin(), hostName.begin() + entry.hostSize);
  entries_.push_back(entry);
}

void TildeNames::Seal() {
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.Dos() < b.Dos(); });
}

std::string_view TildeNames::Find(std::string_view dosName) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), dosName,
                                   [](const Entry& e, std::string_view name) { return e.Dos() < name; });
  if (it == entries_.end() || it->Dos() != dosName) return {};
  return {hostNames_.data() + it->hostStart, it->hostSize};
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

// SPDX-License-Identifier: MIT
// The directory listing: a folder's entries named in a bounded memory.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "name_table.h"
#include "services/dos_names.h"

namespace tunx {
using namespace dos;  // the naming pieces this file is made of
namespace {

bool SameStatus(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A folder's entry as a listing holds it, in 16 bytes: the name in DOS's eleven places (base
// and extension each padded with NULs), a valid name's own, or the base and extension its
// alias will be made from; then its kind and state, and a valid name's lower-case letters or,
// once given, its alias number.
struct Listed {
  std::array<char, kBaseWidth + kExtWidth> name{};
  uint8_t flags = 0;
  uint32_t extra = 0;

  enum Flag : uint8_t { kValid = 8, kHolds = 16, kGiven = 32, kCrowded = 64 };

  void Set(std::string_view base, std::string_view ext) {
    name.fill('\0');
    std::copy(base.begin(), base.end(), name.begin());
    std::copy(ext.begin(), ext.end(), name.begin() + kBaseWidth);
  }
  std::string_view Part(std::size_t from, std::size_t width) const {
    std::size_t size = 0;
    while (size < width && name[from + size] != '\0') ++size;
    return {name.data() + from, size};
  }
  std::string_view Base() const { return Part(0, kBaseWidth); }
  std::string_view Ext() const { return Part(kBaseWidth, kExtWidth); }
  std::string DosName() const {
    const std::string_view ext = Ext();
    return std::string(Base()) + (ext.empty() ? "" : ".") + std::string(ext);
  }
  bool Takes() const { return (flags & kHolds) == 0; }  // takes an alias (or none fits)
};
static_assert(sizeof(Listed) == 16);

// Extension first, then the base: the order the naming searches in, where the names that
// share an extension and the first `width` characters of the base lie together.
int CompareByExtension(const Listed& a, const Listed& b, std::size_t width = kBaseWidth) {
  if (const int ext = std::memcmp(a.name.data() + kBaseWidth, b.name.data() + kBaseWidth, kExtWidth);
      ext != 0) {
    return ext;
  }
  return std::memcmp(a.name.data(), b.name.data(), width);
}

// Of valid host names differing in case, the first in byte order: upper case sorts before
// lower, so the first letter where they differ decides.
bool CaseFirst(uint32_t a, uint32_t b) {
  const uint32_t differ = a ^ b;
  return differ != 0 && (a & (differ & -differ)) == 0;
}

// Lists a folder in no more memory than its bound. The first reading keeps every
// entry as a Listed, and the host names of the entries that need aliases while they fit.
// When they do not, the only entries whose host names matter are those of a crowd: a name
// alone among the others in its extension and first six characters takes the lowest of ~1 to
// ~9 that no valid name holds, whatever the order. A second reading then gathers only the
// crowds' host names.
class FolderLister {
 public:
  FolderLister(const std::filesystem::path& hostFolder, std::size_t mostBytes)
      : hostFolder_(hostFolder), mostBytes_(mostBytes) {}

  // The errno of a folder that could not be read (ENOMEM for one too large to name), else 0.
  int Name(FolderReading* reading, std::size_t mostTildeBytes) {
    if (const int error = Read(true); error != 0) return error;
    if (reading != nullptr) reading->status = status_;
    SortByExtension();
    if (keeping_) {
      AddLosers();
      if (BytesHeld() > mostBytes_) Forget();
    }
    const bool complete = keeping_;
    if (!complete) {
      NameLoners();
      if (const int error = Read(false); error != 0) return error;
      AddLosers();
    }
    if (BytesHeld() > mostBytes_) return ENOMEM;
    others_.Assign({}, [this](const ShortName& name) { return Held(name); });
    if (complete && reading != nullptr) reading->tildeNames = TildeNamesOf(mostTildeBytes);
    if (!Give()) return EAGAIN;
    return 0;
  }

  // Every entry that has a DOS name and is shown, matching the pattern, in listing order.
  void Show(std::string_view pattern, const std::function<void(std::string_view, bool)>& show) {
    std::erase_if(entries_, [&](Listed& e) {
      if (e.Takes()) {
        if ((e.flags & Listed::kGiven) == 0) return true;
        const std::string tail = "~" + std::to_string(e.extra);
        const std::string ext(e.Ext());
        e.Set(std::string(e.Base().substr(0, AliasPrefixWidth(tail.size()))) + tail, ext);
      }
      const bool shown = (e.flags & kHidden) == 0 && (e.flags & (kRegular | kDirectory)) != 0;
      return !shown || !MatchesDosPattern(pattern, e.DosName());
    });
    std::sort(entries_.begin(), entries_.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    for (const Listed& e : entries_) show(e.DosName(), (e.flags & kDirectory) != 0);
  }

 private:
  std::size_t BytesHeld() const {
    return entries_.size() * sizeof(Listed) + others_.Bytes() +
           others_.Records().size() * NameTable::kAssignBytesPerName;
  }

  // The first reading (`first`) keeps every entry; the second, the host names of crowds.
  int Read(bool first) {
    DIR* dir = opendir(hostFolder_.c_str());
    if (dir == nullptr) return errno;
    const int fd = dirfd(dir);
    struct stat status {};
    if (fstat(fd, &status) != 0) {
      const int error = errno;
      closedir(dir);
      return error;
    }
    if (first) {
      status_ = status;
      // Room reserved costs address space only, where growing would copy.
      if (status.st_size > 0) {
        entries_.reserve(static_cast<std::size_t>(std::min<off_t>(
            status.st_size / kFolderBytesPerName, static_cast<off_t>(mostBytes_ / sizeof(Listed)))));
      }
    } else if (!SameStatus(status, status_)) {
      // Changed since the first reading: the two would not agree.
      closedir(dir);
      return EAGAIN;
    }
    others_ = NameTable();
    keeping_ = true;
    int error = 0;
    while (const dirent* ent = readdir(dir)) {
      if (IsDotOrDotDot(ent->d_name)) continue;
      const std::string_view host = ent->d_name;
      const auto valid = AsValid83(host);
      if (first) {
        if (entries_.size() == entries_.capacity() && (entries_.size() + 1) * sizeof(Listed) > mostBytes_) {
          error = ENOMEM;
          break;
        }
        Listed e;
        e.flags = KindOf(fd, *ent);
        if (valid) {
          const auto [base, ext] = SplitDosName(valid->View());
          e.Set(base, ext);
          e.flags |= Listed::kValid;
          e.extra = LowerLettersOf(host);
        } else {
          const AliasParts parts(host);
          e.Set(parts.Base(), parts.Ext());
          if (keeping_) {
            others_.AddTaker(host, e.flags);
            if (BytesHeld() > mostBytes_) Forget();
          }
        }
        entries_.push_back(e);
      } else if (!valid && InCrowd(host)) {
        others_.AddTaker(host, KindOf(fd, *ent));
        if (BytesHeld() > mostBytes_) {
          error = ENOMEM;
          break;
        }
      }
    }
    closedir(dir);
    return error;
  }

  void SortByExtension() {
    std::sort(entries_.begin(), entries_.end(), [](const Listed& a, const Listed& b) {
      if (const int byName = CompareByExtension(a, b); byName != 0) return byName < 0;
      const bool validA = (a.flags & Listed::kValid) != 0;
      const bool validB = (b.flags & Listed::kValid) != 0;
      if (validA != validB) return validA;
      return validA && CaseFirst(a.extra, b.extra);
    });
    // Valid names first, so that no alias can take the name a host file already has; of
    // names differing only in case, the first in byte order keeps it.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Listed& e = entries_[i];
      if ((e.flags & Listed::kValid) == 0) continue;
      if (i == 0 || (entries_[i - 1].flags & Listed::kValid) == 0 ||
          CompareByExtension(entries_[i - 1], e) != 0) {
        e.flags |= Listed::kHolds;
      }
    }
  }

  // The entries of one extension and first `width` characters of base as `e`.
  std::pair<std::vector<Listed>::iterator, std::vector<Listed>::iterator> Run(const Listed& e,
                                                                              std::size_t width) {
    return std::equal_range(entries_.begin(), entries_.end(), e, [width](const Listed& a, const Listed& b) {
      return CompareByExtension(a, b, width) < 0;
    });
  }

  bool Held(const ShortName& name) const {
    const auto [base, ext] = SplitDosName(name.View());
    Listed key;
    key.Set(base, ext);
    const auto it =
        std::lower_bound(entries_.begin(), entries_.end(), key,
                         [](const Listed& a, const Listed& b) { return CompareByExtension(a, b) < 0; });
    return it != entries_.end() && CompareByExtension(*it, key) == 0 && (it->flags & Listed::kHolds) != 0;
  }

  // Names every entry alone in its six characters and extension, and marks the crowds.
  void NameLoners() {
    for (auto first = entries_.begin(); first != entries_.end();) {
      const auto end = Run(*first, kAliasBaseWidth).second;
      const auto takers = std::count_if(first, end, [](const Listed& e) { return e.Takes(); });
      for (auto it = first; it != end; ++it) {
        if (takers == 1 && it->Takes()) {
          const std::string prefix(it->Base().substr(0, kAliasBaseWidth));
          for (uint32_t n = 1; n <= 9 && (it->flags & Listed::kGiven) == 0; ++n) {
            ShortName candidate;
            candidate.Assign(prefix + "~" + std::to_string(n), it->Ext());
            if (!Held(candidate)) {
              it->extra = n;
              it->flags |= Listed::kGiven;
            }
          }
        }
      }
      const bool crowd = takers > 1 || std::any_of(first, end, [](const Listed& e) {
                           return e.Takes() && (e.flags & Listed::kGiven) == 0;
                         });
      if (crowd) {
        for (auto it = first; it != end; ++it) it->flags |= Listed::kCrowded;
      }
      first = end;
    }
  }

  bool InCrowd(std::string_view host) {
    const AliasParts parts(host);
    Listed key;
    key.Set(parts.Base(), parts.Ext());
    const auto [first, end] = Run(key, kAliasBaseWidth);
    return first != end && (first->flags & Listed::kCrowded) != 0;
  }

  // Valid names whose DOS name a case variant holds take aliases too, from their host names
  // (which their letters give back), in a crowd or whenever every name is being named.
  void AddLosers() {
    for (Listed& e : entries_) {
      if ((e.flags & Listed::kValid) == 0 || !e.Takes() || (e.flags & Listed::kGiven) != 0) continue;
      others_.AddTaker(WithLowerLetters(e.DosName(), e.extra), e.flags & (kDirectory | kRegular | kHidden));
    }
  }

  // Puts each alias given in the table into an entry of its base and extension: entries of
  // the same base and extension are alike until named, so the first not yet given takes it.
  bool Give() {
    for (const auto& r : others_.Records()) {
      if (r.dosName.Empty()) continue;
      const AliasParts parts(others_.HostName(r));
      Listed key;
      key.Set(parts.Base(), parts.Ext());
      auto [first, end] = Run(key, kBaseWidth);
      if (first != end && (first->flags & Listed::kHolds) != 0) ++first;
      const auto slot =
          std::partition_point(first, end, [](const Listed& e) { return (e.flags & Listed::kGiven) != 0; });
      if (slot == end) return false;
      const std::string_view base = SplitDosName(r.dosName.View()).first;
      slot->extra = static_cast<uint32_t>(std::stoul(std::string(base.substr(base.rfind('~') + 1))));
      slot->flags =
          static_cast<uint8_t>((slot->flags & ~(kDirectory | kRegular | kHidden)) | r.kind | Listed::kGiven);
    }
    return true;
  }

  // With every name named from its host name: the host names of the DOS names with a "~".
  std::optional<TildeNames> TildeNamesOf(std::size_t mostBytes) const {
    auto tildeHolder = [](const Listed& e) {
      return (e.flags & Listed::kHolds) != 0 && e.Base().find('~') != std::string_view::npos;
    };
    std::size_t count = 0;
    std::size_t hostBytes = 0;
    for (const auto& r : others_.Records()) {
      if (r.dosName.Empty()) continue;
      ++count;
      hostBytes += r.hostSize;
    }
    for (const Listed& e : entries_) {
      if (!tildeHolder(e)) continue;
      ++count;
      hostBytes += e.DosName().size();
    }
    // Counted first, so that a folder too large to keep costs nothing more.
    if (TildeNames::BytesFor(count, hostBytes) > mostBytes) return std::nullopt;
    TildeNames names;
    names.Reserve(count, hostBytes);
    for (const auto& r : others_.Records()) {
      if (!r.dosName.Empty()) names.Add(r.dosName.View(), others_.HostName(r));
    }
    for (const Listed& e : entries_) {
      if (tildeHolder(e)) names.Add(e.DosName(), WithLowerLetters(e.DosName(), e.extra));
    }
    names.Seal();
    return names;
  }

  const std::filesystem::path& hostFolder_;
  std::size_t mostBytes_;
  struct stat status_ {};
  std::vector<Listed> entries_;
  // The host names of the entries that take aliases: every one while `keeping_`.
  NameTable others_;
  bool keeping_ = true;

  void Forget() {
    others_ = NameTable();
    keeping_ = false;
  }
};

}  // namespace

int ListDosFolder(const std::filesystem::path& hostFolder, std::string_view pattern,
                  const std::function<void(std::string_view dosName, bool isDirectory)>& show,
                  FolderReading* reading, std::size_t mostBytes) {
  // A folder that changes between two readings is read again, a few times at most.
  constexpr int kTries = 3;
  for (int tries = 1;; ++tries) {
    FolderLister lister(hostFolder, mostBytes);
    const int error = lister.Name(reading, reading == nullptr ? 0 : reading->mostBytes);
    if (error == EAGAIN && tries < kTries) continue;
    if (error != 0) return error;
    lister.Show(pattern, show);
    return 0;
  }
}

}  // namespace tunx

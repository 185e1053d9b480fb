// SPDX-License-Identifier: MIT
// The pieces of DOS naming that the name space and the listing share: the rules of 8.3
// names, the parts an alias is made from, and the table that gives a folder's names.
// Internal to the name space (src/services/dos/).
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunx::dos {

inline constexpr std::size_t kBaseWidth = 8;
inline constexpr std::size_t kExtWidth = 3;
inline constexpr std::size_t kAliasBaseWidth = 6;
// Bytes of a folder's size for each entry it holds, on the low side (ext4 takes 12 or more
// an entry, tmpfs 20); used to weigh asking for names one by one against reading them all.
inline constexpr std::int64_t kFolderBytesPerProbe = 64;
// Bytes of a folder's size for each entry, on the high side, and a bound on what is reserved
// from it however large a folder says it is.
inline constexpr off_t kFolderBytesPerName = 16;
inline constexpr off_t kMostNamesReserved = off_t{1} << 24;

inline char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters a DOS 8.3 name on disk may hold. Codes above 127 are left out on purpose: host
// names are UTF-8, and their bytes shown as code page 437 could neither be read nor typed.
inline bool ValidInDosName(char c) {
  static constexpr auto kValid = [] {
    std::array<bool, 256> valid{};
    for (const char v :
         std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&'()-@^_`{}~")) {
      valid[static_cast<unsigned char>(v)] = true;
    }
    return valid;
  }();
  return kValid[static_cast<unsigned char>(c)];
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

inline std::pair<std::string_view, std::string_view> SplitDosName(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// The order of a listing: base first, then extension.
inline bool DosOrder(std::string_view a, std::string_view b) {
  return SplitDosName(a) < SplitDosName(b);
}

// The upper-cased name when the host name is already a valid 8.3 name.
inline std::optional<ShortName> AsValid83(std::string_view host) {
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

// The valid characters of a part of a host name, upper-cased, as many as fit.
template <std::size_t kWidth>
struct ValidUpper {
  std::array<char, kWidth> chars{};
  std::size_t size = 0;

  ValidUpper() = default;
  explicit ValidUpper(std::string_view part) {
    for (const char c : part) {
      if (size == kWidth) break;
      if (ValidInDosName(c)) chars[size++] = Upper(c);
    }
  }
  std::string_view View() const { return {chars.data(), size}; }
};

// The base and extension an alias is made from: leading dots dropped, the extension after
// the last dot. Held in place: every name of a folder being probed goes through here.
struct AliasParts {
  explicit AliasParts(std::string_view host) {
    host.remove_prefix(std::min(host.find_first_not_of('.'), host.size()));
    const auto dot = host.rfind('.');
    base_ = ValidUpper<kBaseWidth>(host.substr(0, dot));
    if (dot != std::string_view::npos) ext_ = ValidUpper<kExtWidth>(host.substr(dot + 1));
  }

  std::string_view Base() const {
    // A name with nothing usable before its extension still needs a base.
    return base_.size == 0 ? std::string_view("_") : base_.View();
  }
  std::string_view Ext() const { return ext_.View(); }

 private:
  ValidUpper<kBaseWidth> base_;
  ValidUpper<kExtWidth> ext_;
};

// The alias base's prefix before "~n": six characters for ~1 to ~9, five for ~10 to ~99,
// and one fewer for each further digit, so that the alias fits in eight.
inline std::size_t AliasPrefixWidth(std::size_t tailSize) {
  return std::min(kAliasBaseWidth, kBaseWidth - tailSize);
}

enum Kind : uint8_t { kDirectory = 1, kRegular = 2, kHidden = 4 };

// The host name of a valid DOS name whose letters in lower case are the bits of
// `lowerLetters` (bit k for the k-th letter).
inline std::string WithLowerLetters(std::string_view dosName, uint32_t lowerLetters) {
  std::string host(dosName);
  int letter = 0;
  for (char& c : host) {
    if (!IsLetter(c)) continue;
    if ((lowerLetters >> letter & 1U) != 0) c = static_cast<char>(c - 'A' + 'a');
    ++letter;
  }
  return host;
}

// The bits of the letters of a host name that are lower case, bit k for the k-th letter.
inline uint16_t LowerLettersOf(std::string_view hostName) {
  uint16_t lower = 0;
  int letter = 0;
  for (const char c : hostName) {
    if (Upper(c) != c) lower |= static_cast<uint16_t>(1U << letter);
    if (IsLetter(c)) ++letter;
  }
  return lower;
}

// Host names as name assignment holds them. A valid 8.3 name is held as its DOS name and
// which of its letters are lower case, from which the host name comes back exact; only the
// other names keep their bytes, in one block. A folder of many songs named in 8.3 then costs
// 24 bytes an entry.
class NameTable {
 public:
  struct Record {
    ShortName dosName;        // the valid name at first; the DOS name once assigned
    uint16_t lowerLetters{};  // valid names: bit k set when the k-th letter is lower case
    uint8_t hostSize{};       // other names: their bytes in the block (host names are < 256)
    uint8_t kind{};
    bool valid{};
    uint32_t hostStart{};
  };

  void Add(std::string_view hostName, uint8_t kind) { Add(hostName, kind, AsValid83(hostName)); }
  // With the name's AsValid83 already at hand.
  void Add(std::string_view hostName, uint8_t kind, const std::optional<ShortName>& name) {
    Record record;
    record.kind = kind;
    if (name) {
      record.dosName = *name;
      record.valid = true;
      record.lowerLetters = LowerLettersOf(hostName);
    } else {
      Keep(record, hostName);
    }
    records_.push_back(record);
  }

  void Reserve(std::size_t names) { records_.reserve(names); }

  // Gives every record its DOS name (left empty for the rare name no alias fits). The
  // records are reordered. With `until`, a caller who needs to know only who gets that
  // alias: once it is given, the names that would come after it are left without one.
  // `heldElsewhere` tells of valid names held that the table does not hold itself.
  void Assign(std::string_view until = {},
              const std::function<bool(const ShortName&)>& heldElsewhere = nullptr);

  // The records as they stand; a caller may drop records it has no use for.
  std::vector<Record>& Records() { return records_; }
  const std::vector<Record>& Records() const { return records_; }

  std::string HostName(const Record& record) const {
    if (!record.valid) return std::string(block_.data() + record.hostStart, record.hostSize);
    return WithLowerLetters(record.dosName.View(), record.lowerLetters);
  }

  // A name that takes an alias whatever its form: one that is not valid, or a valid name
  // whose DOS name another case variant holds.
  void AddTaker(std::string_view hostName, uint8_t kind) {
    Record record;
    record.kind = kind;
    Keep(record, hostName);
    records_.push_back(record);
  }
  // What the table holds, and on the high side what giving `names` names their aliases costs
  // beside: a slot of the set of aliases given (at most a quarter full, 13 bytes) and a node
  // of the map of stems (some 64 bytes) for each.
  std::size_t Bytes() const { return records_.capacity() * sizeof(Record) + block_.capacity(); }
  static constexpr std::size_t kAssignBytesPerName = 4 * sizeof(ShortName) + 64;

 private:
  void Keep(Record& record, std::string_view hostName) {
    record.valid = false;
    record.hostStart = static_cast<uint32_t>(block_.size());
    record.hostSize = static_cast<uint8_t>(std::min<std::size_t>(hostName.size(), 255));
    block_.insert(block_.end(), hostName.begin(), hostName.begin() + record.hostSize);
  }
  std::string_view Bytes(const Record& record) const {
    return {block_.data() + record.hostStart, record.hostSize};
  }

  std::vector<Record> records_;
  std::vector<char> block_;
};

// What a folder's size in memory rests on.
static_assert(sizeof(NameTable::Record) == 24);

// The kind of an entry, from the directory itself where it says, else from stat: stat, not
// lstat, so that symbolic links are followed; a dangling one is neither file nor folder.
uint8_t KindOf(int folderFd, const dirent& ent);

inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace tunx::dos

// SPDX-License-Identifier: MIT
// The rules of DOS names as typed: resolving a name against the current directory, and
// matching 8.3 names against a pattern. Nothing here reads the host.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "name_table.h"
#include "services/dos_names.h"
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

}  // namespace tunx

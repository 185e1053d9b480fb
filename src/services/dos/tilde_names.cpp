// SPDX-License-Identifier: MIT
// The "~" names a listing found, kept for probes of the same folder.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos_names.h"

namespace tunx {

// Packs host names end to end in one shared buffer, with a small entry tying each DOS name to its
// place there; once the last Add is done, Seal must sort the entries, or the binary search in Find
// can miss names.
void TildeNames::Reserve(std::size_t count, std::size_t hostBytes) {
  entries_.reserve(count);
  hostNames_.reserve(hostBytes);
}

void TildeNames::Add(std::string_view dosName, std::string_view hostName) {
  Entry entry;
  entry.dosSize = static_cast<uint8_t>(std::min(dosName.size(), entry.dosName.size()));
  std::copy_n(dosName.begin(), entry.dosSize, entry.dosName.begin());
  entry.hostSize = static_cast<uint8_t>(std::min<std::size_t>(hostName.size(), 255));
  // An offset stays right when the buffer moves as it grows, where a pointer would not: after a
  // first name of 10 bytes, the second starts at 10.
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
  // This view points into the shared buffer, so a later Add that makes it grow leaves the view
  // dangling.
  return {hostNames_.data() + it->hostStart, it->hostSize};
}

}  // namespace tunx

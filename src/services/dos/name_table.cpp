// SPDX-License-Identifier: MIT
// Giving a folder's names out: valid 8.3 names keep their own, every other name takes the
// lowest free alias of its group. Pure: the names come from whoever read the folder.
#include <algorithm>
#include <bit>
#include <functional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "name_table.h"
#include "services/dos_names.h"

namespace tunx {
using namespace dos;  // the naming pieces this file is made of
namespace {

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

}  // namespace dos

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

}  // namespace tunx

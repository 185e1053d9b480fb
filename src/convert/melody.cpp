// SPDX-License-Identifier: MIT
#include "convert/melody.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tunx {

namespace {

// A message with every number in it (digits, with the points and signs between them) made
// "#": the messages that differ only in their numbers share it.
std::string KindOf(const std::string& message) {
  std::string key;
  bool inNumber = false;
  for (const char c : message) {
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
    // A point or comma joins a number only after a digit, so "1,250.5" becomes one "#". One that
    // ends a sentence right after a number is swallowed too, while a minus sign stays in the key.
    if (digit || (inNumber && (c == '.' || c == ','))) {
      if (!inNumber) key += '#';
      inNumber = true;
    } else {
      inNumber = false;
      key += c;
    }
  }
  return key;
}

}  // namespace

double EqualTemperedHz(double semitonesFromA4) {
  return 440.0 * std::exp2(semitonesFromA4 / 12.0);
}

std::string Thousands(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567, then
  // 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return n < 0 ? "-" + digits : digits;
}

void Warnings::push_back(ImportMessage message) {
  ++total_;
  std::string key = KindOf(message.message);
  Kind* kind = nullptr;
  for (Kind& k : kinds_) {
    if (k.key == key) {
      kind = &k;
      break;
    }
  }
  if (kind == nullptr) {
    // With the table full, a new kind is only counted, but kinds already in it still match above
    // and go on as before.
    if (kinds_.size() == kKinds) {
      ++others_;
      return;
    }
    kinds_.push_back(Kind{std::move(key), 0, 0, 0});
    kind = &kinds_.back();
  }
  if (kind->kept == kShownAlike) {
    ++kind->more;
    return;
  }
  ++kind->kept;
  // Taken before the push, the size is the index the message is about to get.
  kind->last = kept_.size();
  kept_.push_back(std::move(message));
}

std::vector<ImportMessage> Warnings::Told() const {
  std::vector<std::int64_t> moreAfter(kept_.size(), 0);
  for (const Kind& kind : kinds_) {
    // A kind counts more only once its kept messages are full, so `last` is final here, and no two
    // kinds share an index.
    if (kind.more > 0) moreAfter[kind.last] = kind.more;
  }
  std::vector<ImportMessage> told;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    told.push_back(kept_[i]);
    if (moreAfter[i] > 0)
      told.push_back({kept_[i].place, "and " + Thousands(moreAfter[i]) + " more like it"});
  }
  if (others_ > 0) told.push_back({{}, "and " + Thousands(others_) + " more warnings of other kinds"});
  return told;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "convert/importers.h"

namespace tunx {

// A source's bytes by their offsets, one window of them held at a time: read forward, each
// byte comes from the source once, and a source of any length holds no more than the window.
class ByteWindow {
 public:
  explicit ByteWindow(const ByteSource& source) : source_(source) {}

  std::size_t size() const { return source_.size; }
  // The byte at `at`; -1 past the end, or where the source stops short (Unreadable() then).
  int At(std::size_t at) {
    if (at - start_ >= bytes_.size() && !Load(at)) return -1;
    return static_cast<unsigned char>(bytes_[at - start_]);
  }
  // Whether the source stopped short of its end, not to be read.
  bool Unreadable() const { return unreadable_; }

 private:
  static constexpr std::size_t kWindow = 1 << 16;
  // A little before `at` is kept too, for the byte just passed that a message names.
  static constexpr std::size_t kBehind = 64;

  bool Load(std::size_t at) {
    if (at >= source_.size || unreadable_) return false;
    const std::size_t from = at - std::min(at, kBehind);
    const std::size_t n = std::min(kWindow, source_.size - from);
    bytes_.resize(n);
    const std::size_t got = source_.read(from, bytes_.data(), n);
    bytes_.resize(got);
    start_ = from;
    if (got < n) unreadable_ = true;
    return at - start_ < bytes_.size();
  }

  const ByteSource& source_;
  std::string bytes_;
  std::size_t start_ = 0;  // where bytes_ starts in the source
  bool unreadable_ = false;
};

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "convert/importers.h"

namespace tunx {

// A tempo or time signature event, where it stands: the tempo map's points. A time signature
// starts a point of its own at the tempo before it, as libsmf's map has one.
struct TempoEvent {
  uint32_t tick = 0;
  uint32_t microsecondsPerQuarter = 0;  // 0 for a time signature
};

// libsmf does the parsing, but it trusts its input: some malformed files trip its assertions
// (a track that runs out before its end, a tempo event too short) and some well-formed ones
// it misreads (meta events of 128 bytes or more, running status after a meta event, which
// files carry although the format says a meta event ends running status). So each track is
// walked first and handed over in the plain form libsmf reads right: every status written
// out, meta texts cut to 127 bytes, System Exclusive messages (which carry nothing for a
// melody) and broken tempo or time signature events made empty texts, an end of track where
// a track lacks one. Anything else that is wrong is an error.
//
// libsmf's own walk across tracks looks at every track for each event, and it times each
// event by a search of the tempo map (checked against a walk over all of it): for many tracks
// or many tempos, the cost grows with their product. And it holds a whole file's events, some
// hundred bytes each. So it is handed each track on its own, in pieces of a few thousand
// events at most, each a file of one track whose first event stands at its tick from the
// track's start; the tempo events are kept apart (libsmf gets empty texts in their place), and
// the tracks are merged and timed by one pass over them and over the tempo map. Each track is
// read a window at a time, where it is in the source, so that neither the file nor its events
// are ever held whole.
//
// A file timed in SMPTE frames counts absolute time, fps x ticks-a-frame ticks a second (29
// frames a second standing for 29.97, that is 30000 / 1001), and no tempo event changes it:
// it is timed as one of (24, 25 or 30) x ticks-a-frame ticks a quarter, at one tempo that
// makes a quarter last a second (1.001 s at 29.97), its own tempo events left out.

// One track's bytes, read from the source a window at a time.
class TrackBytes {
 public:
  TrackBytes(const ByteSource& source, std::size_t begin, std::size_t length, std::size_t window)
      : source_(&source), begin_(begin), length_(length), window_(window) {}

  std::size_t Left() const { return length_ - pos_; }
  bool Unreadable() const { return unreadable_; }

  // The next byte; false at the track's end, or where it cannot be read.
  bool Next(uint8_t& byte) {
    if (pos_ == length_ || (at_ == buffer_.size() && !Refill())) return false;
    byte = static_cast<uint8_t>(buffer_[at_++]);
    ++pos_;
    return true;
  }
  // Past the next `n` bytes (no more than are left), the first `keep` of them added to `out`.
  bool Take(std::size_t n, std::size_t keep, std::string& out) {
    while (n > 0) {
      if (at_ == buffer_.size() && !Refill()) return false;
      const std::size_t k = std::min(n, buffer_.size() - at_);
      const std::size_t kept = std::min(k, keep);
      out.append(buffer_, at_, kept);
      keep -= kept;
      at_ += k;
      pos_ += k;
      n -= k;
    }
    return true;
  }

 private:
  bool Refill() {
    const std::size_t n = std::min(window_, length_ - pos_);
    buffer_.resize(n);
    at_ = 0;
    if (n > 0 && source_->read(begin_ + pos_, buffer_.data(), n) == n) return true;
    unreadable_ = n > 0;
    buffer_.clear();
    return false;
  }

  const ByteSource* source_;
  std::size_t begin_, length_, window_;
  std::size_t pos_ = 0;  // bytes of the track read
  std::string buffer_;
  std::size_t at_ = 0;  // in buffer_
  bool unreadable_ = false;
};

// The events of a track in the plain form, a piece at a time.
class TrackWalker {
 public:
  TrackWalker(TrackBytes bytes, uint32_t division, bool framed)
      : bytes_(std::move(bytes)), division_(division), framed_(framed) {}

  bool Done() const { return done_; }
  // The tick the walk has come to: the track's end, once Done.
  uint32_t Ticks() const { return ticks_; }

  // The next piece, of at most `most` events, as a file of one track (none made without
  // `file`, for a walk that only looks); the tempo and time signature events in it added to
  // `tempos` when it is given. False, with `problem` set, on a fault in the track.
  bool NextPiece(std::size_t most, std::string* file, std::vector<TempoEvent>* tempos, std::string& problem);

 private:
  static constexpr uint32_t kMaxTicks = 1u << 28;

  bool Vlq(uint32_t& value) {
    value = 0;
    for (int n = 0; n < 4; ++n) {
      uint8_t b = 0;
      if (!bytes_.Next(b)) return false;
      value = (value << 7) | (b & 0x7Fu);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  TrackBytes bytes_;
  uint32_t division_;
  bool framed_;
  uint32_t ticks_ = 0;
  int running_ = 0;
  bool done_ = false;
};

}  // namespace tunx

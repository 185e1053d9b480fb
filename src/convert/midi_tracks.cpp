// SPDX-License-Identifier: MIT
#include "midi_tracks.h"

#include <string_view>

#include "convert/midi_bytes.h"

namespace tunx {

// Walks up to `most` events from the track's bytes and rewrites each with its status byte written
// out, then wraps them as a one-track file. The tick, running status and done flag live in the
// object, so each call resumes where the last stopped. Tempo and time signature points go to
// `tempos` on the way. `file` is written only once the walk succeeds, but on a failure `tempos`
// may already hold points from this piece.
bool TrackWalker::NextPiece(std::size_t most, std::string* file, std::vector<TempoEvent>* tempos,
                            std::string& problem) {
  std::string events;
  uint32_t last = 0;  // the tick of the piece's last event: the first stands at its own tick
  const auto put = [&](std::string_view event) {
    if (file == nullptr) return;
    PutVlq(events, ticks_ - last);
    last = ticks_;
    events += event;
  };
  const auto fail = [&](std::string why) {
    // The byte reader returns false both at the track's end and on a failed read, so the source's
    // failure takes precedence here.
    problem = bytes_.Unreadable() ? "the file cannot be read to its end" : std::move(why);
    return false;
  };
  for (std::size_t count = 0; count < most && !done_; ++count) {
    if (bytes_.Left() == 0) {
      done_ = true;  // a track that lacks its end gets one
      break;
    }
    uint32_t delta = 0;
    if (!Vlq(delta)) return fail("a delta time is cut short or longer than four bytes");
    ticks_ += delta;
    // Four delta bytes add under 2^28 to a tick of at most 2^28, so the sum cannot wrap before
    // this check.
    if (ticks_ > kMaxTicks) return fail("a track longer than 2^28 ticks");
    uint8_t byte = 0;
    if (!bytes_.Next(byte)) return fail("a track ends inside an event");
    std::string event;
    if (byte < 0xF0) {
      int status = running_;
      uint8_t first = byte;
      if (byte >= 0x80) {
        status = byte;
        if (!bytes_.Next(first)) return fail("a track ends inside an event");
      }
      if (status == 0) return fail("a data byte with no status before it");
      // Only channel messages set this, so it outlasts meta and System Exclusive events.
      running_ = status;
      const int kind = status & 0xF0;
      const std::size_t data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
      event += static_cast<char>(status);
      for (std::size_t k = 0; k < data; ++k) {
        uint8_t b = first;
        if (k > 0 && !bytes_.Next(b)) return fail("a track ends inside an event");
        if ((b & 0x80) != 0) return fail("a status byte inside a channel message");
        event += static_cast<char>(b);
      }
    } else if (byte == 0xFF || byte == 0xF0 || byte == 0xF7) {
      uint8_t type = 0;
      if (byte == 0xFF) {
        if (!bytes_.Next(type)) return fail("a track ends inside an event");
        if (type >= 0x80) return fail("a meta event of a type above 127");
      }
      uint32_t length = 0;
      if (!Vlq(length) || length > bytes_.Left()) return fail("a track ends inside an event");
      std::string data;
      if (!bytes_.Take(length, byte == 0xFF ? 127 : 0, data)) return fail("a track ends inside an event");
      // The end's own delta is already in `ticks_`, so the end event put after the loop lands on
      // its tick.
      if (byte == 0xFF && type == 0x2F) {
        done_ = true;  // what follows the end of a track is not part of it
        break;
      }
      // Going through uint8_t stops sign extension: 07 A1 20 gives 0x07A120, 500000 microseconds.
      const auto at = [&data](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(data[i])); };
      // A zero tempo must not reach `tempos`, where 0 marks a time signature.
      const bool brokenTempo = type == 0x51 && (length != 3 || data == std::string_view("\0\0\0", 3));
      const bool brokenMeter = type == 0x58 && (length != 4 || at(1) > 16);
      if (tempos != nullptr && byte == 0xFF && type == 0x51 && !brokenTempo && !framed_)
        tempos->push_back({ticks_, (at(0) << 16) | (at(1) << 8) | at(2)});
      if (tempos != nullptr && byte == 0xFF && type == 0x58 && !brokenMeter) tempos->push_back({ticks_, 0});
      if (byte != 0xFF || type == 0x51 || type == 0x58) {
        event = std::string("\xFF\x01\x00", 3);
      } else {
        event = "\xFF";
        event += static_cast<char>(type);
        // At most 127 bytes were kept, so the length fits in one byte.
        event += static_cast<char>(data.size());
        event += data;
      }
    } else {
      return fail("a status byte that a MIDI file cannot hold");
    }
    put(event);
  }
  if (file == nullptr) return true;
  put(std::string_view("\xFF\x2F\x00", 3));
  std::string& out = *file;
  out = "MThd";
  PutBe(out, 6, 4);
  PutBe(out, 0, 2);
  PutBe(out, 1, 2);
  PutBe(out, division_, 2);
  out += "MTrk";
  // The chunk states its length before its data, hence the separate `events` string.
  PutBe(out, static_cast<uint32_t>(events.size()), 4);
  out += events;
  return true;
}

}  // namespace tunx

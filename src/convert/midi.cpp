// SPDX-License-Identifier: MIT
// Standard MIDI Files through libsmf, which parses the file and lays every event on the time
// line in seconds, tempo changes followed. What is left here is choosing one voice, and
// handing libsmf files timed in SMPTE frames in a form it reads.
// smf.h includes GLib inside its extern "C" block, where GLib's C++ templates cannot be.
#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/importers.h"
#include "convert/melody.h"

namespace tunx {

namespace {

constexpr int kPercussionChannel = 9;  // channel 10, counted from 0
constexpr int kBendCentre = 8192;
constexpr std::size_t kMaxFileBytes = 64u << 20;

// libsmf tells what it finds wrong through GLib's log; while a file is loaded, the messages
// are kept (the last one is the reason a load failed) instead of printed.
class LibraryMessages {
 public:
  LibraryMessages() : previous_(g_log_set_default_handler(&LibraryMessages::Keep, this)) {}
  ~LibraryMessages() { g_log_set_default_handler(previous_, nullptr); }
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;
  const std::string& Last() const { return last_; }

 private:
  static void Keep(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message, gpointer self) {
    static_cast<LibraryMessages*>(self)->last_ = message == nullptr ? "" : message;
  }
  GLogFunc previous_;
  std::string last_;
};

// smf_delete takes each event out of its track one at a time, renumbering the rest and
// working out the tempo map again for each tempo event: quadratic, seconds for a large file.
// Events taken off their track first are freed by smf_event_delete alone.
struct SmfDeleter {
  void operator()(smf_t* smf) const {
    for (int n = 1; n <= smf->number_of_tracks; ++n) {
      smf_track_t* track = smf_get_track_by_number(smf, n);
      if (track == nullptr) continue;
      for (guint i = 0; i < track->events_array->len; ++i) {
        auto* event = static_cast<smf_event_t*>(g_ptr_array_index(track->events_array, i));
        event->track = nullptr;
        smf_event_delete(event);
      }
      g_ptr_array_set_size(track->events_array, 0);
      track->number_of_events = 0;
    }
    smf_delete(smf);
  }
};
using SmfFile = std::unique_ptr<smf_t, SmfDeleter>;

struct Loaded {
  SmfFile smf;
  std::optional<ImportMessage> error;
  bool framed = false;  // timed in SMPTE frames, so without beats a minute
};

// libsmf does the reading, but it trusts its input: some malformed files trip its assertions
// (a track that runs out before its end, a tempo event too short) and some well-formed ones
// it misreads (meta events of 128 bytes or more, running status after a meta event, which
// files carry although the format says a meta event ends running status). So
// the file is walked first and handed over in the plain form libsmf reads right: every
// status written out, meta texts cut to 127 bytes, System Exclusive messages (which carry
// nothing for a melody) and broken tempo or time signature events made empty texts, an end
// of track where a track lacks one. Anything else that is wrong is an error.
//
// libsmf counts time in ticks a quarter note only. A file timed in SMPTE frames counts
// absolute time, fps x ticks-a-frame ticks a second (29 frames a second standing for 29.97,
// that is 30000 / 1001), and no tempo event changes it. Such a file is handed over as one of
// (24, 25 or 30) x ticks-a-frame ticks a quarter, with one tempo at its start that makes a
// quarter last a second (1.001 s at 29.97) and its own tempo events made empty texts: libsmf's
// tempo map then gives each tick the seconds its frames give it.
class Shield {
 public:
  explicit Shield(std::string_view in) : in_(in) {}

  std::optional<std::string> Plain() {
    if (in_.size() < 14 || in_.substr(0, 4) != "MThd")
      return Fail("no \"MThd\" header: not a Standard MIDI File");
    const uint32_t headerLength = Be(4, 4);
    if (headerLength < 6 || headerLength > in_.size() - 8) return Fail("the MThd header is cut short");
    const uint32_t format = Be(8, 2), tracks = Be(10, 2);
    if (format > 1)
      return Fail("a MIDI file of format " + std::to_string(format) +
                  ": only formats 0 and 1 hold one piece");
    uint32_t division = Be(12, 2);
    if ((division & 0x8000) != 0) {
      const uint32_t framesPerSecond = 256 - (division >> 8);  // the high byte is negative
      const uint32_t ticksPerFrame = division & 0xFF;
      if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) {
        return Fail("the file counts time in frames of " + std::to_string(framesPerSecond) +
                    " a second: SMPTE's are 24, 25, 29.97 (given as 29) and 30");
      }
      if (ticksPerFrame == 0) return Fail("the file gives 0 ticks a frame");
      framed_ = true;
      division = (framesPerSecond == 29 ? 30 : framesPerSecond) * ticksPerFrame;
      frameTempo_ = framesPerSecond == 29 ? 1001000 : 1000000;
    }
    if (division == 0) return Fail("the file gives 0 ticks a quarter note");
    std::size_t at = 8 + headerLength;
    std::string body;
    uint32_t found = 0;
    while (found < tracks && at + 8 <= in_.size()) {
      const uint32_t length = Be(at + 4, 4);
      if (length > in_.size() - at - 8) return Fail("a chunk is cut short");
      if (in_.substr(at, 4) == "MTrk") {
        std::string track;
        if (framed_ && found == 0) {
          track = std::string("\0\xFF\x51\x03", 4);
          PutBe(track, frameTempo_, 3);
        }
        if (!Track(in_.substr(at + 8, length), track)) return std::nullopt;
        body += "MTrk";
        PutBe(body, static_cast<uint32_t>(track.size()), 4);
        body += track;
        ++found;
      }
      at += 8 + length;  // chunks of other kinds are skipped, as the format allows
    }
    if (found == 0) return Fail("no track in the file");
    std::string out = "MThd";
    PutBe(out, 6, 4);
    PutBe(out, format, 2);
    PutBe(out, found, 2);
    PutBe(out, division, 2);
    return out + body;
  }

  const std::string& Problem() const { return problem_; }
  // Whether the file counts its time in SMPTE frames.
  bool Framed() const { return framed_; }

 private:
  static constexpr uint32_t kMaxTicks = 1u << 28;

  bool Track(std::string_view t, std::string& out) {
    std::size_t i = 0;
    uint32_t ticks = 0;
    int running = 0;
    while (i < t.size()) {
      uint32_t delta = 0;
      if (!Vlq(t, i, delta)) return Failed("a delta time is cut short or longer than four bytes");
      ticks += delta;
      if (ticks > kMaxTicks) return Failed("a track longer than 2^28 ticks");
      if (i >= t.size()) return Failed("a track ends inside an event");
      const auto byte = static_cast<uint8_t>(t[i]);
      std::string event;
      if (byte < 0xF0) {
        int status = running;
        if (byte >= 0x80) {
          status = byte;
          ++i;
        }
        if (status == 0) return Failed("a data byte with no status before it");
        running = status;
        const int kind = status & 0xF0;
        const std::size_t data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        if (i + data > t.size()) return Failed("a track ends inside an event");
        event += static_cast<char>(status);
        for (std::size_t k = 0; k < data; ++k) {
          if ((static_cast<uint8_t>(t[i + k]) & 0x80) != 0)
            return Failed("a status byte inside a channel message");
          event += t[i + k];
        }
        i += data;
      } else if (byte == 0xFF || byte == 0xF0 || byte == 0xF7) {
        ++i;
        uint8_t type = 0;
        if (byte == 0xFF) {
          if (i >= t.size()) return Failed("a track ends inside an event");
          type = static_cast<uint8_t>(t[i++]);
          if (type >= 0x80) return Failed("a meta event of a type above 127");
        }
        uint32_t length = 0;
        if (!Vlq(t, i, length) || length > t.size() - i) return Failed("a track ends inside an event");
        const std::string_view data = t.substr(i, length);
        i += length;
        const bool brokenTempo = type == 0x51 && (length != 3 || data == std::string_view("\0\0\0", 3));
        const bool brokenMeter = type == 0x58 && (length != 4 || static_cast<uint8_t>(data[1]) > 16);
        if (byte == 0xFF && type == 0x2F) {
          PutVlq(out, delta);
          out += "\xFF\x2F";
          out += '\0';
          return true;  // what follows the end of a track is not part of it
        }
        if (byte != 0xFF || brokenTempo || brokenMeter || (framed_ && type == 0x51)) {
          event = Empty();
        } else {
          const std::string_view kept = data.substr(0, 127);
          event = "\xFF";
          event += static_cast<char>(type);
          event += static_cast<char>(kept.size());
          event += kept;
        }
      } else {
        return Failed("a status byte that a MIDI file cannot hold");
      }
      PutVlq(out, delta);
      out += event;
    }
    out += '\0';  // a track that lacks its end gets one
    out += "\xFF\x2F";
    out += '\0';
    return true;
  }

  static std::string Empty() { return std::string("\xFF\x01\x00", 3); }

  static bool Vlq(std::string_view t, std::size_t& i, uint32_t& value) {
    value = 0;
    for (int n = 0; n < 4; ++n) {
      if (i >= t.size()) return false;
      const auto b = static_cast<uint8_t>(t[i++]);
      value = (value << 7) | (b & 0x7Fu);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  static void PutVlq(std::string& out, uint32_t value) {
    char groups[5];
    int n = 0;
    do {
      groups[n++] = static_cast<char>(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    while (n-- > 0) out += static_cast<char>(static_cast<uint8_t>(groups[n]) | (n > 0 ? 0x80 : 0));
  }
  uint32_t Be(std::size_t at, int bytes) const {
    uint32_t value = 0;
    for (int k = 0; k < bytes; ++k)
      value = (value << 8) | static_cast<uint8_t>(in_[at + static_cast<std::size_t>(k)]);
    return value;
  }
  static void PutBe(std::string& out, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
      out += static_cast<char>((value >> shift) & 0xFF);
  }
  std::optional<std::string> Fail(std::string why) {
    problem_ = std::move(why);
    return std::nullopt;
  }
  bool Failed(std::string why) {
    problem_ = std::move(why);
    return false;
  }

  std::string_view in_;
  std::string problem_;
  bool framed_ = false;
  uint32_t frameTempo_ = 0;  // microseconds a quarter, in the form libsmf is handed
};

Loaded Load(std::string_view bytes) {
  Loaded loaded;
  if (bytes.size() > kMaxFileBytes) {
    loaded.error = ImportMessage{{}, "a MIDI file of more than 64 MiB is not read"};
    return loaded;
  }
  Shield shield(bytes);
  const std::optional<std::string> plain = shield.Plain();
  if (!plain) {
    loaded.error = ImportMessage{{}, shield.Problem()};
    return loaded;
  }
  loaded.framed = shield.Framed();
  LibraryMessages messages;
  loaded.smf.reset(smf_load_from_memory(plain->data(), static_cast<int>(plain->size())));
  if (!loaded.smf) {
    std::string why = messages.Last();
    if (why.empty()) why = "the file cannot be read";
    loaded.error = ImportMessage{{}, "not a Standard MIDI File that can be read: " + why};
  }
  return loaded;
}

std::string TextOf(smf_event_t* event) {
  char* text = smf_event_extract_text(event);
  if (text == nullptr) return "";
  std::string copy = text;
  g_free(text);
  return copy;
}

bool IsTrackName(const smf_event_t* event) {
  return event->midi_buffer_length >= 2 && event->midi_buffer[0] == 0xFF && event->midi_buffer[1] == 0x03;
}

// A note that sounds: its key, channel and pitch (fixed at its start), and when it started,
// so that a note struck again is told from the one before it.
struct Sounding {
  double hz = 0;
  int64_t serial = 0;
  bool operator<(const Sounding& other) const {
    return hz != other.hz ? hz < other.hz : serial < other.serial;
  }
};

struct Channel {
  int bend = kBendCentre;
  double bendRangeSemitones = 2;
  int rpnMsb = 127, rpnLsb = 127;
};

}  // namespace

MelodyResult ImportMidi(std::string_view bytes, const MelodyChoice& choice) {
  Loaded loaded = Load(bytes);
  if (loaded.error) return MelodyResult::Failed(loaded.error->place, loaded.error->message);
  smf_t* smf = loaded.smf.get();
  if (choice.track != 0 && (choice.track < 1 || choice.track > smf->number_of_tracks)) {
    return MelodyResult::Failed({}, "there is no track " + std::to_string(choice.track) +
                                        ": the file holds " + std::to_string(smf->number_of_tracks));
  }

  Melody melody;
  if (smf_tempo_t* tempo = smf_get_tempo_by_number(smf, 0);
      !loaded.framed && tempo != nullptr && tempo->microseconds_per_quarter_note > 0) {
    melody.tempoBpm = std::round(60e6 / tempo->microseconds_per_quarter_note * 100) / 100;
  }

  std::array<Channel, 16> channels{};
  std::map<std::pair<int, int>, Sounding> down;  // (channel, key) to the note it sounds
  std::set<Sounding> sounding;
  int64_t serial = 0;
  // The voice as it is being laid: the note (by serial) or rest since `segmentStart`.
  double segmentStart = 0;
  Sounding current{0, -1};
  double lastEvent = 0;
  const auto layUntil = [&](double t) {
    const Sounding top = sounding.empty() ? Sounding{0, -1} : *sounding.rbegin();
    if (top.serial == current.serial) return;
    if (t > segmentStart) melody.notes.push_back({current.serial < 0 ? 0 : current.hz, t - segmentStart, {}});
    segmentStart = std::max(segmentStart, t);
    current = top;
  };

  smf_rewind(smf);
  double pendingTime = 0;
  bool pending = false;
  while (smf_event_t* event = smf_get_next_event(smf)) {
    const double t = std::max(0.0, event->time_seconds);
    if (pending && t != pendingTime) layUntil(pendingTime);
    pending = true;
    pendingTime = t;
    lastEvent = std::max(lastEvent, t);
    if (melody.title.empty() && event->track_number == (choice.track == 0 ? 1 : choice.track) &&
        IsTrackName(event)) {
      melody.title = TextOf(event);
    }
    if (smf_event_is_metadata(event) != 0 || event->midi_buffer_length < 1) continue;
    if (choice.track != 0 && event->track_number != choice.track) continue;
    const int status = event->midi_buffer[0] & 0xF0;
    const int ch = event->midi_buffer[0] & 0x0F;
    if (status < 0x80 || status == 0xF0) continue;
    if (choice.channel != 0 ? ch != choice.channel - 1 : ch == kPercussionChannel) continue;
    const int data1 = event->midi_buffer_length > 1 ? event->midi_buffer[1] & 0x7F : 0;
    const int data2 = event->midi_buffer_length > 2 ? event->midi_buffer[2] & 0x7F : 0;
    Channel& c = channels[static_cast<std::size_t>(ch)];
    const auto release = [&](int key) {
      const auto it = down.find({ch, key});
      if (it == down.end()) return;
      sounding.erase(it->second);
      down.erase(it);
    };
    if (status == 0x90 && data2 > 0) {
      release(data1);
      const double semitones = data1 - 69 + (c.bend - kBendCentre) / 8192.0 * c.bendRangeSemitones;
      const Sounding note{EqualTemperedHz(semitones), serial++};
      down[{ch, data1}] = note;
      sounding.insert(note);
    } else if (status == 0x80 || status == 0x90) {
      release(data1);
    } else if (status == 0xE0) {
      c.bend = data1 | (data2 << 7);
    } else if (status == 0xB0) {
      // Registered parameter 0 is the pitch bend's range: semitones, then cents.
      if (data1 == 101) c.rpnMsb = data2;
      if (data1 == 100) c.rpnLsb = data2;
      if (c.rpnMsb == 0 && c.rpnLsb == 0 && data1 == 6) c.bendRangeSemitones = data2;
      if (c.rpnMsb == 0 && c.rpnLsb == 0 && data1 == 38) {
        c.bendRangeSemitones = std::floor(c.bendRangeSemitones) + data2 / 100.0;
      }
      if (data1 == 123 || data1 == 120) {  // all notes off, all sound off
        for (auto it = down.begin(); it != down.end();) {
          if (it->first.first == ch) {
            sounding.erase(it->second);
            it = down.erase(it);
          } else {
            ++it;
          }
        }
      }
    }
  }
  if (pending) layUntil(pendingTime);
  // Notes still held at the end, and the silence before the end of the tracks, last until
  // the file's last event.
  if (lastEvent > segmentStart)
    melody.notes.push_back({current.serial < 0 ? 0 : current.hz, lastEvent - segmentStart, {}});
  bool anyTone = false;
  for (const MelodyNote& note : melody.notes) anyTone = anyTone || note.frequency > 0;
  if (!anyTone) {
    return MelodyResult::Failed({}, choice.channel != 0 || choice.track != 0
                                        ? "no notes on the track or channel chosen"
                                        : "no notes outside the percussion channel");
  }
  MelodyResult result;
  result.melody = std::move(melody);
  return result;
}

TrackList MidiTracks(std::string_view bytes) {
  TrackList list;
  Loaded loaded = Load(bytes);
  if (loaded.error) {
    list.error = loaded.error;
    return list;
  }
  smf_t* smf = loaded.smf.get();
  for (int n = 1; n <= smf->number_of_tracks; ++n) {
    smf_track_t* track = smf_get_track_by_number(smf, n);
    std::string name;
    int notes = 0;
    std::set<int> used;
    for (int e = 1; track != nullptr && e <= track->number_of_events; ++e) {
      smf_event_t* event = smf_track_get_event_by_number(track, e);
      if (event == nullptr) continue;
      if (name.empty() && IsTrackName(event)) name = TextOf(event);
      if (smf_event_is_metadata(event) == 0 && event->midi_buffer_length >= 3 &&
          (event->midi_buffer[0] & 0xF0) == 0x90 && event->midi_buffer[2] != 0) {
        ++notes;
        used.insert((event->midi_buffer[0] & 0x0F) + 1);
      }
    }
    std::string line = (name.empty() ? "(no name)" : name) + ", " + std::to_string(notes) + " notes";
    if (!used.empty()) {
      line += used.size() == 1 ? ", channel" : ", channels";
      for (const int ch : used) line += " " + std::to_string(ch);
    }
    list.tracks.push_back(line);
  }
  return list;
}

}  // namespace tunx

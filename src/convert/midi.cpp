// SPDX-License-Identifier: MIT
// Standard MIDI Files through libsmf, which parses each track. What is left here is handing it
// the tracks in a form it reads right, laying their events on one time line by the tempo map,
// and choosing one voice.
// smf.h includes GLib inside its extern "C" block, where GLib's C++ templates cannot be.
#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <queue>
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

// A tempo or time signature event, where it stands: the tempo map's points. A time signature
// starts a point of its own at the tempo before it, as libsmf's map has one.
struct TempoEvent {
  uint32_t tick = 0;
  uint32_t microsecondsPerQuarter = 0;  // 0 for a time signature
};

// A channel message as the voice needs it, where it stands in its track.
struct TrackEvent {
  uint32_t tick = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

// What libsmf hands over for one track, piece by piece.
struct TrackEvents {
  std::vector<TrackEvent> events;
  std::string name;  // its first track name
  bool named = false;
};

// libsmf does the parsing, but it trusts its input: some malformed files trip its assertions
// (a track that runs out before its end, a tempo event too short) and some well-formed ones
// it misreads (meta events of 128 bytes or more, running status after a meta event, which
// files carry although the format says a meta event ends running status). So the file is
// walked first and handed over in the plain form libsmf reads right: every status written
// out, meta texts cut to 127 bytes, System Exclusive messages (which carry nothing for a
// melody) and broken tempo or time signature events made empty texts, an end of track where
// a track lacks one. Anything else that is wrong is an error.
//
// libsmf's own walk across tracks looks at every track for each event, and it times each
// event by a search of the tempo map (checked against a walk over all of it): for many tracks
// or many tempos, the cost grows with their product. So each track is handed over on its own,
// in pieces of at most kPieceEvents events, each a file of one track whose first event
// stands at its tick from the track's start; the tempo events are kept here (libsmf gets
// empty texts in their place), and the tracks are merged and timed by one pass over them and
// over the tempo map. libsmf never holds more than a piece.
//
// A file timed in SMPTE frames counts absolute time, fps x ticks-a-frame ticks a second (29
// frames a second standing for 29.97, that is 30000 / 1001), and no tempo event changes it:
// it is timed as one of (24, 25 or 30) x ticks-a-frame ticks a quarter, at one tempo that
// makes a quarter last a second (1.001 s at 29.97), its own tempo events left out.
class Shield {
 public:
  static constexpr int kPieceEvents = 4096;
  // Each piece of each track, as a file libsmf reads: false to stop the walk.
  using PieceSink = std::function<bool(std::size_t track, std::string_view file)>;

  explicit Shield(std::string_view in) : in_(in) {}

  bool Walk(const PieceSink& sink) {
    if (in_.size() < 14 || in_.substr(0, 4) != "MThd")
      return Failed("no \"MThd\" header: not a Standard MIDI File");
    const uint32_t headerLength = Be(4, 4);
    if (headerLength < 6 || headerLength > in_.size() - 8) return Failed("the MThd header is cut short");
    const uint32_t format = Be(8, 2), tracks = Be(10, 2);
    if (format > 1)
      return Failed("a MIDI file of format " + std::to_string(format) +
                    ": only formats 0 and 1 hold one piece");
    division_ = Be(12, 2);
    if ((division_ & 0x8000) != 0) {
      const uint32_t framesPerSecond = 256 - (division_ >> 8);  // the high byte is negative
      const uint32_t ticksPerFrame = division_ & 0xFF;
      if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) {
        return Failed("the file counts time in frames of " + std::to_string(framesPerSecond) +
                      " a second: SMPTE's are 24, 25, 29.97 (given as 29) and 30");
      }
      if (ticksPerFrame == 0) return Failed("the file gives 0 ticks a frame");
      framed_ = true;
      division_ = (framesPerSecond == 29 ? 30 : framesPerSecond) * ticksPerFrame;
      tempos_.push_back({0, framesPerSecond == 29 ? 1001000u : 1000000u});
    }
    if (division_ == 0) return Failed("the file gives 0 ticks a quarter note");
    std::size_t at = 8 + headerLength;
    while (tracks_ < tracks && at + 8 <= in_.size()) {
      const uint32_t length = Be(at + 4, 4);
      if (length > in_.size() - at - 8) return Failed("a chunk is cut short");
      if (in_.substr(at, 4) == "MTrk") {
        if (!Track(in_.substr(at + 8, length), sink)) return false;
        ++tracks_;
      }
      at += 8 + length;  // chunks of other kinds are skipped, as the format allows
    }
    if (tracks_ == 0) return Failed("no track in the file");
    return true;
  }

  const std::string& Problem() const { return problem_; }
  // Whether the file counts its time in SMPTE frames.
  bool Framed() const { return framed_; }
  uint32_t Division() const { return division_; }
  std::size_t Tracks() const { return tracks_; }
  // Every tempo event of every track, in the order of the tracks.
  const std::vector<TempoEvent>& Tempos() const { return tempos_; }
  // The tick of the last event of any track, its end included.
  uint32_t LastTick() const { return lastTick_; }

 private:
  static constexpr uint32_t kMaxTicks = 1u << 28;

  // The piece made so far: its events, and the tick its last one stands at.
  struct Piece {
    std::string events;
    int count = 0;
    uint32_t lastTick = 0;
  };

  bool Track(std::string_view t, const PieceSink& sink) {
    std::size_t i = 0;
    uint32_t ticks = 0;
    int running = 0;
    Piece piece;
    const auto put = [&](const std::string& event) {
      PutVlq(piece.events, ticks - piece.lastTick);
      piece.lastTick = ticks;
      piece.events += event;
      ++piece.count;
    };
    // The piece as a file of its own, its end of track where its last event is.
    const auto flush = [&]() {
      put(std::string("\xFF\x2F\x00", 3));
      std::string file = "MThd";
      PutBe(file, 6, 4);
      PutBe(file, 0, 2);
      PutBe(file, 1, 2);
      PutBe(file, division_, 2);
      file += "MTrk";
      PutBe(file, static_cast<uint32_t>(piece.events.size()), 4);
      file += piece.events;
      piece = Piece{};
      lastTick_ = std::max(lastTick_, ticks);
      return sink(tracks_, file);
    };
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
        if (byte == 0xFF && type == 0x2F) break;  // what follows the end of a track is not part of it
        if (byte == 0xFF && !framed_ && type == 0x51 && !brokenTempo) {
          tempos_.push_back({ticks, (static_cast<uint32_t>(static_cast<uint8_t>(data[0])) << 16) |
                                        (static_cast<uint32_t>(static_cast<uint8_t>(data[1])) << 8) |
                                        static_cast<uint8_t>(data[2])});
        }
        if (byte == 0xFF && type == 0x58 && !brokenMeter) tempos_.push_back({ticks, 0});
        if (byte != 0xFF || type == 0x51 || type == 0x58) {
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
      put(event);
      if (piece.count == kPieceEvents && !flush()) return false;
    }
    return flush();  // a track that lacks its end gets one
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
  bool Failed(std::string why) {
    if (problem_.empty()) problem_ = std::move(why);
    return false;
  }

  std::string_view in_;
  std::string problem_;
  bool framed_ = false;
  uint32_t division_ = 0;
  std::size_t tracks_ = 0;
  std::vector<TempoEvent> tempos_;
  uint32_t lastTick_ = 0;
};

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

// A file as libsmf reads it, one piece at a time: `keep` is told each event of each track.
struct Loaded {
  std::optional<ImportMessage> error;
  bool framed = false;  // timed in SMPTE frames, so without beats a minute
  uint32_t division = 0;
  std::size_t tracks = 0;
  std::vector<TempoEvent> tempos;
  uint32_t lastTick = 0;
};
Loaded Load(std::string_view bytes, const std::function<void(std::size_t track, smf_event_t*)>& keep) {
  Loaded loaded;
  if (bytes.size() > kMaxFileBytes) {
    loaded.error = ImportMessage{{}, "a MIDI file of more than 64 MiB is not read"};
    return loaded;
  }
  Shield shield(bytes);
  std::string libraryProblem;
  const bool walked = shield.Walk([&](std::size_t track, std::string_view file) {
    LibraryMessages messages;
    const SmfFile smf(smf_load_from_memory(file.data(), static_cast<int>(file.size())));
    smf_track_t* only = smf ? smf_get_track_by_number(smf.get(), 1) : nullptr;
    if (only == nullptr) {
      libraryProblem = messages.Last().empty() ? "the file cannot be read" : messages.Last();
      return false;
    }
    for (guint i = 0; i < only->events_array->len; ++i)
      keep(track, static_cast<smf_event_t*>(g_ptr_array_index(only->events_array, i)));
    return true;
  });
  if (!walked) {
    loaded.error = ImportMessage{{},
                                 libraryProblem.empty()
                                     ? shield.Problem()
                                     : "not a Standard MIDI File that can be read: " + libraryProblem};
    return loaded;
  }
  loaded.framed = shield.Framed();
  loaded.division = shield.Division();
  loaded.tracks = shield.Tracks();
  loaded.tempos = shield.Tempos();
  loaded.lastTick = shield.LastTick();
  return loaded;
}

// Ticks to seconds along the tempo map, for ticks that never go back: one pass over the map,
// each point timed from the one before as libsmf times it.
class TempoMap {
 public:
  TempoMap(std::vector<TempoEvent> events, uint32_t division) : division_(division) {
    // In time, and at one tick in the order the tracks give them; the last tempo at a tick holds.
    std::stable_sort(events.begin(), events.end(),
                     [](const TempoEvent& a, const TempoEvent& b) { return a.tick < b.tick; });
    points_.push_back({0, kDefaultTempo, 0});
    for (const TempoEvent& e : events) {
      Point& last = points_.back();
      if (e.tick != last.tick) points_.push_back({e.tick, last.microseconds, SecondsFrom(last, e.tick)});
      if (e.microsecondsPerQuarter != 0) points_.back().microseconds = e.microsecondsPerQuarter;
    }
  }

  // The tempo at the start, in microseconds a quarter.
  uint32_t First() const { return points_.front().microseconds; }

  double Seconds(uint32_t tick) {
    // The point a tick is timed from is the last one before it (at it, for tick 0).
    while (next_ + 1 < points_.size() && points_[next_ + 1].tick < tick) ++next_;
    return SecondsFrom(points_[next_], tick);
  }

 private:
  static constexpr uint32_t kDefaultTempo = 500000;
  struct Point {
    uint32_t tick;
    uint32_t microseconds;
    double seconds;
  };
  double SecondsFrom(const Point& p, uint32_t tick) const {
    return p.seconds + static_cast<double>(tick - p.tick) *
                           (p.microseconds / (static_cast<double>(division_) * 1000000.0));
  }
  std::vector<Point> points_;
  std::size_t next_ = 0;
  uint32_t division_;
};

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
  std::vector<MelodyNote> notes;
  MelodyResult result =
      ImportMidi(bytes, choice, [&notes](const MelodyNote& note) { notes.push_back(note); });
  if (result.melody) result.melody->notes = std::move(notes);
  return result;
}

MelodyResult ImportMidi(std::string_view bytes, const MelodyChoice& choice,
                        const std::function<void(const MelodyNote&)>& laid) {
  // Only what the voice can use is kept: channel messages of the track and channel chosen.
  std::vector<TrackEvents> tracks;
  const auto keep = [&](std::size_t track, smf_event_t* event) {
    if (track >= tracks.size()) tracks.resize(track + 1);
    TrackEvents& t = tracks[track];
    if (!t.named && IsTrackName(event)) {
      t.name = TextOf(event);
      t.named = true;
    }
    if (smf_event_is_metadata(event) != 0 || event->midi_buffer_length < 1) return;
    if (choice.track != 0 && static_cast<int>(track) + 1 != choice.track) return;
    const int status = event->midi_buffer[0] & 0xF0;
    const int ch = event->midi_buffer[0] & 0x0F;
    if (status < 0x80 || status == 0xF0) return;
    if (choice.channel != 0 ? ch != choice.channel - 1 : ch == kPercussionChannel) return;
    if (status != 0x80 && status != 0x90 && status != 0xB0 && status != 0xE0) return;
    t.events.push_back(
        {static_cast<uint32_t>(event->time_pulses), event->midi_buffer[0],
         static_cast<uint8_t>(event->midi_buffer_length > 1 ? event->midi_buffer[1] & 0x7F : 0),
         static_cast<uint8_t>(event->midi_buffer_length > 2 ? event->midi_buffer[2] & 0x7F : 0)});
  };
  Loaded loaded = Load(bytes, keep);
  if (loaded.error) return MelodyResult::Failed(loaded.error->place, loaded.error->message);
  const auto trackCount = static_cast<int>(loaded.tracks);
  if (choice.track != 0 && (choice.track < 1 || choice.track > trackCount)) {
    return MelodyResult::Failed({}, "there is no track " + std::to_string(choice.track) +
                                        ": the file holds " + std::to_string(trackCount));
  }
  tracks.resize(loaded.tracks);

  Melody melody;
  TempoMap tempoMap(std::move(loaded.tempos), loaded.division);
  if (!loaded.framed) melody.tempoBpm = std::round(60e6 / tempoMap.First() * 100) / 100;
  const TrackEvents& titled = tracks[static_cast<std::size_t>(choice.track == 0 ? 0 : choice.track - 1)];
  melody.title = titled.name;

  std::array<Channel, 16> channels{};
  std::map<std::pair<int, int>, Sounding> down;  // (channel, key) to the note it sounds
  std::set<Sounding> sounding;
  int64_t serial = 0;
  // The voice as it is being laid: the note (by serial) or rest since `segmentStart`.
  double segmentStart = 0;
  Sounding current{0, -1};
  bool anyTone = false;
  const auto lay = [&](double hz, double seconds) {
    anyTone = anyTone || hz > 0;
    laid({hz, seconds, {}});
  };
  const auto layUntil = [&](double t) {
    const Sounding top = sounding.empty() ? Sounding{0, -1} : *sounding.rbegin();
    if (top.serial == current.serial) return;
    if (t > segmentStart) lay(current.serial < 0 ? 0 : current.hz, t - segmentStart);
    segmentStart = std::max(segmentStart, t);
    current = top;
  };

  // The tracks merged in time, a heap of each track's next event: at one tick, the track
  // that comes first in the file goes first, as libsmf's own walk takes them.
  using Next = std::pair<uint32_t, std::size_t>;  // (tick, track)
  std::priority_queue<Next, std::vector<Next>, std::greater<>> heap;
  std::vector<std::size_t> at(tracks.size(), 0);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!tracks[t].events.empty()) heap.emplace(tracks[t].events.front().tick, t);
  }
  double pendingTime = 0;
  bool pending = false;
  while (!heap.empty()) {
    const std::size_t track = heap.top().second;
    heap.pop();
    const TrackEvent event = tracks[track].events[at[track]];
    if (++at[track] < tracks[track].events.size()) {
      heap.emplace(tracks[track].events[at[track]].tick, track);
    } else {
      std::vector<TrackEvent>().swap(tracks[track].events);  // freed once merged
    }
    const double t = std::max(0.0, tempoMap.Seconds(event.tick));
    if (pending && t != pendingTime) layUntil(pendingTime);
    pending = true;
    pendingTime = t;
    const int status = event.status & 0xF0;
    const int ch = event.status & 0x0F;
    const int data1 = event.data1;
    const int data2 = event.data2;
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
  const double lastEvent = std::max(0.0, tempoMap.Seconds(loaded.lastTick));
  if (lastEvent > segmentStart) lay(current.serial < 0 ? 0 : current.hz, lastEvent - segmentStart);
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
  struct Listed {
    std::string name;
    bool named = false;
    int notes = 0;
    std::set<int> used;
  };
  std::vector<Listed> listed;
  const auto keep = [&](std::size_t track, smf_event_t* event) {
    if (track >= listed.size()) listed.resize(track + 1);
    Listed& l = listed[track];
    if (!l.named && IsTrackName(event)) {
      l.name = TextOf(event);
      l.named = true;
    }
    if (smf_event_is_metadata(event) == 0 && event->midi_buffer_length >= 3 &&
        (event->midi_buffer[0] & 0xF0) == 0x90 && event->midi_buffer[2] != 0) {
      ++l.notes;
      l.used.insert((event->midi_buffer[0] & 0x0F) + 1);
    }
  };
  TrackList list;
  const Loaded loaded = Load(bytes, keep);
  if (loaded.error) {
    list.error = loaded.error;
    return list;
  }
  listed.resize(loaded.tracks);
  for (const Listed& l : listed) {
    std::string line = (l.name.empty() ? "(no name)" : l.name) + ", " + std::to_string(l.notes) + " notes";
    if (!l.used.empty()) {
      line += l.used.size() == 1 ? ", channel" : ", channels";
      for (const int ch : l.used) line += " " + std::to_string(ch);
    }
    list.tracks.push_back(line);
  }
  return list;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
// Standard MIDI Files through libsmf, which parses each track, handed to it in a form it reads
// right (midi_tracks.h). What is left here is laying their events on one time line by the
// tempo map, and choosing one voice.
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
#include "midi_tracks.h"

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

// A channel message as the voice needs it, where it stands in its track.
struct TrackEvent {
  uint32_t tick = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

// The file's header and where its tracks are, and what a first walk over every track finds:
// its tempo map, where it ends, and whether anything in it is wrong.
struct Layout {
  std::optional<ImportMessage> error;
  bool framed = false;  // timed in SMPTE frames, so without beats a minute
  uint32_t division = 0;
  std::vector<std::pair<std::size_t, std::size_t>> tracks;  // where each track's bytes are
  std::vector<TempoEvent> tempos;                           // in the order of the tracks
  uint32_t lastTick = 0;                                    // of any track's last event

  TrackWalker Walker(const ByteSource& source, std::size_t track, std::size_t window) const {
    return TrackWalker(TrackBytes(source, tracks[track].first, tracks[track].second, window), division,
                       framed);
  }
};

constexpr std::size_t kPieceEvents = 4096;
constexpr std::size_t kWindowBytes = 1 << 16;

Layout Scan(const ByteSource& source) {
  Layout layout;
  const auto failed = [&layout](std::string why) {
    layout.error = ImportMessage{{}, std::move(why)};
    return layout;
  };
  if (source.size > kMaxFileBytes) return failed("a MIDI file of more than 64 MiB is not read");
  const auto be = [](const char* at, int bytes) {
    uint32_t value = 0;
    for (int k = 0; k < bytes; ++k) value = (value << 8) | static_cast<uint8_t>(at[k]);
    return value;
  };
  char head[14];
  if (source.size < 14 || source.read(0, head, 14) != 14 || std::string_view(head, 4) != "MThd")
    return failed("no \"MThd\" header: not a Standard MIDI File");
  const uint32_t headerLength = be(head + 4, 4);
  if (headerLength < 6 || headerLength > source.size - 8) return failed("the MThd header is cut short");
  const uint32_t format = be(head + 8, 2), tracks = be(head + 10, 2);
  if (format > 1)
    return failed("a MIDI file of format " + std::to_string(format) +
                  ": only formats 0 and 1 hold one piece");
  layout.division = be(head + 12, 2);
  if ((layout.division & 0x8000) != 0) {
    const uint32_t framesPerSecond = 256 - (layout.division >> 8);  // the high byte is negative
    const uint32_t ticksPerFrame = layout.division & 0xFF;
    if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) {
      return failed("the file counts time in frames of " + std::to_string(framesPerSecond) +
                    " a second: SMPTE's are 24, 25, 29.97 (given as 29) and 30");
    }
    if (ticksPerFrame == 0) return failed("the file gives 0 ticks a frame");
    layout.framed = true;
    layout.division = (framesPerSecond == 29 ? 30 : framesPerSecond) * ticksPerFrame;
    layout.tempos.push_back({0, framesPerSecond == 29 ? 1001000u : 1000000u});
  }
  if (layout.division == 0) return failed("the file gives 0 ticks a quarter note");
  std::size_t at = 8 + headerLength;
  char chunk[8];
  while (layout.tracks.size() < tracks && at + 8 <= source.size) {
    if (source.read(at, chunk, 8) != 8) return failed("the file cannot be read to its end");
    const uint32_t length = be(chunk + 4, 4);
    if (length > source.size - at - 8) return failed("a chunk is cut short");
    if (std::string_view(chunk, 4) == "MTrk") {
      layout.tracks.emplace_back(at + 8, length);
      TrackWalker walker = layout.Walker(source, layout.tracks.size() - 1, kWindowBytes);
      std::string problem;
      while (!walker.Done()) {
        if (!walker.NextPiece(kPieceEvents, nullptr, &layout.tempos, problem)) return failed(problem);
      }
      layout.lastTick = std::max(layout.lastTick, walker.Ticks());
    }
    at += 8 + length;  // chunks of other kinds are skipped, as the format allows
  }
  if (layout.tracks.empty()) return failed("no track in the file");
  return layout;
}

// Hands each event of a piece to `keep`, as libsmf reads it; false, with `problem` set, where
// it cannot.
bool LoadPiece(const std::string& file, const std::function<void(smf_event_t*)>& keep, std::string& problem) {
  LibraryMessages messages;
  const SmfFile smf(smf_load_from_memory(file.data(), static_cast<int>(file.size())));
  smf_track_t* only = smf ? smf_get_track_by_number(smf.get(), 1) : nullptr;
  if (only == nullptr) {
    problem = "not a Standard MIDI File that can be read: " +
              (messages.Last().empty() ? std::string("the file cannot be read") : messages.Last());
    return false;
  }
  for (guint i = 0; i < only->events_array->len; ++i)
    keep(static_cast<smf_event_t*>(g_ptr_array_index(only->events_array, i)));
  return true;
}

// Each track's events, read a piece at a time as the merge comes to them.
struct TrackEvents {
  std::vector<TrackEvent> events;  // of the piece being merged
  std::size_t next = 0;            // the first not yet merged
  std::string name;                // its first track name
  bool named = false;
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
      ImportMidi(BytesOf(bytes), choice, [&notes](const MelodyNote& note) { notes.push_back(note); });
  if (result.melody) result.melody->notes = std::move(notes);
  return result;
}

MelodyResult ImportMidi(std::string_view bytes, const MelodyChoice& choice,
                        const std::function<void(const MelodyNote&)>& laid) {
  return ImportMidi(BytesOf(bytes), choice, laid);
}

MelodyResult ImportMidi(const ByteSource& source, const MelodyChoice& choice,
                        const std::function<void(const MelodyNote&)>& laid) {
  Layout layout = Scan(source);
  if (layout.error) return MelodyResult::Failed(layout.error->place, layout.error->message);
  const auto trackCount = static_cast<int>(layout.tracks.size());
  if (choice.track != 0 && (choice.track < 1 || choice.track > trackCount)) {
    return MelodyResult::Failed({}, "there is no track " + std::to_string(choice.track) +
                                        ": the file holds " + std::to_string(trackCount));
  }

  // Every track is read at once, each as far as the merge has come: the windows and pieces
  // shrink as the tracks grow many, so that what is held stays about the same.
  const std::size_t tracksRead = layout.tracks.size();
  const std::size_t window = std::clamp<std::size_t>((std::size_t{8} << 20) / tracksRead, 64, kWindowBytes);
  const std::size_t pieceEvents =
      std::clamp<std::size_t>((std::size_t{1} << 20) / tracksRead, 16, kPieceEvents);
  std::vector<TrackWalker> walkers;
  walkers.reserve(tracksRead);
  for (std::size_t t = 0; t < tracksRead; ++t) walkers.push_back(layout.Walker(source, t, window));
  std::vector<TrackEvents> tracks(tracksRead);
  std::string problem;
  // Only what the voice can use is kept: channel messages of the track and channel chosen.
  const auto keep = [&](std::size_t track, smf_event_t* event) {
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
  // The track's next events, read until there are some or the track ends: false on a fault.
  const auto refill = [&](std::size_t track) {
    TrackEvents& t = tracks[track];
    t.events.clear();
    t.next = 0;
    std::string file;
    while (t.events.empty() && !walkers[track].Done()) {
      if (!walkers[track].NextPiece(pieceEvents, &file, nullptr, problem)) return false;
      if (!LoadPiece(
              file, [&](smf_event_t* event) { keep(track, event); }, problem))
        return false;
    }
    return true;
  };

  Melody melody;
  TempoMap tempoMap(std::move(layout.tempos), layout.division);
  if (!layout.framed) melody.tempoBpm = std::round(60e6 / tempoMap.First() * 100) / 100;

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
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!refill(t)) return MelodyResult::Failed({}, problem);
    if (!tracks[t].events.empty()) heap.emplace(tracks[t].events.front().tick, t);
  }
  double pendingTime = 0;
  bool pending = false;
  while (!heap.empty()) {
    const std::size_t track = heap.top().second;
    heap.pop();
    TrackEvents& from = tracks[track];
    const TrackEvent event = from.events[from.next++];
    if (from.next == from.events.size() && !refill(track)) return MelodyResult::Failed({}, problem);
    if (from.next < from.events.size()) heap.emplace(from.events[from.next].tick, track);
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
  const double lastEvent = std::max(0.0, tempoMap.Seconds(layout.lastTick));
  if (lastEvent > segmentStart) lay(current.serial < 0 ? 0 : current.hz, lastEvent - segmentStart);
  // A name further into its track than the merge had read at the start is known only now.
  melody.title = tracks[static_cast<std::size_t>(choice.track == 0 ? 0 : choice.track - 1)].name;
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
  return MidiTracks(BytesOf(bytes));
}

TrackList MidiTracks(const ByteSource& source) {
  TrackList list;
  const Layout layout = Scan(source);
  if (layout.error) {
    list.error = layout.error;
    return list;
  }
  for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
    std::string name;
    bool named = false;
    int notes = 0;
    std::set<int> used;
    const auto keep = [&](smf_event_t* event) {
      if (!named && IsTrackName(event)) {
        name = TextOf(event);
        named = true;
      }
      if (smf_event_is_metadata(event) == 0 && event->midi_buffer_length >= 3 &&
          (event->midi_buffer[0] & 0xF0) == 0x90 && event->midi_buffer[2] != 0) {
        ++notes;
        used.insert((event->midi_buffer[0] & 0x0F) + 1);
      }
    };
    TrackWalker walker = layout.Walker(source, t, kWindowBytes);
    std::string file, problem;
    while (!walker.Done()) {
      if (!walker.NextPiece(kPieceEvents, &file, nullptr, problem) || !LoadPiece(file, keep, problem)) {
        list.error = ImportMessage{{}, problem};
        return list;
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

ByteSource BytesOf(std::string_view bytes) {
  return {bytes.size(), [bytes](std::size_t at, char* to, std::size_t n) {
            const std::size_t got = at < bytes.size() ? std::min(n, bytes.size() - at) : 0;
            std::copy_n(bytes.data() + at, got, to);
            return got;
          }};
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
// Standard MIDI Files through libsmf, which parses the file and lays every event on the time
// line in seconds, tempo changes followed. What is left here is choosing one voice.
// smf.h includes GLib inside its extern "C" block, where GLib's C++ templates cannot be.
#include <glib.h>
#include <smf.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "convert/importers.h"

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

struct SmfDeleter {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};
using SmfFile = std::unique_ptr<smf_t, SmfDeleter>;

struct Loaded {
  SmfFile smf;
  std::optional<ImportMessage> error;
};

Loaded Load(std::string_view bytes) {
  Loaded loaded;
  if (bytes.size() > kMaxFileBytes) {
    loaded.error = ImportMessage{{}, "a MIDI file of more than 64 MiB is not read"};
    return loaded;
  }
  LibraryMessages messages;
  loaded.smf.reset(smf_load_from_memory(bytes.data(), static_cast<int>(bytes.size())));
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
      tempo != nullptr && tempo->microseconds_per_quarter_note > 0) {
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

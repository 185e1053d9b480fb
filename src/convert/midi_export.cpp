// SPDX-License-Identifier: MIT
#include "convert/midi_export.h"

#include <smf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tunx {

namespace {

constexpr int kChannel = 0;
constexpr int kNoteOn = 0x90 | kChannel;
constexpr int kNoteOff = 0x80 | kChannel;
constexpr int kControl = 0xB0 | kChannel;
constexpr int kProgram = 0xC0 | kChannel;
constexpr int kBend = 0xE0 | kChannel;
constexpr int kBendMax = 16383;
// The longest delta time a file can hold; a longer silence gets a repeat of the bend in it.
constexpr int64_t kMaxDeltaTicks = 0x0FFFFFFF;

struct SmfDeleter {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};

// Events go into one track in time order; each call's time is at or after the last one's.
class TrackWriter {
 public:
  explicit TrackWriter(smf_track_t* track) : track_(track) {}

  bool Bytes(int64_t ticks, int first, int second, int third = -1) {
    Bridge(ticks);
    return Add(ticks, smf_event_new_from_bytes(first, second, third));
  }
  bool Meta(int64_t ticks, const unsigned char* data, int length) {
    Bridge(ticks);
    // libsmf copies the message; it only reads it.
    return Add(ticks, smf_event_new_from_pointer(const_cast<unsigned char*>(data), length));
  }
  bool Bend(int64_t ticks, int value) {
    bend_ = value;
    return Bytes(ticks, kBend, value & 0x7F, value >> 7);
  }
  int bend() const { return bend_; }
  bool ok() const { return ok_; }
  // Ends the track at `ticks`.
  bool End(int64_t ticks) {
    Bridge(ticks);
    ok_ = ok_ && smf_track_add_eot_pulses(track_, static_cast<int>(std::max(ticks, last_))) == 0;
    return ok_;
  }

 private:
  void Bridge(int64_t ticks) {
    while (ok_ && ticks - last_ > kMaxDeltaTicks) {
      const int64_t at = last_ + kMaxDeltaTicks;
      Add(at, smf_event_new_from_bytes(kBend, bend_ & 0x7F, bend_ >> 7));
    }
  }
  bool Add(int64_t ticks, smf_event_t* event) {
    if (event == nullptr) ok_ = false;
    if (!ok_) return false;
    smf_track_add_event_pulses(track_, event, static_cast<int>(ticks));
    last_ = ticks;
    return true;
  }

  smf_track_t* track_;
  int64_t last_ = 0;
  int bend_ = kMidiBendCentre;
  bool ok_ = true;
};

// libsmf writes only to a named file: it writes to one in memory here, so that the caller
// writes the finished bytes where they belong, or nothing at all.
bool SaveToBytes(smf_t* smf, std::string& bytes, std::string& problem) {
  const int fd = memfd_create("tunx-midi", MFD_CLOEXEC);
  if (fd < 0) {
    problem = std::string("cannot make the MIDI file: ") + std::strerror(errno);
    return false;
  }
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  bool ok = smf_save(smf, name.c_str()) == 0;
  if (!ok) problem = "cannot make the MIDI file";
  std::array<char, 65536> buffer{};
  for (off_t at = 0; ok;) {
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = std::string("cannot make the MIDI file: ") + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
  close(fd);
  return ok;
}

}  // namespace

MidiNote NearestMidiNote(double hertz) {
  const double semitones = 69.0 + 12.0 * std::log2(hertz / 440.0);
  MidiNote out;
  out.note = std::clamp(static_cast<int>(std::lround(semitones)), 0, kMidiHighestNote);
  const long bend = std::lround((semitones - out.note) * kMidiBendPerSemitone);
  out.bend = static_cast<int>(std::clamp<long>(kMidiBendCentre + bend, 0, kBendMax));
  return out;
}

double MidiNoteHertz(const MidiNote& note) {
  const double semitones =
      note.note + static_cast<double>(note.bend - kMidiBendCentre) / kMidiBendPerSemitone;
  return 440.0 * std::exp2((semitones - 69.0) / 12.0);
}

MidiExport ExportMidi(const SoundedSong& song) {
  MidiExport out;
  const std::unique_ptr<smf_t, SmfDeleter> smf(smf_new());
  if (!smf || smf_set_format(smf.get(), 0) != 0 || smf_set_ppqn(smf.get(), kMidiTicksPerBeat) != 0) {
    out.problem = "cannot make the MIDI file";
    return out;
  }
  smf_track_t* track = smf_track_new();
  if (track == nullptr) {
    out.problem = "cannot make the MIDI file";
    return out;
  }
  smf_add_track(smf.get(), track);  // the file owns it from here on
  TrackWriter w(track);

  const unsigned char tempo[] = {0xFF,
                                 0x51,
                                 0x03,
                                 (kMidiMicrosecondsPerBeat >> 16) & 0xFF,
                                 (kMidiMicrosecondsPerBeat >> 8) & 0xFF,
                                 kMidiMicrosecondsPerBeat & 0xFF};
  w.Meta(0, tempo, sizeof tempo);
  w.Bytes(0, kProgram, kMidiSquareLead);
  // Bend range: registered parameter 0 set to 2 semitones and 0 cents, then deselected.
  w.Bytes(0, kControl, 101, 0);
  w.Bytes(0, kControl, 100, 0);
  w.Bytes(0, kControl, 6, kMidiBendSemitones);
  w.Bytes(0, kControl, 38, 0);
  w.Bytes(0, kControl, 101, 127);
  w.Bytes(0, kControl, 100, 127);
  w.Bend(0, kMidiBendCentre);

  for (const SoundedSpan& span : song.spans) {
    if (!span.IsTone()) continue;
    const double hertz = span.Hertz();
    const MidiNote note = NearestMidiNote(hertz);
    if (MidiNoteHertz(note) < hertz - 1.0) ++out.tonesLimited;
    const int64_t on = PeriodsToUnits(span.start, kMidiTicksPerSecond);
    const int64_t off = PeriodsToUnits(span.start + span.periods, kMidiTicksPerSecond);
    if (note.bend != w.bend()) w.Bend(on, note.bend);
    w.Bytes(on, kNoteOn, note.note, kMidiVelocity);
    w.Bytes(off, kNoteOff, note.note, 0);
  }
  // The track ends with the last sound, a closing silence included.
  if (!w.End(PeriodsToUnits(song.Periods(), kMidiTicksPerSecond))) {
    out.problem = "cannot make the MIDI file";
    return out;
  }
  if (!SaveToBytes(smf.get(), out.bytes, out.problem)) out.bytes.clear();
  return out;
}

}  // namespace tunx

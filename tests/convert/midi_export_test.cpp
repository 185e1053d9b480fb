// SPDX-License-Identifier: MIT
#include "convert/midi_export.h"

#include <gtest/gtest.h>
#include <smf.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "convert/song_playback.h"

namespace tunx {
namespace {

struct SmfDeleter {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};

// A MIDI file read back with libsmf: the notes it sounds, with the bend in force at each.
struct ReadNote {
  int64_t onTicks = 0;
  int64_t offTicks = 0;
  double hertz = 0;
};
struct ReadBack {
  int ppqn = 0;
  int tempoUs = 0;
  std::vector<int> controls;  // controller number and value, in order
  int program = -1;
  std::vector<ReadNote> notes;
  int64_t endTicks = 0;
  double endSeconds = 0;
};

ReadBack Read(const std::string& bytes) {
  ReadBack out;
  const std::unique_ptr<smf_t, SmfDeleter> smf(
      smf_load_from_memory(bytes.data(), static_cast<int>(bytes.size())));
  if (!smf) {
    ADD_FAILURE() << "libsmf cannot read the file";
    return out;
  }
  EXPECT_EQ(smf->format, 0);
  EXPECT_EQ(smf->number_of_tracks, 1);
  out.ppqn = smf->ppqn;
  int bend = kMidiBendCentre;
  int sounding = -1;
  smf_event_t* event = nullptr;
  while ((event = smf_get_next_event(smf.get())) != nullptr) {
    const unsigned char* m = event->midi_buffer;
    const int64_t at = event->time_pulses;
    if (m[0] == 0xFF && m[1] == 0x51) {
      out.tempoUs = (m[3] << 16) | (m[4] << 8) | m[5];
    } else if (m[0] == 0xFF && m[1] == 0x2F) {
      out.endTicks = at;
      out.endSeconds = event->time_seconds;
    } else if (m[0] == 0xB0) {
      out.controls.insert(out.controls.end(), {m[1], m[2]});
    } else if (m[0] == 0xC0) {
      out.program = m[1];
    } else if (m[0] == 0xE0) {
      EXPECT_EQ(sounding, -1) << "a bend while a note sounds, at " << at;
      bend = m[1] | (m[2] << 7);
    } else if (m[0] == 0x90 && m[2] > 0) {
      EXPECT_EQ(sounding, -1) << "two notes at once, at " << at;
      sounding = m[1];
      out.notes.push_back({at, at, MidiNoteHertz({m[1], bend})});
    } else if (m[0] == 0x80 || (m[0] == 0x90 && m[2] == 0)) {
      EXPECT_EQ(sounding, m[1]) << "a note ends that does not sound, at " << at;
      sounding = -1;
      if (!out.notes.empty()) out.notes.back().offTicks = at;
    } else {
      ADD_FAILURE() << "unexpected event " << static_cast<int>(m[0]) << " at " << at;
    }
  }
  return out;
}

// Ticks of 100 us from a count of periods, unrounded.
double ExactTicks(int64_t periods) {
  return static_cast<double>(periods) * kPeriodDivisor * kMidiTicksPerSecond / kTimerHz;
}

TEST(ExportMidi, ReadsBackAsTheGeneratorsTonesAtTheirTimes) {
  // Low, middle, high and clamped pitches, rests, a cut, and a tone right after the cut.
  SongPlayback play(SongFile({"TONE 20 10", "TONE 440 50", "WAIT 100", "TONE 1000 7", "TONE 494 25", "WAIT",
                              "TONE 523 25", "TONE 10000 3", "TONE 14000 30", "WAIT 5", "TONE 4186 1"}));
  const std::vector<SoundRecord> log = play.Log();
  const MidiExport midi = ExportMidi(play.sounded);
  ASSERT_EQ(midi.problem, "");
  EXPECT_EQ(midi.tonesLimited, 0);
  const ReadBack file = Read(midi.bytes);
  EXPECT_EQ(file.ppqn, kMidiTicksPerBeat);
  EXPECT_EQ(file.tempoUs, kMidiMicrosecondsPerBeat);
  EXPECT_EQ(file.program, kMidiSquareLead);
  // The bend range, set to 2 semitones through registered parameter 0, then deselected.
  EXPECT_EQ(file.controls, (std::vector<int>{101, 0, 100, 0, 6, 2, 38, 0, 101, 127, 100, 127}));

  // Every tone the generator sounded for at least a period, against the log itself: its
  // pitch from the divisor, its onset from its first period.
  std::vector<const SoundRecord*> tones;
  for (const SoundRecord& s : log) {
    if (!s.rest && s.periodsSounded > 0 && !(s.cut && s.periodsSounded <= 1)) tones.push_back(&s);
  }
  ASSERT_EQ(file.notes.size(), tones.size());
  const int64_t origin = tones.front()->firstPeriod;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const SoundRecord& s = *tones[i];
    const ReadNote& n = file.notes[i];
    const double hertz = static_cast<double>(kTimerHz) / s.divisor;
    EXPECT_NEAR(n.hertz, hertz, hertz * 0.0001) << "tone " << i;  // a hundredth of a cent or so
    EXPECT_NEAR(static_cast<double>(n.onTicks), ExactTicks(s.firstPeriod - origin), 0.5) << "tone " << i;
    if (!s.cut) {
      EXPECT_NEAR(static_cast<double>(n.offTicks), ExactTicks(s.firstPeriod - origin + s.periods), 0.5)
          << "tone " << i;
    }
  }
  // The file lasts as long as the sound, the closing gap included, at the tempo it states.
  EXPECT_NEAR(static_cast<double>(file.endTicks), ExactTicks(play.sounded.Periods()), 0.5);
  EXPECT_NEAR(file.endSeconds, static_cast<double>(play.sounded.Periods()) * kPeriodDivisor / kTimerHz, 1e-4);
}

TEST(ExportMidi, WritesTonesTooHighForANoteAtTheHighestPitch) {
  // Divisor 36 sounds 33144 Hz, divisor 84 14204 Hz: both above note 127 bent fully up.
  SoundedSong song;
  song.spans = {{0, 10, 36}, {10, 10, 0}, {20, 10, 84}, {30, 10, 0}, {40, 10, 85}};
  const MidiExport midi = ExportMidi(song);
  EXPECT_EQ(midi.tonesLimited, 2);
  const ReadBack file = Read(midi.bytes);
  ASSERT_EQ(file.notes.size(), 3u);
  EXPECT_NEAR(file.notes[0].hertz, 14080, 1);
  EXPECT_NEAR(file.notes[1].hertz, 14080, 1);
  EXPECT_NEAR(file.notes[2].hertz, 1193180.0 / 85, 1);  // 14037 Hz, still a note's reach
}

TEST(ExportMidi, BridgesASilenceLongerThanADeltaTimeHolds) {
  // 20 hours of silence between two tones: far more than the 2^28 - 1 ticks one delta holds.
  const int64_t silence = 42000000;
  SoundedSong song;
  song.spans = {{0, 10, 2711}, {10, silence, 0}, {10 + silence, 10, 2711}};
  const ReadBack file = Read(ExportMidi(song).bytes);
  ASSERT_EQ(file.notes.size(), 2u);
  EXPECT_NEAR(static_cast<double>(file.notes[1].onTicks), ExactTicks(10 + silence), 0.5);
  EXPECT_NEAR(static_cast<double>(file.endTicks), ExactTicks(20 + silence), 0.5);
}

TEST(ExportMidi, HoldsTheLongestSongAndTheEmptyOne) {
  // 1001 tones of 65535 periods with their gaps: 31 hours, 1.13e9 ticks.
  SoundedSong longest;
  for (int64_t i = 0; i < 1001; ++i) {
    longest.spans.push_back({i * 65545, 65535, 2711});
    longest.spans.push_back({i * 65545 + 65535, 10, 0});
  }
  const ReadBack file = Read(ExportMidi(longest).bytes);
  ASSERT_EQ(file.notes.size(), 1001u);
  EXPECT_NEAR(static_cast<double>(file.notes.back().onTicks), ExactTicks(1000 * 65545), 0.5);
  EXPECT_NEAR(static_cast<double>(file.endTicks), ExactTicks(1001 * 65545), 0.5);

  const ReadBack empty = Read(ExportMidi(SoundedSong{}).bytes);
  EXPECT_EQ(empty.notes.size(), 0u);
  EXPECT_EQ(empty.endTicks, 0);
  EXPECT_EQ(empty.ppqn, kMidiTicksPerBeat);
}

TEST(NearestMidiNote, IsTheNearestNoteBentToTheExactPitch) {
  struct Case {
    double hertz;
    int note, bend;
  };
  const Case cases[] = {
      {440.0, 69, 8192},
      {1193180.0 / 2711, 69, 8212},   // 440.125 Hz: +0.49 cents
      {1193180.0 / 32248, 26, 8754},  // 37.0002 Hz, the lowest tone: +13.7 cents
      {466.16376, 70, 8192},
      {453.08, 70, 6173},  // just under half a semitone below note 70
  };
  for (const Case& c : cases) {
    const MidiNote n = NearestMidiNote(c.hertz);
    EXPECT_EQ(n.note, c.note) << c.hertz;
    EXPECT_NEAR(n.bend, c.bend, 1) << c.hertz;
    EXPECT_NEAR(MidiNoteHertz(n), c.hertz, c.hertz * 0.00002) << c.hertz;
  }
}

}  // namespace
}  // namespace tunx

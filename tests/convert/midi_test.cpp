// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/importers.h"
#include "convert/melody.h"
#include "import_fixtures.h"

namespace tunx {
namespace {

using Lines = std::vector<std::string>;

// A Standard MIDI File written byte by byte, so that each fixture shows what it holds.
class MidiFile {
 public:
  explicit MidiFile(int format = 1, int ppqn = 96) : format_(format), ppqn_(ppqn) {}

  // Events of one track: (delta ticks, bytes).
  class Track {
   public:
    Track& At(uint32_t delta, std::vector<uint8_t> event) {
      Vlq(delta);
      bytes_.insert(bytes_.end(), event.begin(), event.end());
      return *this;
    }
    Track& Tempo(uint32_t delta, uint32_t usPerQuarter) {
      return At(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(usPerQuarter >> 16),
                        static_cast<uint8_t>(usPerQuarter >> 8), static_cast<uint8_t>(usPerQuarter)});
    }
    Track& Name(const std::string& name) {
      std::vector<uint8_t> event = {0xFF, 0x03, static_cast<uint8_t>(name.size())};
      event.insert(event.end(), name.begin(), name.end());
      return At(0, event);
    }
    Track& On(uint32_t delta, int channel, int key) {
      return At(delta, {static_cast<uint8_t>(0x90 | (channel - 1)), static_cast<uint8_t>(key), 100});
    }
    Track& Off(uint32_t delta, int channel, int key) {
      return At(delta, {static_cast<uint8_t>(0x80 | (channel - 1)), static_cast<uint8_t>(key), 0});
    }
    Track& End(uint32_t delta) { return At(delta, {0xFF, 0x2F, 0x00}); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

   private:
    void Vlq(uint32_t value) {
      uint8_t groups[5];
      int n = 0;
      do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
      } while (value != 0);
      while (n-- > 0) bytes_.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    }
    std::vector<uint8_t> bytes_;
  };

  Track& Add() { return tracks_.emplace_back(); }

  std::string Bytes() const {
    std::string out = "MThd";
    Be32(out, 6);
    Be16(out, format_);
    Be16(out, static_cast<int>(tracks_.size()));
    Be16(out, ppqn_);
    for (const Track& track : tracks_) {
      out += "MTrk";
      Be32(out, static_cast<uint32_t>(track.Bytes().size()));
      out.append(track.Bytes().begin(), track.Bytes().end());
    }
    return out;
  }

 private:
  static void Be32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  }
  static void Be16(std::string& out, int v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
  }
  int format_;
  int ppqn_;
  std::vector<Track> tracks_;
};

// 96 ticks a quarter, 120 beats a minute (half a second a quarter) until tick 192, then 240.
// The melody track rests a quarter, plays C4 for a quarter, then E4, with G4 over it for the
// middle of E4's length; the drum on channel 10 above them all is left out; the track ends an
// eighth after E4.
MidiFile Fixture() {
  MidiFile midi;
  midi.Add().Name("Fixture").Tempo(0, 500000).Tempo(192, 250000).End(0);
  midi.Add()
      .On(96, 10, 80)
      .On(0, 1, 60)
      .Off(96, 1, 60)
      .On(0, 1, 64)
      .On(48, 1, 67)
      .Off(48, 1, 67)
      .Off(0, 10, 80)
      .Off(48, 1, 64)
      .End(48);
  return midi;
}

// Seconds: rest 0-0.5, C4 to 1.0, E4 to 1.125, G4 to 1.25, E4 again to 1.375, rest to 1.5.
// In periods (582.61 a second): 291.30, 582.61, 655.43, 728.26, 801.09, 873.91. Each line
// ends as near as it can (a tone of d sounds 6d + 10, a rest 6d; the last E4's gap ends 10
// periods into the rest after it, at 811.09):
//   WAIT 49 ends at 294; TONE 262 46 at 294 + 286 = 580; TONE 330 11 at 656;
//   TONE 392 10 at 726; TONE 330 13 at 814; WAIT 10 at 874.
TEST(ImportMidi, TempoChangesOverlapsAndRestsByHand) {
  EXPECT_EQ(WrittenLines(ImportMidi(Fixture().Bytes(), {})),
            (Lines{"WAIT 49", "TONE 262 46", "TONE 330 11", "TONE 392 10", "TONE 330 13", "WAIT 10"}));
}

// 65,535 tracks of one note each, an eighth long, the k-th at eighth (7919 k mod 65535): a
// permutation, so the tracks' notes follow each other in an order the file does not show.
TEST(ImportMidi, TheNotesOfManyTracksAreMergedInTime) {
  constexpr uint32_t kTracks = 65535;
  MidiFile midi(1, 96);
  std::vector<int> keyAt(kTracks);
  for (uint32_t k = 0; k < kTracks; ++k) {
    const uint32_t slot = static_cast<uint32_t>((uint64_t{k} * 7919) % kTracks);
    const int key = 48 + static_cast<int>(k % 24);
    keyAt[slot] = key;
    midi.Add().On(slot * 48, 1, key).Off(48, 1, key).End(0);
  }
  const MelodyResult result = ImportMidi(midi.Bytes(), {});
  ASSERT_TRUE(result.melody) << result.error.message;
  const std::vector<MelodyNote>& notes = result.melody->notes;
  ASSERT_EQ(notes.size(), kTracks);
  for (uint32_t slot = 0; slot < kTracks; ++slot) {
    ASSERT_DOUBLE_EQ(notes[slot].frequency, EqualTemperedHz(keyAt[slot] - 69)) << slot;
    ASSERT_NEAR(notes[slot].seconds, 0.25, 1e-9) << slot;
  }
}

// 12,500 tempo changes, a quarter apart, between 0.5 s and 0.25 s a quarter, under 100,000
// notes of an eighth of a quarter each: each note lasts what the tempo of its quarter gives.
TEST(ImportMidi, EachNoteIsTimedByTheTempoItStandsIn) {
  constexpr int kTempos = 12500;
  constexpr int kNotes = 100000;
  MidiFile midi(1, 96);
  MidiFile::Track& tempos = midi.Add();
  for (int q = 0; q < kTempos; ++q) tempos.Tempo(q == 0 ? 0 : 96, q % 2 == 0 ? 500000 : 250000);
  tempos.End(0);
  MidiFile::Track& melody = midi.Add();
  for (int i = 0; i < kNotes; ++i) melody.On(0, 1, 60 + i % 12).Off(12, 1, 60 + i % 12);
  melody.End(0);
  const MelodyResult result = ImportMidi(midi.Bytes(), {});
  ASSERT_TRUE(result.melody) << result.error.message;
  const std::vector<MelodyNote>& notes = result.melody->notes;
  ASSERT_EQ(notes.size(), static_cast<std::size_t>(kNotes));
  for (int i = 0; i < kNotes; ++i) {
    ASSERT_DOUBLE_EQ(notes[static_cast<std::size_t>(i)].frequency, EqualTemperedHz(60 + i % 12 - 69)) << i;
    ASSERT_NEAR(notes[static_cast<std::size_t>(i)].seconds, (i / 8) % 2 == 0 ? 0.0625 : 0.03125, 1e-9) << i;
  }
}

// Read in place, a track at a time: a file whose reads stop short inside a track is an error
// that says so, not a melody cut short.
TEST(ImportMidi, AFileThatCannotBeReadToItsEndIsAnError) {
  const std::string bytes = Fixture().Bytes();
  for (const std::size_t readable : {bytes.size() - 3, bytes.size() / 2 + 2}) {
    const ByteSource source{bytes.size(), [&bytes, readable](std::size_t at, char* to, std::size_t n) {
                              const std::size_t got = at < readable ? std::min(n, readable - at) : 0;
                              std::copy_n(bytes.data() + at, got, to);
                              return got;
                            }};
    const MelodyResult result = ImportMidi(source, {}, [](const MelodyNote&) {});
    ASSERT_FALSE(result.melody) << readable;
    EXPECT_EQ(result.error.message, "the file cannot be read to its end") << readable;
  }
}

TEST(ImportMidi, TitleAndTempoFromTheFirstTrack) {
  const MelodyResult result = ImportMidi(Fixture().Bytes(), {});
  ASSERT_TRUE(result.melody);
  EXPECT_EQ(result.melody->title, "Fixture");
  EXPECT_EQ(result.melody->tempoBpm, 120);
}

TEST(ImportMidi, TrackAndChannelChoose) {
  MidiFile midi(1, 96);
  midi.Add().Tempo(0, 500000).End(0);
  midi.Add().On(0, 2, 69).Off(96, 2, 69).End(0);  // A4 on channel 2, a quarter
  midi.Add().On(0, 3, 81).Off(48, 3, 81).End(0);  // A5 on channel 3, an eighth
  const std::string bytes = midi.Bytes();
  // Highest first: A5 for an eighth, then A4 again for the other eighth.
  EXPECT_EQ(WrittenLines(ImportMidi(bytes, {})), (Lines{"TONE 880 23", "TONE 440 22"}));
  EXPECT_EQ(WrittenLines(ImportMidi(bytes, {2, 0})), (Lines{"TONE 440 47"}));
  // Channel 3 alone: its eighth, then silence to the end of the longest track; the gap is
  // the silence's first 10 periods (145.65 + 10: 6 * 24 + 10 = 154, then 154 + 138 = 292).
  EXPECT_EQ(WrittenLines(ImportMidi(bytes, {0, 3})), (Lines{"TONE 880 24", "WAIT 23"}));
  const TrackList list = MidiTracks(bytes);
  EXPECT_EQ(list.tracks,
            (Lines{"(no name), 0 notes", "(no name), 1 notes, channel 2", "(no name), 1 notes, channel 3"}));
  EXPECT_EQ(ImportMidi(bytes, {4, 0}).error.message, "there is no track 4: the file holds 3");
  EXPECT_EQ(ImportMidi(bytes, {0, 10}).error.message, "no notes on the track or channel chosen");
}

TEST(ImportMidi, PitchBendAppliesAtTheNotesStart) {
  MidiFile midi(0, 96);
  // A bend of +4096 is half the default range of two semitones: A4 a semitone up, 466 Hz.
  midi.Add().Tempo(0, 500000).At(0, {0xE0, 0x00, 0x60}).On(0, 1, 69).Off(96, 1, 69).End(0);
  EXPECT_EQ(WrittenLines(ImportMidi(midi.Bytes(), {})), (Lines{"TONE 466 47"}));

  // Registered parameter 0 set to 12 semitones: the same bend is six semitones, D#5 (622 Hz).
  MidiFile wide(0, 96);
  wide.Add()
      .Tempo(0, 500000)
      .At(0, {0xB0, 101, 0})
      .At(0, {0xB0, 100, 0})
      .At(0, {0xB0, 6, 12})
      .At(0, {0xE0, 0x00, 0x60})
      .On(0, 1, 69)
      .Off(96, 1, 69)
      .End(0);
  EXPECT_EQ(WrittenLines(ImportMidi(wide.Bytes(), {})), (Lines{"TONE 622 47"}));
}

// The header's division of a file timed in SMPTE frames: the frames a second as a negative
// byte (-29 for 29.97), then the ticks a frame.
int Smpte(int framesPerSecond, int ticksPerFrame) {
  return ((256 - framesPerSecond) << 8) | ticksPerFrame;
}

// A file timed in frames, its tempo events in the way: each note's length in seconds, and its
// lines, worked out by hand. A tone of d hundredths sounds 6d + 10 periods (582.61 a second),
// a rest 6d; a tone before a rest ends its gap 10 periods into the rest.
struct FramedFile {
  const char* what;
  MidiFile midi;
  std::vector<double> seconds;
  Lines lines;
};

TEST(ImportMidi, SmpteFramesCountSecondsWhateverTheTempo) {
  // 25 frames of 40 ticks: a tick is a millisecond. Rest 0.5 s, A4 1 s (a tempo change half
  // way through it), C5 0.25 s. In periods: 291.30, 873.91, 1019.56:
  //   WAIT 49 ends at 294; TONE 440 95 at 294 + 580 = 874; TONE 523 23 at 874 + 148 = 1022.
  MidiFile ms(0, Smpte(25, 40));
  ms.Add()
      .Tempo(0, 500000)
      .On(500, 1, 69)
      .Tempo(500, 250000)
      .Off(500, 1, 69)
      .On(0, 1, 72)
      .Off(250, 1, 72)
      .End(0);
  // 30 frames of 80 ticks, 2400 a second, format 1 with the tempo events on a track of their
  // own: E5 0.25 s, rest 0.5 s, A5 0.75 s. In periods: 145.65, 436.96, 873.91:
  //   TONE 659 24 sounds to 144, its gap to 154 (nearest 155.65); WAIT 47 ends at 436;
  //   TONE 880 71 at 436 + 436 = 872.
  MidiFile thirty(1, Smpte(30, 80));
  thirty.Add().Tempo(0, 1000000).Tempo(600, 300000).Tempo(1200, 2000000).End(0);
  thirty.Add().On(0, 1, 76).Off(600, 1, 76).On(1200, 1, 81).Off(1800, 1, 81).End(0);
  // 29.97 frames (drop-frame) of 100 ticks: a tick is 1001 / 3000000 s, so 30000 ticks are
  // 10.01 s where 30 frames would make them 10: rest 10.01 s, A4 1.001 s. In periods:
  // 5831.90, 6415.09. So long a rest shows that d hundredths are a little more than 6d
  // periods: 1.5 x (22 d / 5.4945 rounded), 5832 for 971 (and 5826 for 970, the rest of 10 s
  // that 30 frames would give):
  //   WAIT 971 ends at 5832; TONE 440 96 at 5832 + 576 + 10 = 6418.
  MidiFile drop(0, Smpte(29, 100));
  drop.Add().Tempo(0, 250000).On(30000, 1, 69).Off(3000, 1, 69).End(0);
  const FramedFile cases[] = {
      {"25 x 40", ms, {0.5, 1.0, 0.25}, {"WAIT 49", "TONE 440 95", "TONE 523 23"}},
      {"30 x 80", thirty, {0.25, 0.5, 0.75}, {"TONE 659 24", "WAIT 47", "TONE 880 71"}},
      {"29.97 x 100", drop, {10.01, 1.001}, {"WAIT 971", "TONE 440 96"}},
  };
  for (const FramedFile& c : cases) {
    SCOPED_TRACE(c.what);
    const MelodyResult result = ImportMidi(c.midi.Bytes(), {});
    ASSERT_TRUE(result.melody) << result.error.message;
    ASSERT_EQ(result.melody->notes.size(), c.seconds.size());
    for (std::size_t n = 0; n < c.seconds.size(); ++n)
      EXPECT_NEAR(result.melody->notes[n].seconds, c.seconds[n], 1e-9) << "note " << n;
    EXPECT_FALSE(result.melody->tempoBpm);  // frames have no beats
    EXPECT_EQ(WrittenLines(result), c.lines);
  }
}

TEST(ImportMidi, SmpteDivisionsThatCountNoTime) {
  MidiFile odd(0, Smpte(26, 40));
  odd.Add().On(0, 1, 69).Off(40, 1, 69).End(0);
  EXPECT_EQ(ImportMidi(odd.Bytes(), {}).error.message,
            "the file counts time in frames of 26 a second: SMPTE's are 24, 25, 29.97 (given as 29) and 30");
  MidiFile none(0, Smpte(25, 0));
  none.Add().On(0, 1, 69).Off(40, 1, 69).End(0);
  EXPECT_EQ(ImportMidi(none.Bytes(), {}).error.message, "the file gives 0 ticks a frame");
}

TEST(ImportMidi, FilesThatCannotBeReadAreErrors) {
  EXPECT_FALSE(ImportMidi("MThd", {}).melody);
  EXPECT_FALSE(ImportMidi("", {}).melody);
  MidiFile two(2);
  two.Add().On(0, 1, 60).Off(96, 1, 60).End(0);
  EXPECT_EQ(ImportMidi(two.Bytes(), {}).error.message,
            "a MIDI file of format 2: only formats 0 and 1 hold one piece");
  std::string cut = Fixture().Bytes();
  cut.resize(cut.size() - 5);
  EXPECT_EQ(ImportMidi(cut, {}).error.message, "a chunk is cut short");
  MidiFile drums;
  drums.Add().On(0, 10, 40).Off(96, 10, 40).End(0);
  EXPECT_EQ(ImportMidi(drums.Bytes(), {}).error.message, "no notes outside the percussion channel");
}

// What libsmf would misread or trip over, in files that are sound or nearly so: a name of
// 128 bytes or more, running status after a meta event, System Exclusive, a tempo event of
// the wrong length, a track without its end.
TEST(ImportMidi, ShapesTheLibraryMisreadsAreReadRight) {
  std::vector<uint8_t> longName = {0xFF, 0x03, 0x81, 0x48};  // 200 bytes: the length takes two
  longName.insert(longName.end(), 200, 'N');
  MidiFile midi(0, 96);
  midi.Add()
      .At(0, longName)
      .At(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})
      .At(0, {0xFF, 0x51, 0x02, 0x07, 0xA1})  // too short to be a tempo: 120 stays
      .On(0, 1, 69)
      .At(0, {0xFF, 0x01, 0x00})
      .At(96, {69, 0});  // running status: the note's end, after a meta event
  const MelodyResult result = ImportMidi(midi.Bytes(), {});
  ASSERT_TRUE(result.melody) << result.error.message;
  EXPECT_EQ(result.melody->title, std::string(127, 'N'));
  EXPECT_EQ(WrittenLines(result), (Lines{"TONE 440 47"}));
}

}  // namespace
}  // namespace tunx

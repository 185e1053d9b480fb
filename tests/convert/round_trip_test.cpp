// SPDX-License-Identifier: MIT
// A tune song exported and imported again sounds as it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "convert/beep_export.h"
#include "convert/grub_export.h"
#include "convert/importers.h"
#include "convert/midi_export.h"
#include "convert/song_playback.h"
#include "convert/tune_writer.h"

namespace tunx {
namespace {

// A line's duration is whole hundredths, and one more hundredth sounds 6 periods more (7 or 8
// past about 1.25 s, 10.3 ms and up). The writer ends each line as near its note's end as a
// hundredth allows, counted from where the line before it really ended, so a boundary it
// cannot reach exactly is off by at most half a step, 4 periods, and a span, between two such
// boundaries, by at most a whole one, 8. Pitches the speaker sounds are written back as the
// same divisor's, within a hertz.
constexpr int64_t kOnsetPeriods = 4;
constexpr int64_t kLengthPeriods = 8;
constexpr double kHertz = 1.0;

struct Differences {
  int64_t onset = 0;
  int64_t length = 0;
};

// Tones and silences span by span: the same kinds in the same order, each within the player's
// step of the source's; the worst differences found.
Differences ExpectSoundsAlike(const SoundedSong& source, const SoundedSong& again) {
  Differences worst;
  EXPECT_EQ(again.spans.size(), source.spans.size());
  const std::size_t n = std::min(source.spans.size(), again.spans.size());
  for (std::size_t i = 0; i < n; ++i) {
    const SoundedSpan& a = source.spans[i];
    const SoundedSpan& b = again.spans[i];
    EXPECT_EQ(b.IsTone(), a.IsTone()) << "span " << i;
    EXPECT_LE(std::abs(b.start - a.start), kOnsetPeriods) << "span " << i;
    EXPECT_LE(std::abs(b.periods - a.periods), kLengthPeriods) << "span " << i;
    if (a.IsTone()) {
      EXPECT_NEAR(b.Hertz(), a.Hertz(), kHertz) << "span " << i;
    }
    worst.onset = std::max(worst.onset, std::abs(b.start - a.start));
    worst.length = std::max(worst.length, std::abs(b.periods - a.periods));
  }
  EXPECT_LE(std::abs(again.Periods() - source.Periods()), kOnsetPeriods);
  return worst;
}

// The formats --export writes, each under a name of the kind it writes.
enum class Exported { kMidi, kGrub, kBeep };

struct Export {
  std::string name;
  std::string bytes;
  SourceFormat format;
};
Export Exports(Exported kind, const SoundedSong& sounded) {
  switch (kind) {
    case Exported::kMidi: {
      const MidiExport midi = ExportMidi(sounded);
      EXPECT_EQ(midi.problem, "");
      return {"song.mid", midi.bytes, SourceFormat::kMidi};
    }
    case Exported::kGrub: return {"song.grub", ExportGrub(sounded).text, SourceFormat::kGrub};
    case Exported::kBeep: return {"song.sh", ExportBeep(sounded).text, SourceFormat::kBeep};
  }
  return {};
}

// The song's sound exported as --export does and read back as --import does: the format told
// from the file's name and bytes as --import tells it, the tune song that comes back.
std::string ThroughExport(Exported kind, const SoundedSong& sounded) {
  const Export exported = Exports(kind, sounded);
  const std::optional<SourceFormat> format = DetectFormat(exported.name, exported.bytes);
  EXPECT_EQ(format, exported.format) << exported.name;
  const MelodyResult melody = exported.format == SourceFormat::kMidi   ? ImportMidi(exported.bytes, {})
                              : exported.format == SourceFormat::kGrub ? ImportGrub(exported.bytes)
                                                                       : ImportBeep(exported.bytes);
  EXPECT_TRUE(melody.melody) << melody.error.place.line << ":" << melody.error.place.column << ": "
                             << melody.error.message;
  if (!melody.melody) return "";
  const TuneSongs songs = WriteTuneSongs(*melody.melody, {exported.name, false});
  EXPECT_EQ(songs.error, "");
  for (const ImportMessage& warning : songs.warnings) ADD_FAILURE() << "warning: " << warning.message;
  return songs.songs.empty() ? "" : songs.songs[0];
}

Differences ExportAndImport(Exported kind, const std::string& songBytes) {
  const SongPlayback source(songBytes);
  const std::string again = ThroughExport(kind, source.sounded);
  const SongPlayback back(again);
  SCOPED_TRACE(again);
  return ExpectSoundsAlike(source.sounded, back.sounded);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RoundTrip : public ::testing::TestWithParam<Exported> {};

TEST_P(RoundTrip, EveryBundledSongSoundsAsItDid) {
  std::vector<std::filesystem::path> songs;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(TUNX_SOURCE_DIR) / "songs")) {
    if (entry.path().extension() == ".TN") songs.push_back(entry.path());
  }
  ASSERT_GE(songs.size(), 9u);
  Differences worst;
  for (const std::filesystem::path& song : songs) {
    SCOPED_TRACE(song.filename().string());
    const Differences d = ExportAndImport(GetParam(), ReadAll(song));
    worst.onset = std::max(worst.onset, d.onset);
    worst.length = std::max(worst.length, d.length);
  }
  RecordProperty("WorstOnsetPeriods", static_cast<int>(worst.onset));
  RecordProperty("WorstLengthPeriods", static_cast<int>(worst.length));
}

TEST_P(RoundTrip, HandMadeSongsSoundAsTheyDid) {
  struct Case {
    const char* what;
    std::vector<std::string> song;
  };
  const Case cases[] = {
      {"tones and rests", {"TONE 440 50", "WAIT 100", "TONE 494 25", "TONE 523 25", "WAIT 7", "TONE 587 80"}},
      {"a song ending in a rest",
       {"TONE 440 50", "WAIT 45", "; after it", "TONE 494 20", "WAIT 45", "; the end"}},
      {"a closing rest on the last line, never waited out", {"TONE 440 50", "WAIT 100"}},
      {"consecutive rests",
       {"WAIT 30", "WAIT 40", "TONE 440 20", "WAIT 10", "WAIT 20", "WAIT 30", "TONE 330 20"}},
      {"a zero-tick cut", {"TONE 440 50", "TONE 494 25", "WAIT", "TONE 523 25", "TONE 587 25"}},
      {"a tone below 37 Hz raised to 37", {"TONE 20 10", "TONE 37 10", "TONE 5 30"}},
      {"high tones, where neighbouring whole hertz take different divisors",
       {"TONE 1047 20", "TONE 4186 20", "TONE 10000 10", "TONE 14000 10"}},
      {"very short tones", {"TONE 440 1", "TONE 880 1", "WAIT 1", "TONE 440 2", "TONE 660 1.5"}},
      {"long lines", {"TONE 262 9999", "WAIT 9999", "TONE 294 1250"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportAndImport(GetParam(), SongFile(c.song));
  }
}

// MIDI keeps every moment within 50 us and every pitch within a hundredth of a cent; GRUB's
// tunes and beep's scripts keep whole milliseconds and whole hertz.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         ::testing::Values(Exported::kMidi, Exported::kGrub, Exported::kBeep),
                         [](const ::testing::TestParamInfo<Exported>& param) {
                           return param.param == Exported::kMidi   ? "Midi"
                                  : param.param == Exported::kGrub ? "Grub"
                                                                   : "Beep";
                         });

}  // namespace
}  // namespace tunx

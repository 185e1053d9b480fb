// SPDX-License-Identifier: MIT
// The ABC importer held to abc2midi: each tune of the fixtures under abc/ is turned into MIDI
// by abc2midi, and tunx's own MIDI import of that file's channel 1 (of channel n, for the
// n-th voice) must sound the same notes at the same onsets as tunx's ABC import of the tune.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/importers.h"
#include "convert/melody.h"
#include "support/command.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

// abc2midi starts each note a tick (1/480 of a quarter) after the one before ends, and writes
// whole ticks: at the fastest tempo of the fixtures a tick is under 1.1 ms.
constexpr double kOnsetToleranceSeconds = 0.003;

struct Onset {
  double seconds = 0;
  double hz = 0;
};

std::vector<Onset> Onsets(const Melody& melody) {
  std::vector<Onset> onsets;
  double t = 0;
  for (const MelodyNote& note : melody.notes) {
    if (note.frequency > 0) onsets.push_back({t, note.frequency});
    t += note.seconds;
  }
  return onsets;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// abc2midi staggers the notes of a chord 10 ticks apart unless told not to; each tune is
// handed to it with that turned off, so that a chord starts as one, as it is written.
std::string ForAbc2midi(std::string_view tune) {
  std::string out;
  std::istringstream lines{std::string(tune)};
  for (std::string line; std::getline(lines, line);) {
    out += line + "\n";
    if (line.rfind("X:", 0) == 0) out += "%%MIDI chordattack 0\n";
  }
  return out;
}

// The melody abc2midi makes of tune `number` of `abc`, on `channel`.
MelodyResult Abc2midi(const std::string& abc, int number, int channel) {
  const TempFolder folder{"tunx-abc2midi"};
  folder.File("tune.abc", ForAbc2midi(abc));
  const CommandOutcome run = RunCommand({"abc2midi", (folder / "tune.abc").string(), std::to_string(number),
                                         "-o", (folder / "tune.mid").string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return ImportMidi(ReadFile((folder / "tune.mid").string()), MelodyChoice{0, channel});
}

void ExpectSameOnsets(const MelodyResult& tunx, const MelodyResult& oracle) {
  ASSERT_TRUE(tunx.melody) << tunx.error.place.line << ":" << tunx.error.place.column << ": "
                           << tunx.error.message;
  ASSERT_TRUE(oracle.melody) << oracle.error.message;
  const std::vector<Onset> ours = Onsets(*tunx.melody);
  const std::vector<Onset> theirs = Onsets(*oracle.melody);
  const std::size_t common = std::min(ours.size(), theirs.size());
  for (std::size_t i = 0; i < common; ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1) + " of " + std::to_string(ours.size()));
    ASSERT_NEAR(ours[i].seconds, theirs[i].seconds, kOnsetToleranceSeconds);
    ASSERT_NEAR(ours[i].hz, theirs[i].hz, 0.01);
  }
  EXPECT_EQ(ours.size(), theirs.size());
}

// The tunes of a fixture file: each X: number, and the names of the voices its header gives.
struct FixtureTune {
  int number = 0;
  std::vector<std::string> voices;
};

std::vector<FixtureTune> FixtureTunes(const std::string& text) {
  std::vector<FixtureTune> tunes;
  std::istringstream lines(text);
  bool header = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("X:", 0) == 0) {
      tunes.push_back({std::stoi(line.substr(2)), {}});
      header = true;
    } else if (line.rfind("K:", 0) == 0) {
      header = false;
    } else if (header && line.rfind("V:", 0) == 0) {
      std::istringstream words(line.substr(2));
      std::string id;
      words >> id;
      tunes.back().voices.push_back(id);
    }
  }
  return tunes;
}

class AbcOracle : public testing::TestWithParam<const char*> {};

TEST_P(AbcOracle, EveryTuneAndVoiceSoundsAsAbc2midiPlaysIt) {
  const std::string text = ReadFile(std::string(TUNX_SOURCE_DIR) + "/tests/convert/abc/" + GetParam());
  ASSERT_FALSE(text.empty());
  const std::vector<FixtureTune> tunes = FixtureTunes(text);
  ASSERT_GE(tunes.size(), 5u);
  for (const FixtureTune& tune : tunes) {
    SCOPED_TRACE("X:" + std::to_string(tune.number));
    if (tune.voices.empty()) {
      ExpectSameOnsets(ImportAbc(text, {tune.number, 0}), Abc2midi(text, tune.number, 1));
      // The first voice is the default one.
    }
    for (std::size_t v = 0; v < tune.voices.size(); ++v) {
      SCOPED_TRACE("V:" + tune.voices[v]);
      ExpectSameOnsets(ImportAbc(text, MelodyChoice{tune.number, 0, tune.voices[v]}),
                       Abc2midi(text, tune.number, static_cast<int>(v) + 1));
      if (v == 0) ExpectSameOnsets(ImportAbc(text, {tune.number, 0}), Abc2midi(text, tune.number, 1));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AbcOracle,
                         testing::Values("keys.abc", "rhythm.abc", "form.abc", "extras.abc", "mixed.abc"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           return name.substr(0, name.find('.'));
                         });

// Where tunx reads a tune otherwise than abc2midi does: the tune, as tunx reads it, and the
// same music written so that abc2midi plays what tunx does, with the reason.
struct Exception {
  const char* why;
  const char* tune;
  const char* asAbc2midiWouldPlayIt;
};

TEST(AbcOracleExceptions, WhereTunxDepartsFromAbc2midiItIsForAReason) {
  const Exception cases[] = {
      {"Decorations are skipped (as the import is asked to): abc2midi plays ~ as a roll and T and "
       "!trill! as trills, and holds a note under H or !fermata! twice as long",
       "X:1\nL:1/8\nK:G\n~G2 TA2 !trill!B2 HA2|!fermata!G4 !roll!D4|]\n",
       "X:1\nL:1/8\nK:G\nG2 A2 B2 A2|G4 D4|]\n"},
      {"The standard's file header (fields before the first tune) applies to every tune; abc2midi "
       "leaves it out",
       "M:2/4\nL:1/4\nQ:1/4=80\n\nX:1\nK:C\nC D|E F|G2|]\n",
       "X:1\nM:2/4\nL:1/4\nQ:1/4=80\nK:C\nC D|E F|G2|]\n"},
      {"The standard's Q: may add up several beats (1/4 3/8 1/4 3/8=40: 5/4 at 40 a minute); "
       "abc2midi refuses the field and keeps its default",
       "X:1\nM:10/8\nL:1/8\nQ:1/4 3/8 1/4 3/8=40\nK:D\nDEFGA Bcdef|]\n",
       "X:1\nM:10/8\nL:1/8\nQ:5/4=40\nK:D\nDEFGA Bcdef|]\n"},
  };
  for (const Exception& c : cases) {
    SCOPED_TRACE(c.why);
    ExpectSameOnsets(ImportAbc(c.tune, {}), Abc2midi(c.asAbc2midiWouldPlayIt, 1, 1));
    // And the difference is real: abc2midi reads the tune itself otherwise.
    const MelodyResult theirs = Abc2midi(c.tune, 1, 1);
    const MelodyResult ours = ImportAbc(c.tune, {});
    ASSERT_TRUE(theirs.melody && ours.melody);
    const std::vector<Onset> a = Onsets(*ours.melody), b = Onsets(*theirs.melody);
    bool same = a.size() == b.size();
    for (std::size_t i = 0; same && i < a.size(); ++i)
      same = std::abs(a[i].seconds - b[i].seconds) <= kOnsetToleranceSeconds &&
             std::abs(a[i].hz - b[i].hz) < 0.01;
    EXPECT_FALSE(same) << "abc2midi now reads it as tunx does: the exception can go";
  }
}

}  // namespace
}  // namespace tunx

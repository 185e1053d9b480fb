// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/importers.h"
#include "convert/melody.h"
#include "import_fixtures.h"

namespace tunx {
namespace {

using Lines = std::vector<std::string>;

struct PlayString {
  const char* text;
  std::vector<Expected> notes;
  std::vector<std::string> warnings;  // "LINE:COLUMN: message"
};

void ExpectNotes(const PlayString& c) {
  SCOPED_TRACE(c.text);
  ExpectMelody(ImportMml(c.text), c.notes, c.warnings);
}

// ML sounds each note whole, so that pitches and lengths show alone; at the default T120 a
// quarter (the default L4) is 0.5 s.
TEST(ImportMml, PitchesOctavesAndNumberedNotes) {
  const PlayString cases[] = {
      {"ML O3 C D E F G A B",
       {{60, 0.5}, {62, 0.5}, {64, 0.5}, {65, 0.5}, {67, 0.5}, {69, 0.5}, {71, 0.5}},
       {}},
      // O4 is the default; # and + sharpen, - flattens, across the octave's edge too.
      {"ML C C# D+ E- C- B+", {{72, 0.5}, {73, 0.5}, {75, 0.5}, {75, 0.5}, {71, 0.5}, {84, 0.5}}, {}},
      {"ML O0 C O6 B O 2 A", {{24, 0.5}, {107, 0.5}, {57, 0.5}}, {}},
      {"ML > C < < C", {{84, 0.5}, {60, 0.5}}, {}},
      {"ML N37 N1 N84 N0 N 4 9", {{60, 0.5}, {24, 0.5}, {107, 0.5}, {kRest, 0.5}, {72, 0.5}}, {}},
      // > and < stop at O6 and O0, with a warning.
      {"ML O6 > C O0 < < D", {{96, 0.5}, {26, 0.5}}, {"1:7: 3 octave changes past O0 or O6 stay there"}},
      {"ml o6 >c", {{96, 0.5}}, {"1:7: an octave change past O0 or O6 stays there"}},
      // A byte order mark is no part of the first line.
      {"\xEF\xBB\xBFML C >", {{72, 0.5}}, {}},
      {"\xEF\xBB\xBFml o6 >c", {{96, 0.5}}, {"1:7: an octave change past O0 or O6 stays there"}},
  };
  for (const PlayString& c : cases) ExpectNotes(c);
}

TEST(ImportMml, LengthsDotsTemposAndRests) {
  const PlayString cases[] = {
      // A whole is 2 s at T120: L8, a length of the note's own, one to three dots.
      {"ML L8 C C4 C16. C2.. C1...", {{72, 0.25}, {72, 0.5}, {72, 0.1875}, {72, 2.25}, {72, 6.75}}, {}},
      {"ML T60 C T255 C T32 L64 C", {{72, 1}, {72, 60.0 / 255}, {72, 240.0 / 32 / 64}}, {}},
      // P with its length, ~ with L's or its own, N with L's and dots: rests that meet are one.
      {"ML C P4 P8. ~ ~16 N0. D", {{72, 0.5}, {kRest, 0.5 + 0.375 + 0.5 + 0.125 + 0.75}, {74, 0.5}}, {}},
      {"ML L2 N37. N37..", {{60, 1.5}, {60, 2.25}}, {}},
      // Blanks and case are free, inside numbers too.
      {"t 6 0 ml o 3 l 1 6 c d4 .", {{60, 0.25}, {62, 1.5}}, {}},
  };
  for (const PlayString& c : cases) ExpectNotes(c);
}

TEST(ImportMml, ArticulationSoundsItsShareOfEachNote) {
  const PlayString cases[] = {
      // MN, the default: 7/8 sounds, 1/8 rests, and a pause after it adds to that rest.
      {"C P4 D", {{72, 0.4375}, {kRest, 0.0625 + 0.5}, {74, 0.4375}, {kRest, 0.0625}}, {}},
      {"MS C MN D ML E", {{72, 0.375}, {kRest, 0.125}, {74, 0.4375}, {kRest, 0.0625}, {76, 0.5}}, {}},
      // MF and MB change nothing.
      {"ML MF C MB D", {{72, 0.5}, {74, 0.5}}, {}},
  };
  for (const PlayString& c : cases) ExpectNotes(c);
}

TEST(ImportMml, OctaveTrackingTakesTheNearestOctave) {
  const PlayString cases[] = {
      {"ML OL B C", {{83, 0.5}, {84, 0.5}}, {}},
      {"ML OL C B", {{72, 0.5}, {71, 0.5}}, {}},
      // A tritone away, the one above.
      {"ML OL C F#", {{72, 0.5}, {78, 0.5}}, {}},
      // After ON the tracked octave stays; > moves from it; O names the next note's octave.
      {"ML OL B C ON D", {{83, 0.5}, {84, 0.5}, {86, 0.5}}, {}},
      {"ML OL C > C D < B", {{72, 0.5}, {84, 0.5}, {86, 0.5}, {71, 0.5}}, {}},
      {"ML OL C O2 C D", {{72, 0.5}, {48, 0.5}, {50, 0.5}}, {}},
      {"ML OL N37 B", {{60, 0.5}, {59, 0.5}}, {}},
      // Without OL, letters keep their octave.
      {"ML B C", {{83, 0.5}, {72, 0.5}}, {}},
      // Tracking stays within O0 to O6.
      {"ML OL O6 B O6 B B+", {{107, 0.5}, {107, 0.5}, {108, 0.5}}, {}},
  };
  for (const PlayString& c : cases) ExpectNotes(c);
}

TEST(ImportMml, LinesGoOnFromTheOneBefore) {
  const MelodyResult result = ImportMml("T60 L8 ML\nO3 C\r\n\r\n  D\rMS E");
  ASSERT_TRUE(result.melody);
  const std::vector<MelodyNote>& notes = result.melody->notes;
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(result.melody->tempoBpm, 60);
  const std::pair<int, int> places[] = {{2, 4}, {4, 3}, {5, 4}, {5, 4}};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].place.line, places[i].first);
    EXPECT_EQ(notes[i].place.column, places[i].second);
  }
  EXPECT_NEAR(notes[0].frequency, EqualTemperedHz(60 - 69), 1e-9);
  EXPECT_NEAR(notes[1].seconds, 0.5, 1e-12);
  EXPECT_NEAR(notes[2].seconds, 0.375, 1e-12);
}

// Worked out by hand: an eighth at T120 is 0.25 s; MN sounds 0.21875 s of it (127.44 periods)
// and the tone's gap of 10 periods is taken from the rest, so the tone ends at 137.44: 6d + 10
// is nearest with d 21 (136). The rest ends at 145.65: WAIT 2 ends at 148. The next tone ends
// its gap at 283.09: 148 + 136 = 284; its rest at 291.30: WAIT 1 ends at 290.
TEST(ImportMml, EighthsInTheNormalModeByHand) {
  EXPECT_EQ(WrittenLines(ImportMml("L8 C D")), (Lines{"TONE 523 21", "WAIT 2", "TONE 587 21", "WAIT 1"}));
}

struct BadPlayString {
  const char* text;
  int line;
  int column;
  const char* message;
};

TEST(ImportMml, ErrorsSayWhere) {
  const char* const kUnexpected = ": a play string holds notes A to G, N, P, ~, O, <, >, L, T and M";
  const BadPlayString cases[] = {
      {"C h", 1, 3, "unexpected \"h\""},
      {"C##", 1, 3, "unexpected \"#\""},
      {"L4.C", 1, 3, "unexpected \".\""},
      {"C;D", 1, 2, "unexpected \";\""},
      {"C\x01", 1, 2, "unexpected the byte 0x01"},
      {"C\nD E\n  X", 3, 3, "unexpected \"X\""},
      {"O7 C", 1, 1, "O needs an octave from 0 to 6, or L or N"},
      {"C O", 1, 3, "O needs an octave from 0 to 6, or L or N"},
      {"N85", 1, 1, "N needs a note from 0 to 84"},
      {"N", 1, 1, "N needs a note from 0 to 84"},
      {"L0 C", 1, 1, "L needs a length from 1 to 64"},
      {"L65 C", 1, 1, "L needs a length from 1 to 64"},
      {"T31 C", 1, 1, "T needs a tempo from 32 to 255"},
      {"T256 C", 1, 1, "T needs a tempo from 32 to 255"},
      {"T\nC", 1, 1, "T needs a tempo from 32 to 255"},
      {"C65", 1, 2, "a length must be 1 to 64"},
      {"C D 0", 1, 5, "a length must be 1 to 64"},
      {"C P", 1, 3, "P needs a length from 1 to 64"},
      {"P0 C", 1, 2, "a length must be 1 to 64"},
      {"MX", 1, 1, "M needs N, L, S, F or B"},
      {"C M", 1, 3, "M needs N, L, S, F or B"},
      {"T32 L1 C................", 1, 8, "a note lasts more than an hour"},
      {"", 1, 1, "the play string has no notes"},
      {"T120 P4 N0\n\n", 1, 1, "the play string has no notes"},
  };
  for (const BadPlayString& c : cases) {
    SCOPED_TRACE(c.text);
    const MelodyResult result = ImportMml(c.text);
    ASSERT_FALSE(result.melody);
    EXPECT_EQ(result.error.place.line, c.line);
    EXPECT_EQ(result.error.place.column, c.column);
    const std::string message = c.message;
    EXPECT_EQ(result.error.message, message.rfind("unexpected", 0) == 0 ? message + kUnexpected : message);
  }
}

TEST(ImportMml, IsToldByItsNameOrExtensionAlone) {
  EXPECT_EQ(FormatNamed("MML"), SourceFormat::kMml);
  const std::pair<const char*, std::optional<SourceFormat>> cases[] = {
      {"tune.mml", SourceFormat::kMml},
      {"dir.x/TUNE.MML", SourceFormat::kMml},
      {"tune.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, format] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DetectFormat(name, "T120 L8 O4 CDEFGAB"), format);
  }
}

// A play string of 150,000 notes on one line, far longer than the window it is read through:
// its notes are handed on one by one, none kept, rests that meet made one across the
// windows' edges, and the line is read once.
TEST(ImportMml, ALongPlayStringIsReadAWindowAtATimeAndItsNotesHandedOn) {
  constexpr int kBars = 50000;
  CountedSource file;
  file.text = "T120 L8 O4 ML";
  for (int i = 0; i < kBars; ++i) file.text += " C D P8 ~16";
  std::vector<MelodyNote> notes;
  const MelodyResult result =
      ImportMml(file.Source(), [&notes](const MelodyNote& note) { notes.push_back(note); });
  ASSERT_TRUE(result.melody) << result.error.message;
  EXPECT_TRUE(result.melody->notes.empty());
  ASSERT_EQ(notes.size(), static_cast<std::size_t>(3 * kBars));
  for (std::size_t i = 0; i < notes.size(); i += 3) {
    ASSERT_NEAR(notes[i].frequency, 523.25, 0.01) << i;
    ASSERT_EQ(notes[i + 2].frequency, 0) << i;
    ASSERT_DOUBLE_EQ(notes[i + 2].seconds, 0.25 + 0.125) << i;
    ASSERT_EQ(notes[i + 2].place.column, 14 + 11 * static_cast<int>(i / 3) + 5) << i;
  }
  EXPECT_LE(file.largestRead, std::size_t{1} << 16);
  EXPECT_LE(file.bytesRead, file.text.size() + (file.text.size() >> 10));

  file.readable = file.text.size() / 2;
  const MelodyResult cut = ImportMml(file.Source(), [](const MelodyNote&) {});
  ASSERT_FALSE(cut.melody);
  EXPECT_EQ(cut.error.message, "cannot be read to its end");
}

}  // namespace
}  // namespace tunx

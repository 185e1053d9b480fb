// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "convert/importers.h"
#include "convert/song_playback.h"
#include "convert/tune_timing.h"
#include "import_fixtures.h"

namespace tunx {
namespace {

using Lines = std::vector<std::string>;

// Worked out by hand: at 120 beats a minute a quarter is 291.30 periods, an eighth 145.65, a
// dotted eighth 218.48, a sixteenth 72.83; a tone of d hundredths sounds 6d + 10 periods, a
// rest 6d. Each line ends as near its note's end as it can, counted from where the line
// before it really ended; a tone before a rest ends its gap 10 periods into the rest:
//   8p   ends at 145.65: WAIT 24 ends at 144
//   8c.  ends at 364.13: 144 + 6 * 35 + 10 = 364
//   16d  ends at 436.96: 364 + 60 + 10 = 434 (d 11 would end 3.04 late, d 10 is 2.96 early)
//   4e   ends at 728.26, its gap at 738.26: 434 + 294 + 10 = 738
//   8p   ends at 873.91: 738 + 138 = 876
TEST(ImportRtttl, DottedNotesAndRestsAtBothEndsByHand) {
  EXPECT_EQ(WrittenLines(ImportRtttl("Fixture:d=4,o=5,b=120:8p,8c.,16d,4e,8p", {})),
            (Lines{"WAIT 24", "TONE 523 35", "TONE 587 10", "TONE 659 49", "WAIT 23"}));
}

TEST(ImportRtttl, DefaultsCaseBlanksSharpsAndOctaves) {
  // Without defaults: a quarter, octave 6, 63 beats a minute. A quarter at 63 is 554.86
  // periods: 6d + 10 nearest to it is d 91 (556). A6 is 1760 Hz, which the player would
  // sound as 1762.45 (divisor 677); 1759 sounds 1759.85 (678).
  EXPECT_EQ(WrittenLines(ImportRtttl("x::a", {})), (Lines{"TONE 1759 91"}));
  // Upper case, blanks, a sharp, a dot after the octave, octaves 4 and 7: an eighth (145.65
  // periods, 148), a dotted quarter with its gap (to 592.61: 148 + 432 + 10 = 590) and a half
  // (to 1165.21: 590 + 576 = 1166). A7, 3520 Hz, is sounded as 3519.68 from 3519, as 3530.12
  // from 3520.
  EXPECT_EQ(WrittenLines(ImportRtttl(" Name : D = 8 , O = 4 , B = 120 : C# , 4 a 7 . , 2 P ", {})),
            (Lines{"TONE 277 23", "TONE 3519 72", "WAIT 96"}));
}

TEST(ImportRtttl, ANoteTooShortForTheGapGoesToTheNoteBefore) {
  // At 900 beats a minute a quarter is 38.84 periods and a 32nd 4.86, less than the gap: the
  // 32nd is dropped and the c before it ends where the 32nd did (43.70: 6 * 6 + 10 = 46).
  const MelodyResult result = ImportRtttl("t:d=4,o=5,b=900:4c,32d,4e", {});
  ASSERT_TRUE(result.melody);
  const TuneSongs songs = WriteTuneSongs(*result.melody, {"t", false});
  EXPECT_EQ(NoteLines(songs.songs.at(0)), (Lines{"TONE 523 6", "TONE 659 4"}));
  ASSERT_EQ(songs.warnings.size(), 1u);
  EXPECT_EQ(songs.warnings[0].place.line, 1);
  EXPECT_EQ(songs.warnings[0].place.column, 20);
}

TEST(ImportRtttl, TracksAreTheFilesLines) {
  const std::string file = "One:d=4:c\r\n\r\nTwo:b=200:8d,e\nThree::p,f\n";
  // D6 and E6 (1174.66 and 1318.51 Hz): 1174 and 1318 sound 1174.39 and 1318.43, where 1175
  // and 1319 would sound 1175.55 and 1319.89.
  EXPECT_EQ(WrittenLines(ImportRtttl(file, {2, 0})), (Lines{"TONE 1174 13", "TONE 1318 27"}));
  const TrackList list = RtttlTracks(file);
  EXPECT_FALSE(list.error);
  EXPECT_EQ(list.tracks, (Lines{"One, 1 notes", "Two, 2 notes", "Three, 2 notes"}));
  const MelodyResult missing = ImportRtttl(file, {4, 0});
  EXPECT_FALSE(missing.melody);
  EXPECT_EQ(missing.error.message, "there is no ringtone 4: the file holds 3");
}

// Ringtones wrapped over lines, with the ringtones each stands for on one line: a line goes on
// with the ringtone before it unless it opens with a name and its ":".
struct WrappedFile {
  const char* text;
  std::vector<const char*> ringtones;
  SourcePlace lastNote;  // where the first ringtone's last note stands in the file
};

TEST(ImportRtttl, RingtonesWrappedOverLinesAreReadAsOnLine) {
  const WrappedFile cases[] = {
      // A wrapped ringtone, then one on a line of its own; CR LF ends, blanks at the ends.
      {"Wrapped:d=8,o=5,b=120:c,d, \r\n  e,f,\t\r\n  g,a\r\nOne:d=4:c\r\n",
       {"Wrapped:d=8,o=5,b=120:c,d,e,f,g,a", "One:d=4:c"},
       {3, 5}},
      // Breaks right after the name's ":" and after the defaults' ":".
      {"Name:\nd=4,o=5,b=100:\n8c,8d\n", {"Name:d=4,o=5,b=100:8c,8d"}, {3, 4}},
      {"Name:d=4,o=5,b=100:\n8c,8d", {"Name:d=4,o=5,b=100:8c,8d"}, {2, 4}},
      // Inside the defaults, inside a number, a line opening with a ",", blank lines between.
      {"Long:d=4,o=5\n,b=1\n20:1\n6c\n,8d\n\n\nShort::e\n",
       {"Long:d=4,o=5,b=120:16c,8d", "Short::e"},
       {5, 2}},
      // One a line as ever: a ringtone may end with a ",", blank lines between them.
      {"One:d=4:c,d,\r\n\r\nTwo::e,\r\nThree::\r\nf\r\n", {"One:d=4:c,d,", "Two::e,", "Three::f"}, {1, 11}},
  };
  for (const WrappedFile& c : cases) {
    SCOPED_TRACE(c.text);
    Lines tracks;
    for (std::size_t n = 0; n < c.ringtones.size(); ++n) {
      const MelodyResult alone = ImportRtttl(c.ringtones[n], {});
      ASSERT_TRUE(alone.melody);
      tracks.push_back(alone.melody->title + ", " + std::to_string(alone.melody->notes.size()) + " notes");
      const MelodyResult read = ImportRtttl(c.text, {static_cast<int>(n) + 1, 0});
      EXPECT_EQ(WrittenLines(read), WrittenLines(alone));
      if (n == 0 && read.melody) {
        EXPECT_EQ(read.melody->notes.back().place.line, c.lastNote.line);
        EXPECT_EQ(read.melody->notes.back().place.column, c.lastNote.column);
      }
    }
    const TrackList list = RtttlTracks(c.text);
    EXPECT_FALSE(list.error);
    EXPECT_EQ(list.tracks, tracks);
  }
}

TEST(ImportRtttl, AWrappedRingtoneIsToldByItsContent) {
  const std::pair<const char*, std::optional<SourceFormat>> cases[] = {
      {"Name::c\r\n", SourceFormat::kRtttl},
      {"Name:\r\nd=4,o=5,b=100:\r\n8c,8d\r\n", SourceFormat::kRtttl},
      {"\n  Name:\n\nd=4,\no=5:c", SourceFormat::kRtttl},
      // The second ":" is not among the first three lines.
      {"Notes: one\nsome\nmore\nthen: another", std::nullopt},
  };
  for (const auto& [bytes, format] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(DetectFormat("", bytes), format);
  }
}

// A variant as ringtone collections write it, the notes it means, and the warnings that tell
// what was skipped or guessed ("LINE:COLUMN: message"). At 60 beats a minute a whole is 4 s.
struct Variant {
  const char* text;
  std::vector<Expected> notes;
  std::vector<std::string> warnings;
};

TEST(ImportRtttl, VariantsFromTheWildReadAsTheirWritersMeant) {
  const Variant cases[] = {
      // Sharps: "_" for "#", before or after the letter; h for b, sharpened too.
      {"x:d=4,o=5,b=60:8a_5,16f_,8#d4,_g,4.c#6", {{82, 0.5}, {78, 0.25}, {63, 0.5}, {80, 1}, {85, 1.5}}, {}},
      {"x:d=4,o=5,b=60:h,8H6,h#", {{83, 1}, {95, 0.5}, {84, 1}}, {}},
      // Octaves 0 to 8, durations to 64, and any whole note over 1 to 64 (a 12th a triplet eighth).
      {"x:d=4,o=5,b=60:4b3.,16a0,c8,b8,64c,12e,3g",
       {{59, 1.5}, {21, 0.25}, {108, 1}, {119, 1}, {72, 1.0 / 16}, {76, 1.0 / 3}, {79, 4.0 / 3}},
       {}},
      {"x:d=64,o=0,b=60:c,2p", {{12, 1.0 / 16}, {kRest, 2}}, {}},
      {"x:d=1,o=8,b=60:a", {{117, 4}}, {}},
      // A dot before the pitch, before or after the octave, between sharp and octave, with blanks.
      {"x:d=4,o=5,b=60:.c,c.6,c6.,c#.,c.#,8 . c # 6,.p,p.",
       {{72, 1.5}, {84, 1.5}, {84, 1.5}, {73, 1.5}, {73, 1.5}, {85, 0.75}, {kRest, 1.5}, {kRest, 1.5}},
       {}},
      // Blanks everywhere and upper case: no warning, as ever.
      {" Name : D = 8 , O = 4 , B = 60 : C# 5, 4 A . ,P", {{73, 0.5}, {69, 1.5}, {kRest, 0.5}}, {}},
      // A bpm of 0 or of words is the default, 63; one with words after it its number.
      {"x:d=4,o=5,b=0:a", {{81, 60.0 / 63}}, {"1:11: b=0 taken as 63 beats a minute, the default"}},
      {"x:d=4,o=5,b=Slow:a", {{81, 60.0 / 63}}, {"1:11: b=Slow taken as 63 beats a minute, the default"}},
      {"x:d=4,o=5,b=:a", {{81, 60.0 / 63}}, {"1:11: b= taken as 63 beats a minute, the default"}},
      {"x:d=4,o=5,b=80BPM:a", {{81, 0.75}}, {"1:11: b=80BPM taken as 80 beats a minute"}},
      {"x:b=120 bpm , d=8:a", {{93, 0.25}}, {"1:3: b=120 bpm taken as 120 beats a minute"}},
      // A ":" in the name, with the defaults after it, blank or not.
      {"Bullet me: :d=4,o=5,b=60:c", {{72, 1}}, {"1:10: a \":\" in the ringtone's name, kept as part of it"}},
      {"Time: 10:30::c", {{84, 60.0 / 63}}, {"1:5: a \":\" in the ringtone's name, kept as part of it"}},
      {"Re:d=8:c", {{84, 30.0 / 63}}, {}},
      // Empty notes and defaults between commas; unknown defaults.
      {"x:d=4,o=5,b=60:,c,,d,", {{72, 1}, {74, 1}}, {"1:16: 2 empty notes between commas skipped"}},
      {"x:d=4,o=5,b=60:c, ,d", {{72, 1}, {74, 1}}, {"1:19: an empty note between commas skipped"}},
      {"x:,d=4,,o=5,b=60:c", {{72, 1}}, {"1:3: 2 empty defaults skipped"}},
      {"x:d=4,l=15,o=5,s=1,b=60:c",
       {{72, 1}},
       {"1:7: the unknown default l=15 skipped (and 1 more unknown defaults)"}},
      {"x:style = fast, d=2:c", {{84, 120.0 / 63}}, {"1:3: the unknown default style=fast skipped"}},
      // A byte order mark before the name is none of it.
      {"\xEF\xBB\xBFx:d=4,o=5,b=60:c\r\n", {{72, 1}}, {}},
      // Several variants in one ringtone, wrapped over lines.
      {"Mix: it:d=8,o=4,b=60,x=y:\n,8#c,h3.,\n4a_,",
       {{61, 0.5}, {59, 0.75}, {70, 1}},
       {"1:4: a \":\" in the ringtone's name, kept as part of it", "1:22: the unknown default x=y skipped",
        "2:1: an empty note between commas skipped"}},
  };
  for (const Variant& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectMelody(ImportRtttl(c.text, {}), c.notes, c.warnings);
  }
}

// Ringtones written as collections write them, each beside the same ringtone written plainly
// (every note with its duration and octave, "#" after the letter, the dot last): the two read
// alike, note for note. Each ringtone keeps to one way of writing, as a collection's do.
TEST(ImportRtttl, RandomVariantsReadAsTheirPlainForm) {
  std::mt19937 random(26);
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  for (int n = 0; n < 300; ++n) {
    const std::string sharp = chance(50) ? "#" : "_";
    const bool sharpFirst = chance(20);
    const bool germanB = chance(10);
    const int lowest = chance(30) ? static_cast<int>(random() % 4) : 4;
    const int highest = chance(30) ? 8 : 7;
    const int duration = 1 << (random() % 7);
    const int octave = lowest + static_cast<int>(random() % static_cast<unsigned>(highest - lowest + 1));
    const int beats = 25 + static_cast<int>(random() % 400);
    const std::string bpm = pick({std::to_string(beats), std::to_string(beats), std::to_string(beats) + "BPM",
                                  chance(50) ? "0" : "Slow"});
    const int played = bpm == "0" || bpm == "Slow" ? 63 : beats;
    std::string variant = pick({"Tune", "Bullet me: ", "Song: 2 "}) + ":" + (chance(20) ? " " : "") +
                          pick({",", ""}) + "d = " + std::to_string(duration) +
                          ", o=" + std::to_string(octave) + (chance(10) ? ",s=1" : "") + " ,b=" + bpm + ":";
    std::string plain = "Plain:d=4,o=5,b=" + std::to_string(played) + ":";
    const int notes = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < notes; ++i) {
      if (i > 0) {
        variant += chance(3) ? ",," : ",";
        plain += ",";
      }
      const bool ownDuration = chance(60);
      const int d = ownDuration ? 1 + static_cast<int>(random() % 64) : duration;
      const bool ownOctave = chance(60);
      const int o = ownOctave
                        ? lowest + static_cast<int>(random() % static_cast<unsigned>(highest - lowest + 1))
                        : octave;
      const bool dotted = chance(25);
      const int dotAt = static_cast<int>(random() % 3);  // before the pitch, before or after the octave
      std::string letter(1, "cdefgabp"[random() % 8]);
      const bool sharpened = letter != "p" && letter != "b" && letter != "e" && chance(30);
      const std::string written = letter == "b" && germanB ? "h" : letter;
      variant += (ownDuration ? std::to_string(d) : "") + (dotted && dotAt == 0 ? "." : "") +
                 (sharpened && sharpFirst ? sharp : "") + written + (sharpened && !sharpFirst ? sharp : "") +
                 (dotted && dotAt == 1 ? "." : "") + (ownOctave ? std::to_string(o) : "") +
                 (dotted && dotAt == 2 ? "." : "");
      plain += std::to_string(d) + letter + (sharpened ? "#" : "") + std::to_string(o) + (dotted ? "." : "");
    }
    SCOPED_TRACE(variant);
    const MelodyResult read = ImportRtttl(variant, {});
    const MelodyResult meant = ImportRtttl(plain, {});
    ASSERT_TRUE(read.melody) << read.error.place.column << ": " << read.error.message;
    ASSERT_TRUE(meant.melody) << plain;
    ASSERT_EQ(read.melody->notes.size(), meant.melody->notes.size());
    for (std::size_t i = 0; i < read.melody->notes.size(); ++i) {
      EXPECT_DOUBLE_EQ(read.melody->notes[i].frequency, meant.melody->notes[i].frequency) << i;
      EXPECT_DOUBLE_EQ(read.melody->notes[i].seconds, meant.melody->notes[i].seconds) << i;
    }
    EXPECT_EQ(read.melody->tempoBpm, played);
  }
}

TEST(ImportRtttl, ANameWithAColonIsTheTitle) {
  const MelodyResult result = ImportRtttl("Bullet me: :d=4:c", {});
  ASSERT_TRUE(result.melody);
  EXPECT_EQ(result.melody->title, "Bullet me:");
  const MelodyResult marked = ImportRtttl("\xEF\xBB\xBFMarked::c", {});
  ASSERT_TRUE(marked.melody);
  EXPECT_EQ(marked.melody->title, "Marked");
  EXPECT_EQ(marked.melody->notes.at(0).place.column, 9);
}

struct BadRingtone {
  const char* text;
  int line;
  int column;
  const char* message;
};

TEST(ImportRtttl, ErrorsSayWhere) {
  const BadRingtone cases[] = {
      {"x:d=4:65c", 1, 7, "a duration must be 1 to 64"},
      {"x:d=4:0c", 1, 7, "a duration must be 1 to 64"},
      {"x:d=65:c", 1, 3, "a duration must be 1 to 64"},
      {"x:o=9:c", 1, 3, "an octave must be 0 to 8"},
      {"x::c9", 1, 5, "an octave must be 0 to 8"},
      {"x:b=901:c", 1, 3, "beats a minute must be 1 to 900"},
      {"x:b=1000BPM:c", 1, 3, "beats a minute must be 1 to 900"},
      {"x:d=,b=9:c", 1, 5, "expected a number"},
      {"x:d=4th:c", 1, 6, "expected \",\" between defaults"},
      {"x:d=4,=5:c", 1, 7, "expected a default: d=duration, o=octave or b=beats a minute"},
      {"x:d=4,o5:c", 1, 7, "expected a default: d=duration, o=octave or b=beats a minute"},
      {"x::#c#", 1, 6, "a note has one sharp at most"},
      {"x::c_#", 1, 6, "a note has one sharp at most"},
      {"x::_p", 1, 4, "a pause cannot be sharp"},
      {"x::.c.", 1, 6, "a note has one dot at most"},
      {"x::c.5.", 1, 7, "a note has one dot at most"},
      {"x::4.", 1, 6, "a note ends without its pitch"},
      {"x::c5#", 1, 6, "expected \",\" between notes"},
      {"x::c,d:e", 1, 7, "expected \",\" between notes"},
      // Defaults glued to the notes by a ":" have no one reading.
      {"x:d=4,o=5:b=100:c", 1, 12, "expected \",\" between notes"},
      {"x:A:c", 1, 3, "expected a default: d=duration, o=octave or b=beats a minute"},
      {"x::,, ,", 1, 8, "the ringtone has no notes"},
      {"x:q:c", 1, 3, "expected a default: d=duration, o=octave or b=beats a minute"},
      {"\n\nx::c,k", 3, 6, "expected a note (c, d, e, f, g, a, b) or p for a pause"},
      {"x::c d", 1, 6, "expected \",\" between notes"},
      {"x::p#", 1, 5, "a pause cannot be sharp"},
      {"x::c..", 1, 6, "a note has one dot at most"},
      {"x::8", 1, 5, "a note ends without its pitch"},
      {"x::", 1, 4, "the ringtone has no notes"},
      {"no colons", 1, 10, "no \":\" after the ringtone's name"},
      {"", 1, 1, "no ringtone in the file"},
      {"no colons \t", 1, 10, "no \":\" after the ringtone's name"},
      // Faults on the lines a ringtone is wrapped over are told at their own line and column.
      {"x:d=4,o=5:c,\r\n  d,\r\n8k", 3, 2, "expected a note (c, d, e, f, g, a, b) or p for a pause"},
      {"x:\n d=0:c", 2, 2, "a duration must be 1 to 64"},
      {"x:d=4:c,\nd e", 2, 3, "expected \",\" between notes"},
      {"x::c\r\nd", 2, 1, "expected \",\" between notes"},
      {"x:d=4:c,\n8 ", 2, 2, "a note ends without its pitch"},
      {"x:d=4\n,o=5", 2, 5, "no \":\" after the defaults (d=, o=, b=)"},
  };
  for (const BadRingtone& c : cases) {
    SCOPED_TRACE(c.text);
    const MelodyResult result = ImportRtttl(c.text, {});
    ASSERT_FALSE(result.melody);
    EXPECT_EQ(result.error.place.line, c.line);
    EXPECT_EQ(result.error.place.column, c.column);
    EXPECT_EQ(result.error.message, c.message);
  }
}

// A long ringtone of every duration, dot and rest, through the writer and then played by the
// player itself: every onset it sounds stays within half a hundredth's six periods (5.15 ms)
// of the ringtone's own, from the first note to the last.
TEST(ImportRtttl, EveryOnsetThePlayerSoundsStaysNearTheRingtones) {
  std::mt19937 random(7);
  const char* durations[] = {"1", "2", "4", "8", "16", "32"};
  const char* pitches[] = {"c", "d#", "e", "f", "g", "a#", "b", "p"};
  std::string ringtone = "Long:d=4,o=5,b=140:";
  for (int i = 0; i < 900; ++i) {
    if (i > 0) ringtone += ",";
    ringtone += durations[random() % 4 + (random() % 8 == 0 ? 2 : 0)];
    ringtone += pitches[random() % 8];
    if (random() % 4 == 0) ringtone += ".";
    ringtone += std::to_string(4 + random() % 4);
  }
  const MelodyResult result = ImportRtttl(ringtone, {});
  ASSERT_TRUE(result.melody);
  const TuneSongs songs = WriteTuneSongs(*result.melody, {"long", false});
  ASSERT_EQ(songs.error, "");
  ASSERT_TRUE(songs.warnings.empty());  // no note here is too short for the gap
  // Where each tone starts in the ringtone, in periods from its time 0, where the first sound
  // starts: every note here sounds, a rest at the start too.
  std::vector<double> wanted;
  double t = 0;
  for (const MelodyNote& note : result.melody->notes) {
    if (note.frequency > 0) wanted.push_back(t * kPeriodsPerSecond);
    t += note.seconds;
  }
  const std::vector<int64_t> sounded = SongPlayback(songs.songs.at(0)).ToneOnsets();
  ASSERT_EQ(sounded.size(), wanted.size());
  double worst = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    worst = std::max(worst, std::abs(static_cast<double>(sounded[i]) - wanted[i]));
  }
  EXPECT_LE(worst / kPeriodsPerSecond * 1000, 5.2);
  EXPECT_LE(worst, 3.0);
}

// A ringtone of 200,000 notes wrapped over lines that end in blanks, after a short one: it is
// read through windows far smaller than itself, a few times over at most, and its notes are
// handed on one by one, none kept; the tracks are listed the same way.
TEST(ImportRtttl, ALongRingtoneIsReadAWindowAtATimeAndItsNotesHandedOn) {
  constexpr int kNotes = 200000;
  CountedSource file;
  file.text = "Short:d=4,o=5,b=120:c\nLong:d=8,o=5,b=120:\n";
  for (int i = 0; i < kNotes; ++i) file.text += i % 10 == 9 ? "16d#6 , \t\n" : "8c, ";
  std::vector<MelodyNote> notes;
  const MelodyResult result =
      ImportRtttl(file.Source(), {2, 0}, [&notes](const MelodyNote& note) { notes.push_back(note); });
  ASSERT_TRUE(result.melody) << result.error.message;
  EXPECT_EQ(result.melody->title, "Long");
  EXPECT_TRUE(result.melody->notes.empty());
  ASSERT_EQ(notes.size(), static_cast<std::size_t>(kNotes));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const bool sharp = i % 10 == 9;
    ASSERT_NEAR(notes[i].frequency, sharp ? 1244.51 : 523.25, 0.01) << i;
    ASSERT_DOUBLE_EQ(notes[i].seconds, sharp ? 0.125 : 0.25) << i;
  }
  EXPECT_EQ(notes.back().place.line, 2 + kNotes / 10);
  EXPECT_EQ(notes.back().place.column, 37);
  EXPECT_LE(file.largestRead, std::size_t{1} << 16);
  EXPECT_LE(file.bytesRead, 6 * file.text.size());

  file.bytesRead = 0;
  const TrackList tracks = RtttlTracks(file.Source());
  ASSERT_FALSE(tracks.error) << tracks.error->message;
  EXPECT_EQ(tracks.tracks, (Lines{"Short, 1 notes", "Long, 200000 notes"}));
  EXPECT_LE(file.bytesRead, 6 * file.text.size());

  file.readable = file.text.size() / 2;
  const MelodyResult cut = ImportRtttl(file.Source(), {2, 0}, [](const MelodyNote&) {});
  ASSERT_FALSE(cut.melody);
  EXPECT_EQ(cut.error.message, "cannot be read to its end");
}

}  // namespace
}  // namespace tunx

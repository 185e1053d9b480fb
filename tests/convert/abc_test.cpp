// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "convert/importers.h"
#include "convert/melody.h"
#include "import_fixtures.h"

namespace tunx {
namespace {

// A melody as "key/length" words, the MIDI key of each note (r for a rest) and its length in
// whole notes, the tune timed at a whole note a second (Q:1/1=60) unless it says otherwise.
std::string Played(const MelodyResult& result) {
  if (!result.melody) {
    return "error " + std::to_string(result.error.place.line) + ":" +
           std::to_string(result.error.place.column) + ": " + result.error.message;
  }
  std::string out;
  for (const MelodyNote& note : result.melody->notes) {
    if (!out.empty()) out += ' ';
    out += note.frequency > 0
               ? std::to_string(static_cast<int>(std::lround(69 + 12 * std::log2(note.frequency / 440))))
               : "r";
    char length[32];
    std::snprintf(length, sizeof length, "/%.6g", note.seconds);
    out += length;
  }
  return out;
}

struct Case {
  const char* abc;  // the header's Q:1/1=60 and K: line come first unless it has "K:" itself
  const char* played;
};

std::string Tune(const char* abc) {
  const std::string body = abc;
  if (body.find("K:") != std::string::npos) return "X:1\nQ:1/1=60\n" + body;
  return "X:1\nQ:1/1=60\nL:1/8\nK:C\n" + body + "\n";
}

void ExpectPlayed(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->abc);
    EXPECT_EQ(Played(ImportAbc(Tune(c->abc), {})), c->played);
  }
}
#define EXPECT_ALL_PLAYED(cases) ExpectPlayed(std::begin(cases), std::end(cases))

TEST(ImportAbc, PitchesOctavesAndAccidentalsToTheBarLine) {
  const Case cases[] = {
      {"C, C c c' C,, c''", "48/0.125 60/0.125 72/0.125 84/0.125 36/0.125 96/0.125"},
      // An accidental holds for that letter in every octave up to the bar line.
      {"^F f F, | F", "66/0.125 78/0.125 54/0.125 65/0.125"},
      {"^^C C __E =E E", "62/0.125 62/0.125 62/0.125 64/0.125 64/0.125"},
      // The key signature, and a natural against it; a new K: ends the bar's accidentals.
      {"K:G\nF =F F | f ^c [K:C] c F", "66/0.125 65/0.125 65/0.125 78/0.125 73/0.125 72/0.125 65/0.125"},
      // A note tied over the bar line keeps its accidental; the next one does not.
      {"^F2-|F2 F2", "66/0.5 65/0.25"},
  };
  EXPECT_ALL_PLAYED(cases);
}

TEST(ImportAbc, KeysAndModesGiveTheirScales) {
  const std::pair<const char*, const char*> cases[] = {
      {"G", "60 62 64 66 67 69 71"},
      {"Bb", "60 62 63 65 67 69 70"},
      {"F#", "61 63 65 66 68 70 71"},
      {"Cb", "59 61 63 64 66 68 70"},
      {"Am", "60 62 64 65 67 69 71"},
      {"F#m", "61 62 64 66 68 69 71"},
      {"D mixolydian", "60 62 64 66 67 69 71"},
      {"Ador", "60 62 64 66 67 69 71"},
      {"E Phrygian", "60 62 64 65 67 69 71"},
      {"F lyd", "60 62 64 65 67 69 71"},
      {"B locrian", "60 62 64 65 67 69 71"},
      {"Ebmaj", "60 62 63 65 67 68 70"},
      {"HP", "61 62 64 66 67 69 71"},
      {"none", "60 62 64 65 67 69 71"},
      {"D exp _b", "60 62 64 65 67 69 70"},
      {"D ^g", "61 62 64 66 68 69 71"},
      {"C transpose=-2", "58 60 62 63 65 67 69"},
      {"C clef=bass-8", "48 50 52 53 55 57 59"},
      {"C octave=1", "72 74 76 77 79 81 83"},
  };
  for (const auto& [key, scale] : cases) {
    SCOPED_TRACE(key);
    const MelodyResult result = ImportAbc(std::string("X:1\nK:") + key + "\nCDEFGAB\n", {});
    ASSERT_TRUE(result.melody) << result.error.message;
    std::string keys;
    for (const MelodyNote& note : result.melody->notes) {
      if (!keys.empty()) keys += ' ';
      keys += std::to_string(std::lround(69 + 12 * std::log2(note.frequency / 440)));
    }
    EXPECT_EQ(keys, scale);
  }
}

TEST(ImportAbc, LengthsRestsTiesAndBrokenRhythm) {
  const Case cases[] = {
      {"C2 C/2 C3/2 C/ C// C3 C/4", "60/0.25 60/0.0625 60/0.1875 60/0.0625 60/0.03125 60/0.375 60/0.03125"},
      // The unit note length from the meter: a sixteenth below 3/4, else an eighth.
      {"M:2/4\nK:C\nC", "60/0.0625"},
      {"M:3/4\nK:C\nC", "60/0.125"},
      {"M:C|\nK:C\nC", "60/0.125"},
      {"M:none\nK:C\nC", "60/0.125"},
      {"K:C\nC", "60/0.125"},
      {"M:2/4\nL:1/2\nK:C\nC", "60/0.5"},
      // z and x rest for their length, Z and X for whole bars.
      {"M:3/4\nL:1/4\nK:C\nC z x2 Z2 X C", "60/0.25 r/0.25 r/0.5 r/1.5 r/0.75 60/0.25"},
      // A tie joins notes of one pitch, over bar lines too; to another it is two notes.
      {"C2-C2 D-|D E-F", "60/0.5 62/0.25 64/0.125 65/0.125"},
      // A tie reaches the note written after it: into a first ending, not the second.
      {"L:1/4\nK:C\n|:C-|1 C D:|2 C|]", "60/0.5 62/0.25 60/0.25 60/0.25"},
      {"C>D C<D C>>D C<<D",
       "60/0.1875 62/0.0625 60/0.0625 62/0.1875 60/0.21875 62/0.03125 60/0.03125 62/0.21875"},
      {"[CE]>[DF] z>C", "64/0.1875 65/0.0625 r/0.1875 60/0.0625"},
  };
  EXPECT_ALL_PLAYED(cases);
}

TEST(ImportAbc, TupletsTakeQOverPOfTheirTime) {
  const Case cases[] = {
      {"(3CDE F", "60/0.0833333 62/0.0833333 64/0.0833333 65/0.125"},
      {"(2CD", "60/0.1875 62/0.1875"},
      {"(3:2:2C2D", "60/0.166667 62/0.0833333"},
      {"(3:2:4C/D/E/F/", "60/0.0416667 62/0.0416667 64/0.0416667 65/0.0416667"},
      // Five in a simple meter take the time of two, in a compound one of three.
      {"M:4/4\nL:1/8\nK:C\n(5CDEFG", "60/0.05 62/0.05 64/0.05 65/0.05 67/0.05"},
      {"M:6/8\nL:1/8\nK:C\n(5CDEFG", "60/0.075 62/0.075 64/0.075 65/0.075 67/0.075"},
      {"(3z2[CE]2D2", "r/0.166667 64/0.166667 62/0.166667"},
      {"(3C>DE", "60/0.125 62/0.0416667 64/0.0833333"},
  };
  EXPECT_ALL_PLAYED(cases);
}

TEST(ImportAbc, ChordsSoundTheirTopNoteAndSymbolsAndDecorationsAreSkipped) {
  const Case cases[] = {
      {"[CEG]2 [G,c] [c2e]", "67/0.25 72/0.125 76/0.25"},
      {"[E2c/]", "72/0.25"},
      {"\"Am\"A \"^text\"B !trill!c ~d .e Hf !fermata!g +accent+a",
       "69/0.125 71/0.125 72/0.125 74/0.125 76/0.125 "
       "77/0.125 79/0.125 81/0.125"},
      // Slurs and spacers sound nothing.
      {"(CD) y E", "60/0.125 62/0.125 64/0.125"},
  };
  EXPECT_ALL_PLAYED(cases);
}

TEST(ImportAbc, GraceNotesTakeAQuarterOfTheirLengthFromTheNoteAfter) {
  const Case cases[] = {
      {"{g}A2", "79/0.03125 69/0.21875"},
      {"{/ga}B2", "79/0.03125 81/0.03125 71/0.1875"},
      {"{g2}A2 {g/}A", "79/0.0625 69/0.1875 79/0.015625 69/0.109375"},
      // Before a rest they take its time; where the note is too short for them they go.
      {"{g}z2 {ABc}A/", "79/0.03125 r/0.21875 69/0.0625"},
      // A grace's accidental holds to the bar line.
      {"{^f}f f", "78/0.03125 78/0.09375 78/0.125"},
  };
  EXPECT_ALL_PLAYED(cases);
}

// Each note of these tunes is a quarter named by its letter, so that what is played reads as
// the letters in their order.
std::string Letters(const MelodyResult& result) {
  if (!result.melody) return "error: " + result.error.message;
  std::string letters;
  for (const MelodyNote& note : result.melody->notes) {
    const int key = static_cast<int>(std::lround(69 + 12 * std::log2(note.frequency / 440)));
    letters += "C D EF G A B"[(key - 60) % 12];
  }
  return letters;
}

TEST(ImportAbc, RepeatsEndingsAndPartsArePlayedOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"C D :| E F :| G", "CDCDEFEFG"},
      {"C |: D E :: F G :| A", "CDEDEFGFGA"},
      {"|: C D |1 E :|2 F || G", "CDECDFG"},
      {"|: C D [1 E :| [2 F |]", "CDECDF"},
      {"|: C |1,3 D :|2 E :|4 F |]", "CDCECDCF"},
      {"|: C |1 D :|2 E :|3 F |]", "CDCECF"},
      {"|: C [1-2 D :| [3 E |]", "CDCDCE"},
      {"P:ABA\nK:C\nP:A\nC D|\nP:B\nE F|", "CDEFCD"},
      {"P:A2(BA)2\nK:C\nP:A\nC|\nP:B\nE|", "CCECEC"},
      // Music before the first part is played first; without P: in the header, all in order.
      {"P:B.A\nK:C\nG|\nP:A\nC|\nP:B\nE|", "GEC"},
      {"K:C\nG|\nP:A\nC|\nP:B\nE|", "GCE"},
      {"P:BA\nK:C\nP:A\n|:C:|\nP:B\nE|", "ECC"},
  };
  for (const auto& [body, letters] : cases) {
    SCOPED_TRACE(body);
    const std::string text = std::string(body).find("K:") != std::string::npos
                                 ? std::string("X:1\nL:1/4\n") + body + "\n"
                                 : std::string("X:1\nL:1/4\nK:C\n") + body + "\n";
    EXPECT_EQ(Letters(ImportAbc(text, {})), letters);
  }
}

TEST(ImportAbc, TempoInEveryFormAndItsDefault) {
  // The seconds of a quarter note, L:1/4.
  const std::pair<const char*, double> cases[] = {
      {"", 0.5},  // the default: 120 quarters a minute
      {"Q:1/4=60\n", 1},
      {"Q:3/8=60\n", 2.0 / 3},
      {"Q:1/2=120\n", 0.25},
      {"Q: 1/4 = 100\n", 0.6},
      {"Q:1/4 3/8 1/4 3/8=40\n", 0.3},  // 5/4 at 40 a minute
      {"Q:\"Allegro\" 1/4=90\n", 2.0 / 3},
      {"Q:1/4=90 \"slowly\"\n", 2.0 / 3},
      {"Q:\"Adagio\"\n", 60.0 / 59},
      {"Q:\"presto\"\n", 60.0 / 192},
      {"Q:\"Slowly\"\n", 0.5},  // a text the standard gives no tempo
      {"Q:80\n", 0.75},         // the older form: quarters a minute
      {"Q:C=120\n", 0.5},       // and unit note lengths a minute
      {"Q:C2=120\n", 0.25},
  };
  for (const auto& [q, seconds] : cases) {
    SCOPED_TRACE(q);
    const MelodyResult result = ImportAbc(std::string("X:1\nL:1/4\n") + q + "K:C\nC\n", {});
    ASSERT_TRUE(result.melody) << result.error.message;
    EXPECT_NEAR(result.melody->notes.at(0).seconds, seconds, 1e-9);
  }
  // An inline tempo changes what follows; the header's is the song's stated tempo.
  const MelodyResult changed = ImportAbc("X:1\nL:1/4\nQ:1/4=60\nK:C\nC [Q:1/4=120] C\n", {});
  ASSERT_TRUE(changed.melody);
  EXPECT_EQ(Played(changed), "60/1 60/0.5");
  EXPECT_EQ(changed.melody->tempoBpm, 60);
}

TEST(ImportAbc, InlineFieldsAndContinuedLines) {
  const Case cases[] = {
      {"C [K:D] F c [L:1/4] C [M:3/4] D", "60/0.125 66/0.125 73/0.125 61/0.25 62/0.25"},
      {"C D \\\nE F\\\n% a remark\nG", "60/0.125 62/0.125 64/0.125 65/0.125 67/0.125"},
      {"C % a comment: D E\nF", "60/0.125 65/0.125"},
      {"C\nw: words sung\nW: more words\nT:a section\nN:a note\nD", "60/0.125 62/0.125"},
  };
  EXPECT_ALL_PLAYED(cases);
}

TEST(ImportAbc, TunesAreChosenByNumberAndVoicesByName) {
  const std::string file =
      "%abc-2.1\nText before the tunes.\n\nX:3\nT:First\nT:Its subtitle\nK:C\nC\n\nFree text between.\n\n"
      "X:7\nT:Second\nL:1/4\nV:S\nV:A\nK:G\nV:S\nB|\nV:A\nG,|\n[V:S] c\n[V:A] E\n\nX:9\nK:C\nE\n";
  EXPECT_EQ(Played(ImportAbc(file, {})).substr(0, 3), "60/");
  EXPECT_EQ(ImportAbc(file, {}).melody->title, "First");
  EXPECT_EQ(Played(ImportAbc(file, {9, 0})).substr(0, 3), "64/");
  const MelodyResult second = ImportAbc(file, {7, 0});
  EXPECT_EQ(second.melody->title, "Second");
  EXPECT_EQ(Played(second), "71/0.5 72/0.5");  // the first voice, at the default 120 quarters a minute
  EXPECT_EQ(Played(ImportAbc(file, MelodyChoice{7, 0, "A"})), "55/0.5 64/0.5");
  EXPECT_EQ(ImportAbc(file, MelodyChoice{7, 0, "T"}).error.message,
            "there is no voice T in tune 7: its voices are S, A");
  EXPECT_EQ(ImportAbc(file, {4, 0}).error.message, "there is no tune X:4: the file holds 3, 7, 9");
  const TrackList list = AbcTracks(file);
  EXPECT_FALSE(list.error);
  EXPECT_EQ(list.tracks, (std::vector<std::string>{"First", "Second", "(no title)"}));
  EXPECT_EQ(AbcTracks("X:1\nT:A title\n+:that goes on\nT:subtitle\nK:C\nC\n").tracks,
            (std::vector<std::string>{"A title that goes on"}));
  EXPECT_EQ(list.numbers, (std::vector<int>{3, 7, 9}));
}

TEST(ImportAbc, IsToldByItsExtensionAndFirstLine) {
  EXPECT_EQ(DetectFormat("tunes.ABC", "anything"), SourceFormat::kAbc);
  EXPECT_EQ(DetectFormat("", "%abc-2.1\nX:1\n"), SourceFormat::kAbc);
  EXPECT_EQ(DetectFormat("", "X: 12\nT:x\nK:C\nC"), SourceFormat::kAbc);
  EXPECT_EQ(DetectFormat("", "X:d=4,o=5,b=100:c"), SourceFormat::kRtttl);
  EXPECT_EQ(FormatNamed("ABC"), SourceFormat::kAbc);
}

TEST(ImportAbc, TheSongIsTimedByThePlayersRules) {
  // At the default 120 quarters a minute an eighth is 145.65 periods: C is TONE f 23 (6 * 23 +
  // 10 = 148). D, before a rest, sounds as long as written and takes its gap from the rest:
  // to 301.30, 148 + 6 * 24 + 10 = 302. The rest ends at 582.61: 302 + 6 * 47 = 584. E ends at
  // 728.26: 584 + 6 * 22 + 10 = 726.
  EXPECT_EQ(WrittenLines(ImportAbc("X:1\nT:t\nL:1/8\nK:C\nC D z2 E\n", {})),
            (std::vector<std::string>{"TONE 262 23", "TONE 294 24", "WAIT 47", "TONE 330 22"}));
}

struct BadTune {
  const char* text;
  int line;
  int column;
  const char* message;
};

TEST(ImportAbc, ErrorsSayWhere) {
  const BadTune cases[] = {
      {"", 1, 1, "no tune in the file: a tune starts with its X: field"},
      {"T:no number\nK:C\nC\n", 1, 1, "no tune in the file: a tune starts with its X: field"},
      {"X:1\nK:C\n", 1, 1, "the tune has no notes"},
      {"X:1\nK:C\nz4 | x2 |]\n", 1, 1, "the tune has no notes"},
      {"X:1\nV:1\nV:2\nK:C\nV:1\nz\nV:2\nC\n", 1, 1, "voice 1 of the tune has no notes"},
      {"X:1\nM:7\nK:C\nC\n", 2, 3, "expected a meter: 6/8, C, C| or none"},
      {"X:1\nL:0\nK:C\nC\n", 2, 3, "expected a unit note length such as 1/8"},
      {"X:1\nL:  1/0\nK:C\nC\n", 2, 5, "expected a unit note length such as 1/8"},
      {"X:1\nQ:fast=1/4\nK:C\nC\n", 2, 3, "expected a tempo such as 1/4=120"},
      {"X:1\nK:Cfoo\nC\n", 2, 3,
       "expected a mode: major, minor, mixolydian, dorian, phrygian, lydian, locrian, ionian or aeolian"},
      {"X:1\nK:D ^x\nC\n", 2, 5, "expected an accidental and a note, such as ^f or _b"},
      {"X:1\nK:C\nC D \"Am E\n", 3, 5, "a chord symbol or annotation without its closing \""},
      {"X:1\nK:C\nC !trill D\n", 3, 3, "a decoration without its closing !"},
      {"X:1\nK:C\nC [CEG D\n", 3, 3, "a chord without its closing ]"},
      {"X:1\nK:C\nC []\n", 3, 3, "a chord without a note"},
      {"X:1\nK:C\nC {gA\n", 3, 3, "grace notes without their closing }"},
      {"X:1\nK:C\nC ^ D\n", 3, 4, "an accidental without its note"},
      {"X:1\nK:C\nC ^^^D\n", 3, 3, "a note has two accidentals at most"},
      {"X:1\nK:C\nC0 D\n", 3, 2, "a length must be above 0 and at most a million"},
      {"X:1\nK:C\nC/0\n", 3, 2, "a length must be above 0 and at most a million"},
      {"X:1\nK:C\n- C\n", 3, 1, "a tie without a note before it"},
      {"X:1\nK:C\n> C\n", 3, 1, "a broken rhythm needs a note before it"},
      {"X:1\nK:C\nC (1D\n", 3, 3, "a tuplet of this many notes needs its q: (p:q:r"},
      {"X:1\nK:C\nC [K:G D\n", 3, 3, "an inline field without its closing ]"},
      {"X:1\nK:C\nC |0 D\n", 3, 3, "an ending's numbers must run from 1 to 63"},
      {"X:1\nK:C\nC [1-64 D\n", 3, 3, "an ending's numbers must run from 1 to 63"},
      {"X:1\nK:C\nC c'''''''\n", 3, 3, "a note more than six octaves from middle C"},
      {"X:1\nK:C\nC ^/D\n", 3, 4, "quarter-tone accidentals cannot be played"},
      {"X:1\nP:A(B\nK:C\nP:A\nC\n", 2, 3, "a \"(\" without its \")\""},
      {"X:1\nP:A\nK:C\nP:a\nC\n", 4, 3, "expected a part's letter, A to Z"},
      {"X:1\nP:(((((((((((A)))))))))))\nK:C\nC\n", 2, 12, "parts nested more than 8 deep"},
      {"X:1\nP:A200000\nK:C\nP:A\nC\n", 2, 3, "the parts play more than 100000 times"},
  };
  for (const BadTune& c : cases) {
    SCOPED_TRACE(c.text);
    const MelodyResult result = ImportAbc(c.text, {});
    ASSERT_FALSE(result.melody);
    EXPECT_EQ(result.error.message, c.message);
    EXPECT_EQ(result.error.place.line, c.line);
    EXPECT_EQ(result.error.place.column, c.column);
  }
}

TEST(ImportAbc, HugeTunesAndFilesAreRefusedNotRead) {
  const MelodyResult notes = ImportAbc("X:1\nK:C\n" + std::string(1000001, 'C') + "\n", {});
  ASSERT_FALSE(notes.melody);
  EXPECT_EQ(notes.error.message, "the tune holds more than a million notes and bar lines");
  EXPECT_EQ(notes.error.place.line, 3);
  EXPECT_EQ(notes.error.place.column, 1000001);
  std::string file;
  for (int i = 0; i <= 100000; ++i) file += "X:" + std::to_string(i) + "\nK:C\nC\n\n";
  const TrackList list = AbcTracks(file);
  ASSERT_TRUE(list.error);
  EXPECT_EQ(list.error->message, "more than 100000 tunes in the file");
  // The tune asked for is found without the rest of the file being read.
  EXPECT_TRUE(ImportAbc(file, {5, 0}).melody);
}

TEST(ImportAbc, RepeatsThatWouldPlayForeverAreBounded) {
  std::string tune = "X:1\nP:";
  for (int i = 0; i < 4; ++i) tune += "(";
  tune += "A9";
  for (int i = 0; i < 4; ++i) tune += ")9";
  tune += "\nK:C\nP:A\n|:" + std::string(100, 'C') + ":|\n";
  const MelodyResult result = ImportAbc(tune, {});
  ASSERT_FALSE(result.melody);
  EXPECT_EQ(result.error.message, "the tune plays more than a million notes");
}

// A tune read through a window, with the file around it long enough that its lines (and a CR
// LF) cross from one window to the next, plays as the tune alone.
TEST(ImportAbc, ATuneFarIntoTheFileIsReadAcrossWindows) {
  const std::string tune = "X:2\r\nT:Far\r\nL:1/4\r\nK:G\r\n|: B c :| F2 [1 G :|2 A |]\r\n";
  const std::string alone = Played(ImportAbc(tune, {}));
  ASSERT_EQ(alone.substr(0, 5), "71/0.");
  for (const std::size_t lead : {65530, 65531, 65535, 65536, 131071, 200000}) {
    SCOPED_TRACE(lead);
    std::string file = "X:1\nK:C\nC\n\n";
    file += std::string(lead - file.size() - 1, '%') + "\n";
    const MelodyResult result = ImportAbc(file + tune, {2, 0});
    EXPECT_EQ(Played(result), alone);
    ASSERT_TRUE(result.melody);
    EXPECT_EQ(result.melody->title, "Far");
    EXPECT_EQ(AbcTracks(file + tune).tracks, (std::vector<std::string>{"(no title)", "Far"}));
  }
}

TEST(ImportAbc, NotesAreHandedOnAsPlayedAndNotKept) {
  const std::string text = "X:1\nQ:1/1=60\nL:1/4\nK:C\n|: C D- | D E :|\n";
  int handed = 0;
  std::string keys;
  const MelodyResult result = ImportAbc(BytesOf(text), {}, [&](const MelodyNote& note) {
    ++handed;
    keys += std::to_string(static_cast<int>(std::lround(69 + 12 * std::log2(note.frequency / 440)))) + "/" +
            std::to_string(note.seconds).substr(0, 4) + " ";
  });
  ASSERT_TRUE(result.melody);
  EXPECT_TRUE(result.melody->notes.empty());
  EXPECT_EQ(handed, 6);
  EXPECT_EQ(keys, "60/0.25 62/0.50 64/0.25 60/0.25 62/0.50 64/0.25 ");
}

TEST(ImportAbc, ASourceThatStopsShortIsToldAsThat) {
  const std::string text = "X:1\nK:C\n" + std::string(100000, 'C') + "\n";
  for (const std::size_t stop : {std::size_t{3}, std::size_t{70000}}) {
    const ByteSource shortened{text.size(), [&](std::size_t at, char* to, std::size_t n) {
                                 const std::size_t got = at >= stop ? 0 : std::min(n, stop - at);
                                 std::copy_n(text.data() + at, got, to);
                                 return got;
                               }};
    const MelodyResult result = ImportAbc(shortened, {}, [](const MelodyNote&) {});
    ASSERT_FALSE(result.melody);
    EXPECT_EQ(result.error.message, "cannot be read to its end");
    const TrackList list = AbcTracks(shortened);
    ASSERT_TRUE(list.error);
    EXPECT_EQ(list.error->message, "cannot be read to its end");
  }
}

// What no tune can hold, each refused where it goes over, the bounds of memory and time.
TEST(ImportAbc, WhatGoesOverTheBoundsIsRefusedWhere) {
  std::string voices = "X:1\nK:C\n";
  for (int v = 1; v <= 1001; ++v) voices += "V:" + std::to_string(v) + "\nC\n";
  std::string tempos = "X:1\nP:A60000\nK:C\nP:A\nC [Q:1/4=100] D [Q:1/4=120] |\n";
  std::string steps = "X:1\nP:A90000\nK:C\nP:A\n" + std::string(600, '|') + "\n";
  for (int i = 0; i < 600; ++i) steps += "|] ";
  steps += "C\n";
  // Without a part order, repeats played 63 times go over too.
  std::string passes = "X:1\nK:C\nC\n";
  for (int line = 0; line < 900; ++line) {
    passes += "|:";
    for (int i = 0; i < 1000; ++i) passes += " |]";
    passes += " [1-62 :|\n";
  }
  const struct {
    std::string text;
    int line, column;
    const char* message;
  } cases[] = {
      {"X:1\nK:C\nC " + std::string(1 << 20, 'D') + "\n", 3, (1 << 20) + 1, "a line longer than 1 MiB"},
      {"X:1\nT:" + std::string(1 << 20, 't') + "\nK:C\nC\n", 2, (1 << 20) + 1, "a line longer than 1 MiB"},
      {"M:" + std::string(1 << 20, '3') + "\nX:1\nK:C\nC\n", 1, (1 << 20) + 1, "a line longer than 1 MiB"},
      {voices, 2003, 3, "the tune has more than 1000 voices"},
      {tempos, 5, 1, "the tune changes its tempo more than 100000 times as played"},
      {steps, 2, 3, "the repeats and parts play out more than 50 million notes and bar lines"},
      {passes, 0, 0, "the repeats and parts play out more than 50 million notes and bar lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const MelodyResult result = ImportAbc(c.text, {});
    ASSERT_FALSE(result.melody);
    EXPECT_EQ(result.error.message, c.message);
    if (c.line == 0) {
      EXPECT_GT(result.error.place.line, 3);  // somewhere in the repeats
      EXPECT_GT(result.error.place.column, 0);
      continue;
    }
    EXPECT_EQ(result.error.place.line, c.line);
    EXPECT_EQ(result.error.place.column, c.column);
  }
}

// A long line that is a comment from before where it is cut is read; so is a long free text
// line between tunes; and a long title is kept to its first 255 bytes, cut between
// characters.
TEST(ImportAbc, LongCommentsAndTitlesAreReadWithoutBeingHeld) {
  const std::string longest(2 << 20, '-');
  EXPECT_EQ(Played(ImportAbc("X:1\nQ:1/1=60\nK:C\nC %" + longest + "\n%" + longest + "\nD\n", {})),
            "60/0.125 62/0.125");
  EXPECT_EQ(Played(ImportAbc(longest + "\n\nX:1\nQ:1/1=60\nK:C\nC\n", {})), "60/0.125");
  const std::string title = std::string(254, 'a') + "\xc3\xa9" + "b";
  const TrackList list = AbcTracks("X:1\nT:" + title + "\nK:C\nC\n");
  ASSERT_FALSE(list.error);
  EXPECT_EQ(list.tracks, (std::vector<std::string>{std::string(254, 'a')}));
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/importers.h"
#include "convert/melody.h"
#include "convert/tune_writer.h"
#include "import_fixtures.h"

namespace tunx {
namespace {

using Lines = std::vector<std::string>;

// 480 beats a minute: a beat is 0.125 s, 72.83 periods. 440 Hz for a beat ends at 72.83, its
// gap 10 periods into the rest after it (6 * 12 + 10 = 82); a rest of two beats at 218.48
// (82 + 138 = 220); 880 Hz for four beats at 509.78 (220 + 282 + 10 = 512).
TEST(ImportGrub, TempoThenPairsByHand) {
  const Lines expected = {"TONE 440 12", "WAIT 23", "TONE 880 47"};
  EXPECT_EQ(WrittenLines(ImportGrub("GRUB_INIT_TUNE=\"480 440 1 0 2 880 4\"\n")), expected);
  EXPECT_EQ(WrittenLines(ImportGrub("# a comment\nplay 480 440 1 0 2 880 4")), expected);
  EXPECT_EQ(WrittenLines(ImportGrub("480 440 1 0 2\n240 880 2")), expected);  // one tune after another
}

TEST(ImportGrub, ErrorsSayWhere) {
  const struct {
    const char* text;
    int line, column;
    const char* message;
  } cases[] = {
      {"play 0 440 1", 1, 6, "expected the tempo, a whole number from 1"},
      {"\nplay 480 440", 2, 10, "a frequency without its duration"},
      {"480 x 1", 1, 5, "expected a frequency in hertz (0 for a rest)"},
      {"480 440 -1", 1, 9, "expected a duration, a whole number of beats"},
      {"play", 1, 1, "a tune without its tempo"},
      {"# nothing", 1, 1, "no notes in the file"},
      // 61 beats at 1 a minute, and more beats than 64 bits hold.
      {"play 1 440 60 880 61", 1, 19, "a note of more than an hour at this tempo"},
      {"play 60 440 18446744073709551616", 1, 13, "expected a duration, a whole number of beats"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const MelodyResult result = ImportGrub(c.text);
    ASSERT_FALSE(result.melody);
    EXPECT_EQ(result.error.place.line, c.line);
    EXPECT_EQ(result.error.place.column, c.column);
    EXPECT_EQ(result.error.message, c.message);
  }
}

// 440 Hz for 100 ms twice, 50 ms apart (-d: not after the last), then 880 Hz for 200 ms and
// 100 ms after it (-D: after every one). In periods: ends at 58.26, 87.39, 145.65, 262.17,
// 320.43, the gaps of the tones before a rest 10 periods later (68.26, 272.17); lines end
// at 70, 88, 146, 270, 318.
TEST(ImportBeep, RepeatsDelaysAndNewNotesByHand) {
  const Lines expected = {"TONE 440 10", "WAIT 3", "TONE 440 8", "TONE 880 19", "WAIT 8"};
  EXPECT_EQ(WrittenLines(ImportBeep("beep -f 440 -l 100 -r 2 -d 50 -n -f 880 -l 200 -D 100\n")), expected);
  EXPECT_EQ(WrittenLines(ImportBeep("/usr/bin/beep -f440 -l100 -r2 -d50 \\\n --new -f 880 -l 200 -D100")),
            expected);
  EXPECT_EQ(WrittenLines(ImportBeep("beep -f 440 -l 100 -r 2 -d 50\nbeep -f 880 -l 200 -D 100 # done\n")),
            expected);
  EXPECT_EQ(WrittenLines(ImportBeep("beep -f 440 -l 100 -r 2 -d 50; beep -f 880.4 -l 200 -D 100")), expected);
}

// A shell script as --export writes one: the opening silence a sleep, commands joined by &&.
// Half a second is 291.30 periods: WAIT 49 ends at 294 (48 would end 3.30 early). The 440 Hz
// tone ends at 349.57, its gap at 359.57: 294 + 54 + 10 = 358; the delay at 378.70: 376; the
// 880 Hz tone at 495.22: 376 + 108 + 10 = 494.
TEST(ImportBeep, ReadsAScriptWithSleeps) {
  const Lines expected = {"WAIT 49", "TONE 440 9", "WAIT 3", "TONE 880 18"};
  EXPECT_EQ(WrittenLines(ImportBeep("#!/bin/sh\n# a comment\nsleep 0.500 &&\nbeep -f 440 -l 100 -D 50 \\\n"
                                    "  -n -f 880 -l 200\n")),
            expected);
  EXPECT_EQ(WrittenLines(ImportBeep("/bin/sleep 0.25 0.25s; beep -f 440 -l 100 -D 50 && beep -f 880 -l 200")),
            expected);
}

// Notes of one pitch that meet sound as one tone on GRUB's speaker and beep's: one line, with
// one gap. A beat at 480 is 72.83 periods: three end at 218.48, 6 * 35 + 10 = 220; as three
// tones of their own they end at 70, 146 and 216.
TEST(ImportGrubAndBeep, NotesOfOnePitchThatMeetAreOneTone) {
  EXPECT_EQ(WrittenLines(ImportGrub("480 440 1 440 2")), (Lines{"TONE 440 35"}));
  EXPECT_EQ(WrittenLines(ImportGrub("480 440 1 880 1 440 1")),
            (Lines{"TONE 440 10", "TONE 880 11", "TONE 440 10"}));
  EXPECT_EQ(WrittenLines(ImportBeep("beep -f 440 -l 125 -n -f 440 -l 250")), (Lines{"TONE 440 35"}));
}

// A note is dropped when it is too short for the gap after a tone (about 17 ms); a source all
// of whose tones go, or that has only rests, has nothing to import: an error at its first note.
TEST(ImportGrubAndBeep, ASourceWithNoToneLeftIsAnErrorAtItsFirstNote) {
  const struct {
    const char* text;
    bool grub;
    int line, column;
  } cases[] = {
      {"play 60000 440 1 0 5 880 1", true, 1, 12},  // tones of 1 ms
      {"\nplay 60 0 4", true, 2, 9},                // a rest alone
      {"beep -f 440 -l 1 -r 3 -d 100", false, 1, 1},
      {"sleep 1\nbeep -f 440 -l 2", false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const MelodyResult result = c.grub ? ImportGrub(c.text) : ImportBeep(c.text);
    ASSERT_TRUE(result.melody) << result.error.message;
    const TuneSongs songs = WriteTuneSongs(*result.melody, TuneWriteOptions{"fixture", false});
    EXPECT_TRUE(songs.songs.empty());
    EXPECT_EQ(songs.error,
              "no note the player can sound: every note is a rest or too short for the gap after a tone");
    EXPECT_EQ(songs.errorPlace.line, c.line);
    EXPECT_EQ(songs.errorPlace.column, c.column);
  }
}

// beep -r 100000 of notes too short to keep: three warnings shown, the rest counted after
// the last of them.
TEST(ImportBeep, AWarningRepeatedAHundredThousandTimesIsToldInFourLines) {
  const MelodyResult result = ImportBeep("beep -f 880 -l 400\nbeep -f 440 -l 2 -r 100000 -d 1");
  ASSERT_TRUE(result.melody);
  const TuneSongs songs = WriteTuneSongs(*result.melody, TuneWriteOptions{"fixture", true});
  ASSERT_EQ(songs.error, "");
  // Every 440 Hz note is either dropped, with its warning, or sounded (where the gap taken
  // from the rest after it makes it long enough).
  int64_t sounded = 0;
  for (const std::string& song : songs.songs) {
    for (const std::string& line : NoteLines(song)) sounded += line.rfind("TONE 440 ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(songs.warnings.Total() + sounded, 100000);
  EXPECT_GT(songs.warnings.Total(), 50000);
  const std::vector<ImportMessage> told = songs.warnings.Told();
  ASSERT_EQ(told.size(), 4u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(told[i].message, "a note of 2 ms is too short for the gap after a tone; dropped");
  EXPECT_EQ(told[3].message, "and " + Thousands(songs.warnings.Total() - 3) + " more like it");
  EXPECT_EQ(told[3].place.line, 2);
}

TEST(ImportBeep, DefaultsAre440HzFor200Ms) {
  // 116.52 periods: 6 * 18 + 10 = 118.
  EXPECT_EQ(WrittenLines(ImportBeep("beep")), (Lines{"TONE 440 18"}));
}

TEST(ImportBeep, ErrorsSayWhere) {
  const struct {
    const char* text;
    int line, column;
    const char* message;
  } cases[] = {
      {"beep -f 0", 1, 9, "-f needs a frequency above 0 and below 20000 Hz"},
      {"beep -f 20000", 1, 9, "-f needs a frequency above 0 and below 20000 Hz"},
      {"beep\nbeep -l", 2, 6, "-l needs a value"},
      {"beep -l 1.5", 1, 9, "-l needs a whole number"},
      {"beep -x", 1, 6, "expected a beep option: -f, -l, -r, -d, -D or -n"},
      {"beep -s", 1, 6, "-s and -c beep for what arrives on standard input: nothing to import"},
      {"beep -r 100001", 1, 9, "-r repeats a beep 100000 times at most"},
      {"beep && sleep", 1, 9, "sleep needs a number of seconds"},
      {"sleep 1 x", 1, 9, "sleep needs a number of seconds"},
      {"sleep -1", 1, 7, "sleep needs a number of seconds"},
      {"sleep", 1, 1, "sleep needs a number of seconds"},
      {"beep -f 440 -l 18446744073709551615", 1, 16, "-l takes at most 3600000 ms, an hour"},
      {"beep -l 3600001", 1, 9, "-l takes at most 3600000 ms, an hour"},
      {"beep -d3600001", 1, 8, "-d takes at most 3600000 ms, an hour"},
      {"beep -f 440 -D 18446744073709551616", 1, 16, "-D needs a whole number"},
      {"sleep 1e308d", 1, 7, "a sleep of more than an hour"},
      {"sleep 3000 601", 1, 12, "a sleep of more than an hour"},
      {"sleep 1e400", 1, 7, "sleep needs a number of seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const MelodyResult result = ImportBeep(c.text);
    ASSERT_FALSE(result.melody);
    EXPECT_EQ(result.error.place.line, c.line);
    EXPECT_EQ(result.error.place.column, c.column);
    EXPECT_EQ(result.error.message, c.message);
  }
}

TEST(CopyTuneSong, LineEndsBecomeCrLfAndEveryOtherByteStays) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"TONE 440 50\nWAIT 10\n", "TONE 440 50\r\nWAIT 10\r\n"},
      {"A\r\nB\rC\nD", "A\r\nB\r\nC\r\nD"},
      {std::string("; \t\x80\0\x1a x\n", 9), std::string("; \t\x80\0\x1a x\r\n", 10)},
      {"\n\n", "\r\n\r\n"},
      {"\r", "\r\n"},
  };
  for (const auto& c : cases) {
    const TuneSongs songs = CopyTuneSong(c.in, {});
    ASSERT_EQ(songs.songs.size(), 1u);
    EXPECT_EQ(songs.songs[0], c.out);
  }
}

TEST(CopyTuneSong, AnEmptyFileIsRefused) {
  for (const bool split : {false, true}) {
    const TuneSongs songs = CopyTuneSong("", {"", split});
    EXPECT_TRUE(songs.songs.empty());
    EXPECT_EQ(songs.error, "the file is empty: no line to copy");
    EXPECT_EQ(songs.errorPlace.line, 1);
    EXPECT_EQ(songs.errorPlace.column, 1);
  }
}

TEST(CopyTuneSong, ALineLongerThanThePlayerReadsIsRefusedWhere) {
  const std::string longest(32767, 'x');
  const struct {
    std::string in;
    int line;  // 0: copied
  } cases[] = {
      {"; " + longest.substr(2) + "\r\n", 0},
      {longest, 0},
      {"TONE 440 5\r\n; " + longest + "\r\nTONE 440 5\r\n", 2},
      {"\n\n" + longest + "x", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    for (const bool split : {false, true}) {
      const TuneSongs songs = CopyTuneSong(c.in, {"", split});
      if (c.line == 0) {
        EXPECT_TRUE(songs.error.empty());
        EXPECT_EQ(songs.songs.size(), 1u);
        continue;
      }
      EXPECT_TRUE(songs.songs.empty());
      EXPECT_EQ(songs.error, "a line longer than the 32767 bytes the player reads in one");
      EXPECT_EQ(songs.errorPlace.line, c.line);
      EXPECT_EQ(songs.errorPlace.column, 32768);
    }
  }
}

TEST(CopyTuneSong, MoreLinesThanThePlayerHoldsNeedSplit) {
  std::string song;
  for (int i = 0; i < 2500; ++i) song += "TONE 440 5\n";
  const TuneSongs refused = CopyTuneSong(song, {});
  EXPECT_TRUE(refused.songs.empty());
  EXPECT_EQ(refused.error,
            "needs 2500 lines, more than the 1000 the player holds; --split writes it as several songs");
  const TuneSongs split = CopyTuneSong(song, {"", true});
  ASSERT_EQ(split.songs.size(), 3u);
  EXPECT_EQ(NoteLines(split.songs[0]).size(), 1000u);
  EXPECT_EQ(NoteLines(split.songs[2]).size(), 500u);
}

TEST(CopyTuneSong, SplitPartsEndAtTheLastLineWithNoEmptyPartAfter) {
  const struct {
    int lines;
    std::vector<std::size_t> parts;
  } cases[] = {{1, {1}}, {999, {999}}, {1000, {1000}}, {1001, {1000, 1}}, {2000, {1000, 1000}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string song;
    for (int i = 0; i < c.lines; ++i) song += "TONE 440 5\r\n";
    const TuneSongs split = CopyTuneSong(song, {"", true});
    ASSERT_TRUE(split.error.empty());
    std::vector<std::size_t> parts;
    for (const std::string& part : split.songs) parts.push_back(NoteLines(part).size());
    EXPECT_EQ(parts, c.parts);
    std::string joined;
    for (const std::string& part : split.songs) joined += part;
    EXPECT_EQ(joined, song);
  }
}

TEST(WriteTuneSongs, HeaderNamesTheSourceTitleAndTempo) {
  Melody melody;
  melody.title = "Ode\x1b[2J";
  melody.tempoBpm = 120;
  melody.notes.push_back({440, 0.5, {}});
  const TuneSongs songs = WriteTuneSongs(melody, {"ode.rtttl", false});
  ASSERT_EQ(songs.songs.size(), 1u);
  EXPECT_EQ(songs.songs[0],
            "; Ode?[2J\r\n; Imported from ode.rtttl by tunx --import\r\n; Tempo: 120 beats a minute\r\n"
            "TONE 440 47\r\n");
}

TEST(WriteTuneSongs, TooManyLinesIsAnErrorUnlessSplit) {
  Melody melody;
  for (int i = 0; i < 2000; ++i) melody.notes.push_back({i % 2 == 0 ? 440.0 : 0.0, 0.25, {}});
  const TuneSongs refused = WriteTuneSongs(melody, {"x", false});
  EXPECT_TRUE(refused.songs.empty());
  // The header's two lines, a line a note, and "; End" after the closing rest.
  EXPECT_EQ(refused.linesNeeded, 2003);
  EXPECT_EQ(refused.error,
            "needs 2003 lines, more than the 1000 the player holds; --split writes it as several songs");

  const TuneSongs split = WriteTuneSongs(melody, {"x", true});
  ASSERT_EQ(split.songs.size(), 3u);
  std::size_t notes = 0;
  for (std::size_t i = 0; i < split.songs.size(); ++i) {
    const Lines lines = NoteLines(split.songs[i]);
    notes += lines.size();
    // The header and "; Part N of 3" with them, and "; End" after a closing rest.
    const bool endsInRest = lines.back().rfind("WAIT", 0) == 0;
    EXPECT_LE(lines.size() + 3 + (endsInRest ? 1 : 0), 1000u);
    EXPECT_EQ(split.songs[i].ends_with("\r\n; End\r\n"), endsInRest);
    EXPECT_NE(split.songs[i].find("; Part " + std::to_string(i + 1) + " of 3\r\n"), std::string::npos);
  }
  // Each part is timed from its own start: 997 notes in the first, so the second opens with a
  // rest (145.65 periods: 144); it would end in a rest at 997 notes as well, which leaves no
  // room for its "; End", so it holds 996 and the third opens with a rest too.
  EXPECT_EQ(NoteLines(split.songs[0]).front(), "TONE 440 24");
  EXPECT_EQ(NoteLines(split.songs[0]).size(), 997u);
  EXPECT_EQ(NoteLines(split.songs[1]).front(), "WAIT 24");
  EXPECT_EQ(NoteLines(split.songs[1]).size(), 996u);
  EXPECT_EQ(NoteLines(split.songs[2]).front(), "WAIT 24");
  EXPECT_EQ(notes, 2000u);
}

}  // namespace
}  // namespace tunx

namespace tunx {
namespace {

// A source read in place, whose reads stop at `readable` bytes as a failing disk's would.
ByteSource FailingAfter(const std::string& text, std::size_t readable) {
  return {text.size(), [&text, readable](std::size_t at, char* to, std::size_t n) {
            const std::size_t got = at < readable ? std::min(n, readable - at) : 0;
            std::copy_n(text.data() + at, got, to);
            return got;
          }};
}

// A tune of 40,000 notes on one line, far longer than the window the words are read through:
// every word is read whole across the windows' edges, and the notes come one by one.
TEST(ImportGrub, ALineLongerThanTheReadingWindowIsReadWhole) {
  std::string text = "play 600";
  for (int i = 0; i < 20000; ++i) text += " 440 1 880 " + std::to_string(1 + i % 3);
  std::vector<MelodyNote> notes;
  const MelodyResult result =
      ImportGrub(BytesOf(text), [&notes](const MelodyNote& note) { notes.push_back(note); });
  ASSERT_TRUE(result.melody) << result.error.message;
  EXPECT_TRUE(result.melody->notes.empty());  // handed on, not kept
  ASSERT_EQ(notes.size(), 40000u);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    ASSERT_EQ(notes[i].frequency, i % 2 == 0 ? 440 : 880) << i;
    ASSERT_DOUBLE_EQ(notes[i].seconds, i % 2 == 0 ? 0.1 : 0.1 * static_cast<double>(1 + (i / 2) % 3)) << i;
  }
  EXPECT_EQ(notes.back().place.column, static_cast<int>(text.rfind(" 880 ")) + 2);

  const MelodyResult cut = ImportGrub(FailingAfter(text, 100000), [](const MelodyNote&) {});
  ASSERT_FALSE(cut.melody);
  EXPECT_EQ(cut.error.message, "cannot be read to its end");
  const MelodyResult beep =
      ImportBeep(FailingAfter("beep -f 440\nbeep -f 880\n", 13), [](const MelodyNote&) {});
  ASSERT_FALSE(beep.melody);
  EXPECT_EQ(beep.error.message, "cannot be read to its end");
}

}  // namespace
}  // namespace tunx

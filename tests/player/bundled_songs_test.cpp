// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/player_harness.h"

namespace tunx {
namespace {

// Holds the song files in the source tree's songs folder to the format the player reads, then
// plays them. BundledSongs loads the .TN files as name and raw bytes for both tests. The first
// test splits the bytes into lines, checks ends, widths, pitches and durations, and gathers three
// flags over the whole set, so that long comments, rests and scrolling are each covered by at
// least one song. The second test runs the songs through the player itself, with a new harness per
// song.
struct Song {
  std::string name;
  std::string bytes;
};

std::vector<Song> BundledSongs() {
  std::vector<Song> songs;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(TUNX_SOURCE_DIR) / "songs")) {
    // The comparison is case-sensitive, so a file ending in .tn would be left out of both tests.
    if (entry.path().extension() != ".TN") continue;
    // Binary mode keeps the CR LF pairs as they are on disk; text mode on Windows would turn them
    // into LF and the line-end checks would fail.
    std::ifstream in(entry.path(), std::ios::binary);
    songs.push_back({entry.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  return songs;
}

// Cuts at CR LF pairs alone: "a\r\nb\r\n" gives "a" and "b", with no empty line after the last
// pair, and an unfinished last line is kept. A lone CR or LF stays inside its line, where the
// caller's character check finds it.
std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// How far a frequency lies from the nearest note of equal temperament on A 440, in cents.
double CentsOffANote(double hertz) {
  // Twelve semitones make an octave, a doubling of the frequency. 262 Hz lies at about -8.975
  // semitones from 440 Hz, so it is about 2.5 cents off the note at -9.
  const double semitones = 12 * std::log2(hertz / 440);
  return 100 * std::abs(semitones - std::round(semitones));
}

TEST(BundledSongs, AreWellFormedAndInTune) {
  const std::vector<Song> songs = BundledSongs();
  // Stops the test when the folder holds too few songs; over an empty list the loop below would
  // check nothing.
  ASSERT_GE(songs.size(), 6u);
  bool longComments = false;
  bool rests = false;
  bool scrolls = false;
  for (const Song& song : songs) {
    EXPECT_FALSE(song.bytes.empty()) << song.name;
    EXPECT_EQ(song.bytes.substr(song.bytes.size() - 2), "\r\n") << song.name;
    const std::vector<std::string> lines = SplitCrLf(song.bytes);
    int commentRun = 0;
    int shownLines = 0;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos) << song.name << ": " << line;
      EXPECT_LE(line.size(), 80u) << song.name << ": " << line;
      if (line.rfind(";", 0) == 0) {
        // More than 17 comments in a row is what makes the player stop for a key. Once the flag is
        // set the count no longer advances, which does no harm because the flag is not cleared
        // again.
        longComments = longComments || ++commentRun > 17;
        ++shownLines;
        continue;
      }
      commentRun = 0;
      // Skips the four letters of TONE or WAIT; the stream then passes over the blanks before the
      // numbers.
      std::istringstream fields(line.substr(4));
      double first = 0;
      double second = 0;
      if (line.rfind("TONE ", 0) == 0) {
        ASSERT_TRUE(fields >> first >> second) << song.name << ": " << line;
        EXPECT_LE(line.size(), 14u) << song.name << ": " << line;  // the fields the player reads
        EXPECT_LT(CentsOffANote(first), 5) << song.name << ": " << line;
        EXPECT_GE(first, 130);
        EXPECT_LE(first, 1050);
        EXPECT_GT(second, 0) << song.name << ": " << line;
        EXPECT_LE(second, 400) << song.name << ": " << line;
      } else if (line.rfind("WAIT ", 0) == 0) {
        ASSERT_TRUE(fields >> first) << song.name << ": " << line;
        EXPECT_LE(line.size(), 9u) << song.name << ": " << line;
        EXPECT_GT(first, 0) << song.name << ": " << line;
        rests = true;
      } else {
        ADD_FAILURE() << song.name << ": a line the player would ignore: '" << line << "'";
      }
    }
    // Unlike commentRun, shownLines is not reset by a note, so this counts the comments of the
    // whole song.
    scrolls = scrolls || shownLines > 19;
  }
  EXPECT_TRUE(longComments) << "a song whose comments fill more than a page";
  EXPECT_TRUE(rests) << "a song with rests";
  EXPECT_TRUE(scrolls) << "a song long enough to scroll the work area";
}

TEST(BundledSongs, EachPlaysToTheEndWithoutAnError) {
  for (const Song& song : BundledSongs()) {
    PlayerHarness h;
    h.WriteFile(song.name, song.bytes);
    // The name is typed without its extension, and the empty line after it declines the repeat.
    h.TypeLine(Ms(0), song.name.substr(0, song.name.find('.')));
    h.TypeLine(Ms(0), "");
    // A key for every page pause along the way, an hour apart.
    for (int i = 1; i <= 5; ++i) h.Type(Seconds(3600.0 * i), "k");
    ASSERT_EQ(h.Run(), std::nullopt) << song.name;
    EXPECT_FALSE(h.FirstFrameWith("Whoops!").has_value()) << song.name;
    EXPECT_TRUE(h.FirstFrameWith("It took ").has_value()) << song.name;
    // A tone queues two sounds, itself and a short gap, so this asks for more than ten tones'
    // worth.
    EXPECT_GT(h.Sounds().size(), 20u) << song.name;
  }
}

}  // namespace
}  // namespace tunx

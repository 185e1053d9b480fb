// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/player_state.h"
#include "player/song_store.h"
#include "support/player_harness.h"
#include "virtual/virtual_services.h"

namespace tunx {
namespace {

// Checks how a song file gets into the player's line store, both read whole by the player and line
// by line through SongStream. The LoadSong tests write files into a harness, script the keys by
// time, call Run, and then judge by the tones sounded and the frames shown. Scripts, frame hooks
// and files have to be in place before Run, which plays the whole session. The SongStream tests
// skip the harness and feed a real pipe to the stream, looking at the store after every Reach.
constexpr uint16_t k440 = 2711;  // 1193180 / 440, rounded down
// Rounded down like the one above: 1193180 / 600 is 1988.6, so k600 is 1988 and not 1989.
constexpr uint16_t k500 = 2386;
constexpr uint16_t k600 = 1988;
constexpr uint16_t k800 = 1491;
constexpr uint16_t k880 = 1355;

// The tones heard, gaps and rests left out.
std::vector<uint16_t> ToneDivisors(const std::vector<SoundRecord>& sounds) {
  std::vector<uint16_t> divisors;
  for (const SoundRecord& sound : sounds) {
    if (!sound.rest) divisors.push_back(sound.divisor);
  }
  return divisors;
}

std::vector<std::string> Lines(int emptyLines, const std::vector<std::string>& after) {
  std::vector<std::string> lines(static_cast<std::size_t>(emptyLines));
  lines.insert(lines.end(), after.begin(), after.end());
  return lines;
}

// Types a song name and answers the repeat question, then waits at the summary until the
// next key, a minute later.
// Changes the song on disk while the first summary waits for its key.
void RewriteAfterFirstPlay(PlayerHarness& h, const std::string& name, const std::vector<std::string>& lines) {
  // The name and lines are captured by value because the hook runs later, inside Run; `mutable`
  // lets the flag last from frame to frame, so the file is rewritten only once however many frames
  // show the summary.
  h.display.onFrame = [&h, name, lines, rewritten = false](const Frame& frame) mutable {
    if (!rewritten && frame.Row(25) == "Press any key to continue ...") {
      h.WriteSong(name, lines);
      rewritten = true;
    }
  };
}

// The empty line takes the default, No, at the repeat question. The closing key falls 60 seconds
// after the name, which is also when a second PlayOnce at Seconds(60) types its name, so the two
// plays follow each other directly.
void PlayOnce(PlayerHarness& h, Clock::Duration at, const std::string& name) {
  h.TypeLine(at, name);
  h.TypeLine(at, "");
  h.Type(at + Seconds(60), "x");
}

TEST(LoadSong, ShowsTheLoadingMessageAndClearsItBeforeTheRepeatQuestion) {
  PlayerHarness h;
  h.WriteSong("SONG.TN", {"TONE 440 10"});
  h.TypeLine(Ms(0), "song");
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::optional<Frame> loading = h.FirstFrameWith("Loading SONG.TN, Please wait ...");
  ASSERT_TRUE(loading.has_value());
  EXPECT_EQ(loading->Row(25), "Loading SONG.TN, Please wait ...");
  EXPECT_EQ(h.AttributeAt(25, 1), Attr(15, 1));
  // The script ends without an answer, so the last screen still holds the question. Comparing the
  // whole row shows that nothing of the longer loading message is left behind it.
  EXPECT_EQ(h.Row(25), "Repeat SONG until <Esc> is pressed (Y/[N])?");
}

TEST(LoadSong, TheSameNameAgainPlaysTheHeldLinesWithoutReading) {
  PlayerHarness h;
  h.WriteSong("SONG.TN", {"TONE 440 10"});
  PlayOnce(h, Ms(0), "song");
  PlayOnce(h, Seconds(60), "SONG.TN");
  // The file now holds another tone, so a second reading would be heard as k880 instead of k440.
  RewriteAfterFirstPlay(h, "SONG.TN", {"TONE 880 10"});
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(ToneDivisors(h.Sounds()), (std::vector<uint16_t>{k440, k440}));
  // Counts the times the message appears, not the frames that show it: a message standing through
  // three frames in a row counts once, and it must leave the row before it can count again.
  int loadingFrames = 0;
  bool wasLoading = false;
  for (const Frame& frame : h.Frames()) {
    const bool loading = frame.Row(25).rfind("Loading ", 0) == 0;
    if (loading && !wasLoading) ++loadingFrames;
    wasLoading = loading;
  }
  EXPECT_EQ(loadingFrames, 1);
}

TEST(LoadSong, ADifferentSpellingOfTheSameFileReadsItAgain) {
  PlayerHarness h;
  h.WriteSong("SONG.TN", {"TONE 440 10"});
  PlayOnce(h, Ms(0), "song");
  // This leads to the same file, but the held song is known by its name and not by the file it
  // resolves to, so the changed tone is heard.
  PlayOnce(h, Seconds(60), ".\\SONG.TN");
  RewriteAfterFirstPlay(h, "SONG.TN", {"TONE 880 10"});
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(ToneDivisors(h.Sounds()), (std::vector<uint16_t>{k440, k880}));
  EXPECT_TRUE(h.FirstFrameWith("Loading .\\SONG.TN, Please wait ...").has_value());
}

TEST(LoadSong, AThousandLinesAreHeldWhole) {
  PlayerHarness h;
  h.WriteSong("EXACT.TN", Lines(999, {"TONE 500 10"}));
  PlayOnce(h, Ms(0), "exact");
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(ToneDivisors(h.Sounds()), (std::vector<uint16_t>{k500}));
  EXPECT_FALSE(h.FirstFrameWith("Song shortened").has_value());
}

TEST(LoadSong, ALongerSongIsCutAtLine1000AndPlaysItsLine1001) {
  PlayerHarness h;
  h.WriteSong("LONG.TN", Lines(999, {"TONE 500 10", "TONE 600 10", "TONE 880 10"}));
  PlayOnce(h, Ms(0), "long");
  ASSERT_EQ(h.Run(), std::nullopt);
  // Line 1000 became the comment; line 1001 is still executed; line 1002 was never read.
  EXPECT_EQ(ToneDivisors(h.Sounds()), (std::vector<uint16_t>{k600}));
  const std::optional<Frame> shortened = h.FirstFrameWith(" Song shortened - Too long!");
  ASSERT_TRUE(shortened.has_value());
}

TEST(LoadSong, ARestOnLine1001IsWaitedOutForItIsNotTheSongsLastLine) {
  PlayerHarness h;
  h.WriteSong("LONG.TN", Lines(999, {"TONE 500 10", "WAIT 100"}));
  PlayOnce(h, Ms(0), "long");
  ASSERT_EQ(h.Run(), std::nullopt);
  const std::vector<SoundRecord> sounds = h.Sounds();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_TRUE(sounds[0].rest);
  EXPECT_EQ(sounds[0].periods, 600u);
}

TEST(LoadSong, NoLineOfAnOverLongSongLeaksIntoTheNextSong) {
  PlayerHarness h;
  h.WriteSong("LONG.TN", Lines(999, {"TONE 500 10", "TONE 600 10"}));
  // This song fills slots 1 to 1000 itself, so only slot 1001 could still hold a line of the first
  // song; a leftover TONE 600 would add a second k600 after k800.
  h.WriteSong("EXACT.TN", Lines(999, {"TONE 800 10"}));
  PlayOnce(h, Ms(0), "long");
  PlayOnce(h, Seconds(60), "exact");
  ASSERT_EQ(h.Run(), std::nullopt);
  // The second song plays its own thousand lines and then the empty slot after them, not
  // the first song's line 1001.
  EXPECT_EQ(ToneDivisors(h.Sounds()), (std::vector<uint16_t>{k600, k800}));
}

TEST(LoadSong, AShorterSongEmptiesTheSlotsOfTheLongerOne) {
  PlayerHarness h;
  h.WriteSong("TWO.TN", {"TONE 500 10", "TONE 600 10"});
  // If slot 2 were not emptied, TWO's second line would play again and the list would end in k600.
  h.WriteSong("ONE.TN", {"TONE 800 10"});
  PlayOnce(h, Ms(0), "two");
  PlayOnce(h, Seconds(60), "one");
  ASSERT_EQ(h.Run(), std::nullopt);
  // The slot after ONE's only line is executed too, and must be empty.
  EXPECT_EQ(ToneDivisors(h.Sounds()), (std::vector<uint16_t>{k500, k600, k800}));
}

TEST(LoadSong, AnEmptyFilePlaysNothing) {
  PlayerHarness h;
  h.WriteFile("EMPTY.TN", "");
  PlayOnce(h, Ms(0), "empty");
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_TRUE(h.Sounds().empty());
  EXPECT_TRUE(h.FirstFrameWith("It took 0:00 minutes (estimated) to play EMPTY").has_value());
}

TEST(LoadSong, LinesEndingInLineFeedsAloneReadAsOneLine) {
  PlayerHarness h;
  // Written as raw bytes to keep the bare line feeds. The three tones become one line, of which
  // only the first is heard.
  h.WriteFile("UNIX.TN", "TONE 440 10\nTONE 600 10\nTONE 880 10\n");
  PlayOnce(h, Ms(0), "unix");
  ASSERT_EQ(h.Run(), std::nullopt);
  EXPECT_EQ(ToneDivisors(h.Sounds()), (std::vector<uint16_t>{k440}));
}

TEST(LoadSong, AFileRemovedAfterTheProbeEndsInErrorFiftyThree) {
  PlayerHarness h;
  h.WriteSong("SONG.TN", {"TONE 440 10"});
  // No answer to the repeat question is scripted, because the load fails before it is asked.
  h.TypeLine(Ms(0), "song");
  h.Type(Seconds(1), "x");
  // The loading message shows after the name has been looked up and before the file is read, so
  // removing the file here makes the reading itself fail.
  h.display.onFrame = [&](const Frame& frame) {
    if (frame.Row(25).rfind("Loading ", 0) == 0) h.RemoveFile("SONG.TN");
  };
  EXPECT_EQ(h.Run(), 1);
  const std::optional<Frame> report = h.FirstFrameWith(") has occured!");
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->Row(7), "Whoops!  Error #53 (File not found) has occured!");
}

TEST(LoadSong, ASongTooBigForTheTextPoolEndsInErrorFourteen) {
  // The limit outlives this test, so the destructor puts it back even when an ASSERT returns
  // early. Being declared before the harness, it is destroyed after it.
  struct PoolLimit {
    std::size_t saved = TextPoolLimit();
    ~PoolLimit() { SetTextPoolLimit(saved); }
  } restore;
  PlayerHarness h;
  // Each line takes 30001 characters, so ten of them already need 300010, more than the 300000
  // allowed below.
  h.WriteSong("HUGE.TN", std::vector<std::string>(20, ";" + std::string(30000, 'x')));
  h.TypeLine(Ms(0), "huge");
  h.Type(Seconds(1), "x");
  // Set relative to what is in use now, after the harness is built, so that text already in the
  // pool does not count against the song.
  SetTextPoolLimit(TextPoolInUse() + 300000);
  EXPECT_EQ(h.Run(), 1);
  const std::optional<Frame> report = h.FirstFrameWith(") has occured!");
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->Row(7), "Whoops!  Error #14 (Out of string space) has occured!");
  EXPECT_TRUE(h.FirstFrameWith("Reading author's announcement (30 secs) ").has_value());
}

// A song from a pipe: each Reach reads what playing needs and waits for nothing more, so a
// line plays as soon as it has come; an over-long song is cut as LoadSong cuts it, and
// nothing is read past line 1001.
TEST(SongStream, ReadsEachLineAsItIsReachedAndNothingPastLine1001) {
  // The write end stays open until the last line of the test, so a read for more than has been
  // written would block instead of meeting an end of file.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // An ASSERT that fails in here leaves only the lambda, not the test. The lambda hides the
  // system's write, hence the `::` inside.
  const auto write = [&fds](const std::string& bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  VirtualServices v(std::filesystem::temp_directory_path());
  PlayerState state;
  // Leftovers of an earlier song, which the stream's constructor must clear before any Reach.
  state.songStore.lineCount = 3;
  state.songStore.lines[2] = "; from the last song";
  v.files.OpenDescriptorForInput(fds[0], 1);
  SongStream stream(v.services, state.songStore, 1);
  EXPECT_EQ(state.songStore.lineCount, 0);
  EXPECT_EQ(state.songStore.lines[2], "");

  write("; one\r\nTONE 440 5\r\n");
  stream.Reach(1);  // with only line 1 and 2 there: waiting for line 3 would hang here
  EXPECT_EQ(state.songStore.lineCount, 1);
  EXPECT_EQ(state.songStore.lines[1], "; one");
  stream.Reach(2);
  EXPECT_EQ(state.songStore.lineCount, 2);
  EXPECT_EQ(state.songStore.lines[2], "TONE 440 5");

  std::string rest;
  // Each line carries its own number, so a line stored in the wrong slot shows. Together they are
  // 22883 bytes, and the pipe must take them all at once since nobody reads during the write.
  for (int i = 3; i <= 3000; ++i) rest += "; " + std::to_string(i) + "\r\n";
  write(rest);  // well within what a pipe holds
  stream.Reach(1000);
  EXPECT_EQ(state.songStore.lineCount, 1000);
  EXPECT_EQ(state.songStore.lines[999], "; 999");
  EXPECT_EQ(state.songStore.lines[1000], "; Song shortened - Too long!");
  EXPECT_EQ(state.songStore.lines[1001], "; 1001");
  stream.Reach(1002);  // the song has ended: nothing more is read
  EXPECT_EQ(state.songStore.lineCount, 1000);
  // The rest is left in the pipe, unread.
  int unread = 0;
  ASSERT_EQ(ioctl(fds[1], FIONREAD, &unread), 0);
  EXPECT_GT(unread, 0);
  close(fds[1]);
}

TEST(SongStream, ASongThatEndsEarlyHoldsTheLinesThatCame) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string song = "; a\r\nTONE 440 5\r\nWAIT 5";
  ASSERT_EQ(write(fds[1], song.data(), song.size()), static_cast<ssize_t>(song.size()));
  // Closing the write end before the first Reach gives the stream an end of file; otherwise
  // Reach(5) would wait for a fourth line.
  close(fds[1]);
  VirtualServices v(std::filesystem::temp_directory_path());
  PlayerState state;
  v.files.OpenDescriptorForInput(fds[0], 1);
  SongStream stream(v.services, state.songStore, 1);
  stream.Reach(5);
  EXPECT_EQ(state.songStore.lineCount, 3);
  EXPECT_EQ(state.songStore.lines[3], "WAIT 5");
  stream.Reach(6);
  EXPECT_EQ(state.songStore.lineCount, 3);
}

}  // namespace
}  // namespace tunx

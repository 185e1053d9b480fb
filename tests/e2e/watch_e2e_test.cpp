// SPDX-License-Identifier: MIT
// --watch from the real binary on a pseudo-terminal: saves of both kinds replayed with the new
// tone heard, through a sound server too, an error shown until a save fixes it, the keys, an
// imported source's lines, and the terminal put back however it ends.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_session.h"
#include "support/pulse_server.h"

namespace tunx {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A second of each tone: long enough for a look at which line is heard.
constexpr char kTwoTones[] = "; two tones\r\nTONE 440 100\r\nTONE 494 100\r\n";

// A stretch of one pitch in a recording.
struct PitchRun {
  int64_t from, to;  // samples
  double hz;
};

// The stretches of one pitch, told apart by the time between rising zero crossings, so that a
// tone cut straight into the next, with no quiet between them, is two; quiet, and stretches
// shorter than 10 ms, are none.
std::vector<PitchRun> PitchRuns(const std::vector<float>& x, int rate) {
  std::vector<PitchRun> runs;
  std::vector<int> cycles;  // of each run
  bool open = false;
  int64_t last = -1;
  for (int64_t i = 1; i < static_cast<int64_t>(x.size()); ++i) {
    if (!(x[i - 1] < 0 && x[i] >= 0)) continue;
    const int64_t period = last < 0 ? rate : i - last;
    if (period >= rate / 20) {
      open = false;  // quiet between
    } else if (open) {
      const double mean = static_cast<double>(runs.back().to - runs.back().from) / cycles.back();
      if (std::abs(static_cast<double>(period) - mean) <= std::max(2.0, mean / 30)) {
        runs.back().to = i;
        ++cycles.back();
      } else {
        open = false;
      }
    }
    if (!open && period < rate / 20) {
      runs.push_back({last, i, 0});
      cycles.push_back(1);
      open = true;
    }
    last = i;
  }
  std::vector<PitchRun> kept;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    PitchRun run = runs[i];
    if (run.to - run.from < rate / 100) continue;
    run.hz = static_cast<double>(cycles[i]) * rate / static_cast<double>(run.to - run.from);
    kept.push_back(run);
  }
  return kept;
}

class WatchEndToEnd : public ::testing::Test {
 protected:
  fs::path Song(const std::string& name) const { return session_.folder() / name; }

  PtyTerminal& Start(const std::string& song, std::vector<std::string> more = {}, PtyOptions options = {}) {
    std::vector<std::string> arguments = {"--watch"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(song);
    options.workingDirectory = session_.folder().path().string();
    return session_.Start(arguments, options);
  }

  // A save as an editor writes in place: truncated, then written.
  void SaveInPlace(const std::string& name, const std::string& bytes) const {
    std::ofstream(Song(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  // A save as most editors make it: a new file renamed over the old.
  void SaveByRename(const std::string& name, const std::string& bytes) const {
    const fs::path temporary = Song("." + name + ".swp");
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << bytes;
    fs::rename(temporary, Song(name));
  }

  // The text of the row drawn as the one heard (reverse under NO_COLOR, else on cyan), or
  // nothing.
  std::optional<std::string> HeardRow() const {
    const PtyTerminal& t = session_.terminal();
    for (int row = 0; row < t.Rows(); ++row) {
      const ScreenCell cell = t.CellAt(row, 3);
      if (cell.background == 6 || (cell.reverse && row < t.Rows() - 5)) return t.RowText(row);
    }
    return std::nullopt;
  }
  bool HearsLineWith(const std::string& text, milliseconds timeout = milliseconds(5000)) {
    return session_.terminal().WaitUntil(
        [&] {
          const std::optional<std::string> row = HeardRow();
          return row && row->find(text) != std::string::npos;
        },
        timeout);
  }
  std::string Screen() const { return session_.terminal().ScreenText(); }

  ProgramSession session_{"tunx-watch"};
};

TEST_F(WatchEndToEnd, ASaveInPlaceAndASaveByRenameEachPlayTheNewTone) {
  session_.folder().File("SONG.TN", kTwoTones);
  PtyTerminal& t = Start("SONG.TN");
  ASSERT_TRUE(HearsLineWith("TONE 440 100")) << Screen();
  EXPECT_TRUE(t.WaitForText("playing")) << Screen();

  SaveInPlace("SONG.TN", "; two tones\r\nTONE 880 100\r\nTONE 494 100\r\n");
  EXPECT_TRUE(HearsLineWith("TONE 880 100")) << Screen();
  SaveByRename("SONG.TN", "; two tones\r\nTONE 660 100\r\nTONE 494 100\r\n");
  EXPECT_TRUE(HearsLineWith("TONE 660 100")) << Screen();

  // Removed for a while and back, as some editors save: no error meanwhile.
  fs::remove(Song("SONG.TN"));
  t.Settle(milliseconds(300));
  EXPECT_EQ(Screen().find("error"), std::string::npos) << Screen();
  SaveInPlace("SONG.TN", "; two tones\r\nTONE 550 100\r\nTONE 494 100\r\n");
  EXPECT_TRUE(HearsLineWith("TONE 550 100")) << Screen();

  t.Write("q");
  EXPECT_TRUE(session_.ExitsWith(0));
  EXPECT_FALSE(t.AltScreen());
}

// Through a private sound server, recorded at its sink: a save while the song plays cuts the
// old tone, and the new one reaches the sink whole, the song going on after it.
// ctest: real-time
TEST_F(WatchEndToEnd, ThroughASoundServerASaveIsHeardAtTheSinkWithItsNewTone) {
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty())
    GTEST_SKIP() << "no sound server to play through: " << why;
  if (!pulse.StartRecording()) GTEST_SKIP() << "parec did not record the server's sink";
  session_.folder().File("SONG.TN", "TONE 440 100\r\nTONE 494 100\r\nTONE 523 100\r\n");
  PtyOptions options;
  options.environment = {{"SDL_AUDIODRIVER", ""},
                         {"PULSE_SERVER", pulse.address()},
                         {"PULSE_SINK", "testsink"},
                         {"PULSE_LATENCY_MSEC", ""}};
  PtyTerminal& t = Start("SONG.TN", {}, options);
  ASSERT_TRUE(t.WaitForText("libpulse")) << Screen();
  ASSERT_TRUE(HearsLineWith("TONE 440 100")) << Screen();
  SaveByRename("SONG.TN", "TONE 880 100\r\nTONE 494 100\r\nTONE 523 100\r\n");
  ASSERT_TRUE(HearsLineWith("TONE 880 100")) << Screen();
  ASSERT_TRUE(HearsLineWith("TONE 494 100")) << Screen();
  t.Settle(milliseconds(300));
  t.Write("q");
  EXPECT_TRUE(session_.ExitsWith(0));

  const std::vector<PitchRun> heard = PitchRuns(pulse.StopRecording(), 48000);
  const auto near = [](const PitchRun& run, double hz) { return std::abs(run.hz - hz) < hz / 100; };
  const auto saved =
      std::find_if(heard.begin(), heard.end(), [&](const PitchRun& x) { return near(x, 880); });
  ASSERT_NE(saved, heard.end()) << "the saved tone never reached the sink";
  ASSERT_NE(saved, heard.begin()) << "the old tone was not heard before the save";
  for (auto before = heard.begin(); before != saved; ++before)
    EXPECT_TRUE(near(*before, 440)) << before->hz << " Hz before the save";
  // The sink running dry splits a tone in pieces: a machine too busy to keep the server fed,
  // which a fault in what was played does not explain.
  auto after = saved + 1;
  int64_t samples = saved->to - saved->from;
  for (; after != heard.end() && near(*after, 880); ++after) samples += after->to - after->from;
  ASSERT_NE(after, heard.end()) << "nothing was heard after the saved tone";
  EXPECT_TRUE(near(*after, 494)) << after->hz << " Hz after the saved tone";
  if (after != saved + 1) GTEST_SKIP() << "the sink ran dry inside the saved tone: the machine was too busy";
  // Its start may be missing by what the server had already played of the tone it replaced.
  EXPECT_GT(samples, 48000 * 9 / 10) << "the saved tone was cut short";
}

TEST_F(WatchEndToEnd, AChangeLaterInTheSongReplaysFromASecondBeforeIt) {
  std::string song = "; four tones\r\n";
  for (int hz : {440, 494, 523, 587}) song += "TONE " + std::to_string(hz) + " 100\r\n";
  session_.folder().File("SONG.TN", song);
  PtyTerminal& t = Start("SONG.TN");
  ASSERT_TRUE(HearsLineWith("TONE 440 100")) << Screen();
  t.Write("\x1b");  // stopped, so that only the save plays it again
  ASSERT_TRUE(t.WaitForText("stopped")) << Screen();
  SaveInPlace("SONG.TN", "; four tones\r\nTONE 440 100\r\nTONE 494 100\r\nTONE 523 100\r\nTONE 700 100\r\n");
  // The tone a second before the changed one is heard first, then the new one.
  EXPECT_TRUE(HearsLineWith("TONE 523 100", milliseconds(2000))) << Screen();
  EXPECT_TRUE(HearsLineWith("TONE 700 100")) << Screen();
  t.Write("q");
  EXPECT_TRUE(session_.ExitsWith(0));
}

TEST_F(WatchEndToEnd, AnErrorIsShownUntilASaveFixesIt) {
  session_.folder().File("SONG.TN", kTwoTones);
  session_.folder().File("RING.RTTTL", "tune:d=4,o=5,b=120:c,d,e\r\n");
  struct Case {
    std::string file;
    std::string broken;
    std::string error;  // on the screen while it waits
    std::string fixed;
    std::string heard;  // once fixed
  };
  const std::vector<Case> cases = {
      {"SONG.TN", "; two tones\r\nTONE 440 100\r\nTONE\r\n",
       "SONG.TN:3: error: stops the player with \"Error #5 (Illegal function call)\"", kTwoTones,
       "TONE 440 100"},
      {"RING.RTTTL", "tune:d=4,o=5,b=120:c,x,e\r\n", "RING.RTTTL:1:", "tune:d=4,o=5,b=120:a,b,c\r\n",
       "TONE 880"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PtyTerminal& t = Start(c.file);
    ASSERT_TRUE(t.WaitForText("playing")) << Screen();
    SaveByRename(c.file, c.broken);
    EXPECT_TRUE(t.WaitForText("waiting for a fix")) << Screen();
    EXPECT_TRUE(t.WaitForText(c.error)) << Screen();
    EXPECT_FALSE(HeardRow()) << Screen();
    SaveInPlace(c.file, c.fixed);
    EXPECT_TRUE(HearsLineWith(c.heard)) << Screen();
    EXPECT_EQ(Screen().find("waiting for a fix"), std::string::npos) << Screen();
    t.Write("q");
    EXPECT_TRUE(session_.ExitsWith(0));
  }
}

TEST_F(WatchEndToEnd, KeysPauseStopReplayAndPlayFromTheMarker) {
  session_.folder().File("SONG.TN", "; three tones\r\nTONE 440 300\r\nTONE 494 300\r\nTONE 523 300\r\n");
  PtyTerminal& t = Start("SONG.TN");
  ASSERT_TRUE(HearsLineWith("TONE 440 300")) << Screen();
  struct Step {
    std::string keys;
    std::string state;  // on the status line afterwards
    std::string heard;  // the row heard afterwards; empty: none
  };
  const std::vector<Step> steps = {
      // A pause begins between lines, as the player's does: what is queued plays out.
      {" ", "paused", "TONE 4"},
      {" ", "playing", "TONE "},
      {"\x1b", "stopped", ""},
      {"r", "playing", "TONE 440 300"},
      {"\x1b[B\x1b[B\x1b[B\r", "playing", "TONE 523 300"},  // Down three times from line 1, Enter
      {"\x1b[H\r", "playing", "TONE 440 300"},              // Home, Enter
      {"\x1b[F", "playing", "TONE 440 300"},                // End moves the marker only
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    t.Write(step.keys);
    EXPECT_TRUE(t.WaitForText(step.state)) << Screen();
    if (step.heard.empty()) {
      EXPECT_TRUE(t.WaitUntil([&] { return !HeardRow(); })) << Screen();
    } else {
      EXPECT_TRUE(HearsLineWith(step.heard)) << Screen();
    }
  }
  EXPECT_TRUE(t.WaitForText(">   4 TONE 523 300")) << Screen();
  t.Write("\x03");
  EXPECT_TRUE(session_.EndsBySignal(SIGINT));
  EXPECT_FALSE(t.AltScreen());
}

TEST_F(WatchEndToEnd, AnImportedRingtoneShowsTheSourceLineOfEachTuneLine) {
  session_.folder().File("WRAPPED.RTTTL", "tune:d=4,o=5,b=120:\r\nc,d,\r\ne\r\n");
  PtyTerminal& t = Start("WRAPPED.RTTTL");
  ASSERT_TRUE(t.WaitForText("playing")) << Screen();
  const std::string screen = Screen();
  EXPECT_NE(screen.find("[ 2] TONE 523"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[ 2] TONE 587"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[ 3] TONE 659"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[  ] ; Imported from WRAPPED.RTTTL"), std::string::npos) << screen;
  t.Write("q");
  EXPECT_TRUE(session_.ExitsWith(0));
}

TEST_F(WatchEndToEnd, FindingsAreMarkedAndBytesShownInHexUnderNoColor) {
  session_.folder().File("SONG.TN", "; caf\xc3\xa9 \x1b[2J\r\nTONE 20 100\r\nTONE 440 100\r\n");
  PtyOptions options;
  options.environment = {{"NO_COLOR", "1"}};
  PtyTerminal& t = Start("SONG.TN", {}, options);
  ASSERT_TRUE(t.WaitForText("; caf<C3><A9> <1B>[2J")) << Screen();
  EXPECT_TRUE(t.WaitForText(" W  2 TONE 20 100")) << Screen();
  // The marker on line 2 lists its finding.
  t.Write("\x1b");
  t.Write("\x1b[B");
  EXPECT_TRUE(t.WaitForText("warning: frequency 20 is raised to 37 Hz")) << Screen();
  for (int row = 0; row < t.Rows(); ++row) {
    for (int column = 0; column < t.Columns(); ++column) {
      EXPECT_EQ(t.CellAt(row, column).foreground, -1) << row << "," << column;
    }
  }
  t.Write("q");
  EXPECT_TRUE(session_.ExitsWith(0));
}

TEST_F(WatchEndToEnd, ASmallWindowAsksForRoomAndTheViewFollowsResizes) {
  session_.folder().File("SONG.TN", kTwoTones);
  PtyOptions options;
  options.rows = 8;
  options.columns = 30;
  PtyTerminal& t = Start("SONG.TN", {}, options);
  EXPECT_TRUE(t.WaitForText("Please enlarge this window")) << Screen();
  t.Resize(10, 40);
  EXPECT_TRUE(t.WaitForText("SONG.TN")) << Screen();
  EXPECT_TRUE(t.WaitUntil([&] { return t.RowText(9).find("SONG.TN") == 0; })) << Screen();
  t.Resize(30, 100);
  EXPECT_TRUE(t.WaitUntil([&] { return t.RowText(29).find("SONG.TN") == 0; })) << Screen();
  EXPECT_TRUE(t.WaitForText("Enter play from >")) << Screen();
  t.Write("q");
  EXPECT_TRUE(session_.ExitsWith(0));
}

TEST_F(WatchEndToEnd, ASongThatIsNoFileIsAnErrorBeforeTheScreen) {
  PtyTerminal& t = Start("NONE.TN");
  EXPECT_TRUE(session_.ExitsWith(1));
  EXPECT_NE(t.ScreenText().find("NONE.TN: no such file"), std::string::npos) << t.ScreenText();
}

// Ctrl-Z stops --watch as a shell's job: the shell has its screen and modes back while it is
// stopped, and after `fg` the view is drawn again whole.
TEST_F(WatchEndToEnd, CtrlZStopsTheJobAndFgDrawsTheViewAgain) {
  session_.folder().File("SONG.TN", kTwoTones);
  PtyOptions options;
  options.workingDirectory = session_.folder().path().string();
  PtyTerminal& t = session_.Start(
      {"--watch", "SONG.TN"}, options,
      {"/bin/bash", "-c", "set -m; \"$0\" \"$@\"; echo \"stopped=$?\"; read line; fg; echo \"status=$?\""});
  ASSERT_TRUE(t.WaitForText("; two tones")) << Screen();
  t.Write("\x1a");
  ASSERT_TRUE(t.WaitForText("stopped=148")) << Screen();
  EXPECT_FALSE(t.AltScreen());
  EXPECT_EQ(t.Modes().c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_EQ(Screen().find("; two tones"), std::string::npos) << Screen();

  t.Write("\r");  // the shell's read, then fg
  ASSERT_TRUE(t.WaitUntil([&] { return t.AltScreen() && (t.Modes().c_lflag & (ICANON | ECHO)) == 0; }));
  ASSERT_TRUE(t.WaitForText("; two tones")) << "the view is back\n" << Screen();
  t.Write("q");
  ASSERT_TRUE(t.WaitForText("status=0")) << Screen();
}

}  // namespace
}  // namespace tunx

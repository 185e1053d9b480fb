// SPDX-License-Identifier: MIT
// --play and --list-devices from the real binary: exit statuses, what goes to each output,
// the keys on a terminal, and what a sound server hears against what --render writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/command.h"
#include "support/program_session.h"
#include "support/pulse_server.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

namespace fs = std::filesystem;
using Environment = std::vector<std::pair<std::string, std::string>>;

// SDL's disk driver plays in real time into a file: sound without a sound card.
Environment DiskAudio(const fs::path& file) {
  return {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file.string()}};
}

class UnattendedPlayEndToEnd : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    folder_.File(name, bytes);
    return (folder_ / name).string();
  }

  TempFolder folder_{"tunx-play"};
};

TEST_F(UnattendedPlayEndToEnd, ExitStatusSaysWhetherEverySongPlayed) {
  const std::string good = Write("GOOD.TN", "TONE 440 5\r\n");
  const std::string stops = Write("STOPS.TN", "TONE 440 5\r\nTONE\r\n");
  const std::string missing = (folder_ / "NONE.TN").string();
  const Environment disk = DiskAudio(folder_ / "sound.raw");
  struct Case {
    std::vector<std::string> arguments;
    Environment env;
    int status;
    std::string err;  // a piece of standard error
  };
  const std::vector<Case> cases = {
      {{"--play", good}, disk, 0, ""},
      {{"--play", good, good}, disk, 0, ""},
      {{"--play", missing, good}, disk, 1, "tunx: " + missing + ": no such file\n"},
      // Told once, by the finding that foresaw it.
      {{"--play", stops, good},
       disk,
       1,
       stops + ":2: error: stops the player with \"Error #5 (Illegal function call)\""},
      {{"--play", good}, disk, 0, "tunx: the sound played through SDL2 (its disk driver)\n"},
      {{"--play", good},
       {{"SDL_AUDIODRIVER", "dummy"}},
       1,
       "tunx: only SDL's silent dummy audio driver is available; nothing is played\n"},
      {{"--play", good}, {{"SDL_AUDIODRIVER", "no-such-driver"}}, 1, "tunx: no audio driver could start ("},
      {{"--play"}, disk, 2, "tunx: "},
      {{"--play", "--audio-device", "No Such Device", good},
       disk,
       2,
       "no audio device is named \"No Such Device\"; the devices are:\n  System audio output device\n"},
  };
  for (const Case& c : cases) {
    const CommandOutcome outcome = RunTunx(c.arguments, {.environment = c.env});
    EXPECT_EQ(outcome.status, c.status) << c.arguments.back() << "\n" << outcome.err;
    const std::size_t at = outcome.err.find(c.err);
    EXPECT_NE(at, std::string::npos) << c.arguments.back() << "\n" << outcome.err;
    if (!c.err.empty() && at != std::string::npos) {
      EXPECT_EQ(outcome.err.find("stops the player", at + c.err.size()), std::string::npos) << outcome.err;
    }
    // A file is not a terminal: no status line.
    EXPECT_EQ(outcome.err.find('\r'), std::string::npos) << outcome.err;
  }
}

TEST_F(UnattendedPlayEndToEnd, TheTraceAndTheCommentsGoToStandardOutputAsThePlayerShowsThem) {
  const std::string song =
      Write("SONG.TN", "; first\r\nTONE 440 5\r\nWAIT 5\r\n;<\x1b>\r\nTONE 20 5\r\nWAIT 5\r\n");
  const CommandOutcome traced =
      RunTunx({"--play", "--trace", song}, {.environment = DiskAudio(folder_ / "sound.raw")});
  EXPECT_EQ(traced.status, 0) << traced.err;
  EXPECT_EQ(traced.out,
            " first\n"
            "TONE: Frequency =   440  Duration = [TN]     5, [BS]     0.910, [RT]     0.050\n"
            "WAIT: Frequency =     0  Duration = [TN]     5, [BS]     0.910, [RT]     0.050\n"
            "<<1B>>\n"
            "TONE: Frequency =    37  Duration = [TN]     5, [BS]     0.910, [RT]     0.050\n");
  // What changes what is heard is told before the song plays; the notes are not.
  EXPECT_EQ(traced.err, song +
                            ":5: warning: frequency 20 is raised to 37 Hz\n"
                            "tunx: the sound played through SDL2 (its disk driver)\n");
  // Quiet: the findings still, but no closing note.
  const CommandOutcome quiet =
      RunTunx({"--play", "-q", song}, {.environment = DiskAudio(folder_ / "sound.raw")});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, song + ":5: warning: frequency 20 is raised to 37 Hz\n");

  const CommandOutcome plain = RunTunx({"--play", song}, {.environment = DiskAudio(folder_ / "sound.raw")});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, " first\n<<1B>>\n");
}

// The binary with `arguments`, running on its own with pipes to its standard input and from
// its standard output, and `environment` over the test's own.
class SpawnedTunx {
 public:
  SpawnedTunx(const std::vector<std::string>& arguments, const Environment& environment) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {TUNX_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TUNX_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~SpawnedTunx() {
    CloseInput();
    if (output_ >= 0) close(output_);
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  SpawnedTunx(const SpawnedTunx&) = delete;
  SpawnedTunx& operator=(const SpawnedTunx&) = delete;

  bool Started() const { return pid_ > 0; }
  void Write(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(input_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // The next line of standard output, without its line end, when one comes within `wait`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (const std::size_t at = pending_.find('\n'); at != std::string::npos) {
        std::string line = pending_.substr(0, at);
        pending_.erase(0, at + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd fd{output_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Its wait status once it has ended within `wait`.
  std::optional<int> WaitForExit(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!status_) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = raw;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

// Each trace line comes as its note is heard, not as the player queues it a note ahead.
TEST_F(UnattendedPlayEndToEnd, ATraceLineComesAsItsNoteSounds) {
  const std::string song = Write("TWO.TN", "TONE 440 100\r\nTONE 494 100\r\n");
  SpawnedTunx tunx({"--play", "--trace", song}, DiskAudio(folder_ / "sound.raw"));
  ASSERT_TRUE(tunx.Started());
  tunx.CloseInput();
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  while (tunx.ReadLine()) arrivals.push_back(std::chrono::steady_clock::now());
  const std::optional<int> status = tunx.WaitForExit();
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  ASSERT_EQ(arrivals.size(), 2u);
  // The tones last 1.03 s each: queued a note ahead, the second line would come at once.
  EXPECT_GT(arrivals[1] - arrivals[0], std::chrono::milliseconds(600));
}

// A song on standard input plays as its lines come, each line's comment out before the next
// line is written; and it is read no further than the line the player stops at (the 1001st),
// so a source that never ends still lets it end.
TEST_F(UnattendedPlayEndToEnd, ASongFromAPipePlaysAsItsLinesComeAndStopsReadingAtItsLastLine) {
  SpawnedTunx slow({"--play", "-"}, DiskAudio(folder_ / "sound.raw"));
  ASSERT_TRUE(slow.Started());
  for (const std::string comment : {"first", "second", "third"}) {
    slow.Write("; " + comment + "\r\nTONE 440 5\r\n");
    EXPECT_EQ(slow.ReadLine(), " " + comment) << "not played before the input ends";
  }
  slow.CloseInput();
  EXPECT_EQ(slow.ReadLine(), std::nullopt);
  const std::optional<int> slowStatus = slow.WaitForExit();
  ASSERT_TRUE(slowStatus.has_value());
  EXPECT_TRUE(WIFEXITED(*slowStatus) && WEXITSTATUS(*slowStatus) == 0) << DescribeWaitStatus(*slowStatus);

  SpawnedTunx endless({"--play", "-"}, DiskAudio(folder_ / "sound.raw"));
  ASSERT_TRUE(endless.Started());
  std::string lines;
  for (int i = 1; i <= 1001; ++i) lines += "; " + std::to_string(i) + "\r\n";
  endless.Write(lines);  // and the input stays open
  std::vector<std::string> shown;
  while (const std::optional<std::string> line = endless.ReadLine()) shown.push_back(*line);
  const std::optional<int> status = endless.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still reading";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeWaitStatus(*status);
  ASSERT_EQ(shown.size(), 1001u);
  EXPECT_EQ(shown[998], " 999");
  EXPECT_EQ(shown[999], " Song shortened - Too long!");
  EXPECT_EQ(shown[1000], " 1001");
}

// The volume scales what is played and nothing else: at 50 the samples SDL takes are half
// those at 100, in the same number.
TEST_F(UnattendedPlayEndToEnd, TheVolumeScalesWhatIsPlayed) {
  const std::string song = Write("SONG.TN", "TONE 440 20\r\nTONE 880 20\r\n");
  const auto peak = [&](const std::string& volume, std::size_t& loud) {
    const fs::path file = folder_ / ("sound-" + volume + ".raw");
    const CommandOutcome played =
        RunTunx({"--play", "--volume", volume, song}, {.environment = DiskAudio(file)});
    EXPECT_EQ(played.status, 0) << played.err;
    const std::vector<float> samples = ReadFloats(file);
    float most = 0;
    loud = 0;
    for (const float x : samples) {
      most = std::max(most, std::abs(x));
      if (std::abs(x) > 0.01f) ++loud;
    }
    return most;
  };
  std::size_t loudFull = 0, loudHalf = 0, loudNone = 0;
  const float full = peak("100", loudFull);
  const float half = peak("50", loudHalf);
  ASSERT_GT(full, 0.1f);
  EXPECT_NEAR(half, full / 2, full * 0.01f);
  EXPECT_NEAR(static_cast<double>(loudHalf), static_cast<double>(loudFull), loudFull * 0.05);
  EXPECT_EQ(peak("0", loudNone), 0.0f);
}

TEST_F(UnattendedPlayEndToEnd, ASongFromStandardInputPlays) {
  const CommandOutcome outcome = RunTunx({"--play", "-"}, {.environment = DiskAudio(folder_ / "sound.raw"),
                                                           .input = "; from the pipe\r\nTONE 440 5\r\n"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, " from the pipe\n");
}

TEST_F(UnattendedPlayEndToEnd, ListDevicesNamesWhatSdlOffers) {
  const CommandOutcome disk = RunTunx({"--list-devices"}, {.environment = DiskAudio("/dev/null")});
  EXPECT_EQ(disk.status, 0) << disk.err;
  EXPECT_EQ(disk.out, "System audio output device\n");
  const CommandOutcome none = RunTunx({"--list-devices"}, {.environment = {{"SDL_AUDIODRIVER", "dummy"}}});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "tunx: audio: only SDL's silent dummy audio driver is available\n");
}

// A driver that starts but finds no output (ALSA with no card: here, a configuration with none)
// is no audio at all: said, and a failure, as --play's is.
TEST_F(UnattendedPlayEndToEnd, ListDevicesWithNoAudioSaysWhy) {
  const std::filesystem::path noCards = folder_ / "alsa.conf";
  std::ofstream(noCards) << "\n";
  const CommandOutcome outcome =
      RunTunx({"--list-devices"},
              {.environment = {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", noCards.string()}}});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(
      outcome.err,
      "tunx: audio: no audio output device: SDL's alsa driver finds none (tunx --render writes the sound to "
      "a file instead)\n");
}

// The keys, on a terminal; its modes are checked after each ending.
class UnattendedPlayKeysEndToEnd : public UnattendedPlayEndToEnd {
 protected:
  // The binary with `arguments` on a terminal, or what `wrapper` makes of it (its program is
  // then given the binary and the arguments after it).
  PtyTerminal& Start(const std::vector<std::string>& arguments, const std::vector<std::string>& wrapper = {},
                     TerminalAnswers answers = TerminalAnswers::kDeviceAttributes) {
    PtyOptions options;
    options.answers = answers;
    options.environment = DiskAudio(folder_ / "sound.raw");
    shellModes_ = PtyTerminal::Exec({"/bin/true"}, options)->Modes();
    return session_.Start(arguments, options, wrapper);
  }
  void ExpectModesRestored() {
    const termios modes = session_.terminal().Modes();
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG), shellModes_.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(modes.c_iflag & ICRNL, shellModes_.c_iflag & ICRNL);
  }
  std::string Long(const std::string& name, const std::string& comment) {
    return Write(name, "; " + comment +
                           "\r\nTONE 440 30\r\nTONE 494 30\r\nTONE 523 30\r\nTONE 587 30\r\n"
                           "TONE 659 30\r\nTONE 698 30\r\nTONE 784 30\r\nTONE 880 30\r\n");
  }

  ProgramSession session_{"tunx-play-keys"};
  termios shellModes_{};
};

TEST_F(UnattendedPlayKeysEndToEnd, QEndsAllWithStatusZero) {
  PtyTerminal& t = Start({"--play", Long("ONE.TN", "one"), Long("TWO.TN", "two")});
  ASSERT_TRUE(t.WaitForText(" one")) << t.ScreenText();
  ASSERT_TRUE(t.WaitForText("0:00 / 0:02")) << t.ScreenText();  // the status line
  t.Write("q");
  const std::optional<int> status = t.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeWaitStatus(*status);
  EXPECT_EQ(t.ScreenText().find(" two"), std::string::npos) << t.ScreenText();
  EXPECT_EQ(t.ScreenText().find("0:0"), std::string::npos) << "the status line is erased\n" << t.ScreenText();
  ExpectModesRestored();
}

TEST_F(UnattendedPlayKeysEndToEnd, EscGoesOnWithTheNextSongAndSpacePauses) {
  PtyTerminal& t = Start({"--play", Long("ONE.TN", "one"), Long("TWO.TN", "two")});
  ASSERT_TRUE(t.WaitForText(" one")) << t.ScreenText();
  t.Write("\x1b");
  ASSERT_TRUE(t.WaitForText(" two")) << t.ScreenText();
  t.Write(" ");
  ASSERT_TRUE(t.WaitForText("(paused)")) << t.ScreenText();
  t.Write("x");
  ASSERT_TRUE(t.WaitUntil([&] { return t.ScreenText().find("(paused)") == std::string::npos; }))
      << t.ScreenText();
  const std::optional<int> status = t.WaitForExit(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeWaitStatus(*status);
  ExpectModesRestored();
}

TEST_F(UnattendedPlayKeysEndToEnd, CtrlCEndsAllByTheInterruptOnceTheTerminalIsBack) {
  PtyTerminal& t = Start({"--play", "--repeat", Long("ONE.TN", "one"), Long("TWO.TN", "two")});
  ASSERT_TRUE(t.WaitForText(" one")) << t.ScreenText();
  t.Write("\x03");
  const std::optional<int> status = t.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << DescribeWaitStatus(*status);
  ExpectModesRestored();
}

TEST_F(UnattendedPlayKeysEndToEnd, ASignalPutsTheTerminalBackToo) {
  PtyTerminal& t = Start({"--play", "--repeat", Long("ONE.TN", "one")});
  ASSERT_TRUE(t.WaitForText(" one")) << t.ScreenText();
  t.Signal(SIGTERM);
  const std::optional<int> status = t.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << DescribeWaitStatus(*status);
  ExpectModesRestored();
}

// A job in the background leaves the terminal to the shell: it reads no keys there and plays
// on, where setting the terminal's modes would have stopped it, and draws no status line
// over the shell's prompt.
TEST_F(UnattendedPlayKeysEndToEnd, InTheBackgroundItPlaysWithoutTakingTheTerminal) {
  const std::string song = Write("SHORT.TN", "; short\r\nTONE 440 120\r\n");
  PtyTerminal& t =
      Start({"--play", song}, {"/bin/sh", "-c", "set -m; \"$0\" \"$@\" & wait $!; echo status=$?"});
  ASSERT_TRUE(t.WaitForText("status=0")) << t.ScreenText();
  ASSERT_TRUE(t.WaitForExit().has_value());
  ExpectModesRestored();
  EXPECT_EQ(t.Output().find(" / 0:01"), std::string::npos) << t.ScreenText();
}

// -q and --quiet: no status line, and no closing note, on a terminal too.
TEST_F(UnattendedPlayKeysEndToEnd, QuietDrawsNoStatusLine) {
  for (const std::string quiet : {"-q", "--quiet"}) {
    PtyTerminal& t = Start({"--play", quiet, Write("SHORT.TN", "; short\r\nTONE 440 120\r\n")});
    ASSERT_TRUE(t.WaitForExit().has_value());
    EXPECT_NE(t.ScreenText().find(" short"), std::string::npos) << t.ScreenText();
    EXPECT_EQ(t.Output().find(" / 0:01"), std::string::npos) << t.ScreenText();
    EXPECT_EQ(t.Output().find("tunx:"), std::string::npos) << t.ScreenText();
  }
}

// With --repeat the status line gives the time of the pass that is heard, and which repeat
// it is, never the time since the first.
TEST_F(UnattendedPlayKeysEndToEnd, TheStatusLineOfARepeatShowsTheRepeatAndItsOwnTime) {
  PtyTerminal& t = Start({"--play", "--repeat", Write("TWO.TN", "TONE 440 100\r\nTONE 494 100\r\n")});
  ASSERT_TRUE(t.WaitForText("0:02, repeat 2", std::chrono::seconds(10))) << t.ScreenText();
  t.Write("q");
  ASSERT_TRUE(t.WaitForExit().has_value());
  const std::string& output = t.Output();
  EXPECT_NE(output.find("TWO.TN  0:01 / 0:02\x1b"), std::string::npos) << "the first pass has no repeat";
  for (const std::string shown :
       {"0:00 / 0:02, repeat 1", "0:01 / 0:02, repeat 1", "0:00 / 0:02, repeat 2"}) {
    EXPECT_NE(output.find(shown), std::string::npos) << shown;
  }
  for (const std::string never : {"0:03 / 0:02", "0:04 / 0:02", "0:05 / 0:02"}) {
    EXPECT_EQ(output.find(never), std::string::npos) << never;
  }
}

// --play asks for the keyboard protocol as the player does: pushed while it plays and popped
// at the end, with the Esc key as the protocol sends it going on to the next song.
TEST_F(UnattendedPlayKeysEndToEnd, TheKeyboardProtocolIsPushedWhilePlayingAndPoppedAtTheEnd) {
  PtyTerminal& t =
      Start({"--play", Long("ONE.TN", "one"), Long("TWO.TN", "two")}, {}, TerminalAnswers::kKeyboardProtocol);
  ASSERT_TRUE(t.WaitForText(" one")) << t.ScreenText();
  ASSERT_TRUE(t.WaitUntil([&] { return t.KeyboardModes(false) == std::vector<int>{1}; }));
  t.Write("\x1b[27u");
  ASSERT_TRUE(t.WaitForText(" two")) << t.ScreenText();
  t.Write("\x1b[113u");  // q
  const std::optional<int> status = t.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeWaitStatus(*status);
  EXPECT_EQ(t.KeyboardModes(false), std::vector<int>{});
  ExpectModesRestored();
}

// Ctrl-Z, or a SIGTSTP from elsewhere, stops --play as a shell's job: while it is stopped the
// shell has the terminal in its own modes, with the keyboard protocol popped and no status
// line left; `fg` gives the terminal back to --play, which takes it again, modes, protocol
// and status line, and plays on.
TEST_F(UnattendedPlayKeysEndToEnd, CtrlZStopsTheJobWithTheTerminalGivenBackAndFgTakesItAgain) {
  struct Case {
    const char* how;
    TerminalAnswers answers;
    std::string typed;  // empty: a SIGTSTP is sent
  };
  const std::vector<Case> cases = {
      {"Ctrl-Z on a terminal of the keyboard protocol", TerminalAnswers::kKeyboardProtocol, "\x1b[122;5u"},
      {"Ctrl-Z on a plain terminal", TerminalAnswers::kDeviceAttributes, "\x1a"},
      {"SIGTSTP", TerminalAnswers::kKeyboardProtocol, ""},
  };
  const std::string song = Long("ONE.TN", "one");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::vector<int> pushed =
        c.answers == TerminalAnswers::kKeyboardProtocol ? std::vector<int>{1} : std::vector<int>{};
    PtyTerminal& t = Start(
        {"--play", "--repeat", song},
        {"/bin/bash", "-c", "set -m; \"$0\" \"$@\"; echo \"stopped=$?\"; read line; fg; echo \"status=$?\""},
        c.answers);
    ASSERT_TRUE(t.WaitForText(" / 0:02")) << t.ScreenText();
    ASSERT_TRUE(t.WaitUntil([&] { return t.KeyboardModes(false) == pushed; })) << t.ScreenText();
    if (c.typed.empty()) {
      // Not while the status line is being drawn: from a signal, the line is cleared as the
      // program stops, by then perhaps drawn again.
      t.Settle();
      const pid_t program = ChildOf(t.Pid());
      ASSERT_GT(program, 0);
      kill(program, SIGTSTP);
    } else {
      t.Write(c.typed);
    }
    ASSERT_TRUE(t.WaitForText("stopped=148")) << t.ScreenText();
    ExpectModesRestored();
    EXPECT_EQ(t.KeyboardModes(false), std::vector<int>{});
    EXPECT_EQ(t.ScreenText().find(" / 0:02"), std::string::npos) << "the status line is left\n"
                                                                 << t.ScreenText();

    t.Write("\r");  // the shell's read, then fg
    ASSERT_TRUE(t.WaitUntil([&] { return (t.Modes().c_lflag & (ICANON | ECHO)) == 0; })) << t.ScreenText();
    ASSERT_TRUE(t.WaitUntil([&] { return t.KeyboardModes(false) == pushed; })) << t.ScreenText();
    ASSERT_TRUE(t.WaitForText(" / 0:02")) << "the status line is back\n" << t.ScreenText();
    t.Write("q");
    ASSERT_TRUE(t.WaitForText("status=0")) << t.ScreenText();
    ASSERT_TRUE(t.WaitForExit().has_value());
    ExpectModesRestored();
    EXPECT_EQ(t.KeyboardModes(false), std::vector<int>{});
  }
}

// `tunx --play --trace SONG | head -1`: once the reader has gone, --play ends as a filter
// does, by SIGPIPE and with nothing said, but only after the terminal has its modes back and
// the status line has gone.
TEST_F(UnattendedPlayKeysEndToEnd, AReaderThatGoesAwayEndsItQuietlyWithTheTerminalBack) {
  PtyTerminal& t = Start({"--play", "--trace", Long("ONE.TN", "one"), Long("TWO.TN", "two")},
                         {"/bin/bash", "-c", "\"$0\" \"$@\" | head -1; echo \"status=${PIPESTATUS[0]}\""});
  ASSERT_TRUE(t.WaitForText("status=", std::chrono::seconds(10))) << t.ScreenText();
  ASSERT_TRUE(t.WaitForExit().has_value());
  EXPECT_NE(t.ScreenText().find("status=141"), std::string::npos) << t.ScreenText();
  EXPECT_NE(t.ScreenText().find(" one"), std::string::npos) << t.ScreenText();
  EXPECT_EQ(t.ScreenText().find("tunx:"), std::string::npos) << t.ScreenText();
  EXPECT_EQ(t.ScreenText().find(" / 0:02"), std::string::npos) << "the status line is left\n"
                                                               << t.ScreenText();
  ExpectModesRestored();
  EXPECT_EQ(t.KeyboardModes(false), std::vector<int>{});
}

// The README's pipeline, `tunx --play --trace songs/SCALE.TN | tee scale.trace`, as a user sees
// it: the status line on standard error and the lines tee echoes to the same terminal never
// share a row. The status line goes before each line into the pipe and comes back only once
// tee has echoed it (here in the pause of the long tone), and the file gets the lines alone.
TEST_F(UnattendedPlayKeysEndToEnd, ThroughTeeTheStatusLineAndTheEchoedLinesKeepToTheirOwnRows) {
  const fs::path songs = session_.folder() / "songs";
  fs::create_directories(songs);
  fs::copy_file(fs::path(TUNX_SOURCE_DIR) / "songs" / "SCALE.TN", songs / "SCALE.TN");
  session_.folder().File("songs/LONG.TN", "; one long tone\r\nTONE 440 300\r\n; after it\r\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string status;   // the status line as first drawn
    std::string redrawn;  // drawn again after the last line, when the song leaves room for it
    std::size_t lines;    // in scale.trace
  };
  const std::vector<Case> cases = {
      {{"--play", "--trace", "songs/SCALE.TN"}, "songs/SCALE.TN  0:00 / 0:03", "", 16},
      {{"--play", "songs/SCALE.TN"}, "songs/SCALE.TN  0:00 / 0:03", "", 1},
      {{"--play", "--trace", "songs/LONG.TN"}, "songs/LONG.TN  0:00 / 0:03", "songs/LONG.TN  0:01 / 0:03", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back() + (c.arguments.size() > 2 ? " --trace" : ""));
    PtyTerminal& t =
        Start(c.arguments, {"/bin/sh", "-c", "\"$0\" \"$@\" | tee scale.trace; echo \"done=$?\""});
    ASSERT_TRUE(t.WaitForText("done=0", std::chrono::seconds(10))) << t.ScreenText();
    ASSERT_TRUE(t.WaitForExit().has_value());
    const std::string& output = t.Output();
    const std::size_t drawn = output.find(c.status);
    EXPECT_NE(drawn, std::string::npos) << "the status line was drawn\n" << t.ScreenText();
    if (!c.redrawn.empty()) {
      EXPECT_NE(output.find(c.redrawn, output.rfind("TONE:")), std::string::npos) << t.ScreenText();
    }
    std::size_t echoed = 0;
    for (int row = 0; row < t.Rows(); ++row) {
      const std::string text = t.RowText(row);
      if (text.find_first_not_of(' ') == std::string::npos || text.starts_with("done=")) continue;
      ++echoed;
      EXPECT_TRUE(text.starts_with("TONE: ") || text.starts_with(" C major scale") ||
                  text.starts_with(" one long") || text.starts_with(" after it") ||
                  text.starts_with("tunx: the sound played through"))
          << "row " << row << ": " << text << "\n"
          << t.ScreenText();
      EXPECT_EQ(text.find(" / 0:0"), std::string::npos) << "row " << row << "\n" << t.ScreenText();
    }
    EXPECT_EQ(echoed, c.lines + 1) << t.ScreenText();  // and the closing note
    std::ifstream trace(session_.folder() / "scale.trace");
    std::size_t lines = 0;
    for (std::string line; std::getline(trace, line); ++lines) {
      EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    EXPECT_EQ(lines, c.lines);
  }
}

std::vector<float> ReadSound(const fs::path& file) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (f == nullptr) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames));
  sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  return samples;
}

// Through a sound server: its devices are listed with the default marked, and a device named
// from the list is the one played through.
TEST_F(UnattendedPlayEndToEnd, ADeviceNamedFromTheListIsPlayedThrough) {
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty()) GTEST_SKIP() << why;
  const Environment server = {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", pulse.address()}};
  const CommandOutcome listed = RunTunx({"--list-devices"}, {.environment = server});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string first = listed.out.substr(0, listed.out.find('\n'));
  ASSERT_FALSE(first.empty()) << listed.out;
  EXPECT_NE(listed.out.find(" (default)\n"), std::string::npos) << listed.out;
  const std::string name = first.substr(0, first.rfind(" (default)"));

  ASSERT_TRUE(pulse.StartRecording());
  const std::string song = Write("SONG.TN", "TONE 440 20\r\n");
  const CommandOutcome played = RunTunx({"--play", "--audio-device", name, song}, {.environment = server});
  const std::vector<FoundTone> heard = FindTones(pulse.StopRecording(), 48000);
  ASSERT_EQ(played.status, 0) << played.err;
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NEAR(heard[0].hz, 440.1, 1.0);
}

// A sound server hears the tones --render writes, at the same places.
TEST_F(UnattendedPlayEndToEnd, ThroughASoundServerTheTonesComeWhereTheRenderPutsThem) {
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty()) GTEST_SKIP() << why;
  const std::string song = (fs::path(TUNX_SOURCE_DIR) / "songs" / "SCALE.TN").string();
  const std::string wav = (folder_ / "scale.wav").string();
  ASSERT_EQ(RunTunx({"--render", song, wav}).status, 0);
  const std::vector<FoundTone> rendered = FindTones(ReadSound(wav), 48000);
  ASSERT_GT(rendered.size(), 10u);

  ASSERT_TRUE(pulse.StartRecording());
  const CommandOutcome played = RunTunx({"--play", song}, {.environment = {{"SDL_AUDIODRIVER", "pulseaudio"},
                                                                           {"PULSE_SERVER", pulse.address()},
                                                                           {"PULSE_SINK", "testsink"}}});
  const std::vector<FoundTone> heard = FindTones(pulse.StopRecording(), 48000);
  ASSERT_EQ(played.status, 0) << played.err;
  ASSERT_EQ(heard.size(), rendered.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_NEAR(heard[i].hz, rendered[i].hz, 1.0) << i;
    // Onsets from the first one's, within half a cycle of the tone.
    const double halfCycle = 48000 / rendered[i].hz / 2;
    EXPECT_NEAR(static_cast<double>(heard[i].onset - heard[0].onset),
                static_cast<double>(rendered[i].onset - rendered[0].onset), halfCycle)
        << i;
  }
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
// What only the binary shows of its command line, which works without a terminal: exit
// statuses, standard output and error, the terminal, the files. What each line of words asks
// for is read in-process, in tests/app/command_line_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/command.h"
#include "support/temp_folder.h"

namespace {

using tunx::CommandOutcome;
using tunx::RunTunx;

// Runs the built program as a child process and judges it from outside: by its exit status, by the
// text on its two output streams and by the files it leaves. The fixture gives a test its own
// folder, where songs are written first and results are read back afterwards. Most runs go through
// RunTunx; tests that need a terminal, a signal or a resource limit start the child themselves
// and, for signals, watch through /proc until its output grows. The working directory is shared by
// the whole test process and inherited by its children, so tests with relative names enter the
// folder first and leave it at the end.
std::string ReadAll(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, not as an error, so a comparison with
  // "precious" fails for a lost file as well as for a changed one.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Newline is the one control byte let through; tab, carriage return, DEL and everything from 128
// up count as controls. The cast makes the ranges work on byte values where char is signed: 0x9b
// would be -101 there, but is compared as 155.
bool HasControlBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return (code < 32 && c != '\n') || code >= 127;
  });
}

// What libsndfile reads from a file's header. `opened` tells a file that could not be read from
// one whose fields happen to be zero.
struct SoundInfo {
  int64_t frames = 0;
  int rate = 0;
  int format = 0;
  bool opened = false;
};

SoundInfo ReadSound(const std::string& path) {
  // libsndfile wants the format field zero before it opens a file for reading, which the braces
  // see to.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  sf_close(file);
  // The mask keeps the container and drops the sample encoding, so a WAV of 16-bit samples,
  // SF_FORMAT_WAV | SF_FORMAT_PCM_16, compares equal to plain SF_FORMAT_WAV.
  return {info.frames, info.samplerate, info.format & SF_FORMAT_TYPEMASK, true};
}

// GoogleTest makes a new fixture object for each test, so folder_ starts afresh and FolderNames
// can be compared with a complete list of what should be there.
class CommandLine : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a child is started on it. Binary mode keeps the \r\n of the songs as written.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // Only composes the name and creates nothing, so it also serves for outputs still to be made and
  // for files that must not exist.
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    // Goes one level deep and includes names that begin with a dot, so a temporary file left
    // behind by a render would show up in the comparison.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
      names.push_back(entry.path().filename());
    // The iterator's order is unspecified. Sorting is by byte, capitals before small letters:
    // "S.TN", "s.FLAC", "s.ogg".
    std::sort(names.begin(), names.end());
    return names;
  }

  // The size of the file in the folder, named or not, that process `pid` holds open and has
  // begun to fill (the contents of its OUT as they are made); nullopt while there is none.
  std::optional<std::uintmax_t> FillingSize(pid_t pid) const {
    // Linux keeps one symbolic link here for each descriptor the process has open, which reaches a
    // file even when no folder lists it.
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    // The child may end, or close a descriptor, while this looks. With an error code the failure
    // does not throw: a folder that cannot be opened gives no entries, and a link that cannot be
    // read gives an empty target, which the prefix test turns down.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
      const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
      struct stat st {};
      // stat follows the /proc link to the open file itself rather than looking up the text of the
      // target, so it works for a file without a name. The slash after the folder keeps out a
      // neighbour whose name merely starts the same, and ".TN" keeps out the song being read.
      if (target.rfind(folder_.path().string() + "/", 0) == 0 && ::stat(entry.path().c_str(), &st) == 0 &&
          S_ISREG(st.st_mode) && st.st_size > 0 && target.find(".TN") == std::string::npos)
        return static_cast<std::uintmax_t>(st.st_size);
    }
    return std::nullopt;
  }

  // Waits until child `pid` has filled that file past `size` bytes: false when the child
  // ends first (it is left to be waited for), or 30 s pass. The file's growth has no event to
  // wait on, so this looks every 10 ms.
  bool WaitUntilFilledPast(pid_t pid, std::uintmax_t size) const {
    // The steady clock keeps the 30 s true even if the system time is set meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      const std::optional<std::uintmax_t> filled = FillingSize(pid);
      // The comparison is strict: a size equal to the one given is no growth yet.
      if (filled && *filled > size) return true;
      // WNOWAIT leaves an ended child to be collected, so the caller's waitpid still gets its
      // status. With WNOHANG, waitid also returns 0 when nothing has ended; si_pid then stays 0,
      // which is why it is compared with pid.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // FillingSize reports no empty file, so the first byte written is enough to pass 0.
  bool WaitUntilFilling(pid_t pid) const { return WaitUntilFilledPast(pid, 0); }

  tunx::TempFolder folder_{"tunx-cli"};
};

TEST_F(CommandLine, HelpAndVersionNeedNoTerminal) {
  const CommandOutcome help = RunTunx({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("/P=path"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--check"), std::string::npos) << help.out;
  // A screenful that the 80-column window tunx asks for shows unwrapped; the manual holds the
  // rest, and says so.
  EXPECT_NE(help.out.find("man tunx"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("80 x 25"), std::string::npos) << help.out;
  std::size_t lines = 0;
  for (std::size_t start = 0, end = 0; (end = help.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    ++lines;
    EXPECT_LT(end - start, 80u) << help.out.substr(start, end - start);
  }
  EXPECT_LE(lines, 40u);
  const CommandOutcome shortHelp = RunTunx({"-h"});
  EXPECT_EQ(shortHelp.status, 0);
  EXPECT_EQ(shortHelp.out, help.out);
  EXPECT_NE(help.out.find("--render"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos) << help.out;
  const CommandOutcome version = RunTunx({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tunx ", 0), 0u) << version.out;
}

TEST_F(CommandLine, HelpNamesEveryOptionAndTheEnvironment) {
  const CommandOutcome help = RunTunx({"--help"});
  for (const char* option :
       {"--check",  "--render",       "--play",   "--list",  "--list-devices", "--long",        "--rate",
        "--volume", "--audio-device", "--repeat", "--trace", "--help",         "--version",     "-h",
        "NO_COLOR", "--import",       "--from",   "--track", "--channel",      "--list-tracks", "--split",
        "-C",       "--directory",    "--format"}) {
    EXPECT_NE(help.out.find(std::string(option) + " "), std::string::npos) << option;
  }
}

TEST_F(CommandLine, WithoutATerminalThePlayerSaysWhyAndFails) {
  const CommandOutcome outcome = RunTunx({"/N"});
  // Status 1, not 2: /N is a proper argument, and it is the missing terminal that stops the run.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("tunx: ", 0), 0u) << outcome.err;
}

// The player takes no song from its command line, as ever; a word that names a file is told
// of once it ends, with the mode that plays it.
TEST_F(CommandLine, APlayerWordThatNamesAFileIsToldOf) {
  // The words on the command line are relative names, so the child has to inherit this folder as
  // its working directory to find S.TN.
  std::filesystem::current_path(folder_.path());
  Write("S.TN", "TONE 440 50\r\n");
  std::filesystem::create_directories(folder_ / "DIR.TN");
  const CommandOutcome outcome = RunTunx({"/N", "S.TN", "NONE.TN", "DIR.TN", "/P=S.TN"});
  EXPECT_EQ(outcome.status, 1);
  // The whole of standard error is compared, which also proves the silence about the others:
  // NONE.TN does not exist, DIR.TN is a folder, and /P=S.TN is an option although its value names
  // a file.
  EXPECT_EQ(outcome.err,
            "tunx: standard input is not a terminal\n"
            "tunx: S.TN is a file, but the player takes only /M, /N and /P=path from its command line: to "
            "play it, try 'tunx --play S.TN'\n");
  // Later tests must not start inside this test's folder. The checks above are EXPECTs, which go
  // on after a failure, so this line is reached; an ASSERT among them would return before it.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

TEST_F(CommandLine, CheckReportsEachSongAndFailsOnOneThatStopsThePlayer) {
  const std::string good = Write("Good.tn", "; fine\r\nTONE 440 50\r\n");
  const std::string bad = Write("BAD.TN", "TONE 440 50\r\nTONE\r\n");
  const CommandOutcome fine = RunTunx({"--check", good});
  EXPECT_EQ(fine.status, 0) << fine.out;
  EXPECT_EQ(fine.out, good + ": 2 lines, 1 tone, 0 rests, 1 comment; plays for 0.53 s\n");

  const CommandOutcome stops = RunTunx({"--check", good, bad});
  EXPECT_EQ(stops.status, 1) << stops.out;
  EXPECT_NE(stops.out.find(bad +
                           ":2: error: stops the player with \"Error #5 (Illegal function call)\": a TONE "
                           "with no frequency and duration\n" +
                           bad + ": 2 lines, 2 tones, 0 rests, 0 comments; plays for 0.53 s\n"),
            std::string::npos)
      << stops.out;
}

// A reader that stops reading (`tunx --check ... | head -1`) ends the check as it ends a filter:
// by SIGPIPE, at the first report that finds no reader, and nothing said.
TEST_F(CommandLine, CheckStopsWhenItsReaderGoesAway) {
  Write("G.TN", "TONE 440 50\r\n");
  // Far more report than a pipe holds, so that the check is still writing when the reader
  // goes.
  std::string command = "cd '" + folder_.path().string() + "' && exec " + TUNX_BINARY + " --check";
  for (int i = 0; i < 4000; ++i) command += " G.TN";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char first[16];
  ASSERT_EQ(fread(first, 1, sizeof first, pipe), sizeof first);
  const int raw = pclose(pipe);
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGPIPE)
      << (WIFSIGNALED(raw) ? "killed by signal " + std::to_string(WTERMSIG(raw)) : std::to_string(raw));
}

TEST_F(CommandLine, CheckTellsAnEarlyCtrlZ) {
  const std::string song = Write("Z.TN", "TONE 440 50\r\n\x1aTONE 440 50\r\n");
  const CommandOutcome outcome = RunTunx({"--check", song});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find(
                song + ":2: warning: a Ctrl-Z ends the song here: the 13 bytes after it are never read\n"),
            std::string::npos)
      << outcome.out;
}

TEST_F(CommandLine, CheckTellsWhatIsNoSong) {
  const std::string fifo = Path("PIPE.TN");
  // Nobody writes to this FIFO, and an ordinary open for reading would wait for a writer. That the
  // run ends at all shows that the check does not get stuck there.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_directories(folder_ / "DIR.TN");
  const CommandOutcome outcome = RunTunx({"--check", fifo, Path("DIR.TN"), "/dev/null", Path("NONE.TN")});
  EXPECT_EQ(outcome.status, 1);
  // The refusals go to standard output, where the reports go, in the order of the arguments: a
  // file that is no song does not keep the next from being looked at.
  EXPECT_EQ(outcome.out, fifo + ": error: not a regular file\n" + Path("DIR.TN") +
                             ": error: not a regular file\n/dev/null: error: not a regular file\n" +
                             Path("NONE.TN") + ": error: no such file\n");
}

// A usage error, whether the option cannot be read, does not go with the mode or has a value
// out of its range: status 2, the message and a pointer to --help, nothing else written.
TEST_F(CommandLine, UsageErrorsExitWithTwo) {
  const std::string song = Write("S.TN", "TONE 440 50\r\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--render", song}, "--render needs a song and a file to write"},
      {{"--render", "--rate", "7999", song, Path("a.wav")},
       "--rate needs a whole number from 8000 to 192000, not 7999"},
  };
  for (const Case& c : cases) {
    const CommandOutcome outcome = RunTunx(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.err, "tunx: " + c.message + "\nTry 'tunx --help' for more.\n");
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"S.TN"});
}

// What each mode gives back, for what it was given. The player's own statuses need a terminal
// and are tested with it.
TEST_F(CommandLine, EachModeExitsWithItsStatus) {
  std::filesystem::current_path(folder_.path());
  Write("S.TN", "TONE 440 50\r\n");
  Write("BAD.TN", "TONE\r\n");
  std::filesystem::create_directories(folder_ / "EMPTY");
  std::filesystem::create_directories(folder_ / "SUB");
  Write("SUB/A.TN", "TONE 440 50\r\n");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;  // how standard error begins
  };
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"--check", "S.TN"}, 0, ""},
      {{"--check", "S.TN", "BAD.TN"}, 1, ""},
      {{"--check", "NONE.TN"}, 1, ""},
      {{"--render", "S.TN", "a.wav"}, 0, ""},
      {{"--render", "BAD.TN", "a.wav"}, 1, "tunx: BAD.TN:1: stops the player"},
      {{"--list"}, 0, ""},
      {{"--list", "--long", "."}, 0, ""},
      {{"--list", "EMPTY"}, 1, "tunx: EMPTY\\*.TN: File not found\n"},
      {{"--list", "NONE"}, 1, "tunx: NONE\\*.TN: File not found\n"},
      {{"--watch", "--from", "ogg", "S.TN"},
       2,
       "tunx: --from takes rtttl, midi, grub, beep, tn, mml or abc, not ogg\n"},
      {{"/N", "--volume", "50"}, 1, "tunx: "},
      {{"--render", "S.TN", "/dev/null"}, 1, "tunx: /dev/null: unknown kind of sound file"},
      {{"--render", "--format=ogg", "S.TN", "/dev/null"}, 0, ""},
      {{"--export", "--format", "MID", "S.TN", "/dev/null"}, 0, ""},
      {{"--export", "--format=wav", "S.TN", "/dev/null"},
       2,
       "tunx: --format for --export is mid, grub or sh, not wav\n"},
      {{"--render", "--format=mid", "S.TN", "-"},
       2,
       "tunx: --format for --render is wav, flac or ogg, not mid\n"},
      {{"-C", "SUB", "--check", "A.TN"}, 0, ""},
      {{"--check", "A.TN", "--directory=SUB"}, 0, ""},
      {{"-CSUB", "--list"}, 0, ""},
      {{"--directory", "NONE", "--list"}, 1, "tunx: NONE: cannot start in it: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    const CommandOutcome outcome = RunTunx(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << shown << outcome.err;
    if (!c.err.empty()) {
      EXPECT_EQ(outcome.err.rfind(c.err, 0), 0u) << shown << outcome.err;
    } else {
      EXPECT_EQ(outcome.err, "") << shown;
    }
    if (c.status == 2) {
      EXPECT_EQ(outcome.out, "") << shown;
    }
  }
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

// A device, a FIFO or "-" has no extension to tell the format by: --format tells it.
TEST_F(CommandLine, FormatNamesTheKindOfAnOutWithoutAnExtension) {
  std::filesystem::current_path(folder_.path());
  Write("S.TN", "TONE 440 50\r\n");
  struct Case {
    std::string mode, format, starts;
  };
  const Case cases[] = {
      {"--render", "wav", "RIFF"},
      {"--render", "flac", "fLaC"},
      {"--render", "ogg", "OggS"},
      {"--export", "mid", "MThd"},
      {"--export", "grub", "GRUB_INIT_TUNE=\""},
      {"--export", "sh", "#!/bin/sh\n"},
  };
  for (const Case& c : cases) {
    const CommandOutcome outcome = RunTunx({c.mode, "--format=" + c.format, "S.TN", "-"});
    EXPECT_EQ(outcome.status, 0) << c.format << ": " << outcome.err;
    EXPECT_EQ(outcome.out.rfind(c.starts, 0), 0u) << c.format;
  }
  // Named over an extension that says otherwise, it is what is written.
  const CommandOutcome over = RunTunx({"--render", "--format=flac", "S.TN", "a.wav"});
  EXPECT_EQ(over.status, 0) << over.err;
  std::ifstream written(Path("a.wav"), std::ios::binary);
  char magic[4] = {};
  written.read(magic, sizeof magic);
  EXPECT_EQ(std::string(magic, sizeof magic), "fLaC");
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

// -C DIR as make and git have it: each is entered from the one before, and every path after
// it, drive C: included, starts there.
TEST_F(CommandLine, DirectoryMakesItsFolderDriveC) {
  std::filesystem::create_directories(folder_ / "top/mid/low");
  Write("top/mid/A.TN", "TONE 440 50\r\n");
  Write("top/mid/low/B.TN", "");  // in a folder that *.TN does not list
  const CommandOutcome listed = RunTunx({"-C", Path("top"), "--list", "-C", "mid"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "A.TN\n");
  const CommandOutcome checked = RunTunx({"--check", "low/B.TN", "--directory=" + Path("top/mid")});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "low/B.TN: 0 lines, 0 tones, 0 rests, 0 comments; plays for 0.00 s\n");
  const CommandOutcome rendered = RunTunx({"-C", Path("top"), "--render", "mid/A.TN", "mid/a.wav"});
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "top/mid/a.wav"));
}

// A host folder above drive C: cannot be listed; the error says where drive C: is, and the
// command it gives lists the folder.
TEST_F(CommandLine, ListTellsOfDriveCForAFolderOutOfReach) {
  std::filesystem::create_directories(folder_ / "SUB");
  std::filesystem::create_directories(folder_ / "HERE");
  Write("SUB/A.TN", "TONE 440 50\r\n");
  const CommandOutcome above = RunTunx({"--list", "../SUB"}, {.workingFolder = Path("HERE")});
  EXPECT_EQ(above.status, 1);
  EXPECT_EQ(above.err,
            "tunx: ../SUB\\*.TN: Bad file name\n"
            "tunx: paths are on drive C:, the folder tunx started in; for ../SUB: tunx -C ../SUB --list\n");
  const CommandOutcome absolute = RunTunx({"--list", Path("SUB")}, {.workingFolder = Path("HERE")});
  EXPECT_EQ(absolute.status, 1);
  EXPECT_NE(absolute.err.find("; for " + Path("SUB") + ": tunx -C " + Path("SUB") + " --list\n"),
            std::string::npos)
      << absolute.err;
  const CommandOutcome followed = RunTunx({"-C", Path("SUB"), "--list"}, {.workingFolder = Path("HERE")});
  EXPECT_EQ(followed.status, 0) << followed.err;
  EXPECT_EQ(followed.out, "A.TN\n");
  // Within reach, a folder with no songs is only that.
  const CommandOutcome empty = RunTunx({"--list", "HERE"}, {.workingFolder = folder_.path().string()});
  EXPECT_EQ(empty.err, "tunx: HERE\\*.TN: File not found\n");
}

TEST_F(CommandLine, VersionNamesTheLibrariesFound) {
  const CommandOutcome version = RunTunx({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tunx 1.", 0), 0u) << version.out;
  // The newline before each library's name requires it to begin a line of its own.
  EXPECT_NE(version.out.find("\nSDL2 2."), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("\nlibsndfile-1."), std::string::npos) << version.out;
}

// The player's listing for scripts: DOS names in the player's order, aliases and all (given
// in byte order of the host names: " " before "."), host names beside them with --long,
// every byte of a host name escaped.
TEST_F(CommandLine, ListGivesThePlayersNamesForAScript) {
  std::filesystem::current_path(folder_.path());
  // A folder whose name fits *.TN: it has to be listed among the songs, marked by a backslash
  // after its name.
  std::filesystem::create_directories(folder_ / "sub" / "folder.tn");
  Write("sub/b.tn", "");
  Write("sub/A.TN", "");
  Write("sub/a long name.tn", "");
  Write("sub/a long name too.tn", "");
  Write("sub/odd\x1b[2J.tn", "");
  // Has the wrong extension, and must be missing from both listings.
  Write("sub/not a song.txt", "");
  const CommandOutcome brief = RunTunx({"--list", "sub"});
  EXPECT_EQ(brief.status, 0) << brief.err;
  // Names that fit 8.3 are only put in capitals. The others are cut to six characters and
  // numbered: the spaces go from "a long name", leaving ALONGN, and the escape byte and the
  // bracket go from the odd one, leaving ODD2J.
  EXPECT_EQ(brief.out, "A.TN\nALONGN~1.TN\nALONGN~2.TN\nB.TN\nFOLDER.TN\\\nODD2J~1.TN\n");
  // The same folder named the DOS way: with a drive, in capitals and with a closing backslash, it
  // still finds the host's "sub".
  const CommandOutcome full = RunTunx({"--long", "--list", "C:\\SUB\\"});
  EXPECT_EQ(full.status, 0) << full.err;
  // Host names start in column 15: the longest DOS name with its backslash takes 8 + 1 + 3 + 1 =
  // 13 characters, and a space follows.
  EXPECT_EQ(full.out,
            "A.TN          A.TN\n"
            "ALONGN~1.TN   a long name too.tn\n"
            "ALONGN~2.TN   a long name.tn\n"
            "B.TN          b.tn\n"
            "FOLDER.TN\\    folder.tn\n"
            "ODD2J~1.TN    odd<1B>[2J.tn\n");
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

TEST_F(CommandLine, AWriteErrorOnStandardOutputIsAFailure) {
  std::filesystem::current_path(folder_.path());
  const std::string song = Write("S.TN", "TONE 440 50\r\n");
  // On Linux every write to /dev/full fails with "No space left on device". Short output may sit
  // in a buffer until it is flushed, so the program can report this only if it checks the flush as
  // well as the writes.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {"--version"}, {"--check", song}, {"--render", song, "-"}, {"--list"}}) {
    const CommandOutcome outcome = RunTunx(arguments, {.outputFile = "/dev/full"});
    EXPECT_EQ(outcome.status, 1) << arguments[0];
    EXPECT_NE(outcome.err.find("No space left on device"), std::string::npos) << outcome.err;
  }
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

// Runs `tunx ARGUMENTS` with its standard output into a pipe whose reader takes `keep` bytes
// and goes away, SIGPIPE as `pipeSignal` (SIG_DFL, as a shell's pipeline gives it, or SIG_IGN)
// and standard error into `err`, and `environment` set over the test's own; its wait status.
int RunIntoAReaderThatGoes(const std::vector<std::string>& arguments, std::size_t keep,
                           void (*pipeSignal)(int), std::string& err,
                           const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  // Made before the fork: the child only execs. The first of a name is the one read.
  std::vector<std::string> variables;
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(TUNX_BINARY)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  int errPipe[2];
  if (::pipe(out) != 0 || ::pipe(errPipe) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, pipeSignal);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    ::execve(TUNX_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(errPipe[1]);
  std::string taken(keep, '\0');
  std::size_t got = 0;
  while (got < keep) {
    const ssize_t n = ::read(out[0], taken.data() + got, keep - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(out[0]);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0) err.append(buffer, static_cast<std::size_t>(n));
  ::close(errPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// A reader that goes away ends tunx as it ends a filter: by SIGPIPE (status 141 in the shell),
// with nothing said; where whoever started it ignored SIGPIPE, with status 1, still quietly.
TEST_F(CommandLine, AReaderThatGoesAwayEndsItQuietly) {
  // Several seconds of sound: far more than a pipe holds.
  const std::string song = Write("LONG.TN", "TONE 440 9999\r\nTONE 880 9999\r\n");
  // For --play: a trace line every few hundredths, far more than the reader takes. SDL's disk
  // driver plays it in real time with no sound card.
  std::string notes;
  for (int i = 0; i < 200; ++i) notes += "TONE 440 2\r\n";
  const std::string played = Write("NOTES.TN", notes);
  const std::vector<std::pair<std::string, std::string>> disk = {{"SDL_AUDIODRIVER", "disk"},
                                                                 {"SDL_DISKAUDIOFILE", Path("sound.raw")}};
  const std::vector<std::vector<std::string>> commands = {
      {"--render", song, "-"},
      {"--render", "--format=flac", song, "-"},
      {"--play", "--trace", played},
  };
  for (const auto& arguments : commands) {
    std::string err;
    const int status = RunIntoAReaderThatGoes(arguments, 100, SIG_DFL, err, disk);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << arguments[1] << ": " << status;
    EXPECT_EQ(err, "") << arguments[1];
    err.clear();
    const int ignored = RunIntoAReaderThatGoes(arguments, 100, SIG_IGN, err, disk);
    EXPECT_TRUE(WIFEXITED(ignored) && WEXITSTATUS(ignored) == 1) << arguments[1] << ": " << ignored;
    EXPECT_EQ(err, "") << arguments[1];
  }
}

// Host names and file contents reach the terminal as text, never as control sequences.
TEST_F(CommandLine, NothingFromANameReachesTheTerminalAsAControl) {
  // A terminal would take this as an order to change its window title: ESC ] 0 ; starts it and the
  // bell ends it.
  const std::string title = "\x1b]0;PWNED\x07";
  // 0x9b is the one-byte form of ESC [. The literal is in two pieces because a hex escape takes in
  // every hex digit that follows, so "\x9b2J" would be read as \x9b2 and a J.
  const std::string csi =
      "\x9b"
      "2J";
  // The song holds a control sequence as well, so its contents are tried along with its name.
  const std::string named = Write(title + ".TN", "TONE 440 50\r\nWAIT 5 \x1b[2J\r\n");
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--check", title + ".TN"},
           {"--check", named, Path(csi + ".TN")},
           {"--render", named, Path(title + ".mp3")},
           {"--render", Path(csi + ".TN"), Path("a.wav")},
           {"--render", named, Path(csi + "/a.wav")},
           {"--frobnicate" + title},
       }) {
    const CommandOutcome outcome = RunTunx(arguments);
    EXPECT_FALSE(HasControlBytes(outcome.out)) << outcome.out;
    EXPECT_FALSE(HasControlBytes(outcome.err)) << outcome.err;
    // The absence of control bytes alone would also be met by leaving the name out. This asks for
    // the escaped form: the full title where there is standard output, otherwise at least one "<"
    // in the error.
    EXPECT_NE(outcome.out.empty() ? outcome.err.find("<") : outcome.out.find("<1B>]0;PWNED<07>"),
              std::string::npos)
        << outcome.out << outcome.err;
  }
}

TEST_F(CommandLine, RenderWritesEachFormatAtTheRateAsked) {
  const std::string song = Write("S.TN", "TONE 440 50\r\nWAIT 50\r\nTONE 880 50\r\n");
  struct Case {
    std::string name;
    std::vector<std::string> rate;
    int format;
    int sampleRate;
  };
  // The extension counts in capitals too, the first case shows the rate used when none is asked
  // for, and the last two stand at both ends of the range.
  const Case cases[] = {
      {"s.wav", {}, SF_FORMAT_WAV, 48000},
      {"s.FLAC", {"--rate", "44100"}, SF_FORMAT_FLAC, 44100},
      {"s.ogg", {"--rate=8000"}, SF_FORMAT_OGG, 8000},
      {"s192.wav", {"--rate", "192000"}, SF_FORMAT_WAV, 192000},
  };
  // Two tones of 310 periods and a rest of 300, then the speaker's ringing.
  const double heard = (310 + 300 + 310) * 2048.0 / 1193180;
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"--render"};
    arguments.insert(arguments.end(), c.rate.begin(), c.rate.end());
    arguments.insert(arguments.end(), {song, Path(c.name)});
    const CommandOutcome outcome = RunTunx(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "") << "no progress line when standard error is no terminal";
    const SoundInfo sound = ReadSound(Path(c.name));
    ASSERT_TRUE(sound.opened) << c.name;
    EXPECT_EQ(sound.format, c.format) << c.name;
    EXPECT_EQ(sound.rate, c.sampleRate) << c.name;
    // Frames over the rate give seconds, so one pair of limits serves every rate. The sound must
    // outlast the last tone, but by less than half a second.
    const double seconds = static_cast<double>(sound.frames) / c.sampleRate;
    EXPECT_GT(seconds, heard) << c.name;
    EXPECT_LT(seconds, heard + 0.5) << c.name;
  }
  const auto names = FolderNames();
  EXPECT_EQ(names, (std::vector<std::string>{"S.TN", "s.FLAC", "s.ogg", "s.wav", "s192.wav"}))
      << "no temporary file left";
}

TEST_F(CommandLine, RenderToStandardOutputIsWav) {
  const std::string song = Write("S.TN", "TONE 440 50\r\n");
  const CommandOutcome outcome = RunTunx({"--render", song, "-"}, {.outputFile = Path("piped.wav")});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const SoundInfo sound = ReadSound(Path("piped.wav"));
  EXPECT_TRUE(sound.opened);
  EXPECT_EQ(sound.format, SF_FORMAT_WAV);
  const CommandOutcome file = RunTunx({"--render", song, Path("file.wav")});
  // The same bytes, header included, whether the output is named or is standard output.
  EXPECT_EQ(ReadAll(Path("piped.wav")), ReadAll(Path("file.wav")));
}

// `tunx --render song out` with a pseudo-terminal as its standard output and error: its wait
// status and everything the terminal was sent.
std::pair<int, std::string> RenderOnATerminal(const std::string& song, const std::string& out) {
  int terminal = -1;
  // In the child forkpty returns 0, with the new terminal already its standard input, output and
  // error; the parent gets the other end in `terminal`.
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  // As a wait status -1 does not pass WIFEXITED, so a caller's check fails and can show this text.
  if (pid < 0) return {-1, "forkpty failed"};
  if (pid == 0) {
    ::execl(TUNX_BINARY, TUNX_BINARY, "--render", song.c_str(), out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string shown;
  char buffer[4096];
  // Linux ends this loop with a read error, not with 0, once the child has closed its side; both
  // end it. The output is read before the wait because a child facing a full terminal buffer would
  // never finish.
  ssize_t n = 0;
  while ((n = ::read(terminal, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<std::size_t>(n));
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ::close(terminal);
  return {raw, shown};
}

TEST_F(CommandLine, RenderSendsNoSamplesToATerminal) {
  const std::string song = Write("S.TN", "TONE 440 50\r\n");
  const auto [raw, shown] = RenderOnATerminal(song, "-");
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
  // The program writes a plain newline; the terminal puts the carriage return before it.
  EXPECT_EQ(shown, "tunx: standard output: is a terminal: give a file name, or a pipe to a player\r\n");
}

// Long enough to take well over half a second anywhere: about 50 minutes of sound.
TEST_F(CommandLine, ALongRenderShowsItsProgressOnATerminalAndErasesIt) {
  std::string song;
  for (int i = 0; i < 30; ++i) song += "TONE " + std::to_string(300 + i) + " 9999\r\n";
  const std::string path = Write("LONG.TN", song);
  const std::string out = Path("long.wav");
  const auto [raw, shown] = RenderOnATerminal(path, out);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << shown;
  EXPECT_EQ(shown.rfind("\rtunx: rendering ", 0), 0u) << shown;
  // About 50 minutes are some 3000 s, so the total after "of" begins with a 3.
  EXPECT_NE(shown.find(" s of 3"), std::string::npos) << shown;
  // The escape sequence clears the rest of the line, so a shorter progress text leaves no tail of
  // a longer one before it.
  EXPECT_NE(shown.find("x real time\x1b[K"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << "erased at the end";
  EXPECT_TRUE(ReadSound(out).opened);
}

TEST_F(CommandLine, AFailedRenderWritesNothingAndKeepsWhatWasThere) {
  const std::string good = Write("GOOD.TN", "TONE 440 50\r\n");
  const std::string bad = Write("BAD.TN", "TONE 440 50\r\nTONE 440 50\r\nTONE\r\n");
  const std::string kept = Write("kept.wav", "precious");
  std::filesystem::create_directories(folder_ / "locked");
  std::filesystem::create_directories(folder_ / "locked.wav");
  std::filesystem::permissions(folder_ / "locked",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"--render", bad, kept},
       "tunx: " + bad + ":3: stops the player with \"Error #5 (Illegal function call)\": \"TONE\"\n"},
      {{"--render", Path("NONE.TN"), kept}, "tunx: " + Path("NONE.TN") + ": no such file\n"},
      {{"--render", folder_.path().string(), kept},
       "tunx: " + folder_.path().string() + ": not a regular file\n"},
      {{"--render", good, Path("kept.mp3")},
       "tunx: " + Path("kept.mp3") +
           ": unknown kind of sound file: the name must end in .wav, .flac or .ogg, or --format must name "
           "one\n"},
      {{"--render", good, Path("no/such/folder.wav")},
       "tunx: " + Path("no/such/folder.wav") + ": No such file or directory\n"},
      {{"--render", good, Path("sub.wav/")},
       "tunx: " + Path("sub.wav/") +
           ": unknown kind of sound file: the name must end in .wav, .flac or .ogg, or --format must name "
           "one\n"},
      {{"--render", good, Path("locked.wav")}, "tunx: " + Path("locked.wav") + ": not a regular file\n"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Permissions bind everyone but root.
  if (::geteuid() != 0) all.push_back({{"--render", good, Path("locked/x.wav")}, ""});
  for (const Case& c : all) {
    const CommandOutcome outcome = RunTunx(c.arguments);
    EXPECT_EQ(outcome.status, 1) << c.arguments.back();
    if (!c.message.empty()) {
      EXPECT_EQ(outcome.err, c.message);
    }
    EXPECT_EQ(outcome.err.rfind("tunx: ", 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  }
  EXPECT_EQ(ReadAll(kept), "precious");
  EXPECT_EQ(FolderNames(),
            (std::vector<std::string>{"BAD.TN", "GOOD.TN", "kept.wav", "locked", "locked.wav"}));
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "locked"));
  std::filesystem::permissions(folder_ / "locked", std::filesystem::perms::owner_all);
}

// Ctrl-C, a kill or a fault in the middle of a long render: the partial file goes with the
// program, whichever signal ends it, SIGKILL included.
TEST_F(CommandLine, AnInterruptedRenderLeavesNothingBehind) {
  std::string song;
  // Each tone lasts about 20 s, so the song runs to more than five hours: the render is still
  // under way when the signal comes.
  for (int i = 0; i < 1000; ++i) song += "TONE " + std::to_string(200 + i % 50) + " 2000\r\n";
  const std::string path = Write("LONG.TN", song);
  const std::string kept = Write("kept.wav", "precious");
  // The faults would dump a core beside the song.
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  // Only the soft limit goes to 0. A process without privileges cannot raise its hard limit again,
  // so keeping that makes the restoring call at the end possible. Children inherit the limit.
  const rlimit noCore{0, core.rlim_max};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // Under the sanitizers their own handlers would turn a fault into a report and an exit; the
  // program's own ending by the signal is what is tested.
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0) variables.emplace_back(*e);
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The caller's own settings are kept in front: "detect_leaks=0" becomes
  // "detect_leaks=0:handle_segv=0:..." and so on.
  variables.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                      "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0");
  std::vector<char*> environment;
  // These pointers lead into the strings of `variables`, so that vector must neither change nor go
  // away before the last child is started. The null after them ends the list.
  for (std::string& v : variables) environment.push_back(v.data());
  environment.push_back(nullptr);
  // SIGKILL cannot be caught, so no clean-up of the program's own can run after it: the folder
  // comes out right only if the partial file needed none.
  for (const int signal : {SIGINT,  SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM, SIGPROF,
                           SIGKILL, SIGPWR,  SIGIO,  SIGSYS,  SIGTRAP, SIGQUIT,  SIGSTKFLT, SIGILL,
                           SIGABRT, SIGBUS,  SIGFPE, SIGSEGV, SIGXCPU, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signal));
    std::vector<std::string> all{TUNX_BINARY, "--render", path, kept};
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TUNX_BINARY, nullptr, nullptr, argv.data(), environment.data()), 0);
    // Sent any earlier, the signal could arrive before there was a partial file, and an empty
    // folder would prove nothing.
    const bool writing = WaitUntilFilling(pid);
    ::kill(pid, signal);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    // Checked only now, so that the child has been signalled and collected whatever the answer
    // was.
    EXPECT_TRUE(writing);
    // The program has to die by the very signal, not exit with a number of its own, so that a
    // shell or script that started it can tell.
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << raw;
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"LONG.TN", "kept.wav"}));
    EXPECT_EQ(ReadAll(kept), "precious");
  }
  ::setrlimit(RLIMIT_CORE, &core);
}

// Started with SIGHUP ignored (nohup), a render outlives the session that started it.
TEST_F(CommandLine, ARenderStartedWithHangupIgnoredKeepsIgnoringIt) {
  std::string song;
  for (int i = 0; i < 1000; ++i) song += "TONE " + std::to_string(200 + i % 50) + " 2000\r\n";
  const std::string path = Write("LONG.TN", song);
  const std::string out = Path("out.ogg");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // An ignored signal stays ignored across exec, whereas a handler would be reset. This is the
    // state nohup hands on.
    std::signal(SIGHUP, SIG_IGN);
    // Keeps the render's progress line off the terminal the tests may be run from.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::execl(TUNX_BINARY, TUNX_BINARY, "--render", path.c_str(), out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool writing = WaitUntilFilling(pid);
  // The mark to measure growth from; 0 if the child has already gone, in which case the wait below
  // reports it.
  const std::uintmax_t before = FillingSize(pid).value_or(0);
  ::kill(pid, SIGHUP);
  // The render takes over a minute. Had the signal ended it, it would have gone at its next
  // step, leaving its output no longer: another megabyte written, which takes many writes,
  // is the render going on.
  EXPECT_TRUE(WaitUntilFilledPast(pid, before + (1u << 20))) << "ended by SIGHUP";
  int raw = 0;
  // With WNOHANG a result of 0 means the child is still running; its process id here would mean
  // that it had ended.
  EXPECT_EQ(::waitpid(pid, &raw, WNOHANG), 0) << raw;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, &raw, 0);
  EXPECT_TRUE(writing);
  // Only the hangup is ignored: SIGTERM still ends the render, and its partial file goes too.
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << raw;
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"LONG.TN"});
}

// A file size limit (ulimit -f) is a full disk by another name: told, and nothing is left.
TEST_F(CommandLine, ARenderPastTheFileSizeLimitFailsAndLeavesNothing) {
  std::string song;
  for (int i = 0; i < 20; ++i) song += "TONE 440 3000\r\n";
  const std::string path = Write("LONG.TN", song);
  const std::string kept = Write("kept.wav", "precious");
  // Once with a named file and once with standard output, which the child has pointed at a regular
  // file so that the limit applies there as well.
  for (const std::string& out : {kept, std::string("-")}) {
    SCOPED_TRACE(out);
    const std::string errPath = Path("err.txt");
    const std::string outPath = Path("stdout.wav");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Set in the child between fork and exec, so the tests themselves stay unlimited. Even at
      // one byte a sample, 48000 samples a second pass 65536 bytes in 1.4 s, while the song lasts
      // about ten minutes.
      const rlimit limit{64 * 1024, 64 * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
      ::execl(TUNX_BINARY, TUNX_BINARY, "--render", path.c_str(), out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    const std::string err = ReadAll(errPath);
    // Going past the limit raises SIGXFSZ, which by default kills the process. An ordinary exit
    // with 1 means the program took it as a failed write instead.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_EQ(err.rfind("tunx: " + (out == "-" ? std::string("standard output") : out) + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The test made these two files itself, so they go before the folder is compared.
    std::filesystem::remove(errPath);
    std::filesystem::remove(outPath);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"LONG.TN", "kept.wav"}));
    EXPECT_EQ(ReadAll(kept), "precious");
  }
}

TEST_F(CommandLine, ARenderReplacesAnOldFileWhole) {
  const std::string song = Write("S.TN", "TONE 440 50\r\n");
  // One mebibyte, far more than about a second of sound needs. If the new sound were laid over the
  // old bytes without cutting the file, the size would not fall below 1 << 20.
  const std::string out = Write("s.wav", std::string(1 << 20, 'x'));
  EXPECT_EQ(RunTunx({"--render", song, out}).status, 0);
  EXPECT_TRUE(ReadSound(out).opened);
  EXPECT_LT(std::filesystem::file_size(out), 1u << 20);
}

// A replaced OUT stays what it was: its mode, a symbolic link (written where it points, in
// another folder), a hard link (both names show the new file); the longest name a file may
// have works; a FIFO gets the finished file.
TEST_F(CommandLine, ARenderKeepsWhatKindOfFileOutIs) {
  const std::string song = Write("S.TN", "TONE 440 50\r\n");
  std::filesystem::create_directories(folder_ / "elsewhere");
  const std::string target = Write("elsewhere/target.wav", "old");
  std::filesystem::create_symlink(target, Path("link.wav"));
  const std::string linked = Write("linked.wav", "old");
  // Two names for one file. A render that put a new file in place of linked.wav by renaming would
  // leave this name with the old contents.
  std::filesystem::create_hard_link(linked, Path("elsewhere/twin.wav"));
  const std::string private_ = Write("private.wav", "old");
  ::chmod(private_.c_str(), 0600);
  ::chmod(target.c_str(), 0640);
  // 251 + 4 = 255 bytes, the usual limit for a name on Linux. A temporary name made by adding to
  // this one would be too long to create.
  const std::string longest = Path(std::string(251, 'n') + ".wav");
  for (const std::string& out : {Path("link.wav"), linked, private_, longest}) {
    const CommandOutcome outcome = RunTunx({"--render", song, out});
    EXPECT_EQ(outcome.status, 0) << out << outcome.err;
  }
  const auto mode = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Drops the file type and keeps the permission bits, so the result compares directly with 0640
    // and 0600.
    return st.st_mode & 07777;
  };
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.wav")));
  EXPECT_TRUE(ReadSound(target).opened);
  EXPECT_EQ(mode(target), 0640u);
  EXPECT_TRUE(ReadSound(Path("elsewhere/twin.wav")).opened);
  // Equal contents would not be enough: both names must still lead to the same file.
  EXPECT_TRUE(std::filesystem::equivalent(linked, Path("elsewhere/twin.wav")));
  EXPECT_EQ(mode(private_), 0600u);
  EXPECT_TRUE(ReadSound(private_).opened);
  EXPECT_TRUE(ReadSound(longest).opened);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"S.TN", "elsewhere", "link.wav", "linked.wav",
                                                     std::string(251, 'n') + ".wav", "private.wav"}));

  const std::string fifo = Path("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string received;
  // Opening a FIFO for reading waits until somebody opens it for writing, so the reading needs a
  // thread of its own. `received` is looked at only after the join.
  std::thread reader([&] { received = ReadAll(fifo); });
  const CommandOutcome piped = RunTunx({"--render", song, fifo});
  EXPECT_EQ(piped.status, 0) << piped.err;
  // A render that failed never opened the FIFO: the reader, still waiting, is let go.
  if (piped.status != 0) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  reader.join();
  // private.wav was rendered from the same song, so the reader must have got exactly those bytes,
  // whole and in order.
  EXPECT_EQ(received, ReadAll(private_));
}

}  // namespace

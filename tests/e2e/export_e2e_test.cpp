// SPDX-License-Identifier: MIT
// --export through the real binary: the file it writes, and nothing when it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tunx {
namespace {

// Writes small songs into a temporary folder, has the shell run the built program on them with
// --export, and checks the exit status, the standard error text, the bytes of the result and the
// names left in the folder. Export() makes the run and hands back status and messages, while
// ReadAll() and Names() look at what is on disk afterwards. A run that refuses must leave the
// folder as it was.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so an empty result alone does not prove
  // that the file exists.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  // Directory order is unspecified, so the names are sorted by byte value: capitals come before
  // small letters, "SONG.TN" before "song.mid".
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `tunx --export SONG OUT` in `folder` (names without quotes or blanks); its exit status
// and what it said on standard error.
struct ExportRun {
  int status = -1;
  std::string err;
};
ExportRun Export(const TempFolder& folder, const std::string& song, const std::string& out) {
  // Beside the folder, not in it, or Names() would list it among the files the export wrote.
  const std::string errFile =
      (folder.path().parent_path() / (folder.path().filename().string() + ".err")).string();
  const std::string command = "cd '" + folder.path().string() + "' && '" + TUNX_BINARY + "' --export " +
                              song + " " + out + " </dev/null >/dev/null 2>'" + errFile + "'";
  const int raw = std::system(command.c_str());
  ExportRun run;
  // The status is the shell's, which passes on the program's own; -1 stands for a shell that did
  // not exit normally.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = ReadAll(errFile);
  std::filesystem::remove(errFile);
  return run;
}

TEST(ExportE2e, WritesEachFormatByTheExtension) {
  const TempFolder folder("tunx-export");
  folder.File("SONG.TN", "TONE 440 50\rWAIT 100\rTONE 494 25\r");
  struct Case {
    const char* out;
    std::string starts;
  };
  const Case cases[] = {
      {"song.mid", "MThd"},
      {"SONG.GRUB", "GRUB_INIT_TUNE=\"60000 440 515 0 1047 494 257 0 18\"\n"},
      {"song.sh", "#!/bin/sh\n"},
  };
  for (const Case& c : cases) {
    const ExportRun run = Export(folder, "SONG.TN", c.out);
    EXPECT_EQ(run.status, 0) << c.out << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.out;
    // rfind() from position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(ReadAll(folder / c.out).rfind(c.starts, 0), 0u) << c.out;
  }
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"SONG.GRUB", "SONG.TN", "song.mid", "song.sh"}));
}

// A beep script is made to be run: 0777 less the umask, where the other formats get 0666 less
// it. The umask of the shell that runs tunx decides, as it does for a compiler's output.
TEST(ExportE2e, AScriptIsMadeExecutable) {
  const TempFolder folder("tunx-export");
  folder.File("SONG.TN", "TONE 440 50\r");
  // The umask belongs to the whole process and the shell inherits it. It is put back before the
  // first ASSERT, which could leave the test early and pass 027 on to later tests.
  const mode_t previous = ::umask(027);
  const ExportRun script = Export(folder, "SONG.TN", "song.sh");
  const ExportRun midi = Export(folder, "SONG.TN", "song.mid");
  ::umask(previous);
  ASSERT_EQ(script.status, 0) << script.err;
  ASSERT_EQ(midi.status, 0) << midi.err;
  const auto mode = [&](const char* name) {
    return std::filesystem::status(folder / name).permissions() & std::filesystem::perms::all;
  };
  using std::filesystem::perms;
  // 0777 less 027 is 0750; for the MIDI file 0666 less 027 is 0640.
  EXPECT_EQ(mode("song.sh"), perms::owner_all | perms::group_read | perms::group_exec);
  EXPECT_EQ(mode("song.mid"), perms::owner_read | perms::owner_write | perms::group_read);
}

TEST(ExportE2e, CountsTheTonesAFormatCannotCarry) {
  const TempFolder folder("tunx-export");
  folder.File("HIGH.TN", "TONE 440 50\rTONE 30000 50\r");
  const ExportRun run = Export(folder, "HIGH.TN", "high.grub");
  // A tone that cannot be carried is reported but is no failure: the file is still written, with a
  // rest in the tone's place.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "tunx: high.grub: 1 tone above 20000 Hz, which GRUB cannot sound, written as rests\n");
}

TEST(ExportE2e, WritesNothingForASongThatStopsThePlayerOrAnUnknownExtension) {
  const TempFolder folder("tunx-export");
  folder.File("BAD.TN", "TONE 440 50\rTONE\r");
  folder.File("GOOD.TN", "TONE 440 50\r");
  folder.File("old.mid", "the file that was there");
  // The first line of BAD.TN is good and the second lacks its numbers, so the fault shows only
  // partway through the song; even then the existing old.mid must keep its content.
  const ExportRun stopped = Export(folder, "BAD.TN", "old.mid");
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err,
            "tunx: BAD.TN:2: stops the player with \"Error #5 (Illegal function call)\": \"TONE\"\n");
  EXPECT_EQ(ReadAll(folder / "old.mid"), "the file that was there");
  const ExportRun unknown = Export(folder, "GOOD.TN", "good.wav");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("must end in .mid, .grub or .sh"), std::string::npos) << unknown.err;
  const ExportRun missing = Export(folder, "NONE.TN", "none.mid");
  EXPECT_EQ(missing.status, 1);
  const ExportRun unwritable = Export(folder, "GOOD.TN", "no/such/folder.mid");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("no/such/folder.mid"), std::string::npos) << unwritable.err;
  // Neither good.wav nor none.mid may appear, not even empty.
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"BAD.TN", "GOOD.TN", "old.mid"}));
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
// --export's files read back by --import, end to end: the real binary both ways.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tunx {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RoundTripE2e : public ::testing::TestWithParam<const char*> {
 protected:
  // The binary with these arguments (no shell between); its exit status, standard error kept.
  int Tunx(const std::vector<std::string>& arguments, std::string& err) const {
    const std::string errPath = (folder_ / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{TUNX_BINARY};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = -1;
    pid_t pid = 0;
    if (posix_spawn(&pid, TUNX_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
      int raw = 0;
      ::waitpid(pid, &raw, 0);
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    err = ReadAll(errPath);
    return status;
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  TempFolder folder_{"tunx-round-trip"};
};

// A bundled song with rests between its phrases and one before its end: exported, imported
// with no --from (the format told from the name and the bytes), exported again. The song
// that came back sounds the same to the period, so the second file is the first, byte for
// byte.
TEST_P(RoundTripE2e, ImportReadsWhatExportWroteAndItSoundsTheSame) {
  const std::string song = std::string(TUNX_SOURCE_DIR) + "/songs/FRERE.TN";
  const std::string first = Path(std::string("first.") + GetParam());
  const std::string again = Path(std::string("again.") + GetParam());
  std::string err;
  ASSERT_EQ(Tunx({"--export", song, first}, err), 0) << err;
  ASSERT_EQ(Tunx({"--import", first, Path("BACK.TN")}, err), 0) << err;
  EXPECT_EQ(err, "");
  ASSERT_EQ(Tunx({"--export", Path("BACK.TN"), again}, err), 0) << err;
  EXPECT_EQ(ReadAll(again), ReadAll(first));
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripE2e, ::testing::Values("mid", "grub", "sh"));

}  // namespace
}  // namespace tunx

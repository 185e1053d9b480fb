// SPDX-License-Identifier: MIT
// --export's files read back by --import, end to end: the real binary both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RoundTripE2e : public ::testing::TestWithParam<const char*> {
 protected:
  // The binary with these arguments, its standard output thrown away: its exit status,
  // standard error kept.
  int Tunx(const std::vector<std::string>& arguments, std::string& err) const {
    const CommandOutcome outcome = RunTunx(arguments, {.outputFile = "/dev/null"});
    err = outcome.err;
    return outcome.status;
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

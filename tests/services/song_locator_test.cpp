// SPDX-License-Identifier: MIT
#include "services/song_locator.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"
#include "virtual/virtual_services.h"

namespace tunx {
namespace {

class SongLocatorTest : public ::testing::Test {
 protected:
  TempFolder h{"tunx-locator"};
  SongLocator locator;
  std::string Path(const std::string& name) { return (h / name).string(); }
};

TEST_F(SongLocatorTest, GivesTheFolderAndTheDosName) {
  h.File("Good.tn", "TONE 440 50\r\n");
  h.File("A Long Name.tn", "TONE 440 50\r\n");
  const SongLocation good = locator.Locate(Path("Good.tn"));
  EXPECT_EQ(good.problem, "");
  EXPECT_EQ(good.dosName, "GOOD.TN");
  EXPECT_EQ(good.folder, std::filesystem::canonical(h.path()));
  EXPECT_EQ(locator.Locate(Path("A Long Name.tn")).dosName, "ALONGN~1.TN");
  EXPECT_EQ(locator.Locate(Path("./Good.tn")).dosName, "GOOD.TN");
}

TEST_F(SongLocatorTest, TellsWhatIsNoSong) {
  h.File("SUB/X.TN", "");
  EXPECT_EQ(locator.Locate(Path("NONE.TN")).problem, "no such file");
  EXPECT_EQ(locator.Locate(Path("SUB")).problem, "not a regular file");
  EXPECT_EQ(locator.Locate(Path("SUB/")).problem, "not a regular file");
  EXPECT_EQ(locator.Locate("/dev/null").problem, "not a regular file");
}

TEST_F(SongLocatorTest, ReadsEachFolderOncePerRun) {
  h.File("A.TN", "");
  h.File("SUB/B.TN", "");
  EXPECT_EQ(locator.Locate(Path("A.TN")).dosName, "A.TN");
  EXPECT_EQ(locator.Locate(Path("SUB/B.TN")).dosName, "B.TN");
  // Files made after a folder was read are not seen in it: the folder is not read again.
  h.File("LATER.TN", "");
  h.File("SUB/../SUB/LATER.TN", "");
  EXPECT_EQ(locator.Locate(Path("LATER.TN")).problem, "no such file");
  EXPECT_EQ(locator.Locate(Path("SUB/../SUB/LATER.TN")).problem, "no such file");
  EXPECT_EQ(SongLocator().Locate(Path("LATER.TN")).dosName, "LATER.TN");

  // The files service opening a song there takes the same reading, so the folder is not read
  // once more for each song checked.
  const std::filesystem::path root = std::filesystem::canonical(h.path());
  ASSERT_NE(locator.Listing()(root), nullptr);
  EXPECT_EQ(locator.Listing()(root / "ELSEWHERE"), nullptr);
  VirtualServices listed(root, VirtualServices::Keys::kScripted, locator.Listing());
  EXPECT_EQ(listed.files.FileExists("A.TN"), -1);
  EXPECT_EQ(listed.files.FileExists("LATER.TN"), 0);
  VirtualServices fresh(root);
  EXPECT_EQ(fresh.files.FileExists("LATER.TN"), -1);
}

}  // namespace
}  // namespace tunx

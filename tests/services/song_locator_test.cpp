// SPDX-License-Identifier: MIT
#include "services/song_locator.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/virtual_services.h"

namespace tunx {
namespace {

// A fresh folder of files, as bytes.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tunx-locator-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(root_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  void WriteFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = root_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

class SongLocatorTest : public ::testing::Test {
 protected:
  Folder h;
  SongLocator locator;
  std::string Path(const std::string& name) { return (h.Root() / name).string(); }
};

TEST_F(SongLocatorTest, GivesTheFolderAndTheDosName) {
  h.WriteFile("Good.tn", "TONE 440 50\r\n");
  h.WriteFile("A Long Name.tn", "TONE 440 50\r\n");
  const SongLocation good = locator.Locate(Path("Good.tn"));
  EXPECT_EQ(good.problem, "");
  EXPECT_EQ(good.dosName, "GOOD.TN");
  EXPECT_EQ(good.folder, std::filesystem::canonical(h.Root()));
  EXPECT_EQ(locator.Locate(Path("A Long Name.tn")).dosName, "ALONGN~1.TN");
  EXPECT_EQ(locator.Locate(Path("./Good.tn")).dosName, "GOOD.TN");
}

TEST_F(SongLocatorTest, TellsWhatIsNoSong) {
  h.WriteFile("SUB/X.TN", "");
  EXPECT_EQ(locator.Locate(Path("NONE.TN")).problem, "no such file");
  EXPECT_EQ(locator.Locate(Path("SUB")).problem, "not a regular file");
  EXPECT_EQ(locator.Locate(Path("SUB/")).problem, "not a regular file");
  EXPECT_EQ(locator.Locate("/dev/null").problem, "not a regular file");
}

TEST_F(SongLocatorTest, ReadsEachFolderOncePerRun) {
  h.WriteFile("A.TN", "");
  h.WriteFile("SUB/B.TN", "");
  EXPECT_EQ(locator.Locate(Path("A.TN")).dosName, "A.TN");
  EXPECT_EQ(locator.Locate(Path("SUB/B.TN")).dosName, "B.TN");
  // Files made after a folder was read are not seen in it: the folder is not read again.
  h.WriteFile("LATER.TN", "");
  h.WriteFile("SUB/../SUB/LATER.TN", "");
  EXPECT_EQ(locator.Locate(Path("LATER.TN")).problem, "no such file");
  EXPECT_EQ(locator.Locate(Path("SUB/../SUB/LATER.TN")).problem, "no such file");
  EXPECT_EQ(SongLocator().Locate(Path("LATER.TN")).dosName, "LATER.TN");

  // The files service opening a song there takes the same reading, so the folder is not read
  // once more for each song checked.
  const std::filesystem::path root = std::filesystem::canonical(h.Root());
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

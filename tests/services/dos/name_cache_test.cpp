// SPDX-License-Identifier: MIT
#include "services/dos_name_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "services/dos_names.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

namespace fs = std::filesystem;

// Long names that all need aliases, and whose aliases move when one of them goes or comes.
const std::vector<std::string> kSongs = {"Long Song A.tune", "Long Song B.tune", "Long Song C.tune",
                                         "another one.tn", "README"};

class DosNameCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& name : kSongs) File(name);
  }

  void File(const std::string& name) const { std::ofstream(root_ / name) << "x"; }

  // Sets the folder's modification time `seconds` into the past (a test cannot wait for a
  // folder to settle); its status-change time becomes now, as with any such change.
  void Age(const fs::path& folder, std::time_t seconds = 10) const {
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  }
  void SetModified(const timespec& when) const {
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(utimensat(AT_FDCWD, root_.c_str(), times, 0), 0);
  }
  timespec Modified() const {
    struct stat st {};
    EXPECT_EQ(::stat(root_.c_str(), &st), 0);
    return st.st_mtim;
  }

  int List(DosNameCache& cache) const {
    return cache.ListDosFolder(root_, "", [](std::string_view, bool) {});
  }

  // Every DOS name the folder's host names get now, with a few aliases no name has.
  std::set<std::string> NamesToProbe(const std::set<std::string>& before = {}) const {
    std::vector<std::string> hosts;
    for (const auto& entry : fs::directory_iterator(root_)) hosts.push_back(entry.path().filename());
    std::set<std::string> names = before;
    for (const auto& name : AssignDosNames(hosts)) names.insert(name);
    names.insert({"LONGSO~9.TUN", "LONGSO~1.TN", "NOSUCH~1"});
    return names;
  }

  TempFolder folder_{"tunx-name-cache"};
  fs::path root_ = folder_.path();
};

// The listing a person sees before typing a name leaves every alias of the folder answered
// without another reading, right or wrong alike.
TEST_F(DosNameCacheTest, AProbeAfterTheListingOfASettledFolderReadsNothing) {
  Age(root_);
  DosNameCache cache;
  ASSERT_EQ(List(cache), 0);
  ASSERT_EQ(cache.FolderReads(), 1u);
  for (const auto& name : NamesToProbe()) {
    EXPECT_EQ(cache.FindHostName(root_, name).hostName, FindHostName(root_, name).hostName) << name;
  }
  EXPECT_EQ(cache.FolderReads(), 1u);
}

// Without a listing, each alias is read for once and then answered from what was read.
TEST_F(DosNameCacheTest, AProbeOfASettledFolderIsReadOnceForEachName) {
  Age(root_);
  DosNameCache cache;
  const std::set<std::string> names = NamesToProbe();
  for (int round = 0; round < 2; ++round) {
    for (const auto& name : names) {
      EXPECT_EQ(cache.FindHostName(root_, name).hostName, FindHostName(root_, name).hostName) << name;
    }
  }
  std::size_t tildeNames = 0;
  for (const auto& name : names) tildeNames += name.find('~') != std::string::npos ? 1 : 0;
  EXPECT_EQ(cache.FolderReads(), tildeNames);
}

// A folder modified within the last two seconds may still change unseen within the same
// step of its clock: every probe reads it again.
TEST_F(DosNameCacheTest, AFolderModifiedJustNowIsReadForEveryProbe) {
  Age(root_, 1);
  DosNameCache cache;
  ASSERT_EQ(List(cache), 0);
  const std::string alias = AssignDosNames({"Long Song A.tune"}).front();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.FindHostName(root_, alias).hostName, "Long Song A.tune");
  EXPECT_EQ(cache.FolderReads(), 4u);
}

struct ChangeCase {
  std::string what;
  std::function<void(const fs::path&)> change;
};

// After any change to the folder the probe answers as the folder is now, whether its
// modification time moved, or was set back to what it was when the folder was read.
TEST_F(DosNameCacheTest, WhatWasReadIsNeverUsedOnceTheFolderChanged) {
  const std::vector<ChangeCase> cases = {
      {"rename",
       [](const fs::path& root) { fs::rename(root / "Long Song A.tune", root / "Long Song D.tune"); }},
      {"rename before the others",
       [](const fs::path& root) { fs::rename(root / "Long Song C.tune", root / "Long Song 0.tune"); }},
      {"add", [](const fs::path& root) { std::ofstream(root / "Long Song 0.tune") << "x"; }},
      {"delete", [](const fs::path& root) { fs::remove(root / "Long Song A.tune"); }},
      {"replace by another case",
       [](const fs::path& root) { fs::rename(root / "Long Song B.tune", root / "long song b.tune"); }},
  };
  for (const bool timeSetBack : {false, true}) {
    for (const auto& c : cases) {
      for (const auto& entry : fs::directory_iterator(root_)) fs::remove(entry.path());
      for (const auto& name : kSongs) File(name);
      Age(root_);
      const timespec settled = Modified();
      DosNameCache cache;
      ASSERT_EQ(List(cache), 0);
      const std::set<std::string> before = NamesToProbe();
      for (const auto& name : before) cache.FindHostName(root_, name);
      const std::size_t readsBefore = cache.FolderReads();
      c.change(root_);
      if (timeSetBack) {
        SetModified(settled);
      } else {
        Age(root_);
      }
      const std::string what = c.what + (timeSetBack ? ", time set back" : "");
      for (const auto& name : NamesToProbe(before)) {
        EXPECT_EQ(cache.FindHostName(root_, name).hostName, FindHostName(root_, name).hostName)
            << name << " after " << what;
      }
      EXPECT_GT(cache.FolderReads(), readsBefore) << what;
    }
  }
}

// A listing whose "~" names would take more than the bound is not kept, and only a few
// folders are remembered at once.
TEST_F(DosNameCacheTest, KeepsNoMoreThanItsBound) {
  Age(root_);
  const std::string alias = AssignDosNames({"Long Song A.tune"}).front();
  DosNameCache small(16);
  ASSERT_EQ(List(small), 0);
  EXPECT_EQ(small.FindHostName(root_, alias).hostName, "Long Song A.tune");
  EXPECT_EQ(small.FolderReads(), 2u);

  DosNameCache cache;
  std::vector<fs::path> folders;
  for (std::size_t i = 0; i <= DosNameCache::kMostFolders; ++i) {
    folders.push_back(root_ / ("folder " + std::to_string(i)));
    fs::create_directory(folders.back());
    std::ofstream(folders.back() / "Long Song A.tune") << "x";
    Age(folders.back());
  }
  for (const auto& folder : folders)
    EXPECT_EQ(cache.FindHostName(folder, alias).hostName, "Long Song A.tune");
  const std::size_t reads = cache.FolderReads();
  // The latest are still known; the first was forgotten to make room.
  EXPECT_EQ(cache.FindHostName(folders.back(), alias).hostName, "Long Song A.tune");
  EXPECT_EQ(cache.FolderReads(), reads);
  EXPECT_EQ(cache.FindHostName(folders.front(), alias).hostName, "Long Song A.tune");
  EXPECT_EQ(cache.FolderReads(), reads + 1);
}

}  // namespace
}  // namespace tunx

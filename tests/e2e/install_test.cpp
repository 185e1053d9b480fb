// SPDX-License-Identifier: MIT
// `make install` and `make uninstall` into a scratch DESTDIR, and the installed binary at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

// Checks the install and uninstall targets by running make into a temporary folder and comparing
// the files found there with a list built from fixed paths and the source tree's songs. The single
// test depends on its order: install, compare, run the installed binary on the installed songs,
// then uninstall and expect no files left. The listing helper returns sorted paths relative to its
// root and leaves folders out, so comparing whole vectors catches missing and extra files alike.
std::vector<std::string> FilesUnder(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Install, PutsTheBinaryManualAndSongsUnderThePrefixAndUninstallTakesThemAway) {
  const TempFolder dest("tunx-install");
  // The copying of `make install`, from the build this binary came from.
  const auto make = [&dest](const std::string& target) {
    return RunCommand({"make", "-s", "-C", TUNX_SOURCE_DIR,
                       "BUILD=" + std::filesystem::path(TUNX_BINARY).parent_path().string(),
                       "PREFIX=/opt/tunx", "DESTDIR=" + dest.path().string(), target},
                      {.joinErrors = true});
  };
  const CommandOutcome installed = make("install-files");
  // Fatal, because every later step needs the installed files.
  ASSERT_EQ(installed.status, 0) << installed.out;

  std::vector<std::string> expected = {"opt/tunx/bin/tunx", "opt/tunx/share/man/man1/tunx.1",
                                       "opt/tunx/share/bash-completion/completions/tunx",
                                       "opt/tunx/share/zsh/site-functions/_tunx",
                                       "opt/tunx/share/fish/vendor_completions.d/tunx.fish"};
  std::vector<std::string> songs;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TUNX_SOURCE_DIR) + "/songs")) {
    // The comparison is case-sensitive. Taking the names from the source folder means a newly
    // added song is expected without editing this test.
    if (entry.path().extension() == ".TN") songs.push_back(entry.path().filename().string());
  }
  ASSERT_FALSE(songs.empty());
  std::sort(songs.begin(), songs.end());
  for (const std::string& song : songs) expected.push_back("opt/tunx/share/tunx/songs/" + song);
  // Directory iteration has no defined order, so both sides are sorted before they are compared.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesUnder(dest.path()), expected);

  const std::string binary = (dest / "opt/tunx/bin/tunx").string();
  const CommandOutcome version = RunCommand({binary, "--version"}, {.joinErrors = true});
  EXPECT_EQ(version.status, 0) << version.out;
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(version.out.rfind("tunx ", 0), 0u) << version.out;
  std::vector<std::string> check = {binary, "--check"};
  for (const std::string& song : songs) check.push_back((dest / "opt/tunx/share/tunx/songs" / song).string());
  const CommandOutcome checked = RunCommand(check, {.joinErrors = true});
  EXPECT_EQ(checked.status, 0) << checked.out;
  for (const std::string& song : songs) {
    EXPECT_NE(checked.out.find(song + ": "), std::string::npos) << song << "\n" << checked.out;
  }

  const CommandOutcome removed = make("uninstall");
  EXPECT_EQ(removed.status, 0) << removed.out;
  // The listing ignores folders, so empty ones would pass here; the next check covers the songs'
  // own folder.
  EXPECT_EQ(FilesUnder(dest.path()), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(dest / "opt/tunx/share/tunx")) << "its own folders go too";
}

}  // namespace
}  // namespace tunx

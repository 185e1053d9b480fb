// SPDX-License-Identifier: MIT
// `make install` and `make uninstall` into a scratch DESTDIR, and the installed binary at work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int status = -1;
  std::string out;
};

Outcome Shell(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.out.append(buffer, n);
  const int raw = pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

std::vector<std::string> FilesUnder(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Install, PutsTheBinaryManualAndSongsUnderThePrefixAndUninstallTakesThemAway) {
  const std::filesystem::path dest =
      std::filesystem::temp_directory_path() / ("tunx-install-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dest);
  // The copying of `make install`, from the build this binary came from.
  const std::string make = "make -s -C " + std::string(TUNX_SOURCE_DIR) +
                           " BUILD=" + std::filesystem::path(TUNX_BINARY).parent_path().string() +
                           " PREFIX=/opt/tunx DESTDIR=" + dest.string() + " ";
  const Outcome installed = Shell(make + "install-files");
  ASSERT_EQ(installed.status, 0) << installed.out;

  std::vector<std::string> expected = {"opt/tunx/bin/tunx", "opt/tunx/share/man/man1/tunx.1",
                                       "opt/tunx/share/bash-completion/completions/tunx",
                                       "opt/tunx/share/zsh/site-functions/_tunx",
                                       "opt/tunx/share/fish/vendor_completions.d/tunx.fish"};
  std::vector<std::string> songs;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TUNX_SOURCE_DIR) + "/songs")) {
    if (entry.path().extension() == ".TN") songs.push_back(entry.path().filename().string());
  }
  ASSERT_FALSE(songs.empty());
  for (const std::string& song : songs) expected.push_back("opt/tunx/share/tunx/songs/" + song);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesUnder(dest), expected);

  const std::string binary = (dest / "opt/tunx/bin/tunx").string();
  const Outcome version = Shell(binary + " --version");
  EXPECT_EQ(version.status, 0) << version.out;
  EXPECT_EQ(version.out.rfind("tunx ", 0), 0u) << version.out;
  const Outcome checked =
      Shell(binary + " --check " + (dest / "opt/tunx/share/tunx/songs").string() + "/*.TN");
  EXPECT_EQ(checked.status, 0) << checked.out;
  for (const std::string& song : songs) {
    EXPECT_NE(checked.out.find(song + ": "), std::string::npos) << song << "\n" << checked.out;
  }

  const Outcome removed = Shell(make + "uninstall");
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(FilesUnder(dest), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(dest / "opt/tunx/share/tunx")) << "its own folders go too";
  std::filesystem::remove_all(dest);
}

}  // namespace

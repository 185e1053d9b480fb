// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/modes.h"
#include "support/player_harness.h"

namespace tunx {
namespace {

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The names in the player's directory view, read back from its rows of 18-character entries
// ("NAME    .EXT<DIR> "), a folder's name with "\" after it as --list writes it.
std::vector<std::string> NamesOnScreen(const PlayerHarness& h) {
  std::vector<std::string> names;
  int row = 6;
  while (row <= 24 && h.Row(row).rfind("C:\\", 0) != 0) ++row;
  for (++row; row <= 24 && !h.Row(row).empty() && h.Row(row).find("Bytes free") == std::string::npos; ++row) {
    const std::string text = h.Row(row) + std::string(80, ' ');
    for (int column = 0; column < 72 && text.substr(column, 18) != std::string(18, ' '); column += 18) {
      const std::string base = Trimmed(text.substr(column, 8));
      const std::string ext = Trimmed(text.substr(column + 8, 4));
      const bool folder = text.substr(column + 12, 5) == "<DIR>";
      names.push_back(base + ext + (folder ? "\\" : ""));
    }
  }
  return names;
}

// What ListMode writes on standard output, with drive C: over `folder`.
std::vector<std::string> Listed(const std::filesystem::path& folder, const ListRequest& request,
                                int& status) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  testing::internal::CaptureStdout();
  status = ListMode(request);
  const std::string out = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(before);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end = 0; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

TEST(ListMode, GivesThePlayersOwnListingOfTheFolder) {
  PlayerHarness h;
  // Enough names for several rows, aliases of one crowd, a folder, and what a listing leaves
  // out: a hidden name and other extensions.
  for (int i = 0; i < 9; ++i) h.WriteFile("SUB/song" + std::to_string(i) + ".tn", "");
  for (const char* name : {"a long name.tn", "a long name too.tn", "a long name 3.TN", "Zed.Tn", ".hidden.tn",
                           "other.txt", "noext"}) {
    h.WriteFile(std::string("SUB/") + name, "");
  }
  std::filesystem::create_directories(h.Root() / "SUB" / "folder.tn");
  EXPECT_EQ(h.Run("/P=sub"), std::nullopt);
  const std::vector<std::string> shown = NamesOnScreen(h);
  ASSERT_EQ(shown.size(), 14u) << ::testing::PrintToString(shown);

  int status = -1;
  EXPECT_EQ(Listed(h.Root(), {"sub", false}, status), shown);
  EXPECT_EQ(status, 0);
  // The same search path however it is written.
  EXPECT_EQ(Listed(h.Root(), {"C:\\SUB", false}, status), shown);
  EXPECT_EQ(Listed(h.Root() / "SUB", {"", false}, status), shown);
}

TEST(ListMode, AFolderThePlayerCannotListFails) {
  PlayerHarness h;
  std::filesystem::create_directories(h.Root() / "EMPTY");
  h.WriteFile("SUB/x.txt", "");
  for (const char* path : {"EMPTY", "SUB", "NONE", "A<B", "D:\\"}) {
    int status = -1;
    EXPECT_EQ(Listed(h.Root(), {path, false}, status), std::vector<std::string>{}) << path;
    EXPECT_EQ(status, 1) << path;
  }
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
// `make deb`: the package's files and control fields, lintian's verdict, and the program
// taken out of the package at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

// Builds the Debian package once, then examines that one file from several sides: its listing, its
// control fields, lintian's report, and two extractions into scratch folders where the program and
// the shells use what came out. The build's outcome and the package's path are static, set before
// the first test and only read after that, so the tests do not depend on each other's order.
// Nothing is installed on the system.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A file that cannot be opened reads as empty, so a caller sees a difference in content and not an
// error.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The list comes from the source folder, so a song added there is expected in the package without
// a change here. Only files directly in the folder with the extension in capitals count.
std::vector<std::string> BundledSongs() {
  std::vector<std::string> songs;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TUNX_SOURCE_DIR) + "/songs")) {
    if (entry.path().extension() == ".TN") songs.push_back(entry.path().filename().string());
  }
  // A directory iterator promises no order.
  std::sort(songs.begin(), songs.end());
  return songs;
}

// SetUpTestSuite only stores what the build did, and SetUp judges it before each test. A failed
// assertion there skips the test's body, so after a broken build every test fails with the build's
// output instead of a puzzling error from dpkg-deb.
class Package : public testing::Test {
 protected:
  // Built once for the test program; `make deb` brings an earlier build up to date.
  static void SetUpTestSuite() {
    // When make itself runs the tests, these variables carry its flags and job settings to any
    // make below it. Dropping them makes the build the same as one started by hand.
    built_ = RunCommand(
        {"make", "-s", "-C", TUNX_SOURCE_DIR, "deb", "JOBS=4", "DEB_BUILD=" TUNX_PACKAGE_BUILD_DIR},
        {.unset = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"}, .joinErrors = true});
    // The name is put together, not searched for: version 1.2.3 gives "tunx_1.2.3_amd64.deb". A
    // package built with another version or architecture in its name is therefore reported as not
    // there.
    deb_ = std::string(TUNX_PACKAGE_BUILD_DIR) + "/tunx_" TUNX_PROJECT_VERSION "_amd64.deb";
  }
  void SetUp() override {
    ASSERT_EQ(built_.status, 0) << built_.out;
    ASSERT_TRUE(std::filesystem::exists(deb_)) << built_.out;
  }
  static std::string Field(const std::string& name) {
    const CommandOutcome field = RunCommand({"dpkg-deb", "-f", deb_, name}, {.joinErrors = true});
    EXPECT_EQ(field.status, 0) << field.out;
    // Asked for one field, dpkg-deb prints its value and a newline, so "tunx\n" becomes "tunx". A
    // field the package lacks prints nothing, and the check for empty keeps the size from wrapping
    // below zero.
    return field.out.empty() ? field.out : field.out.substr(0, field.out.size() - 1);
  }

  static inline CommandOutcome built_;
  static inline std::string deb_;
};

TEST_F(Package, HoldsTheProgramItsManualSongsCompletionsAndCopyright) {
  // Errors are kept apart here because every line of the output is read as an entry of the
  // listing.
  const CommandOutcome listed = RunCommand({"dpkg-deb", "-c", deb_});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Each file's permissions and path: the first and the sixth of a line's fields.
  std::vector<std::string> files;
  std::vector<std::string> folders;
  for (const std::string& line : Lines(listed.out)) {
    std::istringstream split(line);
    std::vector<std::string> fields{std::istream_iterator<std::string>(split),
                                    std::istream_iterator<std::string>()};
    // A line holds permissions, owner, size, date, time and path, so a shorter one would make the
    // index 5 below run past the end. Paths are expected to hold no spaces, since the sixth field
    // ends at the first one.
    ASSERT_GE(fields.size(), 6u) << line;
    // The permissions start with "d" for a folder; everything else counts as a file.
    if (fields[0].front() != 'd') files.push_back(fields[0] + " " + fields[5]);
    if (fields[0].front() == 'd') folders.push_back(fields[5]);
  }
  // No folder ships empty: each holds a file somewhere below it.
  for (const std::string& folder : folders) {
    // A listed folder ends in "/", and the space in front ties the match to the start of a path: "
    // ./usr/bin/" is found in "-rwxr-xr-x ./usr/bin/tunx".
    EXPECT_TRUE(
        std::any_of(files.begin(), files.end(),
                    [&](const std::string& file) { return file.find(" " + folder) != std::string::npos; }))
        << folder << " is empty";
  }
  // This is the complete list: a file that is extra, missing or has other permissions fails the
  // test, so anything newly shipped must be added here, except songs, which are added from the
  // source folder.
  std::vector<std::string> expected = {
      "-rwxr-xr-x ./usr/bin/tunx",
      "-rw-r--r-- ./usr/share/man/man1/tunx.1.gz",
      "-rw-r--r-- ./usr/share/doc/tunx/copyright",
      "-rw-r--r-- ./usr/share/doc/tunx/changelog.gz",
      "-rw-r--r-- ./usr/share/bash-completion/completions/tunx",
      "-rw-r--r-- ./usr/share/zsh/vendor-completions/_tunx",
      "-rw-r--r-- ./usr/share/fish/vendor_completions.d/tunx.fish",
  };
  for (const std::string& song : BundledSongs())
    expected.push_back("-rw-r--r-- ./usr/share/tunx/songs/" + song);
  // Both lists are sorted as whole strings, permissions first, so the order inside the package
  // does not matter.
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
}

TEST_F(Package, ControlFieldsNameWhatTheBinaryLinksAndRecommendWhatItOpensAtRunTime) {
  EXPECT_EQ(Field("Package"), "tunx");
  EXPECT_EQ(Field("Version"), TUNX_PROJECT_VERSION);
  EXPECT_EQ(Field("Architecture"), "amd64");
  EXPECT_EQ(Field("Section"), "sound");
  EXPECT_EQ(Field("Priority"), "optional");
  const std::string depends = Field("Depends");
  // The open parenthesis asks for a version condition after the name and keeps a longer package
  // name that starts the same way from matching.
  for (const char* library : {"libc6 (", "libncursesw6 (", "libsndfile1 (", "libstdc++6 ("}) {
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  }
  // Without SDL2 or libpulse the program plays in silence: they are not needed to run it.
  EXPECT_EQ(depends.find("libsdl2"), std::string::npos) << depends;
  EXPECT_EQ(depends.find("libpulse"), std::string::npos) << depends;
  // The whole field is compared, so adding a library or changing the order means changing this
  // line too.
  EXPECT_EQ(Field("Recommends"), "libsdl2-2.0-0, libpulse0");
}

TEST_F(Package, DescriptionNamesEveryMode) {
  const std::string description = Field("Description");
  for (const char* mode :
       {"--check", "--play", "--render", "--export", "--import", "--list", "--list-devices"}) {
    EXPECT_NE(description.find(mode), std::string::npos) << mode << " in " << description;
  }
  // The example command must stay on one line of the description; wrapped, it would have a line
  // break in the middle and not be found.
  EXPECT_NE(description.find("tunx -C /usr/share/tunx/songs"), std::string::npos) << description;
}

TEST_F(Package, LintianReportsNoErrorOrWarning) {
  // With --fail-on, lintian's status reports an error or a warning. The loop then picks out each
  // such line by its prefix, so notes of a lower level pass.
  const CommandOutcome lintian =
      RunCommand({"lintian", "--fail-on", "error,warning", deb_}, {.joinErrors = true});
  EXPECT_EQ(lintian.status, 0) << lintian.out;
  for (const std::string& line : Lines(lintian.out)) {
    EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
  }
}

TEST_F(Package, TheExtractedProgramRunsAndChecksABundledSong) {
  const TempFolder root("tunx-deb");
  const CommandOutcome extracted =
      RunCommand({"dpkg-deb", "-x", deb_, root.path().string()}, {.joinErrors = true});
  ASSERT_EQ(extracted.status, 0) << extracted.out;
  const std::string binary = (root / "usr/bin/tunx").string();

  const CommandOutcome version = RunCommand({binary, "--version"}, {.joinErrors = true});
  EXPECT_EQ(version.status, 0) << version.out;
  // Searching backwards from position 0 can match only at the start, so the output must begin with
  // the name and version but may go on after them.
  EXPECT_EQ(version.out.rfind("tunx " TUNX_PROJECT_VERSION, 0), 0u) << version.out;

  // The song also comes out of the package, so this run relies on nothing from the source tree.
  const std::string song = (root / "usr/share/tunx/songs/FRERE.TN").string();
  const CommandOutcome checked = RunCommand({binary, "--check", song}, {.joinErrors = true});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("FRERE.TN: "), std::string::npos) << checked.out;

  // The manual is the project's own, compressed.
  const CommandOutcome manual = RunCommand({"zcat", (root / "usr/share/man/man1/tunx.1.gz").string()});
  EXPECT_EQ(manual.status, 0) << manual.err;
  // EXPECT_TRUE with a short message keeps a difference from printing both manuals in full.
  EXPECT_TRUE(manual.out == ReadAll(std::string(TUNX_SOURCE_DIR) + "/docs/tunx.1")) << "the manual differs";
}

// bash-completion and fish look under each folder of XDG_DATA_DIRS, which holds /usr/share
// and /usr/local/share unless set; zsh's own list of folders names the two tunx installs in.
TEST_F(Package, EachShellLoadsTheCompletionsFromWhereThePackagePutsThem) {
  const TempFolder root("tunx-deb-shells");
  root.Folder("home");
  const CommandOutcome extracted =
      RunCommand({"dpkg-deb", "-x", deb_, root.path().string()}, {.joinErrors = true});
  ASSERT_EQ(extracted.status, 0) << extracted.out;
  const std::string home = (root / "home").string();
  // The data folders name only the extracted tree and the empty home, so completions already
  // installed on the machine under /usr/share or in the user's own folders cannot answer in place
  // of the package's.
  const CommandOptions environment = {.environment = {{"PATH", PathWith((root / "usr/bin").string())},
                                                      {"HOME", home},
                                                      {"XDG_CONFIG_HOME", home},
                                                      {"XDG_DATA_HOME", home},
                                                      {"XDG_DATA_DIRS", (root / "usr/share").string()}},
                                      .joinErrors = true};

  // This uses the machine's own bash-completion, whose loader looks for a file named after the
  // command. The registration printed afterwards shows that the package's file was found and run.
  const CommandOutcome bash = RunCommand({"bash", "--norc", "--noprofile", "-c",
                                          ". /usr/share/bash-completion/bash_completion && "
                                          "__load_completion tunx && complete -p tunx"},
                                         environment);
  EXPECT_EQ(bash.status, 0) << bash.out;
  EXPECT_EQ(bash.out, "complete -F _tunx tunx\n");

  // "--list-d" fits --list-devices but not --list, so exactly one line is expected: the option, a
  // tab and its description. Rewording that description in the fish file means changing it here.
  const CommandOutcome fish = RunCommand({"fish", "-c", "complete -C \"tunx --list-d\""}, environment);
  EXPECT_EQ(fish.status, 0) << fish.out;
  EXPECT_EQ(fish.out, "--list-devices\tlist the sound devices\n");

  // Only the search path is checked for zsh, because its built-in folders are absolute and do not
  // lead into the extracted tree. print -l puts each folder on its own line, and the newline in
  // the searched text makes sure the whole end of the path matches.
  const CommandOutcome zsh = RunCommand({"zsh", "-f", "-c", "print -l $fpath"}, environment);
  EXPECT_EQ(zsh.status, 0) << zsh.out;
  EXPECT_NE(zsh.out.find("/usr/share/zsh/vendor-completions\n"), std::string::npos) << zsh.out;
  EXPECT_NE(zsh.out.find("/usr/local/share/zsh/site-functions\n"), std::string::npos) << zsh.out;
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "services/dos_names.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <cerrno>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "services/run_time_error.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

namespace fs = std::filesystem;

struct ResolveCase {
  std::string name;
  std::vector<std::string> currentDir;
  std::string full;  // expected resolved name, when error is 0
  int error = 0;
};

TEST(ResolveDosName, FollowsTheDosRules) {
  const std::vector<std::string> root;
  const std::vector<std::string> songs{"SONGS"};
  const std::vector<ResolveCase> cases = {
      {"SONG.TN", root, "C:\\SONG.TN"},
      {"song.tn", root, "C:\\SONG.TN"},
      {"SoNg.Tn", root, "C:\\SONG.TN"},
      {"\\SONGS\\A.TN", root, "C:\\SONGS\\A.TN"},
      {"/songs/a.tn", root, "C:\\SONGS\\A.TN"},
      {"\\songs/sub\\a.tn", root, "C:\\SONGS\\SUB\\A.TN"},
      {"c:\\a.tn", root, "C:\\A.TN"},
      {"C:A.TN", songs, "C:\\SONGS\\A.TN"},
      {"A.TN", songs, "C:\\SONGS\\A.TN"},
      {"\\A.TN", songs, "C:\\A.TN"},
      {"..\\A.TN", songs, "C:\\A.TN"},
      {".\\A.TN", root, "C:\\A.TN"},
      {"SONGS\\.\\A.TN", root, "C:\\SONGS\\A.TN"},
      {"SONGS\\..\\A", root, "C:\\A"},
      {"SONGS\\..", root, "C:\\"},
      {"SONGS\\.", root, "C:\\SONGS\\"},
      {"SONGS\\", root, "C:\\SONGS\\"},
      // A run of separators is one.
      {"A\\\\B", root, "C:\\A\\B"},
      {"SONGS/\\", root, "C:\\SONGS\\"},
      {"SONGS/\\*.TN", root, "C:\\SONGS\\*.TN"},
      {"\\\\SONGS//A.TN", root, "C:\\SONGS\\A.TN"},
      {"SONGS\\/\\..\\A", songs, "C:\\SONGS\\A"},
      {"SONGS", root, "C:\\SONGS"},
      {"", root, "C:\\"},
      {"", songs, "C:\\SONGS\\"},
      {"C:", songs, "C:\\SONGS\\"},
      {"\\", songs, "C:\\"},
      {"LONGFILENAME", root, "C:\\LONGFILE.NAM"},
      {"LONGFILENAME\\X", root, "C:\\LONGFILE.NAM\\X"},
      {"ABCDEFGH.TN", root, "C:\\ABCDEFGH.TN"},
      {"SONG.", root, "C:\\SONG"},
      {"*.TN", root, "C:\\*.TN"},
      {"S?NG.*", root, "C:\\S?NG.*"},
      {"ABCDEFGHI*", root, "C:\\ABCDEFGH.I*"},
      {"MY SONG.TN", root, "C:\\MY SONG.TN"},
      {"A~1.TN", root, "C:\\A~1.TN"},
      {"\x80.TN", root, "C:\\\x80.TN"},
      // The 64 rules.
      {"..\\A.TN", root, "", err::kBadFileName},
      {"SONGS\\..\\..\\A", root, "", err::kBadFileName},
      {"..", root, "", err::kBadFileName},
      {"A.B.C", root, "", err::kBadFileName},
      {"A..B", root, "", err::kBadFileName},
      {"...", root, "", err::kBadFileName},
      {".TN", root, "", err::kBadFileName},
      {"\\.HIDDEN\\A", root, "", err::kBadFileName},
      {"ABCDEFGHI.TN", root, "", err::kBadFileName},
      {"LONGFILENAME.TUNE", root, "", err::kBadFileName},
      {"A+B", root, "", err::kBadFileName},
      {"A,B", root, "", err::kBadFileName},
      {"AB:C", root, "", err::kBadFileName},
      {"A;B", root, "", err::kBadFileName},
      {"A<B", root, "", err::kBadFileName},
      {"A=B", root, "", err::kBadFileName},
      {"A>B", root, "", err::kBadFileName},
      {"A[B", root, "", err::kBadFileName},
      {"A]B", root, "", err::kBadFileName},
      {"A|B", root, "", err::kBadFileName},
      {"A\"B", root, "", err::kBadFileName},
      {"A\x01"
       "B",
       root, "", err::kBadFileName},
      {"A\x1f", root, "", err::kBadFileName},
      {std::string("A\0B", 3), root, "", err::kBadFileName},
      {"1:A", root, "", err::kBadFileName},
      // Characters are checked before the drive.
      {"D:A+B", root, "", err::kBadFileName},
      // Only drive C: exists.
      {"D:A.TN", root, "", err::kDeviceUnavailable},
      {"a:\\x", root, "", err::kDeviceUnavailable},
      {"D:", root, "", err::kDeviceUnavailable},
      {"Z:\\SONGS\\A.TN", root, "", err::kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    const DosResolution r = ResolveDosName(c.name, c.currentDir);
    EXPECT_EQ(r.error, c.error) << "name: " << EscapedBytes(c.name);
    if (c.error == 0) {
      EXPECT_EQ(r.path.Full(), c.full) << "name: " << EscapedBytes(c.name);
    }
  }
}

TEST(ResolveDosName, RefusesAResolvedNameLongerThan129Characters) {
  std::string name = "\\";
  for (int i = 0; i < 13; ++i) name += "ABCDEFGH\\";  // "C:\\" and 117 characters
  const std::string fits = name + "ABCDE.TXT";        // 129 in all
  const DosResolution ok = ResolveDosName(fits, {});
  EXPECT_EQ(ok.error, 0);
  EXPECT_EQ(ok.path.Full().size(), 129u);
  EXPECT_EQ(ResolveDosName(name + "ABCDEF.TXT", {}).error, err::kBadFileName);
  // The length counts after folding: a long name that folds short is fine.
  EXPECT_EQ(ResolveDosName(name + "X\\..\\ABCDE.TXT", {}).error, 0);
  // The current directory counts too.
  const std::vector<std::string> deep(13, "ABCDEFGH");
  EXPECT_EQ(ResolveDosName("ABCDE.TXT", deep).error, 0);
  EXPECT_EQ(ResolveDosName("ABCDEF.TXT", deep).error, err::kBadFileName);
}

TEST(ResolveDosName, SplitsDirectoriesFromTheLastComponent) {
  const DosResolution r = ResolveDosName("songs\\old\\tune.tn", {});
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.path.drive, 'C');
  EXPECT_EQ(r.path.dirs, (std::vector<std::string>{"SONGS", "OLD"}));
  EXPECT_EQ(r.path.leaf, "TUNE.TN");
  EXPECT_FALSE(r.path.HasWildcards());
  EXPECT_TRUE(ResolveDosName("S*\\A", {}).path.HasWildcards());
  EXPECT_TRUE(ResolveDosName("A?", {}).path.HasWildcards());
}

struct MatchCase {
  std::string pattern;
  std::string name;
  bool matches;
};

TEST(MatchesDosPattern, MatchesAsDosDoesInElevenPlaces) {
  const std::vector<MatchCase> cases = {
      {"SONG.TN", "SONG.TN", true},
      {"SONG.TN", "SONGS.TN", false},
      {"SONG.TN", "SONG.TNX", false},
      {"*.TN", "SONG.TN", true},
      {"*.TN", "A.TN", true},
      {"*.TN", "SONG.TXT", false},
      {"*.TN", "SONG", false},
      {"*.TN", "TN", false},
      {"*", "SONG", true},
      {"*", "SONG.TN", false},
      {"*.*", "SONG", true},
      {"*.*", "A.B", true},
      {"", "ANY.THG", true},
      {"", "X", true},
      {"S?NG.TN", "SONG.TN", true},
      {"S?NG.TN", "SANG.TN", true},
      {"S?NG.TN", "SONGS.TN", false},
      {"SONG?.TN", "SONG.TN", true},  // "?" matches the padding blank
      {"?.TN", "AB.TN", false},
      {"????????.???", "ABCDEFGH.XYZ", true},
      {"SO*G.TN", "SOXYZ.TN", true},  // what follows "*" in its part is ignored
      {"SO*.T*", "SOUND.TXT", true},
      {"A.T?", "A.TN", true},
      {"A.T?", "A.T", true},
      {"A.?", "A", true},
      {"A.*", "A", true},
      {"A.*", "AB", false},
      {"*.", "SONG", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
  }
}

struct AliasCase {
  std::vector<std::string> hostNames;
  std::vector<std::string> dosNames;
};

TEST(AssignDosNames, GivesEveryHostNameOneStableDosName) {
  std::vector<std::string> tenLong;
  std::vector<std::string> tenAliases;
  for (char c = 'a'; c <= 'j'; ++c) tenLong.push_back(std::string("longname_") + c);
  for (int n = 1; n <= 9; ++n) tenAliases.push_back("LONGNA~" + std::to_string(n));
  tenAliases.push_back("LONGN~10");

  const std::vector<AliasCase> cases = {
      {{"song.tn"}, {"SONG.TN"}},
      {{"Song.Tn"}, {"SONG.TN"}},
      {{"README"}, {"README"}},
      {{"SONG.TN", "song.tn"}, {"SONG.TN", "SONG~1.TN"}},
      {{"song.tn", "SONG.TN"}, {"SONG~1.TN", "SONG.TN"}},
      {{"song.tn", "Song.tn", "SONG.TN"}, {"SONG~2.TN", "SONG~1.TN", "SONG.TN"}},
      {{"LongFileName.tune"}, {"LONGFI~1.TUN"}},
      {{"longfilenameB.tune", "longfilename.tune"}, {"LONGFI~2.TUN", "LONGFI~1.TUN"}},
      {{"my song.tn"}, {"MYSONG~1.TN"}},
      {{"a.b.c"}, {"AB~1.C"}},
      {{".hidden"}, {"HIDDEN~1"}},
      {{".config.yaml"}, {"CONFIG~1.YAM"}},
      {{"song."}, {"SONG~1"}},
      {{"+++"}, {"_~1"}},
      {{"caf\xc3\xa9.tn"}, {"CAF~1.TN"}},
      {{"ABCDEFGHI"}, {"ABCDEF~1"}},
      // An alias never takes a name a host file already has.
      {{"song+.tn", "SONG~1.TN"}, {"SONG~2.TN", "SONG~1.TN"}},
      {{"song+.tn", "song++.tn", "SONG~2.TN"}, {"SONG~3.TN", "SONG~1.TN", "SONG~2.TN"}},
      {tenLong, tenAliases},
  };
  for (const auto& c : cases) {
    std::string hosts;
    for (const auto& h : c.hostNames) hosts += "'" + EscapedBytes(h) + "' ";
    EXPECT_EQ(AssignDosNames(c.hostNames), c.dosNames) << "host names: " << hosts;
  }
}

// A host folder made fresh for each test and removed after it.
class DosFolderTest : public testing::Test {
 protected:
  void File(const fs::path& relative, std::string_view bytes = "x") const { folder_.File(relative, bytes); }
  void Folder(const fs::path& relative) const { folder_.Folder(relative); }

  TempFolder folder_{"tunx-dos-names"};
  fs::path root_ = folder_.path();
};

TEST_F(DosFolderTest, ListsEntriesSortedByDosNameWithTheirKinds) {
  File("zeta.tn");
  File("Alpha.TN");
  File("alpha.tx");
  File("a.tn");
  File(".hidden");
  Folder("Songs");
  fs::create_symlink(root_ / "Songs", root_ / "linked");
  fs::create_symlink(root_ / "zeta.tn", root_ / "zlink.tn");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");

  const DosFolder folder = ReadDosFolder(root_);
  ASSERT_EQ(folder.error, 0);
  std::vector<std::string> names;
  for (const auto& e : folder.entries) names.emplace_back(e.dosName);
  EXPECT_EQ(names, (std::vector<std::string>{"A.TN", "ALPHA.TN", "ALPHA.TX", "DANGLING", "HIDDEN~1", "LINKED",
                                             "SONGS", "ZETA.TN", "ZLINK.TN"}));

  auto entry = [&](std::string_view name) {
    const DosEntry* e = folder.Find(name);
    EXPECT_NE(e, nullptr) << name;
    return e == nullptr ? DosEntry{} : *e;
  };
  EXPECT_TRUE(entry("SONGS").isDirectory);
  EXPECT_EQ(entry("SONGS").hostName, "Songs");
  EXPECT_TRUE(entry("LINKED").isDirectory);
  EXPECT_TRUE(entry("ZLINK.TN").isRegular);
  EXPECT_FALSE(entry("DANGLING").isRegular);
  EXPECT_FALSE(entry("DANGLING").isDirectory);
  EXPECT_TRUE(entry("HIDDEN~1").hidden);
  EXPECT_FALSE(entry("A.TN").hidden);
  EXPECT_EQ(folder.Find("MISSING"), nullptr);
}

// A probe finds each entry under the DOS name the whole folder's reading gives it, whether
// it asks for the name's case variants (short names in a folder of some size) or reads the
// names (long names, aliases), and finds nothing under a name no entry has.
TEST_F(DosFolderTest, FindHostNameAgreesWithTheFolderRead) {
  const std::vector<std::vector<std::string>> folders = {
      {"song.tn", "Song.tn", "SONG.TN", "sOnG.tN"},
      {"My Long Song.tune", "my long song.tune", "MYLONG~1.TUN", "mylong~2.tun"},
      {"longfilename.tn", "LONGFILE.TN", "longfi~1.tn", "x.tn"},
      {"a", "A", "b.c.d", ".hidden", "+++", "ABCDEFGHIJKL.MNOPQ"},
  };
  for (const auto& hostNames : folders) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& name : hostNames) File(name);
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    const DosFolder folder = ReadDosFolder(root_);
    ASSERT_EQ(folder.entries.size(), hostNames.size() + 1);
    for (const DosEntry& entry : folder.entries) {
      const HostNameLookup lookup = FindHostName(root_, entry.dosName);
      EXPECT_EQ(lookup.error, 0);
      EXPECT_EQ(lookup.hostName, entry.hostName) << entry.dosName;
      const DosEntry* byHost = folder.FindHost(entry.hostName);
      ASSERT_NE(byHost, nullptr) << entry.hostName;
      EXPECT_EQ(byHost->dosName, entry.dosName);
    }
    for (const std::string missing :
         {"MISSING.TN", "SONG~9.TN", "A.B", "LONGFI~7.TN", "song.tn", "S*", "A/B", "SONGS.TUNE", ""}) {
      EXPECT_EQ(FindHostName(root_, missing).hostName, "") << missing;
    }
    EXPECT_EQ(folder.FindHost("missing"), nullptr);
  }
  EXPECT_NE(FindHostName(root_ / "missing", "A").error, 0);
}

// Host names made to collide: shared prefixes that keep or lose letters past the sixth,
// case variants, valid names that look like aliases ("songsf~1.tn"), digits in stems, and
// now and then a crowd of one stem, so that numbers pass ~9 and ~99 and the prefix shrinks.
std::vector<std::string> CollidingNames(std::mt19937& random) {
  static const std::vector<std::string> kPieces = {
      "song", "Song", "SONG", "songs", "songsf", "songsfolder", "SongsF",  "songsf~1", "a",
      "A",    "ab",   "x",    "1",     "10",     "~1",          "~2",      "~",        "~10",
      "~100", " ",    "-",    "+",     "0",      "tune",        "\xc3\xa9"};
  static const std::vector<std::string> kExtensions = {"",      ".tn", ".TN",   ".Tn", ".tune",
                                                       ".tuNE", ".t",  ".x.tn", ".",   ".~1"};
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::set<std::string> names;
  const std::size_t count = 1 + random() % 40;
  while (names.size() < count) {
    std::string name;
    for (std::size_t pieces = 1 + random() % 3; pieces > 0; --pieces) name += pick(kPieces);
    name += pick(kExtensions);
    if (name != "." && name != "..") names.insert(name);
  }
  if (random() % 6 == 0) {
    const std::size_t crowd = 95 + random() % 30;
    for (std::size_t i = 0; i < crowd; ++i)
      names.insert("songsfolder" + std::to_string(i) + pick(kExtensions));
  }
  return {names.begin(), names.end()};
}

// Whatever the folder, the probe of a DOS name gives the host name that assigning every name
// of the folder gives it, and nothing for a name of alias form that no host name gets: it
// keeps only the names that can have a say, and must not lose one that has.
void ExpectProbesAgreeWithTheWholeFolder(const fs::path& root, const std::vector<std::string>& hostNames) {
  const std::vector<std::string> dosNames = AssignDosNames(hostNames);
  std::string folder;
  for (const auto& name : hostNames) folder += "'" + EscapedBytes(name) + "' ";
  std::set<std::string> given;
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (dosNames[i].empty()) continue;
    given.insert(dosNames[i]);
    EXPECT_EQ(FindHostName(root, dosNames[i]).hostName, hostNames[i]) << dosNames[i] << " in " << folder;
  }
  // Around every alias given: its neighbours in number, and the same number under the
  // next shorter prefix.
  std::set<std::string> others;
  for (const auto& name : given) {
    const auto dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    const auto tilde = base.rfind('~');
    if (tilde == std::string::npos || tilde + 1 == base.size() ||
        base.find_first_not_of("0123456789", tilde + 1) != std::string::npos) {
      continue;
    }
    const std::string prefix = base.substr(0, tilde);
    const int number = std::stoi(base.substr(tilde + 1));
    for (const int n : {number - 1, number + 1, number + 2, 10, 100}) {
      const std::string tail = "~" + std::to_string(n);
      if (n > 0 && prefix.size() + tail.size() <= 8) others.insert(prefix + tail + ext);
    }
    if (prefix.size() > 1)
      others.insert(prefix.substr(0, prefix.size() - 1) + "~" + std::to_string(number) + ext);
  }
  for (const auto& name : others) {
    if (given.count(name) == 0) {
      EXPECT_EQ(FindHostName(root, name).hostName, "") << name << " in " << folder;
    }
  }
}

TEST_F(DosFolderTest, FindHostNameAgreesWithAssigningTheWholeFolder) {
  std::mt19937 random(10);
  for (int round = 0; round < 120 && !HasFailure(); ++round) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    const std::vector<std::string> hostNames = CollidingNames(random);
    for (const auto& name : hostNames) File(name);
    ExpectProbesAgreeWithTheWholeFolder(root_, hostNames);
  }
}

// A crowd larger than the most names that can come before the owner of a two-digit alias
// (nine under each of 53 longer prefixes, and the two-digit numbers before it): only the
// earliest are kept, and the owner must be among them.
TEST_F(DosFolderTest, FindHostNameAgreesInACrowdPastTheEarliestNamesItKeeps) {
  // All share five letters and spread over many sixth ones. A character that no alias keeps
  // comes first, so that in byte order the sixth letters take turns, and many names take
  // the one-digit numbers of their own prefix before any is left for two digits.
  static const std::string kSkipped = " +,;=[]";
  static const std::string kSixth = "abcdefghijklmnopqrstuvwxyz0123456789_";
  std::vector<std::string> hostNames;
  for (std::size_t i = 0; i < 600; ++i) {
    hostNames.push_back(std::string("songs") + kSkipped[i % kSkipped.size()] +
                        kSixth[(i / kSkipped.size()) % kSixth.size()] + " number " + std::to_string(i) +
                        ".tn");
  }
  for (const auto& name : hostNames) File(name);
  ExpectProbesAgreeWithTheWholeFolder(root_, hostNames);
}

// What a listing of the folder shows, or the errno it gave.
struct Listing {
  std::vector<std::string> names;
  int error = 0;
};
Listing ListAll(const fs::path& root, std::size_t mostBytes = kMostListingBytes) {
  Listing listing;
  listing.error = ListDosFolder(
      root, "", [&](std::string_view name, bool) { listing.names.emplace_back(name); }, nullptr, mostBytes);
  return listing;
}

// The listing shows the names assigning the whole folder gives, in DOS order.
std::vector<std::string> ListingOf(const std::vector<std::string>& hostNames) {
  std::vector<std::string> names;
  for (const auto& name : AssignDosNames(hostNames)) {
    if (!name.empty()) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    auto split = [](const std::string& n) {
      const auto dot = n.find('.');
      return std::pair(n.substr(0, dot), dot == std::string::npos ? "" : n.substr(dot + 1));
    };
    return split(a) < split(b);
  });
  return names;
}

// Whether a listing keeps every host name that needs an alias from the first reading, or
// has room for the crowds' alone and reads the folder again for them, it names every entry
// as assigning the whole folder does; and with room for neither it says so.
TEST_F(DosFolderTest, AListingInLittleRoomNamesEveryEntryAsTheWholeFolderDoes) {
  std::mt19937 random(12);
  int secondReadings = 0;
  for (int round = 0; round < 80 && !HasFailure(); ++round) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    std::vector<std::string> hostNames = CollidingNames(random);
    // Names alone in their first six characters, which need no second reading.
    for (int i = 0; i < 30; ++i)
      hostNames.push_back("loner " + std::to_string(i) + " " + std::to_string(round));
    for (const auto& name : hostNames) File(name);
    std::string folder;
    for (const auto& name : hostNames) folder += "'" + EscapedBytes(name) + "' ";
    const std::vector<std::string> expected = ListingOf(hostNames);
    EXPECT_EQ(ListAll(root_).names, expected) << folder;
    for (const std::size_t room : {std::size_t{0}, std::size_t{2000}, std::size_t{8000}}) {
      const Listing listing = ListAll(root_, hostNames.size() * 16 + room);
      if (listing.error == ENOMEM) continue;
      ++secondReadings;
      EXPECT_EQ(listing.error, 0);
      EXPECT_EQ(listing.names, expected) << "room " << room << ": " << folder;
    }
  }
  EXPECT_GT(secondReadings, 40);
}

TEST_F(DosFolderTest, AListingWithoutRoomForItsEntriesShowsNothingAndSaysSo) {
  for (int i = 0; i < 100; ++i) File("SONG" + std::to_string(i) + ".TN");
  const Listing listing = ListAll(root_, 99 * 16);
  EXPECT_EQ(listing.error, ENOMEM);
  EXPECT_TRUE(listing.names.empty());
  EXPECT_EQ(ListAll(root_, 100 * 16).names.size(), 100u);
}

TEST_F(DosFolderTest, ReportsAFolderThatCannotBeRead) {
  EXPECT_NE(ReadDosFolder(root_ / "missing").error, 0);
}

struct LookupCase {
  std::vector<std::string> dirs;
  std::string hostPath;  // relative to the root, when error is 0
  int error = 0;
};

TEST_F(DosFolderTest, FindsHostFoldersCaseInsensitivelyAndThroughLinks) {
  Folder("Songs/Old Tunes");
  Folder("elsewhere/deep");
  File("file.tn");
  fs::create_symlink(root_ / "elsewhere", root_ / "link");
  const std::vector<LookupCase> cases = {
      {{}, ""},
      {{"SONGS"}, "Songs"},
      {{"SONGS", "OLDTUN~1"}, "Songs/Old Tunes"},
      {{"LINK", "DEEP"}, "link/deep"},
      {{"MISSING"}, "", err::kPathNotFound},
      {{"SONGS", "MISSING"}, "", err::kPathNotFound},
      {{"FILE.TN"}, "", err::kPathNotFound},
      {{"FILE.TN", "X"}, "", err::kPathNotFound},
      {{"S*"}, "", err::kPathNotFound},
  };
  for (const auto& c : cases) {
    std::string dirs;
    for (const auto& d : c.dirs) dirs += d + "\\";
    const HostFolderLookup lookup = FindHostFolder(root_, c.dirs);
    EXPECT_EQ(lookup.error, c.error) << "dirs: " << dirs;
    if (c.error == 0) {
      EXPECT_EQ(lookup.hostPath, c.hostPath.empty() ? root_ : root_ / c.hostPath) << dirs;
    }
  }
}

}  // namespace
}  // namespace tunx

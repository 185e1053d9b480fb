// SPDX-License-Identifier: MIT
// Arbitrary typed names through name resolution, over one small drive made at start-up:
// resolved as the file services resolve them, split as the prompt splits a song name,
// probed and opened both as typed and as the prompt completes them, and listed as a pattern.
// A probe must find exactly the files of the drive that can be read, whatever the name.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_drive.h"
#include "player/song_prompt.h"
#include "services/dos_names.h"
#include "services/files.h"
#include "services/run_time_error.h"
#include "services/text.h"
#include "services/text_screen.h"

namespace {

void WriteFile(const std::filesystem::path& path) {
  std::ofstream(path, std::ios::binary) << "TONE 440 10\r\n";
}

// Host files and what DOS sees of them:
//   SONG.TN, song2.tn, LongFileName.tune (LONGFI~1.TUN), LINK.TN -> SONG.TN   readable files
//   SUB\X.TN                                                                   a readable file
//   SUB, SUB\DEEP                                                              folders
//   PIPE.TN (a FIFO), DANGLE.TN (a link to nothing)                            not files to read
//   longfilename 2.tune to longfilename 11.tune (LONGFI~2 to LONGF~11.TUN)     readable files
// Members go in this order so that the files close before their folder is removed.
struct Drive {
  Drive() {
    WriteFile(root / "SONG.TN");
    WriteFile(root / "song2.tn");
    WriteFile(root / "LongFileName.tune");
    // A crowd that passes ~9, so that the prefix of its later aliases shrinks; its names
    // are those the whole folder's assignment gives.
    std::vector<std::string> crowd = {"LongFileName.tune"};
    for (int i = 2; i <= 11; ++i) crowd.push_back("longfilename " + std::to_string(i) + ".tune");
    const std::vector<std::string> aliases = tunx::AssignDosNames(crowd);
    for (std::size_t i = 1; i < crowd.size(); ++i) {
      WriteFile(root / crowd[i]);
      listed[{}].push_back(aliases[i]);
      readable.insert("C:\\" + aliases[i]);
    }
    std::filesystem::create_directories(root / "SUB" / "DEEP");
    WriteFile(root / "SUB" / "X.TN");
    std::filesystem::create_symlink("SONG.TN", root / "LINK.TN");
    std::filesystem::create_symlink("NOWHERE.TN", root / "DANGLE.TN");
    if (mkfifo((root / "PIPE.TN").c_str(), 0600) != 0) abort();
  }
  std::map<std::vector<std::string>, std::vector<std::string>> listed = {
      {{}, {"LINK.TN", "LONGFI~1.TUN", "SONG.TN", "SONG2.TN", "SUB"}},
      {{"SUB"}, {"DEEP", "X.TN"}},
      {{"SUB", "DEEP"}, {}}};
  std::set<std::string> readable = {"C:\\SONG.TN", "C:\\SONG2.TN", "C:\\LONGFI~1.TUN", "C:\\LINK.TN",
                                    "C:\\SUB\\X.TN"};
  tunx::fuzz::TemporaryFolder folder;
  const std::filesystem::path& root = folder.root;
  tunx::Display display;
  tunx::fuzz::NoKeys keys;
  tunx::Bell bell;
  tunx::TextScreen screen{display, keys, bell};
  tunx::DosFiles files{root, screen};
};

bool IsUpperCased(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A resolved component is an 8.3 name: a base of 1 to 8 characters, then at most a dot
// and 1 to 3 more, upper case, with no separator or refused character left in it.
bool Is83(std::string_view component) {
  if (component.empty() || !IsUpperCased(component)) return false;
  if (component.find_first_of("\\/\":;<=>+,[]|") != std::string_view::npos) return false;
  if (std::any_of(component.begin(), component.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 32; }))
    return false;
  const auto dot = component.find('.');
  if (dot == std::string_view::npos) return component.size() <= 8;
  const std::string_view ext = component.substr(dot + 1);
  return dot >= 1 && dot <= 8 && !ext.empty() && ext.size() <= 3 && ext.find('.') == std::string_view::npos;
}

void CheckResolution(std::string_view name, const std::vector<std::string>& currentDir) {
  const tunx::DosResolution r = tunx::ResolveDosName(name, currentDir);
  if (r.error == tunx::err::kBadFileName || r.error == tunx::err::kDeviceUnavailable) return;
  if (r.error != 0 || r.path.drive != tunx::kDosDrive) abort();
  const std::string full = r.path.Full();
  if (full.size() > tunx::kMaxResolvedLength) abort();
  for (const std::string& dir : r.path.dirs) {
    if (!Is83(dir)) abort();
  }
  if (!r.path.leaf.empty() && !Is83(r.path.leaf)) abort();
  // A resolved name is its own resolution, from any current directory.
  const tunx::DosResolution again = tunx::ResolveDosName(full, {"SUB"});
  if (again.error != 0 || !(again.path == r.path)) abort();
}

// The probe answers for the file the name resolves to, and only a readable file is found;
// opening agrees with the probe, and what opens can be read.
void CheckProbe(Drive& drive, const tunx::Text& name) {
  const bool found = drive.files.FileExists(name) == -1;
  const tunx::DosResolution r = tunx::ResolveDosName(name.View(), {});
  const bool expected = !name.Empty() && r.error == 0 && drive.readable.count(r.path.Full()) > 0;
  if (found != expected) abort();
  bool opened = false;
  try {
    drive.files.OpenForInput(name, 1);
    opened = true;
    if (drive.files.AtEndOfFile(1) != 0) abort();
    drive.files.ReadTextLine(1);
  } catch (const tunx::RunTimeError& e) {
    static const std::set<int> kOpenErrors = {
        tunx::err::kBadFileNameOrNumber, tunx::err::kBadFileName,  tunx::err::kDeviceUnavailable,
        tunx::err::kFileNotFound,        tunx::err::kPathNotFound, tunx::err::kPathFileAccessError,
        tunx::err::kPermissionDenied};
    if (opened || kOpenErrors.count(e.number()) == 0) abort();
  }
  drive.files.CloseFile(1);
  if (opened != found) abort();
}

// The listing shows the entries of the pattern's folder that match it (files one can read
// or not, and folders; neither the FIFO nor the link to nothing), or raises 53 for none.
void CheckListing(Drive& drive, const tunx::Text& pattern) {
  const tunx::DosResolution r = tunx::ResolveDosName(pattern.View(), {});
  bool expected = false;
  if (r.error == 0) {
    const auto folder = drive.listed.find(r.path.dirs);
    if (folder != drive.listed.end()) {
      for (const std::string& entry : folder->second) {
        if (tunx::MatchesDosPattern(r.path.leaf, entry)) expected = true;
      }
    }
  }
  try {
    drive.files.ListFiles(pattern);
    if (!expected) abort();
  } catch (const tunx::RunTimeError& e) {
    const int wanted = r.error != 0 ? r.error : tunx::err::kFileNotFound;
    if (expected || e.number() != wanted) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Drive drive;
  // A typed line holds at most 255 characters; names from elsewhere may be longer.
  if (size > 1024) size = 1024;
  const std::string_view typed(reinterpret_cast<const char*>(data), size);

  CheckResolution(typed, {});
  CheckResolution(typed, {"SUB", "DEEP"});
  const tunx::Text asTyped(typed);
  CheckProbe(drive, asTyped);
  CheckListing(drive, asTyped);

  // The prompt's completion of a song name: split, the search path ("" here) in front of a
  // name without folder, the default extension "TN" behind one without extension.
  tunx::Text full = asTyped;
  tunx::Text dir = "?", name = "?", ext = "?";
  tunx::SplitFileName(full, dir, name, ext);
  if (asTyped.Empty()) {
    if (!full.Empty() || dir != "?" || name != "?" || ext != "?") abort();
    return 0;
  }
  if (full != tunx::UpperCase(tunx::TrimLeft(tunx::TrimRight(asTyped)))) abort();
  if (name.Length() > 8 || ext.Length() > 3) abort();
  if (!dir.Empty() && tunx::RightText(dir, 1) != "\\") abort();
  if (tunx::LeftText(full, dir.Length()) != dir) abort();
  if (tunx::FindText(name, "\\") != 0 || tunx::FindText(ext, "\\") != 0) abort();
  if (ext.Empty()) ext = "TN";
  CheckProbe(drive, dir + name + "." + ext);
  return 0;
}

// SPDX-License-Identifier: MIT
// --list: the songs the player's directory view lists for a search path, a name a line, for
// scripts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/mode_output.h"
#include "app/modes.h"
#include "player/player_main.h"
#include "player/player_state.h"
#include "services/dos_names.h"
#include "services/files.h"
#include "services/printable.h"
#include "services/run_time_error.h"
#include "services/services.h"
#include "services/text.h"
#include "virtual/virtual_services.h"

namespace tunx {

namespace {

// Wide enough for any 8.3 name and its folder mark, so that host names line up.
constexpr std::size_t kNameColumn = 14;

struct Listed {
  std::string dosName;
  bool isDirectory = false;
};

// A path that names a host folder out of the drive's reach ("/usr/share/tunx/songs",
// "../songs") is a DOS path here all the same: say where drive C: is, and how to move it.
void TellOfDriveC(const std::string& path) {
  const bool outOfReach = path.front() == '/' || path.find("..") != std::string::npos;
  std::error_code error;
  if (!outOfReach || !std::filesystem::is_directory(path, error)) return;
  std::fprintf(stderr, "tunx: paths are on drive C:, the folder tunx started in; for %s: tunx -C %s --list\n",
               Printable(path).c_str(), Printable(path).c_str());
}

}  // namespace

int ListMode(const ListRequest& request) {
  // Drive C: over the current folder, as the player has it.
  VirtualServices wiring(std::filesystem::current_path());
  std::string pattern = "*.TN";
  std::vector<Listed> listed;
  std::filesystem::path hostFolder;
  try {
    // The path as "/P=" gives it to the player: upper-cased, cut at a blank, ending in "\".
    PlayerState state;
    if (!request.path.empty()) {
      state.cmdLine = UpperCase(Text("/P=" + request.path));
      ParsePathOption(state);
    }
    pattern = state.searchPath.Str() + pattern;
    hostFolder =
        wiring.services.files.ListEntries(Text(pattern), [&](std::string_view name, bool isDirectory) {
          listed.push_back({std::string(name), isDirectory});
        });
  } catch (const RunTimeError& error) {
    const int status = ReportFailure(pattern, ErrorText(static_cast<int16_t>(error.number())).Str());
    if (!request.path.empty()) TellOfDriveC(request.path);
    return status;
  }

  // The host names from one more reading of the folder, which names its entries as the
  // listing does.
  DosFolder folder;
  if (request.withHostNames) folder = ReadDosFolder(hostFolder);
  for (const Listed& entry : listed) {
    std::string line = Printable(entry.dosName) + (entry.isDirectory ? "\\" : "");
    if (request.withHostNames) {
      const DosEntry* found = folder.Find(entry.dosName);
      // An entry gone between the two readings has no host name to show.
      line.resize(std::max(line.size() + 1, kNameColumn), ' ');
      line += found == nullptr ? "?" : Printable(found->hostName);
    }
    std::printf("%s\n", line.c_str());
  }
  return FinishOutput(0);
}

}  // namespace tunx

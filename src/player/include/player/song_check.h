// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/services.h"
#include "services/song_locator.h"
#include "services/text.h"

namespace tunx {

// One thing worth telling a song's writer about a line (line 0: the file as a whole).
struct SongFinding {
  enum class Severity { kNote, kWarning, kError };
  int line = 0;
  Severity severity = Severity::kNote;
  std::string message;
  friend bool operator==(const SongFinding&, const SongFinding&) = default;
};

// A song read exactly as the player reads it, with what each line will do when it plays.
struct SongCheck {
  int lines = 0;  // lines held, as the player holds them (at most 1000)
  int tones = 0;
  int rests = 0;
  int comments = 0;
  double playingSeconds = 0;  // as heard, once through, without repeat
  std::vector<SongFinding> findings;

  // A line stops the player with a run-time error, or the file cannot be read.
  bool Stops() const;
};

// Loads the song file `name` (a DOS name) through the services as the player does and goes
// through its lines as playback would, sounding them on `services.tones`. The generator
// should run on a virtual clock: the check then takes no time and gives the exact length.
SongCheck CheckSong(Services& services, const Text& name);

// The findings in the form editors and CI read, one a line: "FILE:12: warning: ..." (a finding
// about the file as a whole: "FILE: warning: ..."). `file` is shown as Printable shows it.
std::vector<std::string> DescribeFindings(const SongCheck& check, std::string_view file);
// "FILE: 4 lines, 2 tones, 1 rest, 1 comment; plays for 1.23 s".
std::string DescribeSummary(const SongCheck& check, std::string_view file);

// The Ctrl-Z that ends reading early, found in the song file's bytes: a warning on its line
// saying how many bytes after it are never read. Nothing when the Ctrl-Z is the file's last
// byte, or when there is none on the lines the player reads: the `linesHeld` lines of its
// check and the one after them (the line at whose start reading stopped, or an over-long
// song's line 1001). Lines are counted as the player splits them.
std::optional<SongFinding> FindEarlyEnd(std::istream& bytes, int linesHeld);

// The report on one song file given by its host path, as lines to print: each finding in the
// editors' form, then the summary, or one error line when the path names no song. The song is
// checked on the services `servicesFor` wires up over its folder as drive C:.
struct SongReport {
  std::vector<std::string> lines;
  bool failed = false;  // it stops the player, or it cannot be read
};
using ServicesForFolder = std::function<Services&(const std::filesystem::path& folder)>;
SongReport ReportSong(SongLocator& locator, const std::string& hostPath,
                      const ServicesForFolder& servicesFor);

}  // namespace tunx

#pragma once

#include <string>
#include <vector>

#include "services/services.h"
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

// The findings as lines of text: "  line 12: warning: ...".
std::vector<std::string> DescribeFindings(const SongCheck& check);

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/importers.h"
#include "player/song_check.h"
#include "services/clock.h"

namespace tunx {

// How --watch reads its song: the format (nothing: told as --import tells it) and which track.
struct WatchSource {
  std::filesystem::path file;
  std::optional<SourceFormat> format;
  int track = 0;
};

// One line of the song as the player holds it.
struct WatchLine {
  std::string text;     // as --check prints it: control bytes and non-ASCII in hex
  int sourceLine = 0;   // an imported source's line it was made from (0: none)
  double startSeconds;  // when it begins to sound, from the song's start (a silent line: the next)
  std::vector<SongFinding> findings;
};

// A song read for --watch: its lines, what --check says of them and when each sounds.
struct WatchSong {
  enum class Read {
    kPlayable,
    kFaulty,  // cannot be imported, or a line stops the player: not to be played
    kAbsent,  // missing or empty: a save under way, most likely
  };
  Read read = Read::kAbsent;
  bool imported = false;
  std::string bytes;  // the source's own
  std::vector<WatchLine> lines;
  std::vector<std::string> fileFindings;  // about the song as a whole, as --check prints them
  std::string error;                      // "FILE:LINE:COLUMN: error: ..." when faulty
  double seconds = 0;
  std::string dosName;  // the tune song the player reads, in the scratch folder
};

// Reads, imports where it must, and checks the song, playing it through on a virtual clock;
// the tune song the player is to read is written to `scratch` as `dosName`.
WatchSong ReadWatchSong(const WatchSource& source, const std::filesystem::path& scratch,
                        const std::string& dosName);

// The first line (from 1) whose text differs between the two; nothing when all are alike.
std::optional<int> FirstChangedLine(const WatchSong& before, const WatchSong& after);

// The time the status line shows `into` the song's line `line` (from 1): the line's start, and
// each whole second into a line that lasts longer (but for one due within a twentieth of a
// second of its end: the next line's start is shown then). `next` is how far into the line
// the time, or the line heard, changes next by the song's own timeline: nothing once the line
// is over.
struct ShownTime {
  double seconds = 0;
  std::optional<Clock::Duration> next;
};
ShownTime TimeShownAt(const WatchSong& song, int line, Clock::Duration into);

// Where a replay for a change at `line` begins: the line sounding a second before it, where
// the song has a second before it, else the first line.
int ReplayLineFor(const WatchSong& song, int line);

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "convert/melody.h"

namespace tunx {

// The lines the player holds; a song of more can only be written as several.
inline constexpr int kPlayerLineLimit = 1000;

struct TuneWriteOptions {
  std::string sourceName;  // named in the header
  bool split = false;      // more than kPlayerLineLimit lines become several songs
};

struct TuneSongs {
  std::vector<std::string> songs;  // each a whole song file, lines ending in CR LF
  // For each song, the source line each of its lines was made from (0: a line of the
  // writer's own, such as the header). Empty where the source has no lines of its own.
  std::vector<std::vector<int>> sourceLines;
  std::vector<ImportMessage> warnings;
  std::string error;  // set when nothing may be written
  int linesNeeded = 0;
};

// The melody as tune song lines: a comment header, then TONE and WAIT lines whose durations
// are chosen so that each onset the player sounds falls as near as it can to the melody's own,
// the rounding carried from note to note (no onset off by more than half the player's step).
// A tone before a rest is timed to sound as long as the source's, its gap taken from the
// rest. A note too short for the gap after a tone is dropped with a warning and its time
// given to the line before it. A song that ends in a rest closes with the comment "; End",
// since the player never waits out a rest on a song's last line. Each pitch is written as the
// whole hertz the player sounds nearest it (it sounds its timer's clock over a whole divisor).
// With `split`, a melody of more lines than the player holds becomes several songs, each
// timed from its own start.
TuneSongs WriteTuneSongs(const Melody& melody, const TuneWriteOptions& options);

// A tune song's own bytes with every line end made CR LF (lone line feeds, lone carriage
// returns, and a line feed after a carriage return counted with it); every other byte is kept,
// a last line without an end included. Split as above, at line ends only.
TuneSongs CopyTuneSong(const std::string& bytes, const TuneWriteOptions& options);

}  // namespace tunx

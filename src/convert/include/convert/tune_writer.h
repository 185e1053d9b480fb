// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "convert/importers.h"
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
  Warnings warnings;
  std::string error;       // set when nothing may be written
  SourcePlace errorPlace;  // where in the source, when the fault lies in one note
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

// A melody's notes, handed to `take` one by one in order; called once for each pass the
// writer makes over them, and giving the same notes each time.
using NoteSource = std::function<void(const std::function<void(const MelodyNote&)>& take)>;
// Each song as soon as it is made; false stops the writing.
using SongSink = std::function<bool(std::string song)>;
// WriteTuneSongs for a melody too long to hold: `melody` gives the header (its notes are not
// read, and it is read once `notes` has been called), `notes` the notes, and each song goes
// to `song` once made (none on an error); the songs are not kept. The writer holds no more
// than a song's lines at a time.
TuneSongs StreamTuneSongs(const Melody& melody, const NoteSource& notes, const TuneWriteOptions& options,
                          const SongSink& song);

// A tune song's own bytes with every line end made CR LF (lone line feeds, lone carriage
// returns, and a line feed after a carriage return counted with it); every other byte is kept,
// a last line without an end included. Split as above, at line ends only.
// An empty source is refused: it has no line to copy.
TuneSongs CopyTuneSong(const std::string& bytes, const TuneWriteOptions& options);
// The same, read through `source` (twice: once to count its lines), each song handed to
// `song` once made and not kept.
TuneSongs CopyTuneSong(const ByteSource& source, const TuneWriteOptions& options, const SongSink& song);

}  // namespace tunx

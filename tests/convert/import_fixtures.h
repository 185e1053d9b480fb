// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "convert/importers.h"
#include "convert/melody.h"
#include "convert/tune_writer.h"

namespace tunx {

// What a note should be: a MIDI key (69 is A4, 440 Hz), or kRest, and its seconds.
inline constexpr int kRest = -1;
struct Expected {
  int key;
  double seconds;
};

// What the user is told of a melody's warnings, as LINE:COLUMN: message.
inline std::vector<std::string> Told(const Warnings& warnings) {
  std::vector<std::string> told;
  for (const ImportMessage& m : warnings.Told()) {
    told.push_back(std::to_string(m.place.line) + ":" + std::to_string(m.place.column) + ": " + m.message);
  }
  return told;
}

// A melody read: its notes are `notes`, exactly, and it warns of `warnings` as told.
inline void ExpectMelody(const MelodyResult& result, const std::vector<Expected>& notes,
                         const std::vector<std::string>& warnings) {
  ASSERT_TRUE(result.melody) << result.error.place.line << ":" << result.error.place.column << ": "
                             << result.error.message;
  const std::vector<MelodyNote>& got = result.melody->notes;
  ASSERT_EQ(got.size(), notes.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const double hz = notes[i].key == kRest ? 0 : EqualTemperedHz(notes[i].key - 69);
    EXPECT_NEAR(got[i].frequency, hz, 1e-9);
    EXPECT_NEAR(got[i].seconds, notes[i].seconds, 1e-12);
  }
  EXPECT_EQ(Told(result.melody->warnings), warnings);
}

// The TONE and WAIT lines of a written song (its header left out), without their line ends.
inline std::vector<std::string> NoteLines(const std::string& song) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < song.size()) {
    const std::size_t end = song.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF";
    if (end == std::string::npos) break;
    const std::string line = song.substr(start, end - start);
    if (line.rfind(';', 0) != 0) lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// The one song a melody makes, as NoteLines.
inline std::vector<std::string> WrittenLines(const MelodyResult& result) {
  EXPECT_TRUE(result.melody) << result.error.place.line << ":" << result.error.place.column << ": "
                             << result.error.message;
  if (!result.melody) return {};
  const TuneSongs songs = WriteTuneSongs(*result.melody, TuneWriteOptions{"fixture", false});
  EXPECT_EQ(songs.error, "");
  EXPECT_EQ(songs.songs.size(), 1u);
  return songs.songs.empty() ? std::vector<std::string>{} : NoteLines(songs.songs[0]);
}

// A source read in place that keeps count of what is asked of it: the most bytes one read
// asked for, and the bytes read in all. Its reads stop at `readable` bytes, as a failing
// disk's would.
struct CountedSource {
  std::string text;
  std::size_t readable = std::string::npos;
  std::size_t largestRead = 0;
  std::size_t bytesRead = 0;

  ByteSource Source() {
    return {text.size(), [this](std::size_t at, char* to, std::size_t n) {
              largestRead = std::max(largestRead, n);
              const std::size_t end = std::min(readable, text.size());
              const std::size_t got = at < end ? std::min(n, end - at) : 0;
              std::copy_n(text.data() + at, got, to);
              bytesRead += got;
              return got;
            }};
  }
};

}  // namespace tunx

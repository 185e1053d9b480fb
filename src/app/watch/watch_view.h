// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "watch_song.h"

namespace tunx {

// One row of the window as --watch draws it: plain printable text, and how it stands out.
struct WatchRow {
  enum class Style {
    kLine,     // a song line
    kHeard,    // the song line being heard
    kRule,     // the rule above the details, with the keys
    kDetail,   // a finding of the marked line
    kError,    // what keeps the song from playing
    kStatus,   // the status line
    kMessage,  // the window is too small
  };
  std::string text;
  Style style = Style::kLine;
  bool marked = false;  // the marker's line
  friend bool operator==(const WatchRow&, const WatchRow&) = default;
};

// What the status line tells.
struct WatchStatus {
  enum class State { kPlaying, kPaused, kStopped, kWaitingForFix };
  std::string file;
  std::string backend;
  double elapsedSeconds = 0;
  double songSeconds = 0;
  State state = State::kStopped;
};

std::string StatusText(const WatchStatus& status, int width);

// The window's rows for the song, the line heard (0: none) and the status, kept between
// draws for the marker and the scrolling. At least kMinColumns x kMinRows; smaller, one
// request for more room.
class WatchView {
 public:
  static constexpr int kMinColumns = 40;
  static constexpr int kMinRows = 10;

  // A new song (or the same one read again): the marker stays on its line where it can.
  void SetSong(const WatchSong* song);
  // Playback has begun: the marker follows what is heard again.
  void Follow() { following_ = true; }

  // The keys that move the marker; `page` is how many lines a PgUp or PgDn moves.
  enum class Move { kUp, kDown, kPageUp, kPageDown, kHome, kEnd };
  void MoveMarker(Move move, int rows);
  int marker() const { return marker_; }

  std::vector<WatchRow> Layout(int columns, int rows, int heardLine, const WatchStatus& status);

  // How many song lines the window shows at `rows` rows.
  static int SongRows(int rows);

 private:
  const WatchSong* song_ = nullptr;
  int marker_ = 1;
  bool following_ = true;
  int top_ = 1;  // the first line shown
};

}  // namespace tunx

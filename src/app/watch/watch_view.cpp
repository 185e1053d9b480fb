// SPDX-License-Identifier: MIT
#include "watch_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "player/song_check.h"
#include "watch/watch_song.h"

namespace tunx {

namespace {

// The rows under the song's lines: the rule, the details, the status line.
constexpr int kDetailRows = 3;

const char* StateName(WatchStatus::State state) {
  switch (state) {
    case WatchStatus::State::kPlaying: return "playing";
    case WatchStatus::State::kPaused: return "paused";
    case WatchStatus::State::kStopped: return "stopped";
    case WatchStatus::State::kWaitingForFix: return "waiting for a fix";
  }
  return "";
}

// Cuts to whole tenths before splitting, so no part can round up to 60: 59.97 s is 599 tenths and
// reads 0:59.9. Negative times read 0:00.0.
std::string MinutesSeconds(double seconds) {
  const auto tenths = static_cast<long long>(std::floor(std::max(seconds, 0.0) * 10));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

// Only cuts, never pads; callers that need a full row resize the result afterwards. Width is
// counted in bytes, one to a column.
std::string Fit(std::string text, int width) {
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  if (text.size() > w) text.resize(w);
  return text;
}

int Digits(int n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// Text already as wide as `width` or wider comes back whole. The width must not be negative, as it
// is converted to an unsigned size.
std::string RightAligned(const std::string& text, int width) {
  const auto w = static_cast<std::size_t>(width);
  return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
}

// One letter stands for the gravest finding, whatever their order: an error ends the search, a
// warning replaces a note, and a note only fills a blank. Note, warning, note gives "W".
const char* Mark(const WatchLine& line) {
  const char* mark = " ";
  for (const SongFinding& f : line.findings) {
    if (f.severity == SongFinding::Severity::kError) return "E";
    if (f.severity == SongFinding::Severity::kWarning) mark = "W";
    if (f.severity == SongFinding::Severity::kNote && *mark == ' ') mark = "n";
  }
  return mark;
}

const char* SeverityName(SongFinding::Severity severity) {
  switch (severity) {
    case SongFinding::Severity::kError: return "error";
    case SongFinding::Severity::kWarning: return "warning";
    case SongFinding::Severity::kNote: return "note";
  }
  return "";
}

}  // namespace

std::string StatusText(const WatchStatus& status, int width) {
  const std::string times = MinutesSeconds(status.elapsedSeconds) + "/" + MinutesSeconds(status.songSeconds);
  const std::string tail = "  " + status.backend + "  " + times + "  " + StateName(status.state);
  // The file's name gives way first: the rest is what changes.
  const int room = std::max(width - static_cast<int>(tail.size()), 0);
  std::string file = status.file;
  if (static_cast<int>(file.size()) > room) {
    // Keeps the end of the path, where the file's own name is. With room for 10,
    // "longsongname.txt" becomes "...ame.txt". With room for 3 or less the dots would leave
    // nothing of the name, so it is dropped.
    file =
        room > 3 ? "..." + file.substr(file.size() - static_cast<std::size_t>(room - 3)) : file.substr(0, 0);
  }
  // Cuts into the tail itself when the width is too small even for that.
  std::string text = Fit(file + tail, width);
  text.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return text;
}

int WatchView::SongRows(int rows) {
  // The 2 are the rule and the status line: a window of 24 rows leaves 19 for the song.
  return std::max(rows - 2 - kDetailRows, 1);
}

// The song is not copied: it must stay alive until another, or null, is set. The marker keeps its
// line number across a reload and moves only if the new song is shorter.
void WatchView::SetSong(const WatchSong* song) {
  song_ = song;
  const int count = song ? static_cast<int>(song->lines.size()) : 0;
  marker_ = std::clamp(marker_, 1, std::max(count, 1));
}

void WatchView::MoveMarker(Move move, int rows) {
  const int count = song_ ? static_cast<int>(song_->lines.size()) : 0;
  // One less than the rows shown, so that a line of the old page stays in sight. `rows` must be
  // the window height Layout gets for this to hold.
  const int page = std::max(SongRows(rows) - 1, 1);
  switch (move) {
    case Move::kUp: --marker_; break;
    case Move::kDown: ++marker_; break;
    case Move::kPageUp: marker_ -= page; break;
    case Move::kPageDown: marker_ += page; break;
    case Move::kHome: marker_ = 1; break;
    case Move::kEnd: marker_ = count; break;
  }
  // In an empty song kEnd sets 0 and this lifts it to 1; the upper bound is kept at 1 because
  // clamp needs it no lower than the lower one.
  marker_ = std::clamp(marker_, 1, std::max(count, 1));
  // Any move ends the following, even one that leaves the marker where it was; otherwise Layout
  // would pull it back to the heard line.
  following_ = false;
}

// Besides building the rows it updates marker_ and top_, so the scroll position carries over from
// one call to the next.
std::vector<WatchRow> WatchView::Layout(int columns, int rows, int heardLine, const WatchStatus& status) {
  std::vector<WatchRow> out;
  if (columns < kMinColumns || rows < kMinRows) {
    const std::string request = "Please enlarge this window to " + std::to_string(kMinColumns) + " x " +
                                std::to_string(kMinRows) + ".";
    const int width = std::max(columns, 1);
    // The request is broken at the window's width, not between words, and what does not fit in the
    // rows is dropped. At least one row is given.
    for (std::size_t at = 0; at < request.size() && static_cast<int>(out.size()) < std::max(rows, 1);
         at += static_cast<std::size_t>(width)) {
      out.push_back({request.substr(at, static_cast<std::size_t>(width)), WatchRow::Style::kMessage, false});
    }
    return out;
  }
  const std::vector<WatchLine> none;
  const std::vector<WatchLine>& lines = song_ ? song_->lines : none;
  const int count = static_cast<int>(lines.size());
  // With no line heard, the marker stays where it last was. The heard line is limited to this
  // song's count, as it may be past its end.
  if (following_ && heardLine > 0) marker_ = std::min(heardLine, std::max(count, 1));
  marker_ = std::clamp(marker_, 1, std::max(count, 1));

  // The window scrolls only as far as it must to keep the marker in it, with a line of
  // context either side where there is one.
  const int shown = SongRows(rows);
  const int context = shown > 4 ? 1 : 0;
  if (marker_ - context < top_) top_ = marker_ - context;
  if (marker_ + context > top_ + shown - 1) top_ = marker_ + context - shown + 1;
  top_ = std::clamp(top_, 1, std::max(count - shown + 1, 1));

  // Taken from the whole song rather than the rows in view, so the text does not shift sideways
  // while scrolling.
  const int numberWidth = std::max(Digits(count), 3);
  int sourceWidth = 0;
  if (song_ && song_->imported) {
    int highest = 0;
    for (const WatchLine& line : lines) highest = std::max(highest, line.sourceLine);
    sourceWidth = std::max(Digits(highest), 2);
  }
  for (int row = 0; row < shown; ++row) {
    const int number = top_ + row;
    if (number > count) {
      out.push_back({std::string(static_cast<std::size_t>(columns), ' '), WatchRow::Style::kLine, false});
      continue;
    }
    const WatchLine& line = lines[static_cast<std::size_t>(number) - 1];
    std::string text = std::string(number == marker_ ? ">" : " ") + Mark(line) +
                       RightAligned(std::to_string(number), numberWidth) + " ";
    // A line made from no source line gets blank brackets, which keeps the texts aligned.
    if (sourceWidth > 0) {
      text +=
          "[" + RightAligned(line.sourceLine > 0 ? std::to_string(line.sourceLine) : "", sourceWidth) + "] ";
    }
    text += line.text;
    text = Fit(text, columns);
    text.resize(static_cast<std::size_t>(columns), ' ');
    // Heard and marked are told separately, since one row can be both.
    out.push_back(
        {text, number == heardLine ? WatchRow::Style::kHeard : WatchRow::Style::kLine, number == marker_});
  }

  // The rule: the marked line, and the keys where there is room.
  std::string rule = "-- line " + std::to_string(count == 0 ? 0 : marker_) + " ";
  const std::string keys = " Space pause  Esc stop  r replay  Enter play from >  q quit ";
  // The keys are shown whole or not at all, with at least two dashes before them.
  if (static_cast<int>(rule.size() + keys.size()) + 2 <= columns) {
    rule += std::string(static_cast<std::size_t>(columns) - rule.size() - keys.size(), '-') + keys;
  }
  rule = Fit(rule, columns);
  rule.resize(static_cast<std::size_t>(columns), '-');
  out.push_back({rule, WatchRow::Style::kRule, false});

  // Gathered in order of importance, because only the first few fit: the error that stops the
  // song, then the marked line's findings, then those about the file.
  std::vector<WatchRow> details;
  if (status.state == WatchStatus::State::kWaitingForFix && song_ && !song_->error.empty()) {
    details.push_back({song_->error, WatchRow::Style::kError, false});
  }
  if (count > 0) {
    const WatchLine& line = lines[static_cast<std::size_t>(marker_) - 1];
    for (const SongFinding& f : line.findings) {
      details.push_back(
          {std::string(SeverityName(f.severity)) + ": " + f.message, WatchRow::Style::kDetail, false});
    }
  }
  if (song_) {
    for (const std::string& finding : song_->fileFindings)
      details.push_back({finding, WatchRow::Style::kDetail, false});
  }
  for (int i = 0; i < kDetailRows; ++i) {
    WatchRow row = i < static_cast<int>(details.size()) ? details[static_cast<std::size_t>(i)]
                                                        : WatchRow{"", WatchRow::Style::kDetail, false};
    // The last row gives way to a count that includes the detail it displaced: of 5 details two
    // are shown, then "(and 3 more)". Exactly three are all shown.
    if (i == kDetailRows - 1 && static_cast<int>(details.size()) > kDetailRows) {
      row.text = "(and " + std::to_string(details.size() - kDetailRows + 1) + " more)";
    }
    row.text = Fit(row.text, columns);
    row.text.resize(static_cast<std::size_t>(columns), ' ');
    out.push_back(row);
  }
  out.push_back({StatusText(status, columns), WatchRow::Style::kStatus, false});
  return out;
}

}  // namespace tunx

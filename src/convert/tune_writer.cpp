// SPDX-License-Identifier: MIT
#include "convert/tune_writer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "convert/tune_timing.h"
#include "services/tone_generator.h"

namespace tunx {

namespace {

constexpr int kLowestHz = 37;
constexpr int kHighestHz = 32767;
constexpr std::string_view kLineEnd = "\r\n";
constexpr double kLongestNoteSeconds = 3600;

// One TONE or WAIT line, and the period at which it starts to sound (counted from the start
// of its song), so that it can be timed again when a dropped note's time comes to it.
struct TimedLine {
  int frequency = 0;  // 0: a rest
  int hundredths = 0;
  int64_t start = 0;
  int sourceLine = 0;  // of the note it was made from
};

int64_t Periods(const TimedLine& line) {
  return line.frequency == 0 ? RestPeriods(line.hundredths) : TonePeriods(line.hundredths);
}

// The duration from `lowest` up whose line, started at `start`, ends nearest to `end`; the
// earlier of two that are as near. Periods grow with the duration, so a search finds it.
int NearestHundredths(bool tone, int lowest, int64_t start, double end) {
  const auto endOf = [&](int d) {
    return static_cast<double>(start) + (tone ? TonePeriods(d) : RestPeriods(d));
  };
  int lo = lowest, hi = kLongestLineHundredths;
  while (lo < hi) {  // the first duration that ends at or after `end`
    const int mid = lo + (hi - lo) / 2;
    if (endOf(mid) >= end) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo > lowest && end - endOf(lo - 1) <= endOf(lo) - end) return lo - 1;
  return lo;
}

// The pitch the player sounds for a whole `hz`: the timer's clock over a divisor rounded down.
double SoundedHz(int hz) {
  const int divisor = kTimerHz / hz;  // rounded down, as the generator takes it
  return static_cast<double>(kTimerHz) / divisor;
}

// The whole hertz, from `rounded` (the nearest to `hz`) on, that the player sounds nearest
// `hz`. Above a few hundred hertz the nearest whole hertz may take the next divisor, a few
// hertz sharp, where a neighbour keeps the divisor nearest the pitch (880.58 Hz, which the
// player sounds for 880, would come back from 881 as 881.23); of the whole hertz that give a
// divisor, the one nearest `hz` is written.
int NearestSoundedHz(double hz, int rounded) {
  int best = rounded;
  double bestError = std::abs(SoundedHz(rounded) - hz);
  const int divisor = static_cast<int>(kTimerHz / hz);
  for (int d = divisor - 1; d <= divisor + 1; ++d) {
    if (d < kTimerHz / kHighestHz || d > kTimerHz / kLowestHz) continue;
    const int highest = kTimerHz / d;           // the whole hertz with divisor d
    const int lowest = kTimerHz / (d + 1) + 1;  // lie from lowest to highest, if any
    if (lowest > highest) continue;
    const int f = std::clamp(rounded, std::max(lowest, kLowestHz), std::min(highest, kHighestHz));
    const double error = std::abs(SoundedHz(f) - hz);
    if (error < bestError) {
      best = f;
      bestError = error;
    }
  }
  return best;
}

// Header text: printable ASCII only, so that a comment line can neither end early nor hold
// bytes the screen would show as something else.
std::string Plain(std::string_view text) {
  std::string plain;
  for (const char c : text) plain += (c >= 32 && c < 127) ? c : '?';
  return plain;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Lays a melody's notes out as lines, one song at a time.
class LineTimer {
 public:
  explicit LineTimer(std::vector<ImportMessage>& warnings) : warnings_(warnings) {}

  // A fresh song whose time 0 is `origin` seconds into the melody.
  void Start(double originSeconds) {
    lines_.clear();
    origin_ = originSeconds;
    sounded_ = 0;
  }

  // The note that ends `endSeconds` into the melody.
  void Add(const MelodyNote& note, double endSeconds) {
    const double end = (endSeconds - origin_) * kPeriodsPerSecond;
    const int frequency = note.frequency <= 0 ? 0 : ToneHz(note);
    if (frequency == 0) {
      AddRest(end, note.place.line);
      return;
    }
    // Lines of the longest duration first, for a tone longer than one line holds.
    while (end - static_cast<double>(sounded_) > 2.0 * TonePeriods(kLongestLineHundredths)) {
      Push(TimedLine{frequency, kLongestLineHundredths, sounded_, note.place.line});
    }
    const double halfStep = 3;  // half the six periods a hundredth adds
    if (static_cast<double>(sounded_ + TonePeriods(1)) - end > halfStep) {
      // Even the shortest tone with its gap would overshoot: the time goes to the line before.
      warnings_.push_back({note.place, "a note of " + Number(note.seconds * 1000) +
                                           " ms is too short for the gap after a tone; dropped"});
      if (lines_.empty()) {
        AddRest(end, note.place.line);
      } else {
        TimedLine last = lines_.back();
        lines_.pop_back();
        sounded_ = last.start;
        last.hundredths =
            NearestHundredths(last.frequency != 0, last.frequency != 0 ? 1 : 0, last.start, end);
        if (last.hundredths > 0) Push(last);
      }
      return;
    }
    Push(TimedLine{frequency, NearestHundredths(true, 1, sounded_, end), sounded_, note.place.line});
  }

  const std::vector<TimedLine>& Lines() const { return lines_; }

  // What Add may change: the lines after the first `size`, and the last of those.
  struct Mark {
    std::size_t size = 0;
    TimedLine last;
  };
  Mark Marked() const { return {lines_.size(), lines_.empty() ? TimedLine{} : lines_.back()}; }
  // The lines as they were at `mark`.
  std::vector<TimedLine> LinesAt(const Mark& mark) const {
    std::vector<TimedLine> lines(
        lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(std::min(mark.size, lines_.size())));
    lines.resize(mark.size);
    if (mark.size > 0) lines.back() = mark.last;
    return lines;
  }

 private:
  void AddRest(double end, int sourceLine) {
    while (end - static_cast<double>(sounded_) > 2.0 * RestPeriods(kLongestLineHundredths)) {
      Push(TimedLine{0, kLongestLineHundredths, sounded_, sourceLine});
    }
    const int d = NearestHundredths(false, 0, sounded_, end);
    if (d > 0) Push(TimedLine{0, d, sounded_, sourceLine});  // "WAIT 0" would cut the tone before it
  }

  void Push(const TimedLine& line) {
    lines_.push_back(line);
    sounded_ = line.start + Periods(line);
  }

  int ToneHz(const MelodyNote& note) {
    const double hz = std::nearbyint(note.frequency);
    if (hz >= kLowestHz && hz <= kHighestHz) return NearestSoundedHz(note.frequency, static_cast<int>(hz));
    warnings_.push_back({note.place, "a frequency of " + Number(note.frequency) +
                                         " Hz is outside the player's " +
                                         "37 to 32767 Hz; written as the nearest it plays"});
    return hz < kLowestHz ? kLowestHz : kHighestHz;
  }

  std::vector<ImportMessage>& warnings_;
  std::vector<TimedLine> lines_;
  double origin_ = 0;
  int64_t sounded_ = 0;
};

std::vector<std::string> Header(const Melody& melody, const TuneWriteOptions& options) {
  std::vector<std::string> header;
  header.push_back("; " + Plain(melody.title.empty() ? options.sourceName : melody.title));
  header.push_back("; Imported from " + Plain(options.sourceName) + " by tunx --import");
  if (melody.tempoBpm) header.push_back("; Tempo: " + Number(*melody.tempoBpm) + " beats a minute");
  return header;
}

std::string LineText(const TimedLine& line) {
  if (line.frequency == 0) return "WAIT " + std::to_string(line.hundredths);
  return "TONE " + std::to_string(line.frequency) + " " + std::to_string(line.hundredths);
}

// The player never waits out a rest on a song's last line, so a song that ends in a rest
// closes with a comment after it: the rest is then heard, as the melody has it.
constexpr std::string_view kClosing = "; End";

bool EndsInRest(const std::vector<TimedLine>& lines) {
  return !lines.empty() && lines.back().frequency == 0;
}

int LineCount(const std::vector<std::string>& header, const std::vector<TimedLine>& lines) {
  return static_cast<int>(header.size() + lines.size()) + (EndsInRest(lines) ? 1 : 0);
}

std::string Song(const std::vector<std::string>& header, const std::vector<TimedLine>& lines) {
  std::string song;
  for (const std::string& h : header) (song += h) += kLineEnd;
  for (const TimedLine& line : lines) (song += LineText(line)) += kLineEnd;
  if (EndsInRest(lines)) (song += kClosing) += kLineEnd;
  return song;
}

std::vector<int> SourceLines(const std::vector<std::string>& header, const std::vector<TimedLine>& lines) {
  std::vector<int> sources(header.size(), 0);
  for (const TimedLine& line : lines) sources.push_back(line.sourceLine);
  if (EndsInRest(lines)) sources.push_back(0);
  return sources;
}

std::string TooLong(int needed) {
  return "needs " + std::to_string(needed) + " lines, more than the " + std::to_string(kPlayerLineLimit) +
         " the player holds; --split writes it as several songs";
}

}  // namespace

TuneSongs WriteTuneSongs(const Melody& melody, const TuneWriteOptions& options) {
  TuneSongs out;
  for (const MelodyNote& note : melody.notes) {
    if (!(note.seconds >= 0 && note.seconds <= kLongestNoteSeconds)) {
      out.error = "a note lasts more than an hour";
      return out;
    }
  }
  const std::vector<std::string> header = Header(melody, options);
  // Where each note's line should end, `end` being where the note itself ends. Onsets are
  // what counts, and a rest starts none: a tone before a rest sounds as long as the source's,
  // its gap taken from the rest (which keeps the rest of its time, and its place).
  const double gapSeconds = GapPeriods() / kPeriodsPerSecond;
  const auto lineEnd = [&](std::size_t i, double end) {
    const std::vector<MelodyNote>& notes = melody.notes;
    if (notes[i].frequency <= 0 || i + 1 == notes.size() || notes[i + 1].frequency > 0) return end;
    return end + std::min(gapSeconds, notes[i + 1].seconds);
  };
  LineTimer timer(out.warnings);
  timer.Start(0);
  double end = 0;
  for (std::size_t i = 0; i < melody.notes.size(); ++i) {
    end += melody.notes[i].seconds;
    timer.Add(melody.notes[i], lineEnd(i, end));
  }
  out.linesNeeded = LineCount(header, timer.Lines());
  if (out.linesNeeded <= kPlayerLineLimit && !options.split) {
    out.songs.push_back(Song(header, timer.Lines()));
    out.sourceLines.push_back(SourceLines(header, timer.Lines()));
    return out;
  }
  if (!options.split) {
    out.error = TooLong(out.linesNeeded);
    return out;
  }

  // Each part is timed again from its own first note, so that it plays on its own; a part
  // is closed before the note that could take it past the limit (a long note may need
  // several lines, and a dropped note may change the line before it).
  std::vector<ImportMessage> partWarnings;
  LineTimer part(partWarnings);
  std::vector<std::string> partHeader = header;
  partHeader.emplace_back("; Part N of N");  // its place: the count is known only at the end
  std::vector<std::vector<TimedLine>> partLines;
  double start = 0;
  end = 0;
  part.Start(0);
  for (std::size_t i = 0; i < melody.notes.size(); ++i) {
    const MelodyNote& note = melody.notes[i];
    const LineTimer::Mark before = part.Marked();
    const double noteEnd = end + note.seconds;
    part.Add(note, lineEnd(i, noteEnd));
    if (LineCount(partHeader, part.Lines()) > kPlayerLineLimit && before.size > 0) {
      partLines.push_back(part.LinesAt(before));
      start = end;
      part.Start(start);
      part.Add(note, lineEnd(i, noteEnd));
    }
    end = noteEnd;
  }
  partLines.push_back(part.Lines());
  const std::string count = std::to_string(partLines.size());
  for (std::size_t i = 0; i < partLines.size(); ++i) {
    partHeader.back() = "; Part " + std::to_string(i + 1) + " of " + count;
    out.songs.push_back(Song(partHeader, partLines[i]));
    out.sourceLines.push_back(SourceLines(partHeader, partLines[i]));
  }
  return out;
}

TuneSongs CopyTuneSong(const std::string& bytes, const TuneWriteOptions& options) {
  TuneSongs out;
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // bytes since the last line end
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(std::move(line) + std::string(kLineEnd));
      line.clear();
      open = false;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  out.linesNeeded = static_cast<int>(lines.size());
  if (!options.split && out.linesNeeded > kPlayerLineLimit) {
    out.error = TooLong(out.linesNeeded);
    return out;
  }
  for (std::size_t i = 0; i < lines.size() || out.songs.empty(); i += kPlayerLineLimit) {
    std::string song;
    for (std::size_t j = i; j < std::min(lines.size(), i + kPlayerLineLimit); ++j) song += lines[j];
    out.songs.push_back(std::move(song));
    if (lines.empty()) break;
  }
  return out;
}

}  // namespace tunx

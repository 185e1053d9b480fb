// SPDX-License-Identifier: MIT
#include "convert/tune_writer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "byte_window.h"
#include "convert/importers.h"
#include "convert/tune_timing.h"
#include "services/text.h"
#include "services/tone_generator.h"

namespace tunx {

namespace {

constexpr int kLowestHz = kPlayerLowestHz;
constexpr int kHighestHz = kPlayerHighestHz;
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

// Lays a melody's notes out as lines, one song at a time. Past `keep` lines it holds only
// the last and counts the rest: Add changes no line but the last (a line it takes back for a
// dropped note's time it always puts back, longer), so the count stays exact.
class LineTimer {
 public:
  explicit LineTimer(Warnings& warnings, std::size_t keep = SIZE_MAX) : warnings_(warnings), keep_(keep) {}

  // A fresh song whose time 0 is `origin` seconds into the melody.
  void Start(double originSeconds) {
    lines_.clear();
    scrolled_ = 0;
    hasTone_ = false;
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

  // Every line, while there are no more than `keep`.
  const std::vector<TimedLine>& Lines() const { return lines_; }
  int64_t Count() const { return scrolled_ + static_cast<int64_t>(lines_.size()); }
  bool HasTone() const { return hasTone_; }
  bool EndsInRest() const { return !lines_.empty() && lines_.back().frequency == 0; }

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
    if (lines_.size() >= keep_ && keep_ > 0) {
      scrolled_ += static_cast<int64_t>(lines_.size()) - 1;
      lines_.erase(lines_.begin(), lines_.end() - 1);
    }
    lines_.push_back(line);
    hasTone_ = hasTone_ || line.frequency != 0;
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

  Warnings& warnings_;
  std::size_t keep_;
  std::vector<TimedLine> lines_;
  int64_t scrolled_ = 0;
  bool hasTone_ = false;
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

std::string TooLong(int64_t needed) {
  return "needs " + std::to_string(needed) + " lines, more than the " + std::to_string(kPlayerLineLimit) +
         " the player holds; --split writes it as several songs";
}

// Each note with the time its line should end at, `end` being where the note itself ends.
// Onsets are what counts, and a rest starts none: a tone before a rest sounds as long as the
// source's, its gap taken from the rest (which keeps the rest of its time, and its place).
// `each(note, end before it, its end, its line's end)`, one note behind the source.
template <typename Each>
void WalkNotes(const NoteSource& notes, Each each) {
  const double gapSeconds = GapPeriods() / kPeriodsPerSecond;
  std::optional<MelodyNote> held;
  double end = 0;
  const auto flush = [&](const MelodyNote* next) {
    const double noteEnd = end + held->seconds;
    const bool gapTaken = held->frequency > 0 && next != nullptr && next->frequency <= 0;
    each(*held, end, noteEnd, gapTaken ? noteEnd + std::min(gapSeconds, next->seconds) : noteEnd);
    end = noteEnd;
  };
  notes([&](const MelodyNote& note) {
    if (held) flush(&note);
    held = note;
  });
  if (held) flush(nullptr);
}

// Lays a melody out as parts of at most kPlayerLineLimit lines under a header of
// `headerLines`, note by note: each part is timed again from its own first note, so that it
// plays on its own, and is closed before the note that could take it past the limit (a long
// note may need several lines, and a dropped note may change the line before it). `made`
// gets each part's lines, and stops the laying by returning false.
class PartLayer {
 public:
  PartLayer(std::size_t headerLines, std::function<bool(const std::vector<TimedLine>&)> made)
      : headerLines_(headerLines), made_(std::move(made)), part_(warnings_) {
    part_.Start(0);
  }
  PartLayer(const PartLayer&) = delete;  // its timer holds on to its warnings
  PartLayer& operator=(const PartLayer&) = delete;

  void Add(const MelodyNote& note, double end, double lineEnd) {
    if (!going_) return;
    const LineTimer::Mark before = part_.Marked();
    part_.Add(note, lineEnd);
    if (Lines() > kPlayerLineLimit && before.size > 0) {
      going_ = made_(part_.LinesAt(before));
      part_.Start(end);
      part_.Add(note, lineEnd);
    }
  }
  void Finish() {
    if (going_) made_(part_.Lines());
  }

 private:
  int Lines() const {
    const std::vector<TimedLine>& lines = part_.Lines();
    return static_cast<int>(headerLines_ + lines.size()) + (EndsInRest(lines) ? 1 : 0);
  }

  std::size_t headerLines_;
  std::function<bool(const std::vector<TimedLine>&)> made_;
  Warnings warnings_;  // told once already, by the whole melody's timing
  LineTimer part_;
  bool going_ = true;
};

// Each song made, with the source line of each of its lines.
using MadeSongSink = std::function<bool(std::string song, const std::vector<int>& sourceLines)>;

TuneSongs StreamSongs(const Melody& melody, const NoteSource& notes, const TuneWriteOptions& options,
                      const MadeSongSink& song) {
  TuneSongs out;
  // The whole melody timed once, holding no more lines than one song takes: whether it fits,
  // and what it warns of; with --split, its parts counted too, under either header it may
  // have (it is known once the notes have been read), for the parts' own headers.
  LineTimer timer(out.warnings, kPlayerLineLimit + 1);
  timer.Start(0);
  constexpr std::size_t kShortHeader = 2;  // without a tempo
  std::size_t parts[2] = {0, 0};
  std::optional<PartLayer> counters[2];
  for (std::size_t lines = kShortHeader; lines <= kShortHeader + 1 && options.split; ++lines) {
    counters[lines - kShortHeader].emplace(lines + 1, [&parts, lines](const std::vector<TimedLine>&) {
      ++parts[lines - kShortHeader];
      return true;
    });
  }
  std::optional<SourcePlace> first;
  WalkNotes(notes, [&](const MelodyNote& note, double end, double, double lineEnd) {
    if (!out.error.empty()) return;
    if (!first) first = note.place;
    if (!(note.seconds >= 0 && note.seconds <= kLongestNoteSeconds)) {
      out.error = "a note lasts more than an hour";
      out.errorPlace = note.place;
      return;
    }
    timer.Add(note, lineEnd);
    for (std::optional<PartLayer>& counter : counters) {
      if (counter) counter->Add(note, end, lineEnd);
    }
  });
  if (!out.error.empty()) return out;
  for (std::optional<PartLayer>& counter : counters) {
    if (counter) counter->Finish();
  }
  // Read once the notes have been: a source that makes them as it goes knows its title then.
  const std::vector<std::string> header = Header(melody, options);
  const int64_t needed = static_cast<int64_t>(header.size()) + timer.Count() + (timer.EndsInRest() ? 1 : 0);
  out.linesNeeded = static_cast<int>(std::min<int64_t>(needed, INT_MAX));
  if (!timer.HasTone()) {
    // Every note a rest, or dropped as too short: a song of silence is nothing imported.
    out.error = "no note the player can sound: every note is a rest or too short for the gap after a tone";
    out.errorPlace = first.value_or(SourcePlace{});
    return out;
  }
  if (needed <= kPlayerLineLimit && !options.split) {
    song(Song(header, timer.Lines()), SourceLines(header, timer.Lines()));
    return out;
  }
  if (!options.split) {
    out.error = TooLong(needed);
    return out;
  }

  // The parts, now that their number is known, each handed on as it is made.
  std::vector<std::string> partHeader = header;
  partHeader.emplace_back();
  const std::string count = std::to_string(parts[header.size() - kShortHeader]);
  std::size_t made = 0;
  PartLayer writer(partHeader.size(), [&](const std::vector<TimedLine>& lines) {
    partHeader.back() = "; Part " + std::to_string(++made) + " of " + count;
    return song(Song(partHeader, lines), SourceLines(partHeader, lines));
  });
  WalkNotes(notes, [&writer](const MelodyNote& note, double end, double, double lineEnd) {
    writer.Add(note, end, lineEnd);
  });
  writer.Finish();
  return out;
}

}  // namespace

TuneSongs StreamTuneSongs(const Melody& melody, const NoteSource& notes, const TuneWriteOptions& options,
                          const SongSink& song) {
  return StreamSongs(melody, notes, options,
                     [&song](std::string made, const std::vector<int>&) { return song(std::move(made)); });
}

TuneSongs WriteTuneSongs(const Melody& melody, const TuneWriteOptions& options) {
  std::vector<std::string> songs;
  std::vector<std::vector<int>> sourceLines;
  TuneSongs out = StreamSongs(
      melody,
      [&melody](const std::function<void(const MelodyNote&)>& take) {
        for (const MelodyNote& note : melody.notes) take(note);
      },
      options,
      [&songs, &sourceLines](std::string made, const std::vector<int>& sources) {
        songs.push_back(std::move(made));
        sourceLines.push_back(sources);
        return true;
      });
  out.songs = std::move(songs);
  out.sourceLines = std::move(sourceLines);
  return out;
}

TuneSongs CopyTuneSong(const std::string& bytes, const TuneWriteOptions& options) {
  std::vector<std::string> songs;
  TuneSongs out = CopyTuneSong(BytesOf(bytes), options, [&songs](std::string song) {
    songs.push_back(std::move(song));
    return true;
  });
  out.songs = std::move(songs);
  return out;
}

TuneSongs CopyTuneSong(const ByteSource& source, const TuneWriteOptions& options, const SongSink& song) {
  TuneSongs out;
  // Each line's bytes handed on, then `lineEnd(true)` for its line end, made CR LF, or
  // `lineEnd(false)` for a last line without one.
  const auto walk = [&source](const auto& byte, const auto& lineEnd) {
    ByteWindow bytes(source);
    bool open = false;  // bytes since the last line end
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const int c = bytes.At(i);
      if (c < 0) return false;
      if (c == '\r' || c == '\n') {
        if (c == '\r' && bytes.At(i + 1) == '\n') ++i;
        lineEnd(true);
        open = false;
      } else {
        byte(static_cast<char>(c));
        open = true;
      }
    }
    if (open) lineEnd(false);
    return !bytes.Unreadable();
  };
  // The first reading counts the lines and each song's bytes; the second makes the songs,
  // each held only until it is handed on.
  // The player reads no line longer than one of its texts, so a song part never holds more
  // than its lines of that length.
  int64_t lines = 0;
  std::size_t length = 0;
  std::optional<int64_t> tooLong;  // the first line longer than that
  std::vector<std::size_t> sizes{0};
  const bool read = walk(
      [&](char) {
        ++sizes.back();
        if (++length > static_cast<std::size_t>(kMaxTextLength) && !tooLong) tooLong = lines + 1;
      },
      [&](bool ended) {
        if (ended) sizes.back() += kLineEnd.size();
        length = 0;
        if (++lines % kPlayerLineLimit == 0) sizes.push_back(0);
      });
  if (!read) {
    out.error = "cannot be read to its end";
    return out;
  }
  if (tooLong) {
    out.error = "a line longer than the " + std::to_string(kMaxTextLength) + " bytes the player reads in one";
    out.errorPlace = {static_cast<int>(std::min<int64_t>(*tooLong, INT_MAX)), kMaxTextLength + 1};
    return out;
  }
  out.linesNeeded = static_cast<int>(std::min<int64_t>(lines, INT_MAX));
  if (!options.split && lines > kPlayerLineLimit) {
    out.error = TooLong(lines);
    return out;
  }
  if (lines == 0) {
    out.error = "the file is empty: no line to copy";
    out.errorPlace = {1, 1};
    return out;
  }
  std::string made;
  std::size_t part = 0;
  int64_t line = 0;
  bool stopped = false;
  made.reserve(sizes[0]);
  const auto next = [&] {
    if (stopped) return;
    if (!song(std::move(made))) stopped = true;
    made = std::string();
    if (++part < sizes.size()) made.reserve(sizes[part]);
  };
  walk([&made](char c) { made += c; },
       [&](bool ended) {
         if (ended) made += kLineEnd;
         if (++line % kPlayerLineLimit == 0) next();
       });
  if (line % kPlayerLineLimit != 0) next();
  return out;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
// RTTTL: "name:d=4,o=6,b=63:8c,8d#.,p,2g5". The defaults' section gives the duration (1 to
// 32), the octave (4 to 7) and the beats a minute; each note is [duration]pitch[#][.][octave]
// (a dot may also stand after the octave), the pitch c to b, or p for a pause.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/importers.h"
#include "convert/melody.h"

namespace tunx {

namespace {

constexpr int kMaxBeats = 900;

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

// A ringtone as read from its lines: their texts laid end to end, each line's start kept so
// that a place in `text` is told as a line and a column of the file.
struct Ringtone {
  struct Piece {
    std::size_t at = 0;  // where the line's text starts in `text`
    int line = 0;        // 1-based line of the file
  };
  std::string text;
  std::vector<Piece> pieces;  // in file order, never empty, each of at least one character
  int colons = 0;             // how many of the sections' ":" it holds so far

  void Add(int line, std::string_view body) {
    pieces.push_back({text.size(), line});
    text += body;
    colons += static_cast<int>(std::count(body.begin(), body.end(), ':'));
  }

  SourcePlace Place(std::size_t at) const {
    const auto next = std::upper_bound(pieces.begin(), pieces.end(), at,
                                       [](std::size_t a, const Piece& piece) { return a < piece.at; });
    const Piece& piece = *std::prev(next);
    return {piece.line, static_cast<int>(at - piece.at) + 1};
  }
};

// Whether a line goes on with the ringtone before it rather than starting one of its own.
// A ringtone starts with its name and a ":", so a line without a ":", or one that opens with
// the "," between notes, goes on with the one before. So does a line that closes the defaults
// of a ringtone whose name alone stands on the lines before ("name:" then "d=4,o=5,b=100:...").
// A line with a name and its ":" after a ringtone that ends in a "," starts a ringtone: notes
// hold no ":", and a ringtone on one line may end with a ",".
bool GoesOn(const Ringtone& tone, std::string_view body) {
  const auto colons = std::count(body.begin(), body.end(), ':');
  if (colons == 0 || body[body.find_first_not_of(" \t")] == ',') return true;
  return tone.colons == 1 && colons == 1;
}

// The file's ringtones. Line ends are CR, LF or CR LF; blank lines and the blanks that end a
// line count for nothing. The lines of one ringtone are joined with nothing between them, as
// its blanks are free and a long ringtone may be wrapped anywhere, inside a number too.
std::vector<Ringtone> Ringtones(std::string_view text) {
  std::vector<Ringtone> tones;
  int line = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    ++line;
    std::string_view body = text.substr(start, end - start);
    while (!body.empty() && Blank(body.back())) body.remove_suffix(1);
    if (!body.empty()) {
      if (tones.empty() || !GoesOn(tones.back(), body)) tones.emplace_back();
      tones.back().Add(line, body);
    }
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return tones;
}

bool ValidDuration(int d) {
  return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32;
}

// Reads one ringtone; errors carry the line and column where the fault stands.
class RingtoneReader {
 public:
  explicit RingtoneReader(const Ringtone& tone) : tone_(tone) {}

  MelodyResult Read() {
    Melody melody;
    const std::size_t nameEnd = tone_.text.find(':');
    if (nameEnd == std::string_view::npos)
      return Fail(tone_.text.size(), "no \":\" after the ringtone's name");
    melody.title = Trimmed(std::string_view(tone_.text).substr(0, nameEnd));
    pos_ = nameEnd + 1;
    if (!ReadDefaults()) return failure_;
    melody.tempoBpm = beats_;
    const double wholeSeconds = 4 * 60.0 / beats_;
    for (;;) {
      SkipBlanks();
      if (pos_ >= tone_.text.size()) break;
      const std::size_t noteStart = pos_;
      MelodyNote note;
      note.place = Place(noteStart);
      int duration = duration_;
      if (std::isdigit(Peek()) != 0) {
        duration = ReadNumber();
        if (!ValidDuration(duration)) return Fail(noteStart, "a duration must be 1, 2, 4, 8, 16 or 32");
      }
      SkipBlanks();
      const char pitch = static_cast<char>(std::tolower(Peek()));
      static constexpr std::array<int, 8> kFromA = {0, 2, -9, -7, -5, -4, -2, 2};  // a b c d e f g h
      if (pitch != 'p' && (pitch < 'a' || pitch > 'h')) {
        return Fail(pos_, pos_ >= tone_.text.size()
                              ? "a note ends without its pitch"
                              : "expected a note (c, d, e, f, g, a, b) or p for a pause");
      }
      ++pos_;
      int semitones = pitch == 'p' ? 0 : kFromA[static_cast<std::size_t>(pitch - 'a')];
      SkipBlanks();
      if (Peek() == '#') {
        if (pitch == 'p') return Fail(pos_, "a pause cannot be sharp");
        ++semitones;
        ++pos_;
        SkipBlanks();
      }
      bool dotted = Take('.');
      int octave = octave_;
      if (std::isdigit(Peek()) != 0) {
        const std::size_t at = pos_;
        octave = ReadNumber();
        if (octave < 4 || octave > 7) return Fail(at, "an octave must be 4 to 7");
        SkipBlanks();
      }
      if (Take('.')) {
        if (dotted) return Fail(pos_ - 1, "a note has one dot at most");
        dotted = true;
      }
      if (pos_ < tone_.text.size() && !Take(',')) return Fail(pos_, "expected \",\" between notes");
      note.seconds = wholeSeconds / duration * (dotted ? 1.5 : 1.0);
      if (pitch != 'p') note.frequency = EqualTemperedHz(semitones + 12.0 * (octave - 4));
      melody.notes.push_back(note);
    }
    if (melody.notes.empty()) return Fail(pos_, "the ringtone has no notes");
    MelodyResult result;
    result.melody = std::move(melody);
    return result;
  }

 private:
  // "d=4,o=6,b=63:", each setting at most once, any of them left out.
  bool ReadDefaults() {
    const std::size_t end = tone_.text.find(':', pos_);
    if (end == std::string_view::npos) {
      Fail(tone_.text.size(), "no \":\" after the defaults (d=, o=, b=)");
      return false;
    }
    SkipBlanks();
    while (pos_ < end) {
      const std::size_t at = pos_;
      const char key = static_cast<char>(std::tolower(Peek()));
      ++pos_;
      SkipBlanks();
      if ((key != 'd' && key != 'o' && key != 'b') || !Take('=')) {
        Fail(at, "expected a default: d=duration, o=octave or b=beats a minute");
        return false;
      }
      SkipBlanks();
      if (std::isdigit(Peek()) == 0) {
        Fail(pos_, "expected a number");
        return false;
      }
      const int value = ReadNumber();
      if (key == 'd' && !ValidDuration(value)) {
        Fail(at, "a duration must be 1, 2, 4, 8, 16 or 32");
        return false;
      }
      if (key == 'o' && (value < 4 || value > 7)) {
        Fail(at, "an octave must be 4 to 7");
        return false;
      }
      if (key == 'b' && (value < 1 || value > kMaxBeats)) {
        Fail(at, "beats a minute must be 1 to 900");
        return false;
      }
      (key == 'd' ? duration_ : key == 'o' ? octave_ : beats_) = value;
      SkipBlanks();
      if (pos_ < end && !Take(',')) {
        Fail(pos_, "expected \",\" between defaults");
        return false;
      }
      SkipBlanks();
    }
    pos_ = end + 1;
    return true;
  }

  unsigned char Peek() const {
    return pos_ < tone_.text.size() ? static_cast<unsigned char>(tone_.text[pos_]) : 0;
  }
  bool Take(char c) {
    if (pos_ >= tone_.text.size() || tone_.text[pos_] != c) return false;
    ++pos_;
    SkipBlanks();
    return true;
  }
  void SkipBlanks() {
    while (pos_ < tone_.text.size() && Blank(tone_.text[pos_])) ++pos_;
  }
  // Digits, at most a few of them counted: a longer run is out of range anyway.
  int ReadNumber() {
    int value = 0;
    while (std::isdigit(Peek()) != 0) {
      if (value < 100000) value = value * 10 + (Peek() - '0');
      ++pos_;
    }
    return value;
  }
  SourcePlace Place(std::size_t at) const { return tone_.Place(at); }
  MelodyResult Fail(std::size_t at, std::string message) {
    failure_ = MelodyResult::Failed(Place(at), std::move(message));
    return failure_;
  }
  static std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
  }

  const Ringtone& tone_;
  std::size_t pos_ = 0;
  int duration_ = 4;
  int octave_ = 6;
  int beats_ = 63;
  MelodyResult failure_;
};

}  // namespace

MelodyResult ImportRtttl(std::string_view text, const MelodyChoice& choice) {
  const std::vector<Ringtone> tones = Ringtones(text);
  if (tones.empty()) return MelodyResult::Failed({1, 1}, "no ringtone in the file");
  const int track = choice.track == 0 ? 1 : choice.track;
  if (track < 1 || track > static_cast<int>(tones.size())) {
    return MelodyResult::Failed({}, "there is no ringtone " + std::to_string(track) + ": the file holds " +
                                        std::to_string(tones.size()));
  }
  return RingtoneReader(tones[static_cast<std::size_t>(track - 1)]).Read();
}

TrackList RtttlTracks(std::string_view text) {
  TrackList list;
  for (const Ringtone& tone : Ringtones(text)) {
    MelodyResult read = RingtoneReader(tone).Read();
    if (!read.melody) {
      list.error = read.error;
      return list;
    }
    list.tracks.push_back(read.melody->title + ", " + std::to_string(read.melody->notes.size()) + " notes");
  }
  return list;
}

}  // namespace tunx

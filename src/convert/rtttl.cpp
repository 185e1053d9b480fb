// SPDX-License-Identifier: MIT
// RTTTL: "name:d=4,o=6,b=63:8c,8d#.,p,2g5". The defaults' section gives the duration (a
// whole note over 1 to 64), the octave (0 to 8) and the beats a minute; each note is
// [duration]pitch[#][.][octave] (a dot may also stand after the octave), the pitch c to b,
// or p for a pause.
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
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

// The file's ringtones. Line ends are CR, LF or CR LF; blank lines, the blanks that end a
// line and a UTF-8 byte order mark count for nothing. The lines of one ringtone are joined with nothing
// between them, as its blanks are free and a long ringtone may be wrapped anywhere, inside a number too.
std::vector<Ringtone> Ringtones(std::string_view text) {
  std::vector<Ringtone> tones;
  int line = 0;
  std::size_t start = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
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

constexpr int kLongestDuration = 64;
constexpr int kHighestOctave = 8;
constexpr int kDefaultBeats = 63;

// Whether a section of the ringtone opens as its defaults do: "d=4,...", "b = 100", or a
// stray comma first (a letter run and "=" after blanks and commas).
bool LooksLikeDefaults(std::string_view section) {
  std::size_t i = section.find_first_not_of(" \t,");
  if (i == std::string_view::npos) return false;
  const std::size_t letters = i;
  while (i < section.size() && std::isalpha(static_cast<unsigned char>(section[i])) != 0) ++i;
  if (i == letters) return false;
  i = section.find_first_not_of(" \t", i);
  return i != std::string_view::npos && section[i] == '=';
}

bool IsBlank(std::string_view section) {
  return section.find_first_not_of(" \t") == std::string_view::npos;
}

// One kind of fault a ringtone may repeat many times over (empty notes in a long one): told
// once, where it first stands, with how many there were.
struct RepeatedFault {
  std::optional<SourcePlace> first;
  std::string firstText;
  int count = 0;

  void Add(SourcePlace place, std::string text = "") {
    if (count++ == 0) {
      first = place;
      firstText = std::move(text);
    }
  }
  std::string Counted(const char* one, const char* many) const {
    return count == 1 ? one : std::to_string(count) + " " + many;
  }
};

// Reads one ringtone; errors carry the line and column where the fault stands. Ringtones
// from the wild are read as their writers meant them where that is plain: "_" for the sharp,
// a sharp before the letter, "h" for b, a dot anywhere around the pitch and octave, octaves
// 0 to 8, any duration to 64, a ":" in the name, a bpm of words; what is skipped or guessed
// is told in a warning.
class RingtoneReader {
 public:
  explicit RingtoneReader(const Ringtone& tone) : tone_(tone) {}

  MelodyResult Read() {
    Melody melody;
    const std::string_view text = tone_.text;
    const std::size_t nameEnd = text.find(':');
    if (nameEnd == std::string_view::npos) return Fail(text.size(), "no \":\" after the ringtone's name");
    const std::size_t defaultsStart = DefaultsStart(nameEnd);
    const std::size_t defaultsEnd = text.find(':', defaultsStart);
    if (defaultsEnd == std::string_view::npos)
      return Fail(text.size(), "no \":\" after the defaults (d=, o=, b=)");
    melody.title = Trimmed(text.substr(0, defaultsStart - 1));
    if (defaultsStart - 1 != nameEnd)
      melody.warnings.push_back({Place(nameEnd), "a \":\" in the ringtone's name, kept as part of it"});
    pos_ = defaultsStart;
    if (!ReadDefaults(defaultsEnd, melody.warnings)) return failure_;
    pos_ = defaultsEnd + 1;
    melody.tempoBpm = beats_;
    const double wholeSeconds = 4 * 60.0 / beats_;
    RepeatedFault emptyNotes;
    for (;;) {
      SkipBlanks();
      if (pos_ >= text.size()) break;
      if (Peek() == ',') {
        emptyNotes.Add(Place(pos_));
        ++pos_;
        continue;
      }
      std::optional<MelodyNote> note = ReadNote(wholeSeconds);
      if (!note) return failure_;
      melody.notes.push_back(*note);
    }
    if (emptyNotes.first) {
      melody.warnings.push_back({*emptyNotes.first, emptyNotes.Counted("an empty note", "empty notes") +
                                                        " between commas skipped"});
    }
    if (melody.notes.empty()) return Fail(pos_, "the ringtone has no notes");
    MelodyResult result;
    result.melody = std::move(melody);
    return result;
  }

 private:
  // Where the defaults start. A ":" ends the name, unless the name holds one itself
  // ("Bullet me: :d=4,o=5:..."): then the defaults are the first later section that opens
  // as defaults do, or else the first blank one; a name of plain words and no such section
  // leaves the first ":" as the name's end.
  std::size_t DefaultsStart(std::size_t nameEnd) const {
    const std::string_view text = tone_.text;
    std::optional<std::size_t> blank;
    for (std::size_t start = nameEnd + 1;;) {
      const std::size_t end = text.find(':', start);
      if (end == std::string_view::npos) break;  // the notes, not the defaults
      const std::string_view section = text.substr(start, end - start);
      if (LooksLikeDefaults(section)) return start;
      if (!blank && IsBlank(section)) blank = start;
      start = end + 1;
    }
    return blank.value_or(nameEnd + 1);
  }

  // "[duration][.][sharp]pitch[sharp][.][octave][.]", one sharp ("#" or "_") and one dot at
  // most, blanks free between them.
  std::optional<MelodyNote> ReadNote(double wholeSeconds) {
    const std::size_t noteStart = pos_;
    MelodyNote note;
    note.place = Place(noteStart);
    int duration = duration_;
    if (std::isdigit(Peek()) != 0) {
      duration = ReadNumber();
      if (duration < 1 || duration > kLongestDuration) return Failed(noteStart, kBadDuration);
      SkipBlanks();
    }
    bool dotted = Take('.');
    std::optional<std::size_t> sharp;
    if (Peek() == '#' || Peek() == '_') {
      sharp = pos_++;
      SkipBlanks();
    }
    const char pitch = static_cast<char>(std::tolower(Peek()));
    static constexpr std::array<int, 8> kFromA = {0, 2, -9, -7, -5, -4, -2, 2};  // a b c d e f g h
    if (pitch != 'p' && (pitch < 'a' || pitch > 'h')) {
      return Failed(pos_, pos_ >= tone_.text.size()
                              ? "a note ends without its pitch"
                              : "expected a note (c, d, e, f, g, a, b) or p for a pause");
    }
    ++pos_;
    SkipBlanks();
    for (;;) {
      if (Peek() == '#' || Peek() == '_') {
        if (sharp) return Failed(pos_, "a note has one sharp at most");
        sharp = pos_++;
      } else if (Peek() == '.') {
        if (dotted) return Failed(pos_, "a note has one dot at most");
        dotted = true;
        ++pos_;
      } else {
        break;
      }
      SkipBlanks();
    }
    if (pitch == 'p' && sharp) return Failed(*sharp, "a pause cannot be sharp");
    int octave = octave_;
    if (std::isdigit(Peek()) != 0) {
      const std::size_t at = pos_;
      octave = ReadNumber();
      if (octave > kHighestOctave) return Failed(at, kBadOctave);
      SkipBlanks();
    }
    if (Peek() == '.') {
      if (dotted) return Failed(pos_, "a note has one dot at most");
      dotted = true;
      ++pos_;
      SkipBlanks();
    }
    if (pos_ < tone_.text.size() && !Take(',')) return Failed(pos_, "expected \",\" between notes");
    note.seconds = wholeSeconds / duration * (dotted ? 1.5 : 1.0);
    if (pitch != 'p') {
      const int semitones = kFromA[static_cast<std::size_t>(pitch - 'a')] + (sharp ? 1 : 0);
      note.frequency = EqualTemperedHz(semitones + 12.0 * (octave - 4));
    }
    return note;
  }

  // "d=4,o=6,b=63", any of them left out, from pos_ to `end`. Empty and unknown settings
  // are skipped, and a bpm that is not a plain number from 1 is read as far as it can be.
  bool ReadDefaults(std::size_t end, Warnings& warnings) {
    RepeatedFault empty;
    RepeatedFault unknown;
    for (;;) {
      SkipBlanks();
      if (pos_ >= end) break;
      if (Peek() == ',') {
        empty.Add(Place(pos_++));
        continue;
      }
      const std::size_t at = pos_;
      while (pos_ < end && std::isalpha(Peek()) != 0) ++pos_;
      const std::string key = Lower(std::string_view(tone_.text).substr(at, pos_ - at));
      SkipBlanks();
      if (key.empty() || !Take('=')) {
        Fail(at, "expected a default: d=duration, o=octave or b=beats a minute");
        return false;
      }
      const std::size_t valueStart = pos_;
      if (key == "b") {
        if (!ReadBeats(at, end, warnings)) return false;
      } else if (key == "d" || key == "o") {
        if (std::isdigit(Peek()) == 0) {
          Fail(pos_, "expected a number");
          return false;
        }
        const int value = ReadNumber();
        if (key == "d" && (value < 1 || value > kLongestDuration)) {
          Fail(at, kBadDuration);
          return false;
        }
        if (key == "o" && value > kHighestOctave) {
          Fail(at, kBadOctave);
          return false;
        }
        (key == "d" ? duration_ : octave_) = value;
      } else {
        while (pos_ < end && Peek() != ',') ++pos_;
        unknown.Add(Place(at),
                    key + "=" + Trimmed(std::string_view(tone_.text).substr(valueStart, pos_ - valueStart)));
      }
      SkipBlanks();
      if (pos_ < end && !Take(',')) {
        Fail(pos_, "expected \",\" between defaults");
        return false;
      }
    }
    if (empty.first)
      warnings.push_back({*empty.first, empty.Counted("an empty default", "empty defaults") + " skipped"});
    if (unknown.first) {
      warnings.push_back(
          {*unknown.first,
           "the unknown default " + unknown.firstText + " skipped" +
               (unknown.count > 1 ? " (and " + std::to_string(unknown.count - 1) + " more unknown defaults)"
                                  : "")});
    }
    return true;
  }

  // "b=": a bpm of 0 or of words ("b=Slow") is taken as the default, and one with words
  // after its number ("b=80BPM") as the number; either with a warning.
  bool ReadBeats(std::size_t key, std::size_t end, Warnings& warnings) {
    const std::size_t at = pos_;
    const bool number = std::isdigit(Peek()) != 0;
    const int value = number ? ReadNumber() : 0;
    const std::size_t numberEnd = pos_;
    while (pos_ < end && Peek() != ',') ++pos_;
    const std::string written = Trimmed(std::string_view(tone_.text).substr(at, pos_ - at));
    if (value > kMaxBeats) {
      Fail(key, "beats a minute must be 1 to 900");
      return false;
    }
    if (value == 0) {
      warnings.push_back({Place(key), "b=" + written + " taken as " + std::to_string(kDefaultBeats) +
                                          " beats a minute, the default"});
      beats_ = kDefaultBeats;
    } else {
      beats_ = value;
      if (!IsBlank(std::string_view(tone_.text).substr(numberEnd, pos_ - numberEnd))) {
        warnings.push_back(
            {Place(key), "b=" + written + " taken as " + std::to_string(value) + " beats a minute"});
      }
    }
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
  std::nullopt_t Failed(std::size_t at, std::string message) {
    Fail(at, std::move(message));
    return std::nullopt;
  }
  static std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
  }
  static std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }

  static constexpr const char* kBadDuration = "a duration must be 1 to 64";
  static constexpr const char* kBadOctave = "an octave must be 0 to 8";

  const Ringtone& tone_;
  std::size_t pos_ = 0;
  int duration_ = 4;
  int octave_ = 6;
  int beats_ = kDefaultBeats;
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

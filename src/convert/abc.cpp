// SPDX-License-Identifier: MIT
// ABC tunes, as the ABC standard 2.1 writes them, for what one voice can sound: each tune
// from its X: field to the blank line that ends it, its header fields, then its music read
// note by note into lengths in whole notes, its repeats, endings and parts laid out as they
// are played, and the whole timed by its tempo.
#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_window.h"
#include "convert/importers.h"
#include "convert/melody.h"

namespace tunx {

namespace {

constexpr std::size_t kMaxPlayedNotes = 1000000;
constexpr std::size_t kMaxWrittenItems = 1000000;
// The steps of laying out a tune's repeats and parts for all its voices, each item passed and
// each part begun: a part order and repeats that would play for ever stop here.
constexpr std::size_t kMaxSteps = 50000000;
constexpr std::size_t kMaxTempos = 100000;
constexpr std::size_t kMaxVoices = 1000;
constexpr int kMaxEnding = 63;
constexpr double kDefaultQuartersAMinute = 120;

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (Blank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (Blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The longest line held: a longer one is read only as far as this (its rest is a comment's,
// or the line cannot be read), so that no line of a file of any size is held whole.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;
constexpr const char* kLineTooLong = "a line longer than 1 MiB";

// One line of the file: its text without the line end (no more than kLongestLine of it), and
// its number from 1.
struct Line {
  std::string_view text;
  int number = 0;
  bool cut = false;   // longer than kLongestLine: the rest is not in `text`
  bool blank = true;  // nothing but blanks, to its end
};

// The lines of a source one after another, from a place in it up to `end`, so that no more
// than one line is held at a time. Line ends are LF, CR or CR LF. A line's text lasts until
// the next is read.
class LineCursor {
 public:
  LineCursor(ByteWindow& bytes, std::size_t at, int number, std::size_t end)
      : bytes_(bytes), at_(at), end_(std::min(end, bytes.size())), number_(number) {}

  std::optional<Line> Next() {
    if (at_ >= end_) return std::nullopt;
    held_.clear();
    Line line;
    std::size_t i = at_;
    int c = -1;
    for (; i < end_; ++i) {
      c = bytes_.At(i);
      if (c < 0 || c == '\r' || c == '\n') break;
      if (c != ' ' && c != '\t') line.blank = false;
      if (held_.size() < kLongestLine) {
        held_ += static_cast<char>(c);
      } else {
        line.cut = true;
      }
    }
    if (c < 0) {
      at_ = end_;  // the source stops short: the reader tells it
    } else {
      at_ = i + 1;
      if (c == '\r' && at_ < end_ && bytes_.At(at_) == '\n') ++at_;
    }
    line.text = held_;
    line.number = ++number_;
    return line;
  }
  std::size_t Offset() const { return at_; }  // where the next line starts

 private:
  ByteWindow& bytes_;
  std::size_t at_;
  std::size_t end_;
  int number_;  // of the line before the next
  std::string held_;
};

// A field line, "T:Title": its letter and its value, the line's comment cut off. A line that
// opens with a note and a repeat sign ("A:|") is music, not a field.
struct Field {
  char letter = 0;
  std::string_view value;
  int valueColumn = 0;
};

std::string_view WithoutComment(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && (i == 0 || text[i - 1] != '\\')) return text.substr(0, i);
  }
  return text;
}

std::optional<Field> FieldOf(std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return std::nullopt;
  const char letter = text[0];
  if (std::isalpha(static_cast<unsigned char>(letter)) == 0 && letter != '+') return std::nullopt;
  if (text.size() > 2 && (text[2] == '|' || text[2] == ':') &&
      std::string_view("ABCDEFGabcdefgzx").find(letter) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view value = WithoutComment(text.substr(2));
  const std::size_t lead = std::min(value.find_first_not_of(" \t"), value.size());
  return Field{letter, Trim(value), 3 + static_cast<int>(lead)};
}

// A fraction "3/8"; nothing when the text is not one.
std::optional<double> Fraction(std::string_view text) {
  text = Trim(text);
  const std::size_t slash = text.find('/');
  const auto whole = [](std::string_view digits) -> std::optional<double> {
    digits = Trim(digits);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    return std::stod(std::string(digits));
  };
  if (slash == std::string_view::npos) return whole(text);
  const auto num = whole(text.substr(0, slash));
  const auto den = whole(text.substr(slash + 1));
  if (!num || !den || *den == 0) return std::nullopt;
  return *num / *den;
}

// A meter: a bar's length in whole notes (0 for free meter, "none"), and its upper number,
// which tells a compound meter (6/8, 9/8) from a simple one.
struct MeterValue {
  double bar = 1;
  double top = 4;
};

std::optional<MeterValue> Meter(std::string_view text) {
  text = Trim(text);
  if (text == "C") return MeterValue{1, 4};
  if (text == "C|") return MeterValue{1, 2};
  if (text == "none" || text.empty()) return MeterValue{0, 0};
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view top = Trim(text.substr(0, slash));
  if (top.size() >= 2 && top.front() == '(' && top.back() == ')') top = top.substr(1, top.size() - 2);
  double sum = 0;
  std::size_t start = 0;
  while (start <= top.size()) {  // "2+3+2"
    std::size_t plus = top.find('+', start);
    if (plus == std::string_view::npos) plus = top.size();
    const auto part = Fraction(top.substr(start, plus - start));
    if (!part) return std::nullopt;
    sum += *part;
    start = plus + 1;
  }
  const auto den = Fraction(text.substr(slash + 1));
  if (!den || *den == 0) return std::nullopt;
  return MeterValue{sum / *den, sum};
}

// The standard's tempo names, quarter notes a minute (as abc2midi plays them).
std::optional<double> TempoNamed(std::string_view name) {
  static const std::pair<const char*, double> kNames[] = {
      {"larghissimo", 40},   {"adagissimo", 44},   {"lentissimo", 48},  {"largo", 56},
      {"adagio", 59},        {"lento", 62},        {"larghetto", 66},   {"adagietto", 76},
      {"andante", 88},       {"andantino", 96},    {"moderato", 104},   {"allegretto", 112},
      {"allegro", 120},      {"vivace", 168},      {"vivo", 180},       {"presto", 192},
      {"allegrissimo", 208}, {"vivacissimo", 220}, {"prestissimo", 240}};
  const std::string lower = Lower(Trim(name));
  for (const auto& [n, bpm] : kNames) {
    if (lower == n) return bpm;
  }
  return std::nullopt;
}

// What a Q: field sets: the seconds a whole note lasts, and the beats a minute it states.
struct Tempo {
  double secondsPerWhole = 4 * 60.0 / kDefaultQuartersAMinute;
  double beatsAMinute = kDefaultQuartersAMinute;
};

// Q:1/4=120, Q:3/8=60, Q:1/4 3/8=40 (beats added up), text in quotes before or after, a
// text alone (a tempo name, else nothing), and the older Q:120 (quarters) and Q:C=120 or
// Q:C2=120 (unit note lengths). Nothing when nothing can be read; `ok` false when the field
// is malformed.
std::optional<Tempo> ReadTempo(std::string_view value, double unit, bool& ok) {
  ok = true;
  std::string text;
  std::string quoted;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '"') {
      const std::size_t close = value.find('"', i + 1);
      if (close == std::string_view::npos) {
        ok = false;
        return std::nullopt;
      }
      if (quoted.empty()) quoted = std::string(value.substr(i + 1, close - i - 1));
      i = close;
      text += ' ';
    } else {
      text += value[i];
    }
  }
  const std::string_view body = Trim(text);
  if (body.empty()) {
    if (const auto named = TempoNamed(quoted)) return Tempo{4 * 60.0 / *named, *named};
    return std::nullopt;
  }
  const std::size_t equals = body.find('=');
  if (equals == std::string_view::npos) {
    const auto bpm = Fraction(body);
    if (!bpm || *bpm <= 0 || body.find('/') != std::string_view::npos) {
      ok = false;
      return std::nullopt;
    }
    return Tempo{4 * 60.0 / *bpm, *bpm};
  }
  const auto bpm = Fraction(body.substr(equals + 1));
  if (!bpm || *bpm <= 0 || body.substr(equals + 1).find('/') != std::string_view::npos) {
    ok = false;
    return std::nullopt;
  }
  std::string_view beats = Trim(body.substr(0, equals));
  double beat = 0;
  if (!beats.empty() && beats[0] == 'C') {  // "C=120", "C2=120": unit note lengths
    beats.remove_prefix(1);
    const auto times = beats.empty() ? std::optional<double>(1.0) : Fraction(beats);
    if (!times || *times <= 0) {
      ok = false;
      return std::nullopt;
    }
    beat = *times * unit;
  } else {
    std::size_t start = 0;
    while (start < beats.size()) {
      std::size_t end = beats.find_first_of(" \t", start);
      if (end == std::string_view::npos) end = beats.size();
      if (end > start) {
        const auto part = Fraction(beats.substr(start, end - start));
        if (!part || *part <= 0) {
          ok = false;
          return std::nullopt;
        }
        beat += *part;
      }
      start = end + 1;
    }
  }
  if (beat <= 0) {
    ok = false;
    return std::nullopt;
  }
  return Tempo{60.0 / (*bpm * beat), *bpm};
}

// A key: the alteration, in semitones, of each letter C D E F G A B.
struct Key {
  std::array<int, 7> alter{};
};

constexpr std::array<int, 7> kLetterSemitones = {0, 2, 4, 5, 7, 9, 11};  // C D E F G A B

int LetterIndex(char letter) {
  static constexpr std::string_view kLetters = "CDEFGAB";
  return static_cast<int>(kLetters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))));
}

Key KeyOfFifths(int fifths) {
  Key key;
  static constexpr std::array<int, 7> kSharps = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
  for (int n = 0; n < fifths; ++n)
    ++key.alter[static_cast<std::size_t>(kSharps[static_cast<std::size_t>(n % 7)])];
  for (int n = 0; n < -fifths; ++n)
    --key.alter[static_cast<std::size_t>(kSharps[static_cast<std::size_t>(6 - n % 7)])];
  return key;
}

// What K: and V: say of the voice's sound beyond the key: octaves and semitones to shift by.
struct Shift {
  std::optional<int> clefOctaves;
  std::optional<int> octaves;
  std::optional<int> semitones;
};

// The clef words of K: and V: ("clef=treble-8", "bass", "octave=-1", "transpose=2");
// false when the word is none of them.
bool ReadClefWord(std::string_view word, Shift& shift, bool& ok) {
  ok = true;
  const std::string lower = Lower(word);
  const auto number = [&](std::string_view digits) -> std::optional<int> {
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    const auto value = Fraction(digits);
    if (!value || digits.find('/') != std::string_view::npos || *value > 96) return std::nullopt;
    return static_cast<int>(negative ? -*value : *value);
  };
  std::string_view clef = lower;
  if (lower.rfind("octave=", 0) == 0 || lower.rfind("transpose=", 0) == 0) {
    const bool octave = lower[0] == 'o';
    const auto value = number(std::string_view(lower).substr(octave ? 7 : 10));
    if (!value) {
      ok = false;
      return true;
    }
    (octave ? shift.octaves : shift.semitones) = *value;
    return true;
  }
  if (lower.rfind("clef=", 0) == 0) clef.remove_prefix(5);
  static constexpr std::string_view kClefs[] = {"treble",  "bass",         "alto", "tenor", "baritone",
                                                "soprano", "mezzosoprano", "perc", "none"};
  for (const std::string_view name : kClefs) {
    if (clef.rfind(name, 0) != 0) continue;
    std::string_view rest = clef.substr(name.size());
    while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0])) != 0) rest.remove_prefix(1);
    if (rest.empty()) {
      shift.clefOctaves = 0;
    } else if (rest == "-8" || rest == "+8") {
      shift.clefOctaves = rest[0] == '-' ? -1 : 1;
    } else if (rest == "-15" || rest == "+15") {
      shift.clefOctaves = rest[0] == '-' ? -2 : 2;
    } else {
      continue;
    }
    return true;
  }
  return lower.rfind("clef=", 0) == 0 || lower.find('=') != std::string::npos;  // middle=, stafflines=...
}

// Words of a field's value, each with its column in the line.
std::vector<std::pair<std::string_view, int>> Words(std::string_view value, int column) {
  std::vector<std::pair<std::string_view, int>> words;
  std::size_t i = 0;
  while (i < value.size()) {
    if (Blank(value[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    if (value[i] == '"') {  // a quoted value stays one word
      end = value.find('"', i + 1);
      end = end == std::string_view::npos ? value.size() : end + 1;
    }
    while (end < value.size() && !Blank(value[end])) {
      if (value[end] == '"') {
        const std::size_t close = value.find('"', end + 1);
        end = close == std::string_view::npos ? value.size() : close + 1;
      } else {
        ++end;
      }
    }
    words.emplace_back(value.substr(i, end - i), column + static_cast<int>(i));
    i = end;
  }
  return words;
}

// One thing in a voice's music as written, before its repeats are laid out. Kept small: a
// tune holds up to kMaxWrittenItems of them.
struct Item {
  enum Kind : uint8_t { kNote, kRest, kGrace, kTempo, kRepeatStart, kRepeatEnd, kEnding, kSectionEnd };
  double length = 0;  // whole notes; for kTempo, the seconds a whole note lasts
  SourcePlace place;
  // For a tied note, one past where in its voice the note written next after it lies (0 for
  // none): the one the tie joins it to, where it is played next (a tie into a first ending
  // does not reach the second). For an ending, which of its voice's endings it is.
  uint32_t link = 0;
  int16_t key = 0;  // MIDI key of a note
  // A note's letter and octave as written, and the alteration it was played with, which a
  // note tied to it over a bar line keeps.
  int16_t spelling = 0;
  int8_t alter = 0;
  Kind kind = kNote;
  bool tied = false;
  // The passes of a repeat that starts here: 2, or as many as the endings up to the next
  // repeat's start name.
  uint8_t passes = 2;

  static Item Marker(Kind kind, SourcePlace place, double length = 0) {
    Item item;
    item.kind = kind;
    item.place = place;
    item.length = length;
    return item;
  }
};
static_assert(sizeof(Item) <= 32);

// A part of a voice's music, from where it begins in the voice's items to where the next
// begins: the music before any P: has label 0.
struct Segment {
  char label = 0;
  std::size_t begin = 0;
};

struct Voice {
  std::string id;
  Key key;
  Shift shift;
  double unit = 0.125;
  MeterValue meter;
  // A deque, so that its growing never holds the old items beside the new.
  std::deque<Item> items;
  std::vector<Segment> segments;
  std::vector<uint64_t> endings;  // each ending's passes, bit n for pass n
  bool hasMusic = false;

  std::size_t End(std::size_t segment) const {
    return segment + 1 < segments.size() ? segments[segment + 1].begin : items.size();
  }
};

struct Failure {
  SourcePlace place;
  std::string message;
};

// A tune of the file: its lines from its X: field to the blank line (or the next X:) that
// ends it.
struct TuneLines {
  int number = 0;
  std::size_t begin = 0;  // where its X: line starts in the file
  int firstLine = 0;      // that line's number
  std::size_t end = 0;    // where the line after its last starts
  std::string title;      // its first T:, with any +: lines that go on with it
};

constexpr std::size_t kMaxTunes = 100000;
// A title is kept to this many bytes, so that a file's list of tunes stays small.
constexpr std::size_t kLongestTitle = 255;

// `title` with `more` after it, no longer than kLongestTitle (cut between characters).
void AddToTitle(std::string& title, std::string_view more) {
  if (title.size() >= kLongestTitle) return;
  std::size_t room = kLongestTitle - title.size();
  if (more.size() > room) {
    while (room > 0 && (static_cast<unsigned char>(more[room]) & 0xC0) == 0x80) --room;
    more = more.substr(0, room);
  }
  title += more;
}

// The file's tunes, up to the one numbered `stopAt` (0: the first; -1: all of them, with
// their titles), at most kMaxTunes of them; `more` tells when there were more. Only the
// last tune's title is kept unless all are listed.
std::vector<TuneLines> Tunes(ByteWindow& bytes, int stopAt, bool& more) {
  std::vector<TuneLines> tunes;
  more = false;
  LineCursor cursor(bytes, 0, 0, bytes.size());
  std::optional<Line> line = cursor.Next();
  std::size_t at = 0;
  while (line) {
    const auto field = FieldOf(line->text);
    if (!field || field->letter != 'X') {
      at = cursor.Offset();
      line = cursor.Next();
      continue;
    }
    if (tunes.size() == kMaxTunes) {
      more = true;
      break;
    }
    if (stopAt != -1 && !tunes.empty()) tunes.back().title = std::string();
    TuneLines tune;
    tune.begin = at;
    tune.firstLine = line->number;
    const auto number = Fraction(field->value);
    tune.number = number && field->value.find('/') == std::string_view::npos && *number < 1e9
                      ? static_cast<int>(*number)
                      : 0;
    bool inTitle = false;
    for (at = cursor.Offset(), line = cursor.Next(); line && !line->blank;
         at = cursor.Offset(), line = cursor.Next()) {
      const auto f = FieldOf(line->text);
      if (f && f->letter == 'X') break;
      if (f && f->letter == '+' && inTitle) {
        AddToTitle(tune.title, " ");
        AddToTitle(tune.title, f->value);
      }
      inTitle = inTitle ? f && f->letter == '+' : false;
      if (f && f->letter == 'T' && tune.title.empty()) {
        AddToTitle(tune.title, f->value);
        inTitle = true;
      }
    }
    tune.end = line ? at : bytes.size();
    tunes.push_back(std::move(tune));
    if (stopAt == 0 || (stopAt > 0 && tunes.back().number == stopAt)) break;
  }
  return tunes;
}

// Reads one tune for one voice.
class TuneReader {
 public:
  TuneReader(ByteWindow& bytes, const TuneLines& tune, std::string voice,
             const std::function<void(const MelodyNote&)>& note)
      : bytes_(bytes), tune_(tune), wantedVoice_(std::move(voice)), note_(note) {}

  // The tune's notes are handed to `note` as they are played, none kept; the melody comes
  // back without them.
  MelodyResult Read() {
    Melody melody;
    melody.title = tune_.title;
    const bool read = ReadFileHeader() && ReadTune();
    if (bytes_.Unreadable()) return MelodyResult::Failed({}, "cannot be read to its end");
    if (!read) return Failed();
    Voice* voice = Chosen();
    if (voice == nullptr) return Failed();
    for (Voice& v : voices_) {
      SettleGraces(v);
      LinkTies(v);
      CountPasses(v);
    }
    if (!PartOrder()) return Failed();
    const std::vector<std::pair<double, double>> tempos = TempoMap();
    if (failure_) return Failed();
    melody.tempoBpm = tempo_.beatsAMinute;
    // The seconds of the next `length` whole notes, by the tempos that hold over them.
    double secondsPerWhole = tempo_.secondsPerWhole;
    double at = 0;
    std::size_t nextTempo = 0;
    const auto secondsOf = [&](double length) {
      const double end = at + length;
      double seconds = 0;
      while (nextTempo < tempos.size() && tempos[nextTempo].first < end - 1e-9) {
        if (tempos[nextTempo].first > at) {
          seconds += (tempos[nextTempo].first - at) * secondsPerWhole;
          at = tempos[nextTempo].first;
        }
        secondsPerWhole = tempos[nextTempo++].second;
      }
      seconds += (end - at) * secondsPerWhole;
      at = end;
      return seconds;
    };
    bool anyTone = false;
    const Item* tiedFrom = nullptr;
    std::optional<MelodyNote> last;  // held while a note tied to it may yet lengthen it
    const bool played = Play(*voice, [&](const Item& item, std::size_t index) {
      if (item.kind == Item::kTempo) return true;  // in the tempo map
      const double seconds = secondsOf(item.length);
      const bool note = item.kind == Item::kNote || item.kind == Item::kGrace;
      if (tiedFrom != nullptr && note && index + 1 == tiedFrom->link && item.key == tiedFrom->key) {
        last->seconds += seconds;
      } else {
        if (tiedFrom != nullptr) {
          warnings_.push_back({tiedFrom->place, "a tie to a different note or a rest: played as two"});
        }
        if (last) note_(*last);
        const double hz = note ? EqualTemperedHz(item.key - 69) : 0;
        last = MelodyNote{hz, seconds, item.place};
        anyTone = anyTone || note;
      }
      tiedFrom = note && item.tied ? &item : nullptr;
      return true;
    });
    if (!played) return Failed();
    if (last) note_(*last);
    if (!anyTone) {
      return MelodyResult::Failed(
          Place(tune_.firstLine, 1),
          voice->id.empty() ? "the tune has no notes" : "voice " + voice->id + " of the tune has no notes");
    }
    melody.warnings = std::move(warnings_);
    MelodyResult result;
    result.melody = std::move(melody);
    return result;
  }

 private:
  // Lines are told by their numbers in the file.
  static SourcePlace Place(int line, int column) { return {line, column}; }
  bool Fail(int line, int column, std::string message) {
    if (!failure_) failure_ = Failure{Place(line, column), std::move(message)};
    return false;
  }
  MelodyResult Failed() const { return MelodyResult::Failed(failure_->place, failure_->message); }
  void Warn(int line, int column, std::string message) {
    warnings_.push_back({Place(line, column), std::move(message)});
  }

  // A line cut short that is not a comment from where it was cut.
  static bool TooLong(const Line& line) {
    return line.cut && WithoutComment(line.text).size() == line.text.size();
  }

  // The fields before the file's first tune that apply to every tune: M:, L: and Q:.
  bool ReadFileHeader() {
    LineCursor cursor(bytes_, 0, 0, tune_.begin);
    while (const auto line = cursor.Next()) {
      const auto field = FieldOf(line->text);
      if (field && field->letter == 'X') break;
      if (!field) continue;
      if (field->letter != 'M' && field->letter != 'L' && field->letter != 'Q') continue;
      if (TooLong(*line)) return Fail(line->number, static_cast<int>(kLongestLine) + 1, kLineTooLong);
      if (!HeaderField(line->number, *field)) return false;
    }
    return true;
  }

  bool HeaderField(int line, const Field& field) {
    switch (field.letter) {
      case 'M': {
        const auto meter = Meter(field.value);
        if (!meter) return Fail(line, field.valueColumn, "expected a meter: 6/8, C, C| or none");
        meter_ = *meter;
        return true;
      }
      case 'L': {
        const auto unit = Fraction(field.value);
        if (!unit || *unit <= 0 || *unit > 16)
          return Fail(line, field.valueColumn, "expected a unit note length such as 1/8");
        unit_ = *unit;
        return true;
      }
      case 'Q': {
        bool ok = true;
        const auto tempo = ReadTempo(field.value, unit_.value_or(DefaultUnit()), ok);
        if (!ok) return Fail(line, field.valueColumn, "expected a tempo such as 1/4=120");
        if (tempo) tempo_ = *tempo;
        return true;
      }
      default: return true;
    }
  }

  // The standard's unit note length where L: gives none: a sixteenth below a meter of 3/4,
  // else an eighth.
  double DefaultUnit() const { return meter_ && meter_->bar > 0 && meter_->bar < 0.75 ? 0.0625 : 0.125; }

  bool ReadTune() {
    LineCursor cursor(bytes_, tune_.begin, tune_.firstLine - 1, tune_.end);
    cursor.Next();  // the X: line
    std::optional<Line> line;
    bool inBody = false;
    while ((line = cursor.Next())) {
      const int i = line->number;
      const std::string_view text = line->text;
      if (!text.empty() && text[0] == '%') continue;
      if (TooLong(*line)) return Fail(i, static_cast<int>(kLongestLine) + 1, kLineTooLong);
      const auto field = FieldOf(text);
      if (!field) {  // music before K: starts the body
        inBody = true;
        break;
      }
      if (field->letter == 'K') {
        // The header's key is every voice's, those named later too.
        FinishHeader();
        Voice scratch;
        if (!KeyField(i, *field, scratch)) return false;
        tuneKey_ = scratch.key;
        tuneShift_ = scratch.shift;
        for (Voice& v : voices_) {
          v.key = tuneKey_;
          if (!v.shift.clefOctaves && !v.shift.octaves && !v.shift.semitones) v.shift = tuneShift_;
        }
        line.reset();
        inBody = true;
        break;
      }
      if (field->letter == 'V') {
        FinishHeader();
        if (!VoiceField(i, *field)) return false;
        continue;
      }
      if (field->letter == 'P') {
        partOrder_ = std::string(field->value);
        partOrderLine_ = i;
        partOrderColumn_ = field->valueColumn;
        continue;
      }
      if (!HeaderField(i, *field)) return false;
    }
    FinishHeader();
    if (!inBody) return true;
    if (!line) line = cursor.Next();
    for (; line; line = cursor.Next()) {
      const std::string_view text = line->text;
      if (!text.empty() && text[0] == '%') continue;
      if (TooLong(*line)) return Fail(line->number, static_cast<int>(kLongestLine) + 1, kLineTooLong);
      if (const auto field = FieldOf(text)) {
        if (!BodyField(line->number, *field)) return false;
        continue;
      }
      if (!Music(line->number, text) || failure_) return false;
    }
    return true;
  }

  void FinishHeader() {
    if (headerDone_) return;
    headerDone_ = true;
    if (!unit_) unit_ = DefaultUnit();
    for (Voice& v : voices_) {
      v.unit = *unit_;
      v.meter = meter_.value_or(MeterValue{});
    }
    current_ = 0;
  }

  Voice& CurrentVoice() {
    if (voices_.empty()) voices_.push_back(NewVoice(""));
    return voices_[current_];
  }

  Voice NewVoice(std::string id) const {
    Voice v;
    v.id = std::move(id);
    v.unit = unit_.value_or(DefaultUnit());
    v.meter = meter_.value_or(MeterValue{});
    v.key = tuneKey_;
    v.shift = tuneShift_;
    v.segments.push_back({label_, 0});
    return v;
  }

  bool VoiceField(int line, const Field& field) {
    const auto words = Words(field.value, field.valueColumn);
    if (words.empty()) return Fail(line, field.valueColumn, "a voice field without its name");
    const std::string id(words[0].first);
    std::size_t found = voices_.size();
    for (std::size_t v = 0; v < voices_.size(); ++v) {
      if (voices_[v].id == id) found = v;
    }
    if (found == voices_.size()) {
      // Music written before any voice is named belongs to the first voice named.
      if (voices_.size() == 1 && voices_[0].id.empty()) {
        voices_[0].id = id;
        found = 0;
      } else {
        if (voices_.size() == kMaxVoices)
          return Fail(line, field.valueColumn, "the tune has more than 1000 voices");
        voices_.push_back(NewVoice(id));
      }
    }
    current_ = found;
    lastNote_.reset();  // a tie or broken rhythm reaches no note of another voice
    for (std::size_t w = 1; w < words.size(); ++w) {
      bool ok = true;
      ReadClefWord(words[w].first, voices_[current_].shift, ok);
      if (!ok) return Fail(line, words[w].second, "expected a whole number of octaves or semitones");
    }
    return true;
  }

  // K: a tonic and mode ("G", "Amin", "D dorian", "HP", "none"), explicit accidentals
  // ("^f _b", all of the key with "exp"), and clef words.
  bool KeyField(int line, const Field& field, Voice& voice) {
    const auto words = Words(field.value, field.valueColumn);
    std::size_t w = 0;
    Key key;
    if (w < words.size()) {
      const std::string_view first = words[w].first;
      const int letter = first.empty() ? -1 : LetterIndex(first[0]);
      if (first == "HP" || first == "Hp") {
        key.alter[0] = key.alter[3] = 1;  // the pipes: c and f sharp
        ++w;
      } else if (Lower(first) == "none") {
        ++w;
      } else if (letter >= 0 && std::isupper(static_cast<unsigned char>(first[0])) != 0 &&
                 first.find('=') == std::string_view::npos) {
        static constexpr std::array<int, 7> kFifths = {0, 2, 4, -1, 1, 3, 5};
        int fifths = kFifths[static_cast<std::size_t>(letter)];
        std::string_view rest = first.substr(1);
        if (!rest.empty() && (rest[0] == '#' || rest[0] == 'b')) {
          fifths += rest[0] == '#' ? 7 : -7;
          rest.remove_prefix(1);
        }
        ++w;
        std::string mode = Lower(rest);
        if (mode.empty() && w < words.size() && IsMode(Lower(words[w].first))) mode = Lower(words[w++].first);
        if (!mode.empty()) {
          const auto offset = ModeOffset(mode);
          if (!offset)
            return Fail(line, words[w - 1].second,
                        "expected a mode: major, minor, mixolydian, dorian, "
                        "phrygian, lydian, locrian, ionian or aeolian");
          fifths += *offset;
        }
        key = KeyOfFifths(fifths);
      }
    }
    for (; w < words.size(); ++w) {
      const std::string_view word = words[w].first;
      if (Lower(word) == "exp") {
        key = Key{};
        continue;
      }
      if (!word.empty() && (word[0] == '^' || word[0] == '_' || word[0] == '=')) {
        int alter = 0;
        std::size_t k = 0;
        while (k < word.size() && (word[k] == '^' || word[k] == '_' || word[k] == '=')) {
          alter += word[k] == '^' ? 1 : word[k] == '_' ? -1 : 0;
          ++k;
        }
        if (k + 1 != word.size() || LetterIndex(word[k]) < 0 || k > 2)
          return Fail(line, words[w].second, "expected an accidental and a note, such as ^f or _b");
        key.alter[static_cast<std::size_t>(LetterIndex(word[k]))] = alter;
        continue;
      }
      bool ok = true;
      if (ReadClefWord(word, voice.shift, ok)) {
        if (!ok) return Fail(line, words[w].second, "expected a whole number of octaves or semitones");
        continue;
      }
      Warn(line, words[w].second, "\"" + std::string(word) + "\" in the key is not read");
    }
    voice.key = key;
    bar_.fill(std::nullopt);
    return true;
  }

  static bool IsMode(const std::string& word) { return ModeOffset(word).has_value(); }
  static std::optional<int> ModeOffset(const std::string& mode) {
    if (mode == "m") return -3;
    if (mode.size() < 3) return std::nullopt;
    static const std::pair<const char*, int> kModes[] = {{"maj", 0},  {"ion", 0},  {"min", -3},
                                                         {"aeo", -3}, {"mix", -1}, {"dor", -2},
                                                         {"phr", -4}, {"lyd", 1},  {"loc", -5}};
    const std::string head = mode.substr(0, 3);
    for (const auto& [name, offset] : kModes) {
      if (head == name) return offset;
    }
    return std::nullopt;
  }

  bool BodyField(int line, const Field& field) {
    switch (field.letter) {
      case 'K': return KeyField(line, field, CurrentVoice());
      case 'L': {
        const auto unit = Fraction(field.value);
        if (!unit || *unit <= 0 || *unit > 16)
          return Fail(line, field.valueColumn, "expected a unit note length such as 1/8");
        CurrentVoice().unit = *unit;
        return true;
      }
      case 'M': {
        const auto meter = Meter(field.value);
        if (!meter) return Fail(line, field.valueColumn, "expected a meter: 6/8, C, C| or none");
        CurrentVoice().meter = *meter;
        return true;
      }
      case 'Q': {
        bool ok = true;
        const auto tempo = ReadTempo(field.value, CurrentVoice().unit, ok);
        if (!ok) return Fail(line, field.valueColumn, "expected a tempo such as 1/4=120");
        if (tempo) Add(Item::Marker(Item::kTempo, Place(line, 1), tempo->secondsPerWhole));
        return true;
      }
      case 'P': {
        const std::string_view label = Trim(field.value);
        if (label.empty() || std::isupper(static_cast<unsigned char>(label[0])) == 0)
          return Fail(line, field.valueColumn, "expected a part's letter, A to Z");
        label_ = label[0];
        for (Voice& v : voices_) {
          if (!Count(Place(line, field.valueColumn))) return false;
          v.segments.push_back({label_, v.items.size()});
        }
        bar_.fill(std::nullopt);
        return true;
      }
      case 'V': return VoiceField(line, field);
      default: return true;  // words, notes, titles of sections and the rest sound nothing
    }
  }

  // One more thing held, of the kMaxWrittenItems a tune may hold.
  bool Count(SourcePlace place) {
    if (++written_ <= kMaxWrittenItems) return true;
    if (!failure_) failure_ = Failure{place, "the tune holds more than a million notes and bar lines"};
    return false;
  }

  void Add(const Item& item) {
    if (!Count(item.place)) return;
    Voice& voice = CurrentVoice();
    if (item.kind == Item::kNote || item.kind == Item::kRest) voice.hasMusic = true;
    voice.items.push_back(item);
  }

  // --- the music of one line ---

  bool Music(int line, std::string_view text) {
    line_ = line;
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      const int col = static_cast<int>(i) + 1;
      if (c == '%') break;
      if (Blank(c) || c == '\r' || c == '\\' || c == '`' || c == ')' || c == '$' || c == ',') {
        ++i;
        continue;
      }
      if (c == '"') {
        const std::size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos)
          return Fail(line, col, "a chord symbol or annotation without its closing \"");
        i = close + 1;
        continue;
      }
      if (c == '!' || c == '+') {
        const std::size_t close = text.find(c, i + 1);
        if (close == std::string_view::npos)
          return Fail(line, col, std::string("a decoration without its closing ") + c);
        i = close + 1;
        continue;
      }
      if (c == '~' || c == '.' || (c >= 'H' && c <= 'W') || (c >= 'h' && c <= 'w')) {
        ++i;  // decorations: the symbols the standard gives to ornaments and the like
        continue;
      }
      if (c == '(') {
        if (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0) {
          if (!Tuplet(text, i)) return false;
        } else {
          ++i;  // a slur
        }
        continue;
      }
      if (c == '{') {
        if (!Graces(text, i)) return false;
        continue;
      }
      if (c == '>' || c == '<') {
        if (!Broken(text, i)) return false;
        continue;
      }
      if (c == '-') {
        if (lastNote_ == std::nullopt) return Fail(line, col, "a tie without a note before it");
        ItemAt(*lastNote_).tied = true;
        ++i;
        continue;
      }
      if (c == '[' && i + 2 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1])) != 0 &&
          text[i + 2] == ':') {
        if (!InlineField(text, i)) return false;
        continue;
      }
      if (c == '|' || c == ':' ||
          (c == '[' && i + 1 < text.size() &&
           (text[i + 1] == '|' || std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0))) {
        if (!BarLine(text, i)) return false;
        continue;
      }
      if (c == '&') {
        // A voice overlaid on this bar: another voice, left out up to the bar line.
        while (i < text.size() && text[i] != '|' && text[i] != '%') ++i;
        continue;
      }
      if (c == '[') {
        if (!Chord(text, i)) return false;
        continue;
      }
      if (c == 'z' || c == 'x' || c == 'Z' || c == 'X') {
        if (!Rest(text, i)) return false;
        continue;
      }
      if (c == 'y') {
        ++i;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) != 0 || text[i] == '/'))
          ++i;
        continue;
      }
      if (c == '^' || c == '_' || c == '=' || LetterIndex(c) >= 0) {
        std::optional<Item> note = Note(text, i);
        if (!note) return false;
        AddTimed(*note);
        continue;
      }
      Warn(line, col, std::string("\"") + c + "\" is not ABC music: skipped");
      ++i;
    }
    return true;
  }

  Item& ItemAt(std::size_t at) { return CurrentVoice().items[at]; }

  // A note, rest or chord in its place: the tuplet and broken rhythm around it applied.
  void AddTimed(Item item) {
    if (tupletLeft_ > 0) {
      item.length *= tupletFactor_;
      --tupletLeft_;
    }
    if (brokenNext_ != 1) {
      item.length *= brokenNext_;
      brokenNext_ = 1;
    }
    Add(item);
    if (failure_) return;
    lastNote_ = CurrentVoice().items.size() - 1;
  }

  std::optional<double> Length(std::string_view text, std::size_t& i) {
    const std::size_t start = i;
    double num = 1, den = 1;
    std::size_t digits = i;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) ++digits;
    if (digits > i) {
      if (digits - i > 6) return FailLength(start);
      num = std::stod(std::string(text.substr(i, digits - i)));
      i = digits;
    }
    while (i < text.size() && text[i] == '/') {
      ++i;
      digits = i;
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) ++digits;
      if (digits > i) {
        if (digits - i > 6) return FailLength(start);
        den *= std::stod(std::string(text.substr(i, digits - i)));
        i = digits;
      } else {
        den *= 2;
      }
      if (den > 1e6) return FailLength(start);
    }
    if (num == 0 || den == 0) return FailLength(start);
    return num / den;
  }
  std::optional<double> FailLength(std::size_t at) {
    Fail(line_, static_cast<int>(at) + 1, "a length must be above 0 and at most a million");
    return std::nullopt;
  }

  // A note: accidentals, letter, octave marks, length.
  std::optional<Item> Note(std::string_view text, std::size_t& i, bool grace = false) {
    const std::size_t start = i;
    std::optional<int> alter;
    while (i < text.size() && (text[i] == '^' || text[i] == '_' || text[i] == '=')) {
      const int step = text[i] == '^' ? 1 : text[i] == '_' ? -1 : 0;
      alter = text[i] == '=' ? 0 : alter.value_or(0) + step;
      ++i;
      if (i < text.size() && text[i] == '/') {
        Fail(line_, static_cast<int>(i) + 1, "quarter-tone accidentals cannot be played");
        return std::nullopt;
      }
      if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
        Fail(line_, static_cast<int>(i) + 1, "quarter-tone accidentals cannot be played");
        return std::nullopt;
      }
    }
    if (i - start > 2) {
      Fail(line_, static_cast<int>(start) + 1, "a note has two accidentals at most");
      return std::nullopt;
    }
    if (i >= text.size() || LetterIndex(text[i]) < 0) {
      Fail(line_, static_cast<int>(i) + 1, "an accidental without its note");
      return std::nullopt;
    }
    const char letter = text[i++];
    const int index = LetterIndex(letter);
    int octave = std::islower(static_cast<unsigned char>(letter)) != 0 ? 1 : 0;
    while (i < text.size() && (text[i] == '\'' || text[i] == ',')) {
      octave += text[i] == '\'' ? 1 : -1;
      ++i;
    }
    if (octave < -6 || octave > 6) {
      Fail(line_, static_cast<int>(start) + 1, "a note more than six octaves from middle C");
      return std::nullopt;
    }
    const auto length = Length(text, i);
    if (!length) return std::nullopt;
    Voice& voice = CurrentVoice();
    const auto slot = static_cast<std::size_t>(index);
    int semitones = 0;
    if (alter) {
      semitones = *alter;
      bar_[slot] = *alter;
    } else if (tieCarry_ && tieCarry_->first == index * 100 + octave) {
      semitones = tieCarry_->second;  // a note tied over a bar line keeps its accidental
    } else {
      semitones = bar_[slot].value_or(voice.key.alter[slot]);
    }
    Item note;
    note.kind = grace ? Item::kGrace : Item::kNote;
    note.key = static_cast<int16_t>(
        60 + 12 * octave + kLetterSemitones[slot] + semitones + voice.shift.semitones.value_or(0) +
        12 * (voice.shift.octaves.value_or(0) + voice.shift.clefOctaves.value_or(0)));
    note.length = *length * voice.unit;
    note.place = Place(line_, static_cast<int>(start) + 1);
    note.spelling = static_cast<int16_t>(index * 100 + octave);
    note.alter = static_cast<int8_t>(semitones);
    if (!grace) {
      tieCarry_.reset();
      if (i < text.size() && text[i] == '-') {
        note.tied = true;
        tieCarry_ = std::make_pair(index * 100 + octave, semitones);
        ++i;
      }
    }
    return note;
  }

  bool Rest(std::string_view text, std::size_t& i) {
    const char c = text[i];
    const std::size_t start = i++;
    const auto length = Length(text, i);
    if (!length) return false;
    Voice& voice = CurrentVoice();
    Item rest;
    rest.kind = Item::kRest;
    rest.length = (c == 'Z' || c == 'X') ? *length * (voice.meter.bar > 0 ? voice.meter.bar : 1.0)
                                         : *length * voice.unit;
    rest.place = Place(line_, static_cast<int>(start) + 1);
    tieCarry_.reset();
    AddTimed(rest);
    return true;
  }

  // [CEG]2: the top note sounds, for the first note's length times the chord's own.
  bool Chord(std::string_view text, std::size_t& i) {
    const std::size_t start = i++;
    std::optional<Item> top;
    double first = 0;
    bool anyTied = false;
    const auto tieCarry = tieCarry_;
    while (i < text.size() && text[i] != ']') {
      const char c = text[i];
      if (Blank(c) || c == '.' || c == '~' || c == '-' || c == ')' || c == '(') {
        if (c == '-' && top) anyTied = true;
        ++i;
        continue;
      }
      if (c == '!' || c == '"' || c == '+') {
        const std::size_t close = text.find(c, i + 1);
        if (close == std::string_view::npos)
          return Fail(line_, static_cast<int>(i) + 1, "a chord without its closing ]");
        i = close + 1;
        continue;
      }
      if (c == '{') {
        const std::size_t close = text.find('}', i + 1);
        if (close == std::string_view::npos)
          return Fail(line_, static_cast<int>(i) + 1, "grace notes without their closing }");
        i = close + 1;
        continue;
      }
      if (c == '^' || c == '_' || c == '=' || LetterIndex(c) >= 0) {
        tieCarry_ = tieCarry;
        std::optional<Item> note = Note(text, i);
        if (!note) return false;
        if (!top) first = note->length;
        anyTied = anyTied || note->tied;
        if (!top || note->key > top->key) top = note;
        continue;
      }
      if ((c >= 'H' && c <= 'W') || (c >= 'h' && c <= 'w')) {
        ++i;
        continue;
      }
      return Fail(line_, static_cast<int>(i) + 1, "expected a note of the chord, or ]");
    }
    if (i >= text.size()) return Fail(line_, static_cast<int>(start) + 1, "a chord without its closing ]");
    ++i;
    if (!top) return Fail(line_, static_cast<int>(start) + 1, "a chord without a note");
    const auto length = Length(text, i);
    if (!length) return false;
    top->length = first * *length;
    top->place = Place(line_, static_cast<int>(start) + 1);
    if (i < text.size() && text[i] == '-') {
      anyTied = true;
      ++i;
    }
    top->tied = anyTied;
    tieCarry_.reset();
    if (anyTied) tieCarry_ = std::make_pair(top->spelling, top->alter);
    AddTimed(*top);
    return true;
  }

  // {ga}A: grace notes, each a quarter of its written length (as abc2midi plays them), taken
  // from the time of the note they lead to.
  bool Graces(std::string_view text, std::size_t& i) {
    const std::size_t start = i++;
    if (i < text.size() && text[i] == '/') ++i;
    while (i < text.size() && text[i] != '}') {
      const char c = text[i];
      if (Blank(c) || c == '-') {
        ++i;
        continue;
      }
      if (c == '^' || c == '_' || c == '=' || LetterIndex(c) >= 0) {
        std::optional<Item> note = Note(text, i, true);
        if (!note) return false;
        note->length /= 4;
        if (tupletLeft_ > 0) note->length *= tupletFactor_;
        Add(*note);
        continue;
      }
      return Fail(line_, static_cast<int>(i) + 1, "expected a grace note, or }");
    }
    if (i >= text.size())
      return Fail(line_, static_cast<int>(start) + 1, "grace notes without their closing }");
    ++i;
    return true;
  }

  // (p:q:r: the next r notes take q/p of their time.
  bool Tuplet(std::string_view text, std::size_t& i) {
    const std::size_t start = i++;
    std::array<std::optional<int>, 3> n;
    for (std::size_t k = 0; k < 3; ++k) {
      if (k > 0) {
        if (i >= text.size() || text[i] != ':') break;
        ++i;
      }
      std::size_t end = i;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
      if (end > i) {
        if (end - i > 2) return Fail(line_, static_cast<int>(start) + 1, "a tuplet of more than 99 notes");
        n[k] = std::stoi(std::string(text.substr(i, end - i)));
        i = end;
      }
    }
    const int p = n[0].value_or(0);
    if (p < 1) return Fail(line_, static_cast<int>(start) + 1, "a tuplet of no notes");
    int q = 0;
    if (n[1]) {
      q = *n[1];
    } else {
      const double top = CurrentVoice().meter.top;
      const bool compound = top > 3 && std::fmod(top, 3) == 0;
      switch (p) {
        case 2:
        case 4:
        case 8: q = 3; break;
        case 3:
        case 6: q = 2; break;
        case 5:
        case 7:
        case 9: q = compound ? 3 : 2; break;
        default:
          return Fail(line_, static_cast<int>(start) + 1, "a tuplet of this many notes needs its q: (p:q:r");
      }
    }
    const int r = n[2].value_or(p);
    if (q < 1 || r < 1)
      return Fail(line_, static_cast<int>(start) + 1, "a tuplet's q and r must be 1 or more");
    tupletFactor_ = static_cast<double>(q) / p;
    tupletLeft_ = r;
    return true;
  }

  // A>B, A<B, A>>B: the first made longer by half (then by a quarter more) and the second shorter.
  bool Broken(std::string_view text, std::size_t& i) {
    const std::size_t start = i;
    const char c = text[i];
    int count = 0;
    while (i < text.size() && text[i] == c) {
      ++count;
      ++i;
    }
    if (!lastNote_ || count > 3)
      return Fail(line_, static_cast<int>(start) + 1, "a broken rhythm needs a note before it");
    const double shorter = std::ldexp(1.0, -count);
    const double longer = 2 - shorter;
    ItemAt(*lastNote_).length *= c == '>' ? longer : shorter;
    brokenNext_ = c == '>' ? shorter : longer;
    return true;
  }

  bool InlineField(std::string_view text, std::size_t& i) {
    const std::size_t close = text.find(']', i);
    if (close == std::string_view::npos)
      return Fail(line_, static_cast<int>(i) + 1, "an inline field without its closing ]");
    Field field{text[i + 1], Trim(text.substr(i + 3, close - i - 3)), static_cast<int>(i) + 4};
    i = close + 1;
    if (field.letter == 'V') return VoiceField(line_, field);
    return BodyField(line_, field);
  }

  // |, ||, |], [|, |:, :|, ::, and the endings [1, |2, :|2, [1,3, [1-3.
  bool BarLine(std::string_view text, std::size_t& i) {
    const std::size_t start = i;
    std::size_t end = i;
    if (text[end] == '[' && end + 1 < text.size() && text[end + 1] == '|') ++end;
    while (end < text.size() && (text[end] == '|' || text[end] == ':' || text[end] == ']' ||
                                 (text[end] == '.' && end + 1 < text.size() && text[end + 1] == '|'))) {
      if (text[end] == ']' && (end == start || text[end - 1] != '|')) break;
      ++end;
    }
    const std::string_view bar = text.substr(start, end - start);
    i = end;
    bar_.fill(std::nullopt);
    const SourcePlace place = Place(line_, static_cast<int>(start) + 1);
    if (!bar.empty()) {
      const std::size_t lead = bar.find_first_not_of(':');
      const std::size_t trail = bar.find_last_not_of(':');
      const bool allColons = lead == std::string_view::npos;
      if (allColons && bar.size() == 1)
        return Fail(line_, static_cast<int>(start) + 1, "a \":\" outside a bar line");
      if (allColons || lead > 0) Add(Item::Marker(Item::kRepeatEnd, place));
      if (!allColons &&
          (bar.find("||") != std::string_view::npos || bar.find("|]") != std::string_view::npos ||
           bar.find("[|") != std::string_view::npos)) {
        Add(Item::Marker(Item::kSectionEnd, place));
      }
      if (allColons || trail + 1 < bar.size()) Add(Item::Marker(Item::kRepeatStart, place));
    }
    // An ending's numbers, right after the bar line or after "[" (with blanks before it).
    std::size_t k = i;
    if (bar.empty()) {
      k = i + 1;  // "[1"
    } else {
      while (k < text.size() && Blank(text[k])) ++k;
      if (k + 1 < text.size() && text[k] == '[' &&
          std::isdigit(static_cast<unsigned char>(text[k + 1])) != 0) {
        ++k;
      } else if (k != i || k >= text.size() || std::isdigit(static_cast<unsigned char>(text[k])) == 0) {
        return true;
      }
    }
    uint64_t passes = 0;
    while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])) != 0) {
      std::size_t e = k;
      while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e])) != 0) ++e;
      const int from = e - k > 2 ? kMaxEnding + 1 : std::stoi(std::string(text.substr(k, e - k)));
      int to = from;
      k = e;
      if (k + 1 < text.size() && text[k] == '-' &&
          std::isdigit(static_cast<unsigned char>(text[k + 1])) != 0) {
        e = ++k;
        while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e])) != 0) ++e;
        to = e - k > 2 ? kMaxEnding + 1 : std::stoi(std::string(text.substr(k, e - k)));
        k = e;
      }
      if (from < 1 || to < from || to > kMaxEnding)
        return Fail(line_, static_cast<int>(start) + 1, "an ending's numbers must run from 1 to 63");
      for (int n = from; n <= to; ++n) passes |= uint64_t{1} << n;
      if (k + 1 < text.size() && text[k] == ',' &&
          std::isdigit(static_cast<unsigned char>(text[k + 1])) != 0) {
        ++k;
      } else {
        break;
      }
    }
    Item ending = Item::Marker(Item::kEnding, place);
    std::vector<uint64_t>& endings = CurrentVoice().endings;
    ending.link = static_cast<uint32_t>(endings.size());
    endings.push_back(passes);
    Add(ending);
    i = k;
    return true;
  }

  // Grace notes take their time from the note, rest or chord right after them; where that is
  // too short to give it, they are left out (as abc2midi does). The items kept are moved up
  // in place, each segment's start with them.
  static void SettleGraces(Voice& voice) {
    std::deque<Item>& items = voice.items;
    std::size_t kept = 0;
    for (std::size_t s = 0; s < voice.segments.size(); ++s) {
      const std::size_t begin = voice.segments[s].begin;
      const std::size_t end = voice.End(s);  // read before the next segment's start moves
      voice.segments[s].begin = kept;
      for (std::size_t i = begin; i < end; ++i) {
        if (items[i].kind != Item::kGrace) {
          items[kept++] = items[i];
          continue;
        }
        std::size_t j = i;
        double total = 0;
        while (j < end && items[j].kind == Item::kGrace) total += items[j++].length;
        if (j < end && (items[j].kind == Item::kNote || items[j].kind == Item::kRest) &&
            items[j].length > total) {
          items[j].length -= total;
          for (std::size_t g = i; g < j; ++g) items[kept++] = items[g];
        }
        i = j - 1;
      }
    }
    items.resize(kept);
  }

  // Where each tempo change is played, in whole notes from the start, and the seconds a whole
  // note lasts from there: a Q: in any voice holds for every voice from its place (as
  // abc2midi plays it).
  std::vector<std::pair<double, double>> TempoMap() {
    std::vector<std::pair<double, double>> tempos;
    for (const Voice& v : voices_) {
      double at = 0;
      const bool played = Play(v, [&](const Item& item, std::size_t) {
        if (item.kind != Item::kTempo) {
          at += item.length;
          return true;
        }
        if (tempos.size() == kMaxTempos) {
          failure_ = Failure{item.place, "the tune changes its tempo more than 100000 times as played"};
          return false;
        }
        tempos.emplace_back(at, item.length);
        return true;
      });
      if (!played) return {};
    }
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return tempos;
  }

  static void LinkTies(Voice& voice) {
    for (std::size_t s = 0; s < voice.segments.size(); ++s) {
      std::optional<std::size_t> tied;
      for (std::size_t i = voice.segments[s].begin; i < voice.End(s); ++i) {
        const Item& item = voice.items[i];
        if (item.kind != Item::kNote && item.kind != Item::kRest && item.kind != Item::kGrace) continue;
        if (tied) voice.items[*tied].link = static_cast<uint32_t>(i + 1);
        tied = item.kind == Item::kNote && item.tied ? std::optional<std::size_t>(i) : std::nullopt;
      }
    }
  }

  // The passes of a repeat that would start at each item: 2, or as many as the endings from
  // there to the next repeat's start name.
  static void CountPasses(Voice& voice) {
    for (std::size_t s = 0; s < voice.segments.size(); ++s) {
      int passes = 2;
      for (std::size_t i = voice.End(s); i-- > voice.segments[s].begin;) {
        Item& item = voice.items[i];
        if (item.kind == Item::kRepeatStart) {
          passes = 2;
        } else if (item.kind == Item::kEnding) {
          passes = std::max(passes, static_cast<int>(std::bit_width(voice.endings[item.link])) - 1);
        }
        item.passes = static_cast<uint8_t>(passes);
      }
    }
  }

  Voice* Chosen() {
    if (voices_.empty()) {
      Fail(tune_.firstLine, 1, "the tune has no notes");
      return nullptr;
    }
    if (wantedVoice_.empty()) {
      for (Voice& v : voices_) {
        if (v.hasMusic) return &v;
      }
      return &voices_[0];
    }
    for (Voice& v : voices_) {
      if (v.id == wantedVoice_) return &v;
    }
    std::string ids;
    for (const Voice& v : voices_) ids += (ids.empty() ? "" : ", ") + (v.id.empty() ? "(unnamed)" : v.id);
    failure_ = Failure{{},
                       "there is no voice " + wantedVoice_ + " in tune " + std::to_string(tune_.number) +
                           ": its voices are " + ids};
    return nullptr;
  }

  // The part order's letters, each as often as it is played.
  bool PartOrder() {
    std::size_t at = 0;
    return partOrder_.empty() || Parts(partOrder_, at, parts_, 0);
  }

  // Each thing the voice plays, in the order it is played, handed to `visit` with where it
  // is in the voice; false stops the playing.
  using Visit = std::function<bool(const Item& item, std::size_t at)>;

  // The voice as played: its parts in the order P: gives (the music before the first part
  // first), each part's repeats and endings laid out pass by pass.
  bool Play(const Voice& voice, const Visit& visit) {
    std::size_t played = 0;
    const auto expand = [&](std::size_t s) {
      return Expand(voice, voice.segments[s].begin, voice.End(s), played, visit);
    };
    if (partOrder_.empty()) {
      for (std::size_t s = 0; s < voice.segments.size(); ++s) {
        if (!expand(s)) return false;
      }
      return true;
    }
    std::array<std::vector<std::size_t>, 26> labelled;  // the segments of each part, A to Z
    for (std::size_t s = 0; s < voice.segments.size(); ++s) {
      const char label = voice.segments[s].label;
      if (label == 0) {
        if (!expand(s)) return false;
      } else {
        labelled[static_cast<std::size_t>(label - 'A')].push_back(s);
      }
    }
    for (const char label : parts_) {
      for (const std::size_t s : labelled[static_cast<std::size_t>(label - 'A')]) {
        if (!Step(Place(partOrderLine_, partOrderColumn_)) || !expand(s)) return false;
      }
    }
    return true;
  }

  // One more step of laying out repeats and parts, of the kMaxSteps a tune may take; where
  // there is a part order, it is what goes over.
  bool Step(SourcePlace place) {
    if (++steps_ <= kMaxSteps) return true;
    if (!partOrder_.empty()) place = Place(partOrderLine_, partOrderColumn_);
    failure_ = Failure{place, "the repeats and parts play out more than 50 million notes and bar lines"};
    return false;
  }

  // "A2(BA)2C": letters, each or a group in parentheses repeated by the number after it.
  bool Parts(std::string_view text, std::size_t& at, std::string& out, int depth) {
    const int column = partOrderColumn_ + static_cast<int>(at);
    if (depth > 8) return Fail(partOrderLine_, column, "parts nested more than 8 deep");
    while (at < text.size()) {
      const char c = text[at];
      std::string piece;
      if (c == ')') {
        if (depth == 0)
          return Fail(partOrderLine_, partOrderColumn_ + static_cast<int>(at), "a \")\" without its \"(\"");
        ++at;
        return true;
      }
      if (c == '(') {
        ++at;
        if (!Parts(text, at, piece, depth + 1)) return false;
      } else if (std::isupper(static_cast<unsigned char>(c)) != 0) {
        piece = std::string(1, c);
        ++at;
      } else if (Blank(c) || c == '.') {
        ++at;
        continue;
      } else {
        return Fail(partOrderLine_, partOrderColumn_ + static_cast<int>(at),
                    "expected a part's letter, A to Z");
      }
      int times = 1;
      if (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
        times = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
          times = std::min(times * 10 + (text[at] - '0'), 1000000);
          ++at;
        }
      }
      for (int t = 0; t < times; ++t) {
        out += piece;
        if (out.size() > 100000)
          return Fail(partOrderLine_, partOrderColumn_, "the parts play more than 100000 times");
      }
    }
    if (depth > 0) return Fail(partOrderLine_, partOrderColumn_, "a \"(\" without its \")\"");
    return true;
  }

  bool Expand(const Voice& voice, std::size_t begin, std::size_t end, std::size_t& played,
              const Visit& visit) {
    const auto passesFrom = [&voice, end](std::size_t at) {
      return at < end ? static_cast<int>(voice.items[at].passes) : 2;
    };
    std::size_t start = begin;
    int pass = 1;
    int passes = passesFrom(begin);
    bool skipping = false;
    for (std::size_t i = begin; i < end;) {
      const Item& item = voice.items[i];
      if (!Step(item.place)) return false;
      switch (item.kind) {
        case Item::kNote:
        case Item::kRest:
        case Item::kGrace:
        case Item::kTempo:
          if (!skipping) {
            if (++played > kMaxPlayedNotes) {
              failure_ = Failure{item.place, "the tune plays more than a million notes"};
              return false;
            }
            if (!visit(item, i)) return false;
          }
          ++i;
          break;
        case Item::kRepeatStart:
          start = i + 1;
          pass = 1;
          passes = passesFrom(start);
          skipping = false;
          ++i;
          break;
        case Item::kEnding:
          skipping = ((voice.endings[item.link] >> pass) & 1U) == 0;
          ++i;
          break;
        case Item::kSectionEnd:
          skipping = false;
          ++i;
          break;
        case Item::kRepeatEnd:
          if (skipping) {
            skipping = false;
            ++i;
          } else if (pass < passes) {
            ++pass;
            i = start;
          } else {
            start = i + 1;
            pass = 1;
            passes = passesFrom(start);
            ++i;
          }
          break;
      }
    }
    return true;
  }

  ByteWindow& bytes_;
  const TuneLines& tune_;
  std::string wantedVoice_;
  const std::function<void(const MelodyNote&)>& note_;
  std::optional<Failure> failure_;
  Warnings warnings_;
  std::optional<MeterValue> meter_;
  Key tuneKey_;
  Shift tuneShift_;
  std::optional<double> unit_;
  Tempo tempo_;
  std::string partOrder_;
  std::string parts_;  // the part order laid out, a letter for each part as played
  int partOrderLine_ = 0;
  int partOrderColumn_ = 0;
  bool headerDone_ = false;
  std::vector<Voice> voices_;
  std::size_t current_ = 0;
  char label_ = 0;
  int line_ = 0;
  std::size_t written_ = 0;
  std::size_t steps_ = 0;
  std::array<std::optional<int>, 7> bar_{};      // accidentals written in this bar, by letter
  std::optional<std::pair<int, int>> tieCarry_;  // a tied note's letter and octave, and alteration
  std::optional<std::size_t> lastNote_;          // in the current voice's items
  double tupletFactor_ = 1;
  int tupletLeft_ = 0;
  double brokenNext_ = 1;
};

}  // namespace

MelodyResult ImportAbc(std::string_view text, const MelodyChoice& choice) {
  std::vector<MelodyNote> notes;
  MelodyResult result =
      ImportAbc(BytesOf(text), choice, [&notes](const MelodyNote& note) { notes.push_back(note); });
  if (result.melody) result.melody->notes = std::move(notes);
  return result;
}

MelodyResult ImportAbc(const ByteSource& source, const MelodyChoice& choice,
                       const std::function<void(const MelodyNote&)>& note) {
  ByteWindow bytes(source);
  bool more = false;
  const std::vector<TuneLines> tunes = Tunes(bytes, choice.track, more);
  if (bytes.Unreadable()) return MelodyResult::Failed({}, "cannot be read to its end");
  if (tunes.empty())
    return MelodyResult::Failed({1, 1}, "no tune in the file: a tune starts with its X: field");
  const TuneLines* tune = &tunes.back();
  if (choice.track != 0 && tune->number != choice.track) {
    std::string numbers;
    for (std::size_t i = 0; i < tunes.size() && i < 10; ++i)
      numbers += (i == 0 ? "" : ", ") + std::to_string(tunes[i].number);
    if (tunes.size() > 10 || more) numbers += "...";
    return MelodyResult::Failed(
        {}, "there is no tune X:" + std::to_string(choice.track) + ": the file holds " + numbers);
  }
  return TuneReader(bytes, *tune, choice.voice, note).Read();
}

TrackList AbcTracks(std::string_view text) {
  return AbcTracks(BytesOf(text));
}

TrackList AbcTracks(const ByteSource& source) {
  ByteWindow bytes(source);
  TrackList list;
  bool more = false;
  for (const TuneLines& tune : Tunes(bytes, -1, more)) {
    list.tracks.push_back(tune.title.empty() ? "(no title)" : tune.title);
    list.numbers.push_back(tune.number);
  }
  if (list.tracks.empty())
    list.error = ImportMessage{{1, 1}, "no tune in the file: a tune starts with its X: field"};
  if (more) list.error = ImportMessage{{}, "more than 100000 tunes in the file"};
  if (bytes.Unreadable()) list.error = ImportMessage{{}, "cannot be read to its end"};
  return list;
}

}  // namespace tunx

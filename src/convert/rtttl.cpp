// SPDX-License-Identifier: MIT
// RTTTL: "name:d=4,o=6,b=63:8c,8d#.,p,2g5". The defaults' section gives the duration (a
// whole note over 1 to 64), the octave (0 to 8) and the beats a minute; each note is
// [duration]pitch[#][.][octave] (a dot may also stand after the octave), the pitch c to b,
// or p for a pause.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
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

constexpr int kMaxBeats = 900;

bool Blank(int c) {
  return c == ' ' || c == '\t';
}

// Where a ringtone stands in the file: from the start of its first line to the start of the
// line after its last.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  int line = 0;  // 1-based line of the file it starts on
};

bool Marked(ByteWindow& bytes) {
  return bytes.At(0) == 0xEF && bytes.At(1) == 0xBB && bytes.At(2) == 0xBF;
}

// The file's ringtones, each handed to `each` as it is found (until it returns false). Line
// ends are CR, LF or CR LF; blank lines, the blanks that end a line and a UTF-8 byte order
// mark count for nothing. A ringtone starts with its name and a ":", so a line without a ":",
// or one that opens with the "," between notes, goes on with the one before. So does a line
// that closes the defaults of a ringtone whose name alone stands on the lines before ("name:"
// then "d=4,o=5,b=100:..."). A line with a name and its ":" after a ringtone that ends in a ","
// starts a ringtone: notes hold no ":", and a ringtone on one line may end with a ",".
template <typename Each>
void Ringtones(ByteWindow& bytes, const Each& each) {
  std::optional<Span> tone;
  int toneColons = 0;  // how many of the sections' ":" it holds so far (2 standing for more)
  int line = 0;
  for (std::size_t at = Marked(bytes) ? 3 : 0;;) {
    ++line;
    const std::size_t lineStart = at;
    int colons = 0;
    int first = -1;  // the line's first byte that is not a blank
    int c = 0;
    for (; (c = bytes.At(at)) >= 0 && c != '\r' && c != '\n'; ++at) {
      if (c == ':' && colons < 2) ++colons;
      if (first < 0 && !Blank(c)) first = c;
    }
    if (first >= 0) {
      const bool goesOn = tone && (colons == 0 || first == ',' || (toneColons == 1 && colons == 1));
      if (!goesOn) {
        if (tone) {
          tone->end = lineStart;
          if (!each(*tone)) return;
        }
        tone = Span{lineStart, 0, line};
        toneColons = 0;
      }
      toneColons = std::min(2, toneColons + colons);
    }
    if (c < 0) {
      if (tone) {
        tone->end = at;
        each(*tone);
      }
      return;
    }
    ++at;
    if (c == '\r' && bytes.At(at) == '\n') ++at;
  }
}

// A ringtone's text as one run of characters: its lines joined with nothing between them, as
// its blanks are free and a long ringtone may be wrapped anywhere, inside a number too. Each
// character is told with its line and column of the file; the file is read a window at a time.
class Chars {
 public:
  Chars(const ByteSource& source, const Span& span)
      : bytes_(source), ahead_(source), end_(span.end), at_(span.begin), line_(span.line) {
    Settle();
  }

  // The present character; 0 past the end.
  unsigned char Peek() const { return current_; }
  bool AtEnd() const { return atEnd_; }
  // How many characters came before the present one.
  std::size_t Index() const { return index_; }
  // Where the present character stands; past the end, just after the last.
  SourcePlace Here() const { return atEnd_ ? after_ : SourcePlace{line_, column_}; }
  void Advance() {
    if (atEnd_) return;
    after_ = {line_, column_ + 1};
    ++at_;
    ++column_;
    ++index_;
    Settle();
  }
  void AdvanceTo(std::size_t index) {
    while (!atEnd_ && index_ < index) Advance();
  }
  bool Unreadable() const { return bytes_.Unreadable() || ahead_.Unreadable(); }

 private:
  // Onto the next character of the ringtone from at_, over line ends and the blanks that end
  // a line.
  void Settle() {
    for (;;) {
      const int c = at_ < end_ ? bytes_.At(at_) : -1;
      if (c < 0) {
        atEnd_ = true;
        current_ = 0;
        return;
      }
      if (c == '\r' || c == '\n') {
        ++at_;
        if (c == '\r' && at_ < end_ && bytes_.At(at_) == '\n') ++at_;
        ++line_;
        column_ = 1;
        continue;
      }
      if (Blank(c) && EndsLine()) continue;
      current_ = static_cast<unsigned char>(c);
      return;
    }
  }

  // Whether the blanks from at_ run to the line's end; if so they are passed. Their end is
  // found once for each run, read ahead in a window of its own.
  bool EndsLine() {
    if (at_ >= runEnd_) {
      runEnd_ = at_;
      while (runEnd_ < end_ && Blank(ahead_.At(runEnd_))) ++runEnd_;
      const int c = runEnd_ < end_ ? ahead_.At(runEnd_) : -1;
      runEndsLine_ = c < 0 || c == '\r' || c == '\n';
    }
    if (!runEndsLine_) return false;
    column_ += static_cast<int>(runEnd_ - at_);
    at_ = runEnd_;
    return true;
  }

  ByteWindow bytes_;
  ByteWindow ahead_;
  std::size_t end_;
  std::size_t at_;
  int line_;
  int column_ = 1;
  std::size_t index_ = 0;
  unsigned char current_ = 0;
  bool atEnd_ = false;
  SourcePlace after_;
  std::size_t runEnd_ = 0;  // where the run of blanks last looked at ends
  bool runEndsLine_ = false;
};

// Whether a section of the ringtone opens as its defaults do: "d=4,...", "b = 100", or a
// stray comma first (a letter run and "=" after blanks and commas); told a character at a time.
class DefaultsLook {
 public:
  void Add(unsigned char c) {
    if (state_ == State::kNo || state_ == State::kYes) return;
    const bool letter = std::isalpha(c) != 0;
    switch (state_) {
      case State::kLead:
        state_ = letter ? State::kLetters : Blank(c) || c == ',' ? State::kLead : State::kNo;
        break;
      case State::kLetters:
        state_ = letter ? State::kLetters : c == '=' ? State::kYes : Blank(c) ? State::kBlanks : State::kNo;
        break;
      default: state_ = c == '=' ? State::kYes : Blank(c) ? State::kBlanks : State::kNo; break;
    }
  }
  bool Yes() const { return state_ == State::kYes; }

 private:
  enum class State { kLead, kLetters, kBlanks, kYes, kNo };
  State state_ = State::kLead;
};

// Where a ringtone's name and defaults end, as character indices. A ":" ends the name, unless
// the name holds one itself ("Bullet me: :d=4,o=5:..."): then the defaults are the first later
// section that opens as defaults do, or else the first blank one; a name of plain words and
// no such section leaves the first ":" as the name's end.
struct Layout {
  std::optional<std::size_t> nameEnd;
  SourcePlace nameEndPlace;
  std::size_t defaultsStart = 0;
  std::optional<std::size_t> defaultsEnd;
};

Layout LayOut(Chars chars) {
  Layout layout;
  for (; !chars.AtEnd() && chars.Peek() != ':'; chars.Advance()) {
  }
  if (chars.AtEnd()) return layout;
  layout.nameEnd = chars.Index();
  layout.nameEndPlace = chars.Here();
  chars.Advance();
  std::optional<std::pair<std::size_t, std::size_t>> firstSection;
  std::optional<std::pair<std::size_t, std::size_t>> blank;
  for (;;) {
    const std::size_t start = chars.Index();
    DefaultsLook look;
    bool blanks = true;
    for (; !chars.AtEnd() && chars.Peek() != ':'; chars.Advance()) {
      look.Add(chars.Peek());
      blanks = blanks && Blank(chars.Peek());
    }
    if (chars.AtEnd()) break;  // the notes, not the defaults
    const std::pair<std::size_t, std::size_t> section{start, chars.Index()};
    if (look.Yes()) {
      layout.defaultsStart = section.first;
      layout.defaultsEnd = section.second;
      return layout;
    }
    if (!firstSection) firstSection = section;
    if (!blank && blanks) blank = section;
    chars.Advance();
  }
  const auto chosen = blank ? blank : firstSection;
  layout.defaultsStart = chosen ? chosen->first : *layout.nameEnd + 1;
  if (chosen) layout.defaultsEnd = chosen->second;
  return layout;
}

constexpr int kLongestDuration = 64;
constexpr int kHighestOctave = 8;
constexpr int kDefaultBeats = 63;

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
// is told in a warning. The notes go to `laid` as they are read.
class RingtoneReader {
 public:
  RingtoneReader(const ByteSource& source, const Span& span,
                 const std::function<void(const MelodyNote&)>& laid)
      : chars_(source, span), laid_(laid) {}

  MelodyResult Read() {
    MelodyResult result = ReadAll();
    if (chars_.Unreadable()) return MelodyResult::Failed({}, "cannot be read to its end");
    return result;
  }

  std::size_t Notes() const { return notes_; }

 private:
  MelodyResult ReadAll() {
    Melody melody;
    const Layout layout = LayOut(chars_);
    if (!layout.nameEnd) return FailAtEnd("no \":\" after the ringtone's name");
    if (!layout.defaultsEnd) return FailAtEnd("no \":\" after the defaults (d=, o=, b=)");
    std::string title;
    for (; chars_.Index() + 1 < layout.defaultsStart; chars_.Advance()) Keep(title, chars_.Peek());
    melody.title = Trimmed(title);
    if (layout.defaultsStart - 1 != *layout.nameEnd)
      melody.warnings.push_back({layout.nameEndPlace, "a \":\" in the ringtone's name, kept as part of it"});
    chars_.AdvanceTo(layout.defaultsStart);
    if (!ReadDefaults(*layout.defaultsEnd, melody.warnings)) return failure_;
    chars_.AdvanceTo(*layout.defaultsEnd + 1);
    melody.tempoBpm = beats_;
    const double wholeSeconds = 4 * 60.0 / beats_;
    RepeatedFault emptyNotes;
    for (;;) {
      SkipBlanks();
      if (chars_.AtEnd()) break;
      if (Peek() == ',') {
        emptyNotes.Add(Here());
        chars_.Advance();
        continue;
      }
      std::optional<MelodyNote> note = ReadNote(wholeSeconds);
      if (!note) return failure_;
      ++notes_;
      laid_(*note);
    }
    if (emptyNotes.first) {
      melody.warnings.push_back({*emptyNotes.first, emptyNotes.Counted("an empty note", "empty notes") +
                                                        " between commas skipped"});
    }
    if (notes_ == 0) return Fail(Here(), "the ringtone has no notes");
    MelodyResult result;
    result.melody = std::move(melody);
    return result;
  }

  // "[duration][.][sharp]pitch[sharp][.][octave][.]", one sharp ("#" or "_") and one dot at
  // most, blanks free between them.
  std::optional<MelodyNote> ReadNote(double wholeSeconds) {
    const SourcePlace noteStart = Here();
    MelodyNote note;
    note.place = noteStart;
    int duration = duration_;
    if (std::isdigit(Peek()) != 0) {
      duration = ReadNumber();
      if (duration < 1 || duration > kLongestDuration) return Failed(noteStart, kBadDuration);
      SkipBlanks();
    }
    bool dotted = Take('.');
    std::optional<SourcePlace> sharp;
    if (Peek() == '#' || Peek() == '_') {
      sharp = Here();
      chars_.Advance();
      SkipBlanks();
    }
    const char pitch = static_cast<char>(std::tolower(Peek()));
    static constexpr std::array<int, 8> kFromA = {0, 2, -9, -7, -5, -4, -2, 2};  // a b c d e f g h
    if (pitch != 'p' && (pitch < 'a' || pitch > 'h')) {
      return Failed(Here(), chars_.AtEnd() ? "a note ends without its pitch"
                                           : "expected a note (c, d, e, f, g, a, b) or p for a pause");
    }
    chars_.Advance();
    SkipBlanks();
    for (;;) {
      if (Peek() == '#' || Peek() == '_') {
        if (sharp) return Failed(Here(), "a note has one sharp at most");
        sharp = Here();
        chars_.Advance();
      } else if (Peek() == '.') {
        if (dotted) return Failed(Here(), "a note has one dot at most");
        dotted = true;
        chars_.Advance();
      } else {
        break;
      }
      SkipBlanks();
    }
    if (pitch == 'p' && sharp) return Failed(*sharp, "a pause cannot be sharp");
    int octave = octave_;
    if (std::isdigit(Peek()) != 0) {
      const SourcePlace at = Here();
      octave = ReadNumber();
      if (octave > kHighestOctave) return Failed(at, kBadOctave);
      SkipBlanks();
    }
    if (Peek() == '.') {
      if (dotted) return Failed(Here(), "a note has one dot at most");
      dotted = true;
      chars_.Advance();
      SkipBlanks();
    }
    if (!chars_.AtEnd() && !Take(',')) return Failed(Here(), "expected \",\" between notes");
    note.seconds = wholeSeconds / duration * (dotted ? 1.5 : 1.0);
    if (pitch != 'p') {
      const int semitones = kFromA[static_cast<std::size_t>(pitch - 'a')] + (sharp ? 1 : 0);
      note.frequency = EqualTemperedHz(semitones + 12.0 * (octave - 4));
    }
    return note;
  }

  // "d=4,o=6,b=63", any of them left out, up to the character `end`. Empty and unknown
  // settings are skipped, and a bpm that is not a plain number from 1 is read as far as it can be.
  bool ReadDefaults(std::size_t end, Warnings& warnings) {
    RepeatedFault empty;
    RepeatedFault unknown;
    for (;;) {
      SkipBlanks();
      if (chars_.Index() >= end) break;
      if (Peek() == ',') {
        empty.Add(Here());
        chars_.Advance();
        continue;
      }
      const SourcePlace at = Here();
      std::string key;
      for (; chars_.Index() < end && std::isalpha(Peek()) != 0; chars_.Advance())
        Keep(key, static_cast<unsigned char>(std::tolower(Peek())));
      SkipBlanks();
      if (key.empty() || !Take('=')) {
        Fail(at, "expected a default: d=duration, o=octave or b=beats a minute");
        return false;
      }
      if (key == "b") {
        if (!ReadBeats(at, end, warnings)) return false;
      } else if (key == "d" || key == "o") {
        if (std::isdigit(Peek()) == 0) {
          Fail(Here(), "expected a number");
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
        std::string value;
        for (; chars_.Index() < end && Peek() != ','; chars_.Advance()) Keep(value, Peek());
        unknown.Add(at, key + "=" + Trimmed(value));
      }
      SkipBlanks();
      if (chars_.Index() < end && !Take(',')) {
        Fail(Here(), "expected \",\" between defaults");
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
  bool ReadBeats(SourcePlace key, std::size_t end, Warnings& warnings) {
    std::string written;
    const bool number = std::isdigit(Peek()) != 0;
    const int value = number ? ReadNumber(&written) : 0;
    bool wordsAfter = false;
    for (; chars_.Index() < end && Peek() != ','; chars_.Advance()) {
      wordsAfter = wordsAfter || !Blank(Peek());
      Keep(written, Peek());
    }
    written = Trimmed(written);
    if (value > kMaxBeats) {
      Fail(key, "beats a minute must be 1 to 900");
      return false;
    }
    if (value == 0) {
      warnings.push_back({key, "b=" + written + " taken as " + std::to_string(kDefaultBeats) +
                                   " beats a minute, the default"});
      beats_ = kDefaultBeats;
    } else {
      beats_ = value;
      if (wordsAfter)
        warnings.push_back({key, "b=" + written + " taken as " + std::to_string(value) + " beats a minute"});
    }
    return true;
  }

  unsigned char Peek() const { return chars_.Peek(); }
  SourcePlace Here() const { return chars_.Here(); }
  bool Take(char c) {
    if (chars_.AtEnd() || Peek() != static_cast<unsigned char>(c)) return false;
    chars_.Advance();
    SkipBlanks();
    return true;
  }
  void SkipBlanks() {
    while (!chars_.AtEnd() && Blank(Peek())) chars_.Advance();
  }
  // Digits, at most a few of them counted: a longer run is out of range anyway. Those read
  // are added to `written` where it is given.
  int ReadNumber(std::string* written = nullptr) {
    int value = 0;
    while (std::isdigit(Peek()) != 0) {
      if (value < 100000) value = value * 10 + (Peek() - '0');
      if (written != nullptr) Keep(*written, Peek());
      chars_.Advance();
    }
    return value;
  }
  MelodyResult Fail(SourcePlace at, std::string message) {
    failure_ = MelodyResult::Failed(at, std::move(message));
    return failure_;
  }
  // A fault told at the ringtone's end, just after its last character.
  MelodyResult FailAtEnd(std::string message) {
    chars_.AdvanceTo(static_cast<std::size_t>(-1));
    return Fail(Here(), std::move(message));
  }
  std::nullopt_t Failed(SourcePlace at, std::string message) {
    Fail(at, std::move(message));
    return std::nullopt;
  }
  // A name or a setting's text, kept to a length no ringtone's needs: a file of any size
  // holds no more of it.
  static void Keep(std::string& text, unsigned char c) {
    if (text.size() < kLongestText) text += static_cast<char>(c);
  }
  static std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
  }

  static constexpr const char* kBadDuration = "a duration must be 1 to 64";
  static constexpr const char* kBadOctave = "an octave must be 0 to 8";
  static constexpr std::size_t kLongestText = 1 << 16;

  Chars chars_;
  const std::function<void(const MelodyNote&)>& laid_;
  std::size_t notes_ = 0;
  int duration_ = 4;
  int octave_ = 6;
  int beats_ = kDefaultBeats;
  MelodyResult failure_;
};

}  // namespace

MelodyResult ImportRtttl(const ByteSource& source, const MelodyChoice& choice,
                         const std::function<void(const MelodyNote&)>& note) {
  const int track = choice.track == 0 ? 1 : choice.track;
  ByteWindow bytes(source);
  int count = 0;
  std::optional<Span> chosen;
  Ringtones(bytes, [&](const Span& span) {
    if (++count != track) return true;
    chosen = span;
    return false;
  });
  if (bytes.Unreadable()) return MelodyResult::Failed({}, "cannot be read to its end");
  if (count == 0) return MelodyResult::Failed({1, 1}, "no ringtone in the file");
  if (!chosen) {
    return MelodyResult::Failed(
        {}, "there is no ringtone " + std::to_string(track) + ": the file holds " + std::to_string(count));
  }
  return RingtoneReader(source, *chosen, note).Read();
}

MelodyResult ImportRtttl(std::string_view text, const MelodyChoice& choice) {
  std::vector<MelodyNote> notes;
  MelodyResult result =
      ImportRtttl(BytesOf(text), choice, [&notes](const MelodyNote& note) { notes.push_back(note); });
  if (result.melody) result.melody->notes = std::move(notes);
  return result;
}

TrackList RtttlTracks(const ByteSource& source) {
  TrackList list;
  ByteWindow bytes(source);
  const std::function<void(const MelodyNote&)> counted = [](const MelodyNote&) {};
  Ringtones(bytes, [&](const Span& span) {
    RingtoneReader reader(source, span, counted);
    const MelodyResult read = reader.Read();
    if (!read.melody) {
      list.error = read.error;
      return false;
    }
    list.tracks.push_back(read.melody->title + ", " + std::to_string(reader.Notes()) + " notes");
    return true;
  });
  if (!list.error && bytes.Unreadable()) list.error = ImportMessage{{}, "cannot be read to its end"};
  return list;
}

TrackList RtttlTracks(std::string_view text) {
  return RtttlTracks(BytesOf(text));
}

}  // namespace tunx

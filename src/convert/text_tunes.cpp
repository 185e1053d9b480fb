// SPDX-License-Identifier: MIT
// The two formats written as command lines: GRUB's tunes and the beep tool's options. Both
// are read a window at a time, word by word, and their notes handed on as they are read, so
// that a source of any length holds no more than a word and a note.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "convert/importers.h"
#include "convert/melody.h"

namespace tunx {

namespace {

constexpr double kMaxRepeats = 100000;
// The longest a note or pause may last, as the tune song writer takes it: an hour.
constexpr double kLongestSeconds = 3600;
constexpr std::size_t kMaxNotes = 1000000;
// No word either format knows is longer; a longer one is kept cut to this, still not one.
constexpr std::size_t kLongestWord = 4096;

struct Word {
  std::string text;
  SourcePlace place;
};

// The words of a source, one at a time, each with where it starts, and the end of each
// command between them. A source line is split at blanks; a line of several commands is split
// at ";" and "&&" too (each piece a command of its own); "#" starts a comment; a "\" at a
// line's end goes on with the next line.
class Words {
 public:
  enum class Got { kWord, kEnd, kDone };

  explicit Words(const ByteSource& source) : source_(source) {}

  // The next word, or the end of the command it was in (never an end without a word before
  // it), or the end of the source.
  Got Next(Word& word) {
    for (;;) {
      const int c = Peek();
      if (c < 0) return EndOr(Got::kDone);
      if (c == '\n' || c == '\r') {
        if (c == '\r' && Peek(1) == '\n') Skip();
        Skip();
        ++line_;
        column_ = 1;
        const bool continued = continued_;
        continued_ = false;
        if (!continued && inCommand_) return EndOr(Got::kDone);
        continue;
      }
      if (c == ' ' || c == '\t' || c == '"' || c == '\'') {
        Skip();
        ++column_;
        continue;
      }
      if (c == '#') {
        while (Peek() >= 0 && Peek() != '\n' && Peek() != '\r') Skip();
        continue;
      }
      if (c == ';' || (c == '&' && Peek(1) == '&')) {
        const int n = c == ';' ? 1 : 2;
        Skip(static_cast<std::size_t>(n));
        column_ += n;
        if (inCommand_) return EndOr(Got::kDone);
        continue;
      }
      word.text.clear();
      word.place = {line_, column_};
      std::size_t length = 0;
      for (int d = Peek();
           d >= 0 && std::string_view(" \t\r\n\"';#").find(static_cast<char>(d)) == std::string_view::npos;
           d = Peek()) {
        if (length++ < kLongestWord) word.text += static_cast<char>(d);
        Skip();
      }
      column_ += static_cast<int>(std::min<std::size_t>(length, 1u << 30));
      if (length == 1 && word.text == "\\" && (Peek() < 0 || Peek() == '\n' || Peek() == '\r')) {
        continued_ = true;
        continue;
      }
      inCommand_ = true;
      return Got::kWord;
    }
  }

  // Whether the source stopped short of its end, not to be read.
  bool Unreadable() const { return unreadable_; }

 private:
  static constexpr std::size_t kWindow = 1 << 16;

  // The end of the command being read, if there is one; else `otherwise`.
  Got EndOr(Got otherwise) {
    if (!inCommand_) return otherwise;
    inCommand_ = false;
    return Got::kEnd;
  }

  // The byte `k` after the present one; -1 past the end.
  int Peek(std::size_t k = 0) {
    if (at_ + k >= buffer_.size()) Fill(k + 1);
    return at_ + k < buffer_.size() ? static_cast<unsigned char>(buffer_[at_ + k]) : -1;
  }
  void Skip(std::size_t n = 1) { at_ += n; }
  void Fill(std::size_t need) {
    buffer_.erase(0, at_);
    offset_ += at_;
    at_ = 0;
    const std::size_t from = offset_ + buffer_.size();
    if (from >= source_.size) return;
    const std::size_t n = std::min(std::max(need, kWindow), source_.size - from);
    const std::size_t had = buffer_.size();
    buffer_.resize(had + n);
    const std::size_t got = source_.read(from, buffer_.data() + had, n);
    buffer_.resize(had + got);
    if (got < n) {
      unreadable_ = true;
      offset_ = source_.size;  // nothing more is read
    }
  }

  const ByteSource& source_;
  std::string buffer_;
  std::size_t offset_ = 0;  // where buffer_ starts in the source
  std::size_t at_ = 0;
  int line_ = 1;
  int column_ = 1;
  bool continued_ = false;
  bool inCommand_ = false;
  bool unreadable_ = false;
};

// The whole text must be a number: empty text, trailing characters and values out of range give
// nothing. Without `fraction` a minus sign is refused too, as the type is unsigned; with it,
// negative values pass and the caller must test the sign, while "inf" and "nan" are turned away.
std::optional<double> Number(std::string_view text, bool fraction) {
  double value = 0;
  if (fraction) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
      return std::nullopt;
    return value;
  }
  unsigned long whole = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<double>(whole);
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

// Both formats play their notes back to back on a speaker, so notes of one pitch that meet
// sound as one tone (--export writes a sound too long for one note as several): they are
// joined, where the player would put its gap after each. One note is held back for it.
class Joiner {
 public:
  explicit Joiner(const std::function<void(const MelodyNote&)>& laid) : laid_(laid) {}

  void Add(const MelodyNote& note) {
    ++added_;
    if (held_ && note.frequency > 0 && held_->frequency == note.frequency) {
      held_->seconds += note.seconds;
      return;
    }
    if (held_) laid_(*held_);
    held_ = note;
  }
  // The notes added, before any was joined.
  std::size_t Added() const { return added_; }

  MelodyResult Done(Melody melody, const Words& words) {
    if (words.Unreadable()) return MelodyResult::Failed({}, "cannot be read to its end");
    if (added_ == 0) return MelodyResult::Failed({1, 1}, "no notes in the file");
    if (held_) laid_(*held_);
    held_.reset();
    MelodyResult result;
    result.melody = std::move(melody);
    return result;
  }

 private:
  const std::function<void(const MelodyNote&)>& laid_;
  std::optional<MelodyNote> held_;
  std::size_t added_ = 0;
};

MelodyResult Collected(
    const std::function<MelodyResult(const std::function<void(const MelodyNote&)>&)>& import) {
  std::vector<MelodyNote> notes;
  MelodyResult result = import([&notes](const MelodyNote& note) { notes.push_back(note); });
  if (result.melody) result.melody->notes = std::move(notes);
  return result;
}

}  // namespace

MelodyResult ImportGrub(std::string_view text) {
  return Collected([text](const auto& laid) { return ImportGrub(BytesOf(text), laid); });
}

MelodyResult ImportBeep(std::string_view text) {
  return Collected([text](const auto& laid) { return ImportBeep(BytesOf(text), laid); });
}

MelodyResult ImportGrub(const ByteSource& source, const std::function<void(const MelodyNote&)>& laid) {
  Melody melody;
  Joiner joiner(laid);
  Words words(source);
  Word word;
  // A source that stops short is told as that, whatever its last words seem.
  const auto failedAt = [&words](SourcePlace place, std::string why) {
    return words.Unreadable() ? MelodyResult::Failed({}, "cannot be read to its end")
                              : MelodyResult::Failed(place, std::move(why));
  };
  // One tune a command: a tempo, then frequency and duration pairs.
  int seen = 0;  // words of the command
  SourcePlace first;
  std::optional<double> tempo;
  std::optional<MelodyNote> pitch;  // a frequency waiting for its duration
  for (;;) {
    const Words::Got got = words.Next(word);
    if (got == Words::Got::kWord) {
      if (seen++ == 0) {
        first = word.place;
        if (word.text.rfind("GRUB_INIT_TUNE=", 0) == 0) {
          word.text.erase(0, 15);
          if (word.text.empty()) continue;
          word.place.column += 15;
        } else if (word.text == "play") {
          continue;
        }
      }
      if (!tempo) {
        tempo = Number(word.text, false);
        if (!tempo || *tempo < 1) return failedAt(word.place, "expected the tempo, a whole number from 1");
        if (!melody.tempoBpm) melody.tempoBpm = *tempo;
        continue;
      }
      if (!pitch) {
        const auto hz = Number(word.text, false);
        if (!hz) return failedAt(word.place, "expected a frequency in hertz (0 for a rest)");
        pitch = MelodyNote{*hz, 0, word.place};
        continue;
      }
      const auto length = Number(word.text, false);
      if (!length) return failedAt(word.place, "expected a duration, a whole number of beats");
      pitch->seconds = *length * 60.0 / *tempo;
      if (!(pitch->seconds <= kLongestSeconds))
        return failedAt(word.place, "a note of more than an hour at this tempo");
      joiner.Add(*pitch);
      pitch.reset();
      continue;
    }
    if (seen > 0 && !tempo) return failedAt(first, "a tune without its tempo");
    if (pitch) return failedAt(pitch->place, "a frequency without its duration");
    seen = 0;
    tempo.reset();
    if (got == Words::Got::kDone) break;
  }
  return joiner.Done(std::move(melody), words);
}

MelodyResult ImportBeep(const ByteSource& source, const std::function<void(const MelodyNote&)>& laid) {
  Melody melody;
  Joiner joiner(laid);
  Words words(source);
  Word word;
  // A source that stops short is told as that, whatever its last words seem.
  const auto failedAt = [&words](SourcePlace place, std::string why) {
    return words.Unreadable() ? MelodyResult::Failed({}, "cannot be read to its end")
                              : MelodyResult::Failed(place, std::move(why));
  };
  struct Beep {
    double hz = 440;
    double lengthMs = 200;
    int repeats = 1;
    double delayMs = 100;
    bool delayAfterLast = false;
    SourcePlace place;
  };
  const auto emit = [&](const Beep& beep) {
    for (int r = 0; r < beep.repeats; ++r) {
      joiner.Add({beep.hz, beep.lengthMs / 1000, beep.place});
      if (r + 1 < beep.repeats || beep.delayAfterLast) joiner.Add({0, beep.delayMs / 1000, beep.place});
    }
  };
  // A value for an option: nothing, or the error it makes.
  const auto apply = [](Beep& beep, char letter, std::string_view value,
                        SourcePlace place) -> std::optional<ImportMessage> {
    const auto number = Number(value, letter == 'f');
    if (letter == 'f') {
      if (!number || *number <= 0 || *number >= 20000)
        return ImportMessage{place, "-f needs a frequency above 0 and below 20000 Hz"};
      beep.hz = std::nearbyint(*number);  // beep itself sounds whole hertz
      return std::nullopt;
    }
    if (!number) return ImportMessage{place, std::string("-") + letter + " needs a whole number"};
    if (letter != 'r' && *number > kLongestSeconds * 1000)
      return ImportMessage{place, std::string("-") + letter + " takes at most 3600000 ms, an hour"};
    if (letter == 'l') beep.lengthMs = *number;
    if (letter == 'r') {
      if (*number > kMaxRepeats) return ImportMessage{place, "-r repeats a beep 100000 times at most"};
      beep.repeats = static_cast<int>(*number);
    }
    if (letter == 'd' || letter == 'D') {
      beep.delayMs = *number;
      beep.delayAfterLast = letter == 'D';
    }
    return std::nullopt;
  };
  const auto failed = [&failedAt](const ImportMessage& message) {
    return failedAt(message.place, message.message);
  };

  // The command being read: a sleep (a script's pause between beep commands, as --export
  // opens a song's silence with one), or beep's options.
  int seen = 0;
  SourcePlace first;
  bool sleeping = false;
  double sleepSeconds = 0;
  int sleepWords = 0;
  Beep beep;
  bool placeFromNext = false;  // after -n: the next note is where the next word is
  bool skipNext = false;       // the device named after -e
  std::optional<Word> option;  // an option waiting for its value
  for (;;) {
    const Words::Got got = words.Next(word);
    if (got == Words::Got::kWord) {
      const std::string& text = word.text;
      if (seen++ == 0) {
        first = word.place;
        sleeping = text == "sleep" || EndsWith(text, "/sleep");
        if (sleeping) continue;
        beep = Beep{};
        beep.place = word.place;
        if (text == "beep" || EndsWith(text, "/beep")) continue;
      }
      if (sleeping) {
        std::string_view number = text;
        double unit = 1;
        const std::string_view units = "smhd";
        const double scale[] = {1, 60, 3600, 86400};
        const std::size_t u = number.empty() ? std::string_view::npos : units.find(number.back());
        if (u != std::string_view::npos) {
          unit = scale[u];
          number.remove_suffix(1);
        }
        const std::optional<double> n = Number(number, true);
        if (!n || *n < 0) return failedAt(word.place, "sleep needs a number of seconds");
        sleepSeconds += *n * unit;
        if (!(sleepSeconds <= kLongestSeconds)) return failedAt(word.place, "a sleep of more than an hour");
        ++sleepWords;
        continue;
      }
      if (placeFromNext) {
        beep.place = word.place;
        placeFromNext = false;
      }
      if (skipNext) {
        skipNext = false;
        continue;
      }
      if (option) {
        if (const auto error = apply(beep, option->text[1], text, word.place)) return failed(*error);
        option.reset();
        continue;
      }
      if (text == "-n" || text == "--new") {
        emit(beep);
        if (joiner.Added() > kMaxNotes) return failedAt(word.place, "more than a million notes");
        beep = Beep{};
        beep.place = word.place;
        placeFromNext = true;
        continue;
      }
      if (text == "--debug" || text == "--verbose" || text.rfind("--device=", 0) == 0) continue;
      if (text == "-e" || text == "--device") {
        skipNext = true;
        continue;
      }
      if (text == "-s" || text == "-c") {
        return failedAt(word.place, "-s and -c beep for what arrives on standard input: nothing to import");
      }
      if (text.size() < 2 || text[0] != '-' ||
          std::string_view("flrdD").find(text[1]) == std::string_view::npos)
        return failedAt(word.place, "expected a beep option: -f, -l, -r, -d, -D or -n");
      if (text.size() == 2) {
        option = word;
        continue;
      }
      if (const auto error = apply(beep, text[1], std::string_view(text).substr(2),
                                   {word.place.line, word.place.column + 2})) {
        return failed(*error);
      }
      continue;
    }
    if (seen > 0 && sleeping) {
      if (sleepWords == 0) return failedAt(first, "sleep needs a number of seconds");
      joiner.Add({0, sleepSeconds, first});
      if (joiner.Added() > kMaxNotes) return failedAt(first, "more than a million notes");
    } else if (seen > 0) {
      if (option) return failedAt(option->place, option->text + " needs a value");
      emit(beep);
      if (joiner.Added() > kMaxNotes) return failedAt(beep.place, "more than a million notes");
    }
    seen = 0;
    sleeping = false;
    sleepSeconds = 0;
    sleepWords = 0;
    placeFromNext = false;
    skipNext = false;
    if (got == Words::Got::kDone) break;
  }
  return joiner.Done(std::move(melody), words);
}

}  // namespace tunx

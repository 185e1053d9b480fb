// SPDX-License-Identifier: MIT
// The two formats written as command lines: GRUB's tunes and the beep tool's options.
#include <charconv>
#include <cmath>
#include <cstddef>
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

struct Word {
  std::string_view text;
  SourcePlace place;
};

// A source line split at blanks; a line of several commands is split at ";" and "&&" too
// (each piece a line of its own), and "#" starts a comment.
std::vector<std::vector<Word>> Commands(std::string_view text) {
  std::vector<std::vector<Word>> commands(1);
  int line = 1;
  int column = 1;
  std::size_t i = 0;
  bool continued = false;
  const auto endCommand = [&] {
    if (!commands.back().empty()) commands.emplace_back();
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      ++line;
      column = 1;
      if (!continued) endCommand();
      continued = false;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '"' || c == '\'') {
      ++i;
      ++column;
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
      continue;
    }
    if (c == ';' || (c == '&' && i + 1 < text.size() && text[i + 1] == '&')) {
      const std::size_t n = c == ';' ? 1 : 2;
      i += n;
      column += static_cast<int>(n);
      endCommand();
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && std::string_view(" \t\r\n\"';#").find(text[end]) == std::string_view::npos)
      ++end;
    const std::string_view word = text.substr(i, end - i);
    if (word == "\\" && (end == text.size() || text[end] == '\n' || text[end] == '\r')) {
      continued = true;
    } else {
      commands.back().push_back({word, {line, column}});
    }
    column += static_cast<int>(end - i);
    i = end;
  }
  if (commands.back().empty()) commands.pop_back();
  return commands;
}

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

// The seconds of "sleep NUMBER[SUFFIX]...", the suffix s, m, h or d, the numbers added up; or
// the error, at the word that makes it.
struct Sleep {
  double seconds = 0;
  std::optional<ImportMessage> error;
};
Sleep SleepSeconds(const std::vector<Word>& words) {
  Sleep sleep;
  if (words.size() < 2) {
    sleep.error = ImportMessage{words[0].place, "sleep needs a number of seconds"};
    return sleep;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string_view word = words[i].text;
    double unit = 1;
    if (!word.empty()) {
      const std::string_view units = "smhd";
      const double scale[] = {1, 60, 3600, 86400};
      const std::size_t u = units.find(word.back());
      if (u != std::string_view::npos) {
        unit = scale[u];
        word.remove_suffix(1);
      }
    }
    const std::optional<double> n = Number(word, true);
    if (!n || *n < 0) {
      sleep.error = ImportMessage{words[i].place, "sleep needs a number of seconds"};
      return sleep;
    }
    sleep.seconds += *n * unit;
    if (!(sleep.seconds <= kLongestSeconds)) {
      sleep.error = ImportMessage{words[i].place, "a sleep of more than an hour"};
      return sleep;
    }
  }
  return sleep;
}

// Both formats play their notes back to back on a speaker, so notes of one pitch that meet
// sound as one tone (--export writes a sound too long for one note as several): they are
// joined, where the player would put its gap after each.
MelodyResult Done(Melody melody) {
  if (melody.notes.empty()) return MelodyResult::Failed({1, 1}, "no notes in the file");
  std::vector<MelodyNote> joined;
  for (const MelodyNote& note : melody.notes) {
    if (!joined.empty() && note.frequency > 0 && joined.back().frequency == note.frequency) {
      joined.back().seconds += note.seconds;
    } else {
      joined.push_back(note);
    }
  }
  melody.notes = std::move(joined);
  MelodyResult result;
  result.melody = std::move(melody);
  return result;
}

}  // namespace

MelodyResult ImportGrub(std::string_view text) {
  Melody melody;
  for (std::vector<Word>& words : Commands(text)) {
    std::size_t i = 0;
    std::string_view first = words[0].text;
    if (first.rfind("GRUB_INIT_TUNE=", 0) == 0) {
      first.remove_prefix(15);
      if (first.empty()) {
        i = 1;
      } else {
        words[0].text = first;
        words[0].place.column += 15;
      }
    } else if (first == "play") {
      i = 1;
    }
    if (i == words.size()) return MelodyResult::Failed(words[0].place, "a tune without its tempo");
    const auto tempo = Number(words[i].text, false);
    if (!tempo || *tempo < 1)
      return MelodyResult::Failed(words[i].place, "expected the tempo, a whole number from 1");
    if (!melody.tempoBpm) melody.tempoBpm = *tempo;
    for (++i; i < words.size(); i += 2) {
      const auto hz = Number(words[i].text, false);
      if (!hz) return MelodyResult::Failed(words[i].place, "expected a frequency in hertz (0 for a rest)");
      if (i + 1 == words.size())
        return MelodyResult::Failed(words[i].place, "a frequency without its duration");
      const auto length = Number(words[i + 1].text, false);
      if (!length)
        return MelodyResult::Failed(words[i + 1].place, "expected a duration, a whole number of beats");
      const double seconds = *length * 60.0 / *tempo;
      if (!(seconds <= kLongestSeconds))
        return MelodyResult::Failed(words[i + 1].place, "a note of more than an hour at this tempo");
      melody.notes.push_back({*hz, seconds, words[i].place});
    }
  }
  return Done(std::move(melody));
}

MelodyResult ImportBeep(std::string_view text) {
  Melody melody;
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
      melody.notes.push_back({beep.hz, beep.lengthMs / 1000, beep.place});
      if (r + 1 < beep.repeats || beep.delayAfterLast)
        melody.notes.push_back({0, beep.delayMs / 1000, beep.place});
    }
  };
  for (const std::vector<Word>& words : Commands(text)) {
    std::size_t i = 0;
    const std::string_view first = words[0].text;
    if (first == "sleep" || (first.size() > 6 && first.substr(first.size() - 6) == "/sleep")) {
      // A script's pause between beep commands (--export opens a song's silence with one).
      const Sleep sleep = SleepSeconds(words);
      if (sleep.error) return MelodyResult::Failed(sleep.error->place, sleep.error->message);
      melody.notes.push_back({0, sleep.seconds, words[0].place});
      if (melody.notes.size() > kMaxNotes)
        return MelodyResult::Failed(words[0].place, "more than a million notes");
      continue;
    }
    if (first == "beep" || (first.size() > 5 && first.substr(first.size() - 5) == "/beep")) i = 1;
    Beep beep;
    beep.place = words[0].place;
    for (; i < words.size(); ++i) {
      const Word& word = words[i];
      std::string_view option = word.text;
      if (option == "-n" || option == "--new") {
        emit(beep);
        if (melody.notes.size() > kMaxNotes)
          return MelodyResult::Failed(word.place, "more than a million notes");
        beep = Beep{};
        beep.place = i + 1 < words.size() ? words[i + 1].place : word.place;
        continue;
      }
      if (option == "--debug" || option == "--verbose" || option.rfind("--device=", 0) == 0) continue;
      if (option == "-e" || option == "--device") {
        ++i;
        continue;
      }
      if (option == "-s" || option == "-c") {
        return MelodyResult::Failed(word.place,
                                    "-s and -c beep for what arrives on standard input: nothing to import");
      }
      if (option.size() < 2 || option[0] != '-' ||
          std::string_view("flrdD").find(option[1]) == std::string_view::npos) {
        return MelodyResult::Failed(word.place, "expected a beep option: -f, -l, -r, -d, -D or -n");
      }
      const char letter = option[1];
      std::string_view value = option.substr(2);
      SourcePlace valuePlace{word.place.line, word.place.column + 2};
      if (value.empty()) {
        if (i + 1 == words.size())
          return MelodyResult::Failed(word.place, std::string(option) + " needs a value");
        value = words[++i].text;
        valuePlace = words[i].place;
      }
      const auto number = Number(value, letter == 'f');
      if (letter == 'f') {
        if (!number || *number <= 0 || *number >= 20000) {
          return MelodyResult::Failed(valuePlace, "-f needs a frequency above 0 and below 20000 Hz");
        }
        beep.hz = std::nearbyint(*number);  // beep itself sounds whole hertz
        continue;
      }
      if (!number)
        return MelodyResult::Failed(valuePlace, std::string("-") + letter + " needs a whole number");
      if (letter != 'r' && *number > kLongestSeconds * 1000) {
        return MelodyResult::Failed(valuePlace,
                                    std::string("-") + letter + " takes at most 3600000 ms, an hour");
      }
      if (letter == 'l') beep.lengthMs = *number;
      if (letter == 'r') {
        if (*number > kMaxRepeats)
          return MelodyResult::Failed(valuePlace, "-r repeats a beep 100000 times at most");
        beep.repeats = static_cast<int>(*number);
      }
      if (letter == 'd' || letter == 'D') {
        beep.delayMs = *number;
        beep.delayAfterLast = letter == 'D';
      }
    }
    emit(beep);
    if (melody.notes.size() > kMaxNotes) return MelodyResult::Failed(beep.place, "more than a million notes");
  }
  return Done(std::move(melody));
}

}  // namespace tunx

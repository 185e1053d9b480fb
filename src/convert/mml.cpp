// SPDX-License-Identifier: MIT
// MML play strings: "T140 L8 O3 CDE P4 >C4.<". Letter case is free and blanks count for
// nothing; a file is one play string, or one a line, each line going on with the octave,
// length, tempo and articulation the one before left. No command runs on past a line's end.
#include <cctype>
#include <cstdio>
#include <cstdlib>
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

constexpr int kLowestOctave = 0;
constexpr int kHighestOctave = 6;
constexpr int kHighestNote = 84;  // N84 is B in octave 6; N1 C in octave 0
constexpr int kLongestLength = 64;
constexpr int kLowestTempo = 32;
constexpr int kHighestTempo = 255;
constexpr double kLongestNoteSeconds = 3600;
constexpr std::size_t kMaxNotes = 1000000;

// A note's semitones from C in octave 0 (N1): octave 3 starts at middle C, MIDI key 60.
double NoteHz(int semitonesFromLowestC) {
  constexpr int kLowestCFromA4 = 24 - 69;  // C in octave 0 is MIDI key 24
  return EqualTemperedHz(semitonesFromLowestC + kLowestCFromA4);
}

// The share of each note that sounds, the rest of it a rest: MN, ML, MS.
enum class Articulation { kNormal, kLegato, kStaccato };
double SoundedShare(Articulation a) {
  return a == Articulation::kLegato ? 1.0 : a == Articulation::kStaccato ? 0.75 : 0.875;
}

std::string Shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 33 && byte < 127) return std::string("\"") + c + "\"";
  char text[16];
  std::snprintf(text, sizeof text, "the byte 0x%02X", byte);
  return text;
}

class PlayStringReader {
 public:
  PlayStringReader(const ByteSource& source, const std::function<void(const MelodyNote&)>& laid)
      : bytes_(source), laid_(laid) {}

  MelodyResult Read() {
    MelodyResult result = ReadAll();
    if (bytes_.Unreadable()) return MelodyResult::Failed({}, "cannot be read to its end");
    return result;
  }

 private:
  MelodyResult ReadAll() {
    // A UTF-8 byte order mark is no part of the first line.
    const bool marked = bytes_.At(0) == 0xEF && bytes_.At(1) == 0xBB && bytes_.At(2) == 0xBF;
    for (std::size_t start = marked ? 3 : 0;;) {
      ++line_;
      lineStart_ = start;
      pos_ = start;
      if (!ReadLine()) return failure_;
      const int end = bytes_.At(pos_);
      if (end < 0) break;
      ++pos_;
      if (end == '\r' && bytes_.At(pos_) == '\n') ++pos_;
      start = pos_;
    }
    if (pending_) laid_(*pending_);
    if (!sounded_) return MelodyResult::Failed({1, 1}, "the play string has no notes");
    if (octaveClamps_ > 0) {
      melody_.warnings.push_back(
          {firstClamp_, octaveClamps_ == 1
                            ? std::string("an octave change past O0 or O6 stays there")
                            : std::to_string(octaveClamps_) + " octave changes past O0 or O6 stay there"});
    }
    MelodyResult result;
    result.melody = std::move(melody_);
    return result;
  }

  bool ReadLine() {
    for (;;) {
      SkipBlanks();
      if (Next() == '\0' && AtLineEnd()) return true;
      const std::size_t at = pos_;
      const char command = static_cast<char>(std::toupper(static_cast<unsigned char>(Next())));
      ++pos_;
      bool ok = true;
      switch (command) {
        case 'N': ok = NumberedNote(at); break;
        case 'P': ok = Rest(at, true); break;
        case '~': ok = Rest(at, false); break;
        case 'O': ok = Octave(at); break;
        case '>': ChangeOctave(at, 1); break;
        case '<': ChangeOctave(at, -1); break;
        case 'L': ok = Setting(at, length_, 1, kLongestLength, "L needs a length from 1 to 64"); break;
        case 'T':
          ok = Setting(at, tempo_, kLowestTempo, kHighestTempo, "T needs a tempo from 32 to 255");
          break;
        case 'M': ok = Mode(at); break;
        default:
          if (command >= 'A' && command <= 'G') {
            ok = LetterNote(at, command);
            break;
          }
          return Fail(at, "unexpected " + Shown(static_cast<char>(bytes_.At(at))) +
                              ": a play string holds notes A to G, N, P, ~, O, <, >, L, T and M");
      }
      if (!ok) return false;
    }
  }

  bool LetterNote(std::size_t at, char letter) {
    static constexpr int kFromC[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    int semitone = kFromC[letter - 'A'];
    SkipBlanks();
    if (Next() == '#' || Next() == '+') {
      ++semitone;
      ++pos_;
    } else if (Next() == '-') {
      --semitone;
      ++pos_;
    }
    const std::optional<double> seconds = NoteLength(at, true);
    if (!seconds) return false;
    if (tracking_ && reference_) {
      // The octave whose note lies nearest the last one (a tritone away, the one above).
      int best = kLowestOctave;
      for (int o = kLowestOctave + 1; o <= kHighestOctave; ++o) {
        if (std::abs(12 * o + semitone - *reference_) <= std::abs(12 * best + semitone - *reference_))
          best = o;
      }
      octave_ = best;
    }
    return Sound(at, 12 * octave_ + semitone, *seconds);
  }

  bool NumberedNote(std::size_t at) {
    const std::optional<int> n = Number();
    if (!n || *n > kHighestNote) return Fail(at, "N needs a note from 0 to 84");
    const std::optional<double> seconds = NoteLength(at, false);
    if (!seconds) return false;
    if (*n == 0) return AddRest(at, *seconds);
    return Sound(at, *n - 1, *seconds);
  }

  // "P n" (its length required) or "~" (its length free), and their dots.
  bool Rest(std::size_t at, bool lengthRequired) {
    SkipBlanks();
    if (lengthRequired && std::isdigit(static_cast<unsigned char>(Next())) == 0)
      return Fail(at, "P needs a length from 1 to 64");
    const std::optional<double> seconds = NoteLength(at, true);
    return seconds && AddRest(at, *seconds);
  }

  bool Octave(std::size_t at) {
    SkipBlanks();
    const char next = static_cast<char>(std::toupper(static_cast<unsigned char>(Next())));
    if (next == 'L' || next == 'N') {
      ++pos_;
      tracking_ = next == 'L';
      return true;
    }
    const std::optional<int> n = Number();
    if (!n || *n > kHighestOctave) return Fail(at, "O needs an octave from 0 to 6, or L or N");
    octave_ = *n;
    reference_.reset();  // the next note is in the octave just named
    return true;
  }

  // ">" and "<" stop at the highest and lowest octaves, as the players of play strings do.
  void ChangeOctave(std::size_t at, int by) {
    if (octave_ + by < kLowestOctave || octave_ + by > kHighestOctave) {
      if (octaveClamps_++ == 0) firstClamp_ = Place(at);
      return;
    }
    octave_ += by;
    if (reference_) *reference_ += 12 * by;
  }

  bool Setting(std::size_t at, int& setting, int lowest, int highest, const char* problem) {
    const std::optional<int> n = Number();
    if (!n || *n < lowest || *n > highest) return Fail(at, problem);
    setting = *n;
    return true;
  }

  bool Mode(std::size_t at) {
    SkipBlanks();
    const char mode = static_cast<char>(std::toupper(static_cast<unsigned char>(Next())));
    if (mode == 'N' || mode == 'L' || mode == 'S') {
      articulation_ = mode == 'N'   ? Articulation::kNormal
                      : mode == 'L' ? Articulation::kLegato
                                    : Articulation::kStaccato;
    } else if (mode != 'F' && mode != 'B') {  // foreground and background play alike here
      return Fail(at, "M needs N, L, S, F or B");
    }
    ++pos_;
    return true;
  }

  // The seconds of a note or rest: its own length (where `ownLength`) or L's, at the tempo,
  // each dot after it adding half as much again.
  std::optional<double> NoteLength(std::size_t at, bool ownLength) {
    int length = length_;
    SkipBlanks();
    if (ownLength && std::isdigit(static_cast<unsigned char>(Next())) != 0) {
      const std::size_t lengthAt = pos_;
      const std::optional<int> n = Number();
      if (*n < 1 || *n > kLongestLength) {
        Fail(lengthAt, "a length must be 1 to 64");
        return std::nullopt;
      }
      length = *n;
    }
    double seconds = 4 * 60.0 / tempo_ / length;
    for (SkipBlanks(); Next() == '.'; SkipBlanks()) {
      ++pos_;
      seconds *= 1.5;
      if (seconds > kLongestNoteSeconds) {
        Fail(at, "a note lasts more than an hour");
        return std::nullopt;
      }
    }
    return seconds;
  }

  bool Sound(std::size_t at, int semitones, double seconds) {
    const double share = SoundedShare(articulation_);
    if (!sounded_) melody_.tempoBpm = tempo_;
    sounded_ = true;
    reference_ = semitones;
    if (!Push({NoteHz(semitones), seconds * share, Place(at)})) return false;
    return share >= 1 || AddRest(at, seconds * (1 - share));
  }

  // Rests that meet are one: a note's silent share and a pause after it.
  bool AddRest(std::size_t at, double seconds) {
    if (pending_ && pending_->frequency == 0) {
      pending_->seconds += seconds;
      return true;
    }
    return Push({0, seconds, Place(at)});
  }

  bool Push(const MelodyNote& note) {
    if (notes_ >= kMaxNotes) return Fail(pos_, "more than a million notes");
    ++notes_;
    if (pending_) laid_(*pending_);
    pending_ = note;
    return true;
  }

  // Digits, blanks between them skipped; nothing where no digit comes.
  std::optional<int> Number() {
    SkipBlanks();
    if (std::isdigit(static_cast<unsigned char>(Next())) == 0) return std::nullopt;
    int value = 0;
    while (std::isdigit(static_cast<unsigned char>(Next())) != 0) {
      if (value < 100000) value = value * 10 + (Next() - '0');
      ++pos_;
      SkipBlanks();
    }
    return value;
  }

  // The byte at pos_; '\0' at the line's end (and for a NUL byte, which AtLineEnd() tells apart).
  char Next() {
    const int c = bytes_.At(pos_);
    return c < 0 || c == '\r' || c == '\n' ? '\0' : static_cast<char>(c);
  }
  bool AtLineEnd() {
    const int c = bytes_.At(pos_);
    return c < 0 || c == '\r' || c == '\n';
  }
  void SkipBlanks() {
    while (Next() == ' ' || Next() == '\t') ++pos_;
  }
  SourcePlace Place(std::size_t at) const { return {line_, static_cast<int>(at - lineStart_) + 1}; }
  bool Fail(std::size_t at, std::string message) {
    failure_ = MelodyResult::Failed(Place(at), std::move(message));
    return false;
  }

  ByteWindow bytes_;
  const std::function<void(const MelodyNote&)>& laid_;
  std::size_t pos_ = 0;
  std::size_t lineStart_ = 0;
  int line_ = 0;

  int octave_ = 4;
  int length_ = 4;
  int tempo_ = 120;
  Articulation articulation_ = Articulation::kNormal;
  bool tracking_ = false;
  std::optional<int> reference_;  // the last note, in semitones from N1, where tracking follows it

  Melody melody_;  // without its notes, which go to laid_
  // The last note, held back so that a rest after a rest is made one with it.
  std::optional<MelodyNote> pending_;
  std::size_t notes_ = 0;
  bool sounded_ = false;
  int octaveClamps_ = 0;
  SourcePlace firstClamp_;
  MelodyResult failure_;
};

}  // namespace

MelodyResult ImportMml(std::string_view text) {
  std::vector<MelodyNote> notes;
  MelodyResult result = ImportMml(BytesOf(text), [&notes](const MelodyNote& note) { notes.push_back(note); });
  if (result.melody) result.melody->notes = std::move(notes);
  return result;
}

MelodyResult ImportMml(const ByteSource& source, const std::function<void(const MelodyNote&)>& note) {
  return PlayStringReader(source, note).Read();
}

}  // namespace tunx

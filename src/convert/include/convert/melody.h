// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tunx {

// Where in a source file something was found; 0 where the format has no lines or columns.
struct SourcePlace {
  int line = 0;
  int column = 0;
};

// One thing an importer tells about its source: a fault that stops the import (an error), or
// something it changed on the way (a warning).
struct ImportMessage {
  SourcePlace place;
  std::string message;
};

// The warnings of one import as they are to be told: of the messages alike (the same but for
// their numbers) the first kShownAlike are kept and the rest only counted, so that a source
// that repeats one fault a hundred thousand times says so in a few lines and holds no more.
class Warnings {
 public:
  static constexpr int kShownAlike = 3;
  static constexpr std::size_t kKinds = 100;  // kinds beyond these are counted together

  // Named as a vector's, so that an importer adds its warnings as it would to one.
  // NOLINTNEXTLINE(readability-identifier-naming)
  void push_back(ImportMessage message);
  template <typename... Args>
  void emplace_back(Args&&... args) {  // NOLINT(readability-identifier-naming)
    push_back(ImportMessage{std::forward<Args>(args)...});
  }

  // The messages kept, in the order they came.
  std::size_t size() const { return kept_.size(); }
  bool empty() const { return kept_.empty(); }
  const ImportMessage& operator[](std::size_t i) const { return kept_[i]; }
  std::vector<ImportMessage>::const_iterator begin() const { return kept_.begin(); }
  std::vector<ImportMessage>::const_iterator end() const { return kept_.end(); }
  // Every warning, kept or counted.
  int64_t Total() const { return total_; }
  // What to tell: the kept messages, each kind's last followed by "and 99,990 more like it"
  // (at the same place) where more came.
  std::vector<ImportMessage> Told() const;

 private:
  struct Kind {
    std::string key;
    int kept = 0;
    int64_t more = 0;
    std::size_t last = 0;  // the index in kept_ of its last kept message
  };
  std::vector<ImportMessage> kept_;
  std::vector<Kind> kinds_;
  int64_t others_ = 0;  // warnings of kinds past kKinds
  int64_t total_ = 0;
};

// A number with its thousands marked: 99,990.
std::string Thousands(int64_t n);

// A single voice, laid end to end from time 0: every note starts where the one before it
// ends. This is what each importer makes of its format and what the tune song writer times.
struct MelodyNote {
  double frequency = 0;  // hertz; 0 for a rest
  double seconds = 0;    // how long it lasts in the source
  SourcePlace place;
};

struct Melody {
  std::string title;               // empty when the source names none
  std::optional<double> tempoBpm;  // beats a minute, where the source has one
  std::vector<MelodyNote> notes;
  Warnings warnings;
};

// An importer's result: the melody, or the error that stopped it.
struct MelodyResult {
  std::optional<Melody> melody;
  ImportMessage error;

  static MelodyResult Failed(SourcePlace place, std::string message) {
    MelodyResult result;
    result.error = ImportMessage{place, std::move(message)};
    return result;
  }
};

// Equal temperament at A4 = 440 Hz; `semitones` counts from A4 (MIDI key 69).
double EqualTemperedHz(double semitonesFromA4);

}  // namespace tunx

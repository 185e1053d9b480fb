// SPDX-License-Identifier: MIT
#pragma once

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
  std::vector<ImportMessage> warnings;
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

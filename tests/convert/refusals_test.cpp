// SPDX-License-Identifier: MIT
// What every text importer refuses, told where in its source: a source with nothing the player
// can sound, and the faults at its edges.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "convert/importers.h"
#include "convert/melody.h"
#include "convert/tune_writer.h"

namespace tunx {
namespace {

// "LINE:COLUMN: message" of the error that stops the import of `text`: the importer's, or
// else the writer's; "imported" when neither refuses it.
std::string Refusal(const std::function<MelodyResult(const std::string&)>& import, const std::string& text) {
  const MelodyResult result = import(text);
  ImportMessage error = result.error;
  // A melody only means the importer got through; the writer can still refuse it, so both stages
  // have to run before a source counts as imported.
  if (result.melody) {
    const TuneSongs songs = WriteTuneSongs(*result.melody, {"in", true});
    // Only the error decides: warnings from the writer are not looked at, so a tune written with
    // some still counts as imported.
    if (songs.error.empty()) return "imported";
    // The writer's place comes along with its message, so the line and column still point into the
    // source text.
    error = {songs.errorPlace, songs.error};
  }
  return std::to_string(error.place.line) + ":" + std::to_string(error.place.column) + ": " + error.message;
}

// The wrappers bring the importers to one signature, so that the table below can hold them as
// plain function pointers; `{}` leaves the second argument at its defaults.
MelodyResult Abc(const std::string& text) {
  return ImportAbc(text, {});
}
MelodyResult Mml(const std::string& text) {
  return ImportMml(text);
}
MelodyResult Rtttl(const std::string& text) {
  return ImportRtttl(text, {});
}
MelodyResult Grub(const std::string& text) {
  return ImportGrub(text);
}
MelodyResult Beep(const std::string& text) {
  return ImportBeep(text);
}

// Rows wrap their place in std::string before adding this, since two character pointers cannot be
// joined with +.
constexpr const char* kNothingToSound =
    "no note the player can sound: every note is a rest or too short for the gap after a tone";

// Two kinds of row: sources without a note, and sources whose notes are all rests or too short.
// The second kind is placed at its first note: in "x:d=4,o=5,b=100:p,8p" the header fills columns
// 1 to 16, so the first p stands at 17.
TEST(Refusals, ASourceWithNothingToSoundIsRefusedWhere) {
  const struct {
    MelodyResult (*import)(const std::string&);
    const char* text;
    std::string refusal;
  } cases[] = {
      {Abc, "", "1:1: no tune in the file: a tune starts with its X: field"},
      {Abc, "\n \n\t\n", "1:1: no tune in the file: a tune starts with its X: field"},
      {Abc, "X:1\n", "1:1: the tune has no notes"},
      {Abc, "%abc\n\nX:1\nK:C\nz4 | \"Am\" x2 {g} |]\n", "3:1: the tune has no notes"},
      {Abc, "X:1\nL:1/4\nK:C\nC/99999\n", std::string("4:1: ") + kNothingToSound},
      {Mml, "", "1:1: the play string has no notes"},
      {Mml, "T120 L4 O3 MN\n\n", "1:1: the play string has no notes"},
      {Mml, "P4 N0 ~", "1:1: the play string has no notes"},
      {Rtttl, "", "1:1: no ringtone in the file"},
      {Rtttl, "x:d=4,o=5,b=100:", "1:17: the ringtone has no notes"},
      {Rtttl, "x:d=4,o=5,b=100:p,8p", std::string("1:17: ") + kNothingToSound},
      {Grub, "", "1:1: no notes in the file"},
      {Grub, "play 480", "1:1: no notes in the file"},
      {Grub, "play 480 0 4", std::string("1:10: ") + kNothingToSound},
      {Beep, "", "1:1: no notes in the file"},
      {Beep, "#!/bin/sh\n", "1:1: no notes in the file"},
      {Beep, "sleep 1", std::string("1:1: ") + kNothingToSound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing the whole string pins place and wording together, and EXPECT lets the remaining
    // rows run after a mismatch.
    EXPECT_EQ(Refusal(c.import, c.text), c.refusal);
  }
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "player/player_state.h"
#include "player/song_store.h"
#include "services/services.h"
#include "services/text.h"

namespace tunx {

// Hundredths of a second per tick: 1000/182 rounded to single precision, kept in double.
inline constexpr double kTickDivisor = 5.494505405426025;
inline constexpr double kTickCeiling = 65535;
inline constexpr double kFrequencyFloor = 37;
inline constexpr double kFrequencyCeiling = 32767;
inline constexpr float kGapTicks = 0.3f;
inline constexpr float kPageLines = 17;

enum class PlayOutcome {
  kPlayed,  // on to the summary
  kBreak,   // Ctrl-C or break in the repeat question: the program ends at once
};

// Where a playback's comments and trace lines go besides the screen: a mode that draws no
// screen shows them its own way. Each comes once, as the screen shows it, in the order the
// screen shows them.
class PlaybackEcho {
 public:
  // A comment line as shown (the song line without its ";"), as the screen shows it.
  virtual void Comment(const Text& text) = 0;
  // A trace line, without its line end, once its note has gone to the generator: the note is
  // then the latest sound queued, unless it was too short to queue or, of no length, stopped
  // the generator.
  virtual void Trace(const Text& line) = 0;
  // The song begins again from its first line, as its `replay`-th replay (repeat on): told
  // before the replay's first line plays.
  virtual void Replay(int replay) { (void)replay; }

 protected:
  ~PlaybackEcho() = default;
};

// Asks the repeat question and plays the song store until its end or Esc; `echo`, when
// given, is told each comment and trace line too. With a `stream`, the store is filled from
// it as each line is reached.
PlayOutcome PlaySong(Services& services, PlayerState& state, PlaybackEcho* echo = nullptr,
                     SongStream* stream = nullptr);

// What a song line is, by its first characters alone: ";" a comment, "WAIT" or "TONE" in
// any case a rest or a tone, anything else ignored. The player, the checker and unattended
// play all read lines through this.
enum class SongLineKind { kComment, kRest, kTone, kOther };
SongLineKind ClassifySongLine(const Text& line);

enum class NoteKind { kRest, kTone };

// What a rest or tone line asks the generator for, read from the columns the player reads;
// raises the run-time errors that playing the line would raise.
struct NoteFields {
  double rawFrequency = 0;  // as written, before the limits (tones only)
  int16_t frequency = 0;    // limited to 37..32767 and rounded (0 for a rest)
  Text durationText;        // the five characters read as the duration
  float ticks = 0;          // limited to 0..65535
};
NoteFields ReadRestFields(const Text& line);
NoteFields ReadToneFields(const Text& line);

// The two texts a tone line's numbers are read from, cut as the player cuts them: the
// operand is columns 5 to 14 less its leading blanks; the frequency runs to its first blank
// (or its end), and the duration is the 5 characters from that blank (or from its last
// character). A tone with no operand raises 5, as playing it does.
struct ToneFieldTexts {
  Text operand;
  Text frequencyText;
  Text durationText;
  int durationStart = 0;  // the duration's first column within the operand
};
ToneFieldTexts CutToneFields(const Text& line);

// The trace line of a rest or tone about to sound: its frequency and its duration as the
// file wrote it, in ticks as sounded, and in seconds. Returns the line as printed.
Text TraceNote(Services& services, NoteKind kind, int16_t frequency, const Text& durationText, float ticks);

}  // namespace tunx

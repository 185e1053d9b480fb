// SPDX-License-Identifier: MIT
#pragma once

#include "convert/melody.h"
#include "convert/sounded_song.h"

namespace tunx {

// --transpose and --tempo: a melody moved by whole semitones and played faster or slower,
// before it is timed.
inline constexpr int kMaxTransposeSemitones = 48;
inline constexpr int kMinTempoPercent = 10;
inline constexpr int kMaxTempoPercent = 1000;

struct Transform {
  int semitones = 0;
  int tempoPercent = 100;  // 200: twice as fast, every note half as long
  bool IsIdentity() const { return semitones == 0 && tempoPercent == 100; }
};

// One note transformed in place: true when it is a tone the transposing took outside the
// player's range, now clipped to the range's nearest end.
bool Transformed(MelodyNote& note, const Transform& transform);
// The tempo a melody gives, at the new tempo.
void TransformTempo(Melody& melody, const Transform& transform);

// The melody transformed in place. A tone the player could sound that the transposing takes
// outside its range (kPlayerLowestHz to kPlayerHighestHz) is clipped to the range's nearest
// end; the result is how many were. Tones outside the range already are left for the writer
// to tell.
int Transformed(Melody& melody, const Transform& transform);

// The same for what the speaker sounded: each boundary moved to its nearest period at the new
// tempo (every span keeping at least one), each divisor the nearest for the new pitch; a tone
// taken outside the player's range gets the divisor of the range's nearest end, and counts.
int Transformed(SoundedSong& song, const Transform& transform);

}  // namespace tunx

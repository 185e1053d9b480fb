// SPDX-License-Identifier: MIT
#pragma once
// The song every run of the sound path plays, and what it should sound like.

#include <cstdint>
#include <vector>

#include "services/clock.h"
#include "services/tone_generator.h"

namespace tunx {

// The rate every run renders and records at.
constexpr int kRate = 48000;

// How long after its wait rule held a Sound call returned, for one call. The rule holds from
// the last period of the sound queued two calls before to that sound's end, and again from
// the last period of the one queued just before; a call that comes late may find it already
// holding. Calls that found the generator idle are left out (nothing to wait for).
struct Lateness {
  std::vector<int64_t> ns;
  int lateCalls = 0;  // calls made after the moment their rule first held: the caller fell behind
};

// A song in the player's pattern: tones of varied pitch and length, each with its 0.3-tick gap.
// With `late`, each call's lateness on `clock` is kept there.
void PlaySong(ToneGenerator& tones, double seconds, Lateness* late = nullptr, Clock* clock = nullptr);

// The song the runs through a server play, all queued: the lead-in (a tone the monitor may
// miss the start of, then a rest) and `seconds` of the song in two halves, as the live runs
// queue it.
void QueueIdealSong(ToneGenerator& song, double seconds);

// That song as it should sound, rendered, with 0.1 s of silence after it.
std::vector<float> RenderIdealSong(double seconds);

// Where each tone of a timeline begins and ends, in samples from its first period, and its
// pitch: the song as a plain player should play it.
struct Segment {
  int64_t start, end;
  double hz;  // 0 for a rest
};
std::vector<Segment> Segments(ToneGenerator& tones);

}  // namespace tunx

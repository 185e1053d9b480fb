// SPDX-License-Identifier: MIT
#pragma once
// The sound path's figures that need no sound server: start-up, synthesis, drift, the tail
// after a stop, and real-time playback through SDL2's own device.

namespace tunx {

// CPU time of `tunx --check` on a 1000-line song and of `tunx --version`, averaged over runs:
// what the modes that play no sound pay at start-up. Target under 5 ms for the check.
void StartUp();

// How much faster than real time a song and an unbroken tone are rendered.
void SynthesisSpeed();

// Where the last sound of an hour's song is rendered against where it should be.
void DriftOverAnHour();

// From a stop to silence in the synthesiser's output, at any pitch and phase.
void StopToSilence();

// A song played in real time through SDL2's device: its CPU share, and how promptly Sound
// returns when its wait ends.
void RealTimePlayback();

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once
// The clients' runs through a private sound server: our stream and SDL2's, sox into pacat,
// pacat and paplay, each measured as it plays the same song, and told by the report.

#include "platform/audio_output.h"
#include "support/pulse_server.h"

namespace tunx {

// Stops as Esc makes them, through `backend` to a private server: each a run of one long
// tone, stopped somewhere inside it with the device running.
void StopThroughPulse(AudioBackend backend, int stops, bool loaded,
                      SoundDaemon daemon = SoundDaemon::kPulseAudio);

// Our stream beside its peers (SDL2's, pacat's, paplay's) and the machine's floor, in one run
// of a `seconds` long song.
void AgainstPeers(double seconds, bool loaded, SoundDaemon daemon = SoundDaemon::kPulseAudio);

// The same song rendered by one sox process (plain square waves, every length exact in
// samples) and played to the same kind of private sink by pacat: what a plain stream's
// onsets look like through the server.
void SoxThroughPulse(double seconds, bool loaded);

// The device open with nothing to play: SDL2's, and our stream through a sound server of its
// own. Target under 0.1% of one core.
void IdleDevice();

}  // namespace tunx

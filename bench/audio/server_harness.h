// SPDX-License-Identifier: MIT
#pragma once
// What the sound path's runs stand on: a private sound server that the clients play to and
// whose sink is recorded, SDL2's device, the load put on the machine, and the meters of the
// process's cost.

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdl_audio.h"
#include "services/clock.h"
#include "services/tone_generator.h"
#include "support/pulse_server.h"

namespace tunx {

// The reading of one of the process's clocks, in seconds.
double Seconds(clockid_t id);

// What each of the process's threads has cost so far, by thread name: its context switches
// (each a wake-up after a sleep) and its time on a CPU.
struct ThreadCost {
  int64_t wakeups = 0;
  int64_t cpuNs = 0;
};
std::map<std::string, ThreadCost> CostByThread();

// The process's wake-ups so far, all its threads together.
int64_t Wakeups();

// SDL2's device: a real one when there is one, else SDL's disk driver into /dev/null, which
// paces its callbacks in real time like a sound card.
std::unique_ptr<SdlAudio> OpenSdlDevice(ToneGenerator& tones, Clock& clock);

// What the server says of our stream's latency, in microseconds: what it holds and what the
// sink holds.
double ServerLatencyUs(const PulseServer& pulse);

// The server's name in the figures.
const char* Named(SoundDaemon daemon);

// Why a server would not start, as said for `daemon`: a machine without PipeWire goes on
// without its runs.
std::string NoServer(SoundDaemon daemon, const std::string& why);

// Starts the server and its recording, and points SDL at its sink; false, having said why,
// when either would not start.
bool PlayThrough(PulseServer& pulse, SoundDaemon daemon, const std::string& what);

}  // namespace tunx

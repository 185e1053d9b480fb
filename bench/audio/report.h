// SPDX-License-Identifier: MIT
#pragma once
// The figures of the clients' runs through a private server, and how each is told.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/audio_output.h"
#include "server_harness.h"
#include "services/clock.h"
#include "support/pulse_server.h"

namespace tunx {

// Whether an output's latency is all that lies between the timeline and what leaves the
// server (ours), or only what it renders behind the timeline, the server holding more on top
// (SDL2's).
bool LatencyIsTotal(AudioBackend backend);

// A run that could not be measured: "WHAT: WHY".
void ReportNoRun(const std::string& what, const std::string& why);

// Stops as Esc makes them, through a server: from each stop to the end of the sound at the sink.
struct StopFigures {
  AudioBackend backend = AudioBackend::kPulse;
  SoundDaemon daemon = SoundDaemon::kPulseAudio;
  std::string through;  // "through PulseAudio"
  bool loaded = false;
  int stops = 0;
  double meanMs = 0, worstMs = 0;
  double soonerMs = 0;        // how much sooner than the timeline's stop the sound ends, on average
  double heardLatencyMs = 0;  // how long after its place on the timeline a sound is heard
  Clock::Duration latency{};  // the output's own figure
  double serverLatencyUs = 0;
};
void ReportStops(const StopFigures& figures);

// How far the onsets heard stray from where they should be.
struct OnsetFigures {
  double maxMs = 0, meanMs = 0;
  std::size_t tones = 0;
  double driftMsPerMinute = 0;
};

// The player's pattern through a server, by our stream or SDL2's: its cost while it plays, and
// its onsets.
struct StreamFigures {
  AudioBackend backend = AudioBackend::kPulse;
  SoundDaemon daemon = SoundDaemon::kPulseAudio;
  std::string through;
  bool loaded = false;
  double wall = 0, cpu = 0;
  int64_t wakeups = 0;
  std::map<std::string, ThreadCost> byThread;
  int bufferSamples = 0;
  Clock::Duration latency{};
  double serverLatencyUs = 0;
  bool judged = false;  // the onsets, which are judged only when no tone was lost
  std::size_t heard = 0, wanted = 0;
  OnsetFigures onsets;
  int64_t restarts = 0, starved = 0;
};
void ReportStream(const StreamFigures& figures);

// The same song rendered by sox and played by pacat: its onsets.
struct SoxFigures {
  bool loaded = false;
  bool judged = false;
  std::size_t heard = 0, wanted = 0;
  OnsetFigures onsets;
};
void ReportSox(const SoxFigures& figures);

// A plain client of the server (pacat, paplay), or a thread that only wakes: its cost.
struct CostFigures {
  std::string who;  // "pacat at the server's default latency through PulseAudio"
  bool loaded = false;
  double wall = 0, cpu = 0;
  double wakeupsPerSecond = 0;
};
void ReportPeer(const CostFigures& figures);
// For the thread that only wakes, each `period`, `count` times.
void ReportWakeUpFloor(const CostFigures& figures, Clock::Duration period, int64_t count);

// A device open with nothing to play: how soon it is held still, and what it costs then.
struct IdleFigures {
  std::string driver;
  bool afterASound = false;
  double heldAfterSeconds = 0;
  double wall = 0, cpu = 0;
  int64_t wakeups = 0;
};
void ReportIdle(const IdleFigures& figures);

}  // namespace tunx

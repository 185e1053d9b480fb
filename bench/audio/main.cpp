// SPDX-License-Identifier: MIT
// Figures for the sound path: synthesis speed, CPU share while playing in real time and while
// the device is open with nothing to play, drift over an hour, the tail after a stop, and how
// promptly Sound returns when its wait ends.
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client_runs.h"
#include "local_runs.h"
#include "platform/audio_output.h"
#include "support/pulse_server.h"

int main(int argc, char** argv) {
  using tunx::AudioBackend;
  using tunx::SoundDaemon;
  if (argc > 1 && std::string(argv[1]) == "startup") {
    tunx::StartUp();
    return 0;
  }
  // `bench_audio idle`: only the devices held still with nothing to play.
  if (argc > 1 && std::string(argv[1]) == "idle") {
    tunx::IdleDevice();
    return 0;
  }
  // `bench_audio pulse SECONDS [idle]`: only the runs through a private PulseAudio server, by
  // libpulse, by SDL2 and by pacat, idle and (unless `idle`) with every core busy.
  // `bench_audio pipewire SECONDS [idle]`: the same through PipeWire's pipewire-pulse.
  if (argc > 2 && (std::string(argv[1]) == "pulse" || std::string(argv[1]) == "pipewire")) {
    const double seconds = std::atof(argv[2]);
    const auto daemon =
        std::string(argv[1]) == "pipewire" ? SoundDaemon::kPipeWire : SoundDaemon::kPulseAudio;
    for (const bool loaded : {false, true}) {
      if (loaded && argc > 3 && std::string(argv[3]) == "idle") break;
      tunx::AgainstPeers(seconds, loaded, daemon);
    }
    return 0;
  }
  // `bench_audio stops COUNT`: only the stops through a private PulseAudio server.
  if (argc > 2 && std::string(argv[1]) == "stops") {
    for (const bool loaded : {false, true}) {
      tunx::StopThroughPulse(AudioBackend::kPulse, std::atoi(argv[2]), loaded);
      tunx::StopThroughPulse(AudioBackend::kSdl, std::atoi(argv[2]), loaded);
    }
    return 0;
  }
  // `bench_audio pipewire-stops COUNT [idle]`: the same stops through PipeWire's pipewire-pulse.
  if (argc > 2 && std::string(argv[1]) == "pipewire-stops") {
    for (const bool loaded : {false, true}) {
      if (loaded && argc > 3 && std::string(argv[3]) == "idle") break;
      tunx::StopThroughPulse(AudioBackend::kPulse, std::atoi(argv[2]), loaded, SoundDaemon::kPipeWire);
      tunx::StopThroughPulse(AudioBackend::kSdl, std::atoi(argv[2]), loaded, SoundDaemon::kPipeWire);
    }
    return 0;
  }
  if (argc > 2 && std::string(argv[1]) == "sox") {
    tunx::SoxThroughPulse(std::atof(argv[2]), false);
    if (argc < 4 || std::string(argv[3]) != "idle") tunx::SoxThroughPulse(std::atof(argv[2]), true);
    return 0;
  }
  tunx::StartUp();
  tunx::SynthesisSpeed();
  tunx::DriftOverAnHour();
  tunx::StopToSilence();
  for (const bool loaded : {false, true}) {
    tunx::StopThroughPulse(AudioBackend::kPulse, 40, loaded);
    tunx::StopThroughPulse(AudioBackend::kSdl, 40, loaded);
  }
  tunx::RealTimePlayback();
  tunx::IdleDevice();
  for (const bool loaded : {false, true}) {
    tunx::AgainstPeers(600, loaded);
    tunx::SoxThroughPulse(600, loaded);
  }
  // The same stream through PipeWire's pipewire-pulse, as PipeWire desktops serve it; a
  // shorter song, the stops as many.
  for (const bool loaded : {false, true}) {
    tunx::StopThroughPulse(AudioBackend::kPulse, 40, loaded, SoundDaemon::kPipeWire);
    tunx::StopThroughPulse(AudioBackend::kSdl, 40, loaded, SoundDaemon::kPipeWire);
    tunx::AgainstPeers(120, loaded, SoundDaemon::kPipeWire);
  }
  // The kernel may defer a sleeper's wake-up by its timer slack (50 us by default), and
  // coalesces wake-ups with it; a process that asks for 1 ns wakes when it asked to.
  prctl(PR_SET_TIMERSLACK, 1UL);
  std::printf("with the timer slack at 1 ns (prctl PR_SET_TIMERSLACK):\n");
  tunx::RealTimePlayback();
  return 0;
}

// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/pulse_audio.h"
#include "platform/sdl_audio.h"
#include "support/sdl_audio_probe.h"

namespace tunx {

// What tests and benchmarks watch of either audio backend, under the same names: samples
// rendered, idle rests (SDL's device held still, the server's stream corked), starved runs, and
// blocking waits for counts of them. A server's stream also counts its flushes at a stop.
struct AudioProbe {
  static int64_t SamplesRendered(const PulseAudio& a) { return a.SamplesRendered(); }
  static void WaitForSamples(const PulseAudio& a, int64_t count) { a.WaitForSamples(count); }
  static int64_t IdlePauses(const PulseAudio& a) { return a.IdlePauses(); }
  static void WaitForIdlePauses(const PulseAudio& a, int64_t count) { a.WaitForIdlePauses(count); }
  static int64_t Starved(const PulseAudio& a) { return a.Starved(); }
  static int64_t Flushes(const PulseAudio& a) { return a.Flushes(); }
  static int64_t Wakes(const PulseAudio& a) { return a.Wakes(); }
  static int64_t Corks(const PulseAudio& a) { return a.Corks(); }

  static int64_t SamplesRendered(const SdlAudio& a) { return SdlAudioProbe::SamplesRendered(a); }
  static void WaitForSamples(const SdlAudio& a, int64_t count) { SdlAudioProbe::WaitForSamples(a, count); }
  static int64_t IdlePauses(const SdlAudio& a) { return SdlAudioProbe::IdlePauses(a); }
  static void WaitForIdlePauses(const SdlAudio& a, int64_t count) {
    SdlAudioProbe::WaitForIdlePauses(a, count);
  }
  static int64_t Starved(const SdlAudio& a) { return SdlAudioProbe::Starved(a); }
};

}  // namespace tunx

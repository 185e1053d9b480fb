// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/sdl_audio.h"

namespace tunx {

// What tests and benchmarks watch of the audio device: samples rendered, idle holds and
// starved runs, and blocking waits for counts of them.
struct SdlAudioProbe {
  static int64_t SamplesRendered(const SdlAudio& audio) { return audio.SamplesRendered(); }
  static void WaitForSamples(const SdlAudio& audio, int64_t count) { audio.WaitForSamples(count); }
  static int64_t IdlePauses(const SdlAudio& audio) { return audio.IdlePauses(); }
  static void WaitForIdlePauses(const SdlAudio& audio, int64_t count) { audio.WaitForIdlePauses(count); }
  static int64_t Starved(const SdlAudio& audio) { return audio.Starved(); }
};

}  // namespace tunx

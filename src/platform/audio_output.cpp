// SPDX-License-Identifier: MIT
#include "platform/audio_output.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/pulse_audio.h"
#include "platform/sdl_audio.h"
#include "platform/sound_server.h"

namespace tunx {

namespace {

// Whether SDL2 chooses its driver itself, and so takes its pulseaudio one where the server
// answers: a server that does not is then found out first, with our own deadline, and SDL2
// kept off it, where its driver would wait 30 s on it.
bool SdlMayTakeTheServer() {
  return std::getenv("SDL_AUDIODRIVER") == nullptr;
}

}  // namespace

std::string_view AudioBackendName(AudioBackend backend) {
  switch (backend) {
    case AudioBackend::kPulse: return "libpulse";
    case AudioBackend::kSdl: return "SDL2";
  }
  return {};
}

bool MayUseSoundServer(const AudioOptions& options) {
  // Device names are SDL's, and a chosen SDL driver (dummy and disk serve the tests) is SDL's.
  return options.device.empty() && std::getenv("SDL_AUDIODRIVER") == nullptr;
}

std::unique_ptr<AudioOutput> OpenAudioOutput(ToneGenerator& tones, Clock& clock,
                                             const AudioOptions& options) {
  std::string bypassed;
  if (MayUseSoundServer(options)) {
    auto pulse = std::make_unique<PulseAudio>(tones, clock, options.volumePercent);
    if (pulse->Status().sounding) return pulse;
    // A server that is not there is no news; one there that does not answer is.
    if (UnansweredServer()) bypassed = pulse->Status().reason;
  } else if (SdlMayTakeTheServer()) {
    ProbeSoundServer();
    if (const std::optional<std::string> address = UnansweredServer()) bypassed = UnansweredReason(*address);
  }
  return std::make_unique<SdlAudio>(tones, clock, options, std::move(bypassed));
}

AudioDeviceList ListAudioDevices() {
  if (SdlMayTakeTheServer()) ProbeSoundServer();
  AudioDeviceList list = ListSdlOutputDevices();
  if (const std::optional<std::string> address = UnansweredServer())
    list.bypassed = UnansweredReason(*address);
  return list;
}

}  // namespace tunx

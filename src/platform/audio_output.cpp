// SPDX-License-Identifier: MIT
#include "platform/audio_output.h"

#include <cstdlib>

#include "platform/pulse_audio.h"

namespace tunx {

namespace {

class SdlOutput final : public AudioOutput {
 public:
  SdlOutput(ToneGenerator& tones, Clock& clock, const AudioOptions& options)
      : audio_(tones, clock, options.device, options.volumePercent) {}
  const AudioStatus& Status() const override { return audio_.Status(); }
  bool Lost() const override { return audio_.Lost(); }
  std::string_view Backend() const override { return "SDL2"; }

 private:
  SdlAudio audio_;
};

class PulseOutput final : public AudioOutput {
 public:
  PulseOutput(ToneGenerator& tones, Clock& clock, int volumePercent) : audio_(tones, clock, volumePercent) {}
  const AudioStatus& Status() const override { return audio_.Status(); }
  bool Lost() const override { return audio_.Lost(); }
  std::string_view Backend() const override { return "libpulse"; }
  void Foresee(const std::shared_ptr<const std::vector<SoundRecord>>& sounds) override {
    audio_.Foresee(sounds);
  }
  void Hold() override { audio_.Hold(); }

 private:
  PulseAudio audio_;
};

}  // namespace

bool MayUseSoundServer(const AudioOptions& options) {
  // Device names are SDL's, and a chosen SDL driver (dummy and disk serve the tests) is SDL's.
  return options.device.empty() && std::getenv("SDL_AUDIODRIVER") == nullptr;
}

std::unique_ptr<AudioOutput> OpenAudioOutput(ToneGenerator& tones, Clock& clock,
                                             const AudioOptions& options) {
  if (MayUseSoundServer(options)) {
    auto pulse = std::make_unique<PulseOutput>(tones, clock, options.volumePercent);
    if (pulse->Status().sounding) return pulse;
  }
  return std::make_unique<SdlOutput>(tones, clock, options);
}

AudioDeviceList ListAudioDevices() {
  return ListSdlOutputDevices();
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "platform/audio_output.h"

namespace tunx {

namespace {

class SdlOutput final : public AudioOutput {
 public:
  SdlOutput(ToneGenerator& tones, Clock& clock, const AudioOptions& options)
      : audio_(tones, clock, options.device, options.volumePercent) {}
  const AudioStatus& Status() const override { return audio_.Status(); }
  bool Lost() const override { return audio_.Lost(); }

 private:
  SdlAudio audio_;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenAudioOutput(ToneGenerator& tones, Clock& clock,
                                             const AudioOptions& options) {
  return std::make_unique<SdlOutput>(tones, clock, options);
}

AudioDeviceList ListAudioDevices() {
  return ListSdlOutputDevices();
}

}  // namespace tunx

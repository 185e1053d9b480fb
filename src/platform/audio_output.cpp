// SPDX-License-Identifier: MIT
#include "platform/audio_output.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/pulse_audio.h"
#include "platform/sound_server.h"

namespace tunx {

namespace {

class SdlOutput final : public AudioOutput {
 public:
  // `bypassed`: why the sound server was passed over, when that is to be told.
  SdlOutput(ToneGenerator& tones, Clock& clock, const AudioOptions& options, std::string bypassed)
      : audio_(tones, clock, options.device, options.volumePercent),
        status_(audio_.Status()),
        bypassed_(std::move(bypassed)) {
    if (!status_.sounding && !bypassed_.empty())
      status_.reason = bypassed_ + "; through SDL2, " + status_.reason;
  }
  const AudioStatus& Status() const override { return status_; }
  bool Lost() const override { return audio_.Lost(); }
  std::string_view Backend() const override { return "SDL2"; }
  std::string_view Bypassed() const override { return bypassed_; }

 private:
  SdlAudio audio_;
  AudioStatus status_;  // SDL's, with the server's failure first when neither plays
  std::string bypassed_;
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

// Whether SDL2 chooses its driver itself, and so takes its pulseaudio one where the server
// answers: a server that does not is then found out first, with our own deadline, and SDL2
// kept off it, where its driver would wait 30 s on it.
bool SdlMayTakeTheServer() {
  return std::getenv("SDL_AUDIODRIVER") == nullptr;
}

}  // namespace

bool MayUseSoundServer(const AudioOptions& options) {
  // Device names are SDL's, and a chosen SDL driver (dummy and disk serve the tests) is SDL's.
  return options.device.empty() && std::getenv("SDL_AUDIODRIVER") == nullptr;
}

std::unique_ptr<AudioOutput> OpenAudioOutput(ToneGenerator& tones, Clock& clock,
                                             const AudioOptions& options) {
  std::string bypassed;
  if (MayUseSoundServer(options)) {
    auto pulse = std::make_unique<PulseOutput>(tones, clock, options.volumePercent);
    if (pulse->Status().sounding) return pulse;
    // A server that is not there is no news; one there that does not answer is.
    if (UnansweredServer()) bypassed = pulse->Status().reason;
  } else if (SdlMayTakeTheServer()) {
    ProbeSoundServer();
    if (const std::optional<std::string> address = UnansweredServer()) bypassed = UnansweredReason(*address);
  }
  return std::make_unique<SdlOutput>(tones, clock, options, std::move(bypassed));
}

AudioDeviceList ListAudioDevices() {
  if (SdlMayTakeTheServer()) ProbeSoundServer();
  AudioDeviceList list = ListSdlOutputDevices();
  if (const std::optional<std::string> address = UnansweredServer())
    list.bypassed = UnansweredReason(*address);
  return list;
}

}  // namespace tunx

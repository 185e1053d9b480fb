// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/audio_output.h"
#include "services/clock.h"
#include "services/tone_generator.h"

namespace tunx {

// "SDL2 2.26.5": the version of the SDL2 library loaded at run time, or why it could not be.
std::string SdlVersionText();

// The output devices SDL2's driver offers, by the names SDL gives them.
AudioDeviceList ListSdlOutputDevices();

// The real audio output: SDL2's audio callback rendering the tone generator's timeline.
// Asks for 48000 Hz mono 32-bit float in 512-sample buffers and takes what it is granted.
// Open the device before the first sound: the renderer starts with the generator's first run.
// While it is open the generator's timeline is the device's sample clock (timeline()). SDL2
// itself is loaded by the first construction, not linked into the program. `options.device` is one of
// ListSdlOutputDevices' names, or empty for the default; `options.volumePercent` (0 to 100) scales the sound
// and nothing else. `bypassed` is why a sound server was passed over, when the user is to hear of it
// (Bypassed()); with no device either, Status() tells both.
class SdlAudio final : public AudioOutput {
 public:
  explicit SdlAudio(ToneGenerator& tones, Clock& clock, const AudioOptions& options = {},
                    std::string bypassed = {});
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  const AudioStatus& Status() const override { return status_; }
  // SDL goes on calling back in time after a device went away (its sound server ended, say),
  // into nothing.
  bool Lost() const override;
  AudioBackend Backend() const override { return AudioBackend::kSdl; }
  std::string_view Bypassed() const override { return bypassed_; }
  // The generator's clock while the device is open (the host clock steered to keep step with
  // the device), else the host clock.
  Clock& timeline();

  // Silence this long, with nothing queued and the speaker's filters settled, before the
  // device is held still.
  static constexpr Clock::Duration kQuietBeforePause = std::chrono::milliseconds(250);

 private:
  // What tests and benchmarks watch of the device, reached through SdlAudioProbe
  // (tests/support/sdl_audio_probe.h): nothing of the program needs it.
  friend struct SdlAudioProbe;
  // Samples the callback has produced so far, and a blocking wait for a count of them. The
  // device is held still from kQuietBeforePause after the generator falls silent (and the
  // speaker's filters settle) until its next run starts, and renders nothing meanwhile: a
  // wait for samples then waits for that run.
  int64_t SamplesRendered() const { return rendered_.load(); }
  void WaitForSamples(int64_t count) const;
  // Times the device has been held still for want of anything to play, and a blocking wait
  // for a count of them (at once without a device).
  int64_t IdlePauses() const;
  // Times the rendering caught up with the player and rendered silence while a run was still
  // open (the player was held up): what follows is heard late, whole.
  int64_t Starved() const { return starved_.load(); }
  void WaitForIdlePauses(int64_t count) const;
  struct Device;
  // Opens the device, or leaves Status() saying why not.
  void Open(const AudioOptions& options);
  static void Callback(void* self, uint8_t* stream, int bytes) noexcept;

  AudioStatus status_;
  std::string bypassed_;
  std::unique_ptr<Device> device_;
  std::atomic<int64_t> rendered_{0};
  std::atomic<int64_t> starved_{0};
};

}  // namespace tunx

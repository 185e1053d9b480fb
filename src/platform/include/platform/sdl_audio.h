// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/clock.h"
#include "services/tone_generator.h"

namespace tunx {

// What became of opening the sound device. Without one the program plays all the same, timed
// by the generator's own clock, and says at the end that it played without sound and why.
struct AudioStatus {
  bool sounding = false;
  std::string reason;  // why there is no sound, when !sounding
  std::string driver;  // SDL's name for the driver in use
  int sampleRate = 0;
  int bufferSamples = 0;
  Clock::Duration latency{};  // how far behind the generator's timeline the sound is heard
};

// "SDL2 2.26.5": the version of the SDL2 library loaded at run time, or why it could not be.
std::string SdlVersionText();

// The output devices SDL2's driver offers, by the names SDL gives them.
struct AudioDeviceList {
  std::vector<std::string> names;
  std::string defaultName;  // the system's default, when the driver tells it
  std::string problem;      // why there is no list (no driver, no library, no device), when not empty
  std::string bypassed;     // why a sound server's devices are not listed, when it did not answer
};
AudioDeviceList ListSdlOutputDevices();

// The real audio output: SDL2's audio callback rendering the tone generator's timeline.
// Asks for 48000 Hz mono 32-bit float in 512-sample buffers and takes what it is granted.
// Open the device before the first sound: the renderer starts with the generator's first run.
// While it is open the generator's timeline is the device's sample clock (timeline()). SDL2
// itself is loaded by the first construction, not linked into the program. `deviceName` is
// one of ListSdlOutputDevices' names, or empty for the default; `volumePercent` (0 to 100)
// scales the sound and nothing else.
class SdlAudio {
 public:
  explicit SdlAudio(ToneGenerator& tones, Clock& clock, const std::string& deviceName = {},
                    int volumePercent = 100);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  const AudioStatus& Status() const { return status_; }
  // Whether the device, open and sounding at first, has gone away since (its sound server
  // ended, say). SDL then goes on calling back in time, into nothing: the program keeps its
  // time and plays silently.
  bool Lost() const;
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
  static void Callback(void* self, uint8_t* stream, int bytes) noexcept;

  AudioStatus status_;
  std::unique_ptr<Device> device_;
  std::atomic<int64_t> rendered_{0};
  std::atomic<int64_t> starved_{0};
};

}  // namespace tunx

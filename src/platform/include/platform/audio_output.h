// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/clock.h"
#include "services/tone_generator.h"

namespace tunx {

// What the user asked of the sound: which output device (empty: the system's default) and how
// loud, 0 to 100 percent of the full level.
struct AudioOptions {
  std::string device;
  int volumePercent = 100;
};

// What became of opening the sound device. Without one the program plays all the same, timed
// by the generator's own clock, and says at the end that it played without sound and why.
struct AudioStatus {
  bool sounding = false;
  std::string reason;  // why there is no sound, when !sounding
  std::string driver;  // the driver in use: SDL's name for it, or "libpulse"
  int sampleRate = 0;
  int bufferSamples = 0;
  Clock::Duration latency{};  // how far behind the generator's timeline the sound is heard
};

// The output devices there are, by the names AudioOptions::device takes.
struct AudioDeviceList {
  std::vector<std::string> names;
  std::string defaultName;  // the system's default, when the driver tells it
  std::string problem;      // why there is no list (no driver, no library, no device), when not empty
  std::string bypassed;     // why a sound server's devices are not listed, when it did not answer
};

// Which backend plays: a PulseAudio or PipeWire server through libpulse, or SDL2.
enum class AudioBackend { kPulse, kSdl };

// The backend's name as the user is told it: "libpulse", "SDL2".
std::string_view AudioBackendName(AudioBackend backend);

// One real audio output, chosen once at start-up. It renders the tone generator's timeline
// for as long as it lives; without a device the program plays all the same, timed by the
// generator's own clock, and Status() says why there is no sound.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  AudioOutput() = default;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  virtual const AudioStatus& Status() const = 0;
  // Whether the device, open and sounding at first, has gone away since: the program then
  // keeps its time and plays silently.
  virtual bool Lost() const = 0;
  virtual AudioBackend Backend() const = 0;
  // Why the sound server tried first was passed over, when the user should hear of it even
  // though another backend plays: it did not answer in time. Empty otherwise.
  virtual std::string_view Bypassed() const { return {}; }
  // Whether the output renders ahead of the player, and so takes a forecast; then the sounds the next ones
  // queued will be, as a twin of the playback queued them (null: none foreseen), and that the player waits
  // with nothing more to queue until it queues again. Others take no notice.
  virtual bool Foresees() const { return false; }
  virtual void Foresee(const std::shared_ptr<const std::vector<SoundRecord>>& /*sounds*/) {}
  virtual void Hold() {}
};

// Whether a sound server is tried first: yes unless a device is named (the names are SDL2's) or
// SDL_AUDIODRIVER picks one of SDL2's drivers.
bool MayUseSoundServer(const AudioOptions& options);

// The output that suits this host, opened over `tones`, whose clock is `clock`: a sound server
// through libpulse where MayUseSoundServer allows and one answers, else SDL2. A server that
// takes the connection and does not answer holds this up for a couple of seconds, once: SDL2
// then keeps off it, and its Status() or Bypassed() says so.
std::unique_ptr<AudioOutput> OpenAudioOutput(ToneGenerator& tones, Clock& clock, const AudioOptions& options);

// The output devices there are, with a word on a sound server passed over.
AudioDeviceList ListAudioDevices();

}  // namespace tunx

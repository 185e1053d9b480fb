// SPDX-License-Identifier: MIT
#include "platform/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device_clock.h"
#include "platform/idle_pauser.h"
#include "platform/quiet_stderr.h"
#include "platform/sample_time.h"
#include "platform/sound_server.h"
#include "platform/tone_renderer.h"

namespace tunx {

namespace {

constexpr int kWantedRate = 48000;
constexpr int kWantedSamples = 512;
constexpr Clock::Duration kMinLatency = std::chrono::milliseconds(20);

// SDL is loaded when a device is first opened rather than linked: the modes that play no sound
// (--check, --version) then never pay for relocating SDL and the four dozen libraries it pulls
// in, most of a start-up's CPU time. It stays loaded for the life of the process.
// clang-format off
#define TUNX_SDL_FUNCTIONS(X) \
  X(GetVersion)               \
  X(SetHint)                  \
  X(InitSubSystem)            \
  X(QuitSubSystem)            \
  X(GetError)                 \
  X(GetCurrentAudioDriver)    \
  X(GetNumAudioDrivers)       \
  X(GetAudioDriver)           \
  X(GetNumAudioDevices)       \
  X(GetAudioDeviceName)       \
  X(OpenAudioDevice)          \
  X(CloseAudioDevice)         \
  X(PauseAudioDevice)         \
  X(GetAudioDeviceStatus)     \
  X(LockAudioDevice)          \
  X(UnlockAudioDevice)
// clang-format on

struct Sdl {
// `name` is the member's own name here, which parentheses would not leave a declaration.
#define TUNX_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
  TUNX_SDL_FUNCTIONS(TUNX_SDL_POINTER)
#undef TUNX_SDL_POINTER
  // Only from SDL 2.24 on; null before it, and the default is then not told. Named after
  // SDL's function, as the members above are.
  // NOLINTNEXTLINE(readability-identifier-naming)
  decltype(&::SDL_GetDefaultAudioInfo) GetDefaultAudioInfo = nullptr;
  std::string error;  // why it could not be loaded; the pointers above are all set when empty
};

const Sdl& LoadSdl() {
  static const Sdl sdl = [] {
    Sdl s;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      s.error = why ? why : "libSDL2-2.0.so.0 not found";
      return s;
    }
#define TUNX_SDL_LOOKUP(name)                                                       \
  s.name = reinterpret_cast<decltype(&::SDL_##name)>(dlsym(library, "SDL_" #name)); \
  if (!s.name && s.error.empty()) s.error = "SDL2 has no SDL_" #name;
    TUNX_SDL_FUNCTIONS(TUNX_SDL_LOOKUP)
#undef TUNX_SDL_LOOKUP
    s.GetDefaultAudioInfo =
        reinterpret_cast<decltype(&::SDL_GetDefaultAudioInfo)>(dlsym(library, "SDL_GetDefaultAudioInfo"));
    return s;
  }();
  return sdl;
}

// SDL's drivers in its own order of preference, but its pulseaudio one, as a list for
// SDL_HINT_AUDIODRIVER; empty when it has no other. Those only ever used when asked for by name
// (the silent dummy, the disk writer) are left out, as they are from SDL's own choice.
std::string DriversBesidesPulse(const Sdl& sdl) {
  std::string list;
  const int count = sdl.GetNumAudioDrivers();
  for (int i = 0; i < count; ++i) {
    const char* name = sdl.GetAudioDriver(i);
    if (name == nullptr) continue;
    const std::string_view driver(name);
    if (driver == "pulseaudio" || driver == "dummy" || driver == "disk") continue;
    if (!list.empty()) list += ',';
    list += driver;
  }
  return list;
}

// Loads SDL and starts its audio side as every use of it does: without SDL's own signal
// handlers, with the player's buffering for PulseAudio, and clear of a sound server that did
// not answer. Empty on success, else why not.
std::string StartSdlAudio(const Sdl& sdl) {
  if (!sdl.error.empty()) return "the SDL2 library could not be loaded (" + sdl.error + ")";
  // The terminal side owns Ctrl-C; SDL must not take SIGINT and SIGTERM for itself.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A server that did not answer would keep SDL's pulseaudio driver waiting 30 s, and then its
  // ALSA driver too: SDL is given its other drivers to choose from. (The hint is
  // SDL_AUDIODRIVER's, which a user's own setting overrides.)
  std::string drivers;
  if (SteerClearOfUnansweredServer()) {
    drivers = DriversBesidesPulse(sdl);
    if (drivers.empty()) return "SDL2 has no audio driver but its pulseaudio one";
  }
  sdl.SetHint(SDL_HINT_AUDIODRIVER, drivers.c_str());
  // SDL asks a PulseAudio server for no more buffering than one callback's worth (10.7 ms at
  // 512 samples); a callback a little late on a busy machine then leaves a hole that shifts
  // everything after it. A little more buffering in the server costs only latency, which the
  // player never sees. A user's own setting wins.
  setenv("PULSE_LATENCY_MSEC", "30", 0);
  if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0)
    return std::string("no audio driver could start (") + sdl.GetError() + ")";
  const char* driver = sdl.GetCurrentAudioDriver();
  if (driver != nullptr && std::string_view(driver) == "dummy") {
    // The dummy driver keeps time only roughly and plays nothing: no better than no device.
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    return "only SDL's silent dummy audio driver is available";
  }
  return {};
}

}  // namespace

std::string SdlVersionText() {
  const Sdl& sdl = LoadSdl();
  if (!sdl.error.empty()) return "SDL2 could not be loaded: " + sdl.error;
  SDL_version found{};
  sdl.GetVersion(&found);
  return "SDL2 " + std::to_string(found.major) + "." + std::to_string(found.minor) + "." +
         std::to_string(found.patch);
}

AudioDeviceList ListSdlOutputDevices() {
  const QuietStderr quiet;
  AudioDeviceList list;
  const Sdl& sdl = LoadSdl();
  list.problem = StartSdlAudio(sdl);
  if (!list.problem.empty()) return list;
  const int count = sdl.GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = sdl.GetAudioDeviceName(i, 0);
    if (name != nullptr) list.names.emplace_back(name);
  }
  // A driver that started but has no output at all (no sound card, no server) lists none;
  // one that cannot list them (-1) may still open its default.
  if (count == 0) {
    const char* driver = sdl.GetCurrentAudioDriver();
    list.problem = std::string("no audio output device: SDL's ") + (driver != nullptr ? driver : "audio") +
                   " driver finds none (tunx --render writes the sound to a file instead)";
  }
  if (sdl.GetDefaultAudioInfo != nullptr) {
    char* name = nullptr;
    SDL_AudioSpec format{};
    if (sdl.GetDefaultAudioInfo(&name, &format, 0) == 0 && name != nullptr) {
      list.defaultName = name;
      // SDL_free, which we do not load, is the C library's free unless SDL was built otherwise.
      std::free(name);  // NOLINT(cppcoreguidelines-no-malloc)
    }
  }
  sdl.QuitSubSystem(SDL_INIT_AUDIO);
  return list;
}

// While the generator is idle the device is held still (see IdlePauser): its lock is the
// device's own, and a new run of sounds releases it as it is queued. The renderer re-anchors
// its timeline at the first callback after that, as at any callback while nothing sounds, so
// the run is rendered the usual latency after it was queued. (A sound server refilling its
// buffer after the pause may add a little of its own: some 13 ms with PulseAudio, for the
// first run only.)
struct SdlAudio::Device final : IdlePauser::Device, ToneGenerator::RunListener {
  Device(ToneGenerator& t, Clock& host) : tones(t), hostClock(host), timeline(host) {}

  void Hold() noexcept override { sdl->LockAudioDevice(id); }
  void Release() noexcept override { sdl->UnlockAudioDevice(id); }
  bool NothingToPlay() noexcept override { return renderer->NothingToPlay(); }
  void RunStarted() noexcept override { pauser->Wake(); }

  const Sdl* sdl = nullptr;
  ToneGenerator& tones;
  Clock& hostClock;
  // The generator's clock while the device is open, steered to keep step with the device.
  DeviceClock timeline;
  SDL_AudioDeviceID id = 0;
  std::unique_ptr<ToneRenderer> renderer;
  int64_t quietSamples = 0;  // kQuietBeforePause in samples
  std::unique_ptr<IdlePauser> pauser;
};

SdlAudio::SdlAudio(ToneGenerator& tones, Clock& clock, const AudioOptions& options, std::string bypassed)
    : bypassed_(std::move(bypassed)), device_(std::make_unique<Device>(tones, clock)) {
  Open(options);
  if (!status_.sounding && !bypassed_.empty())
    status_.reason = bypassed_ + "; through SDL2, " + status_.reason;
}

void SdlAudio::Open(const AudioOptions& options) {
  const QuietStderr quiet;
  const Sdl& sdl = LoadSdl();
  status_.reason = StartSdlAudio(sdl);
  if (!status_.reason.empty()) return;
  ToneGenerator& tones = device_->tones;
  const std::string& deviceName = options.device;
  device_->sdl = &sdl;
  const char* driver = sdl.GetCurrentAudioDriver();
  status_.driver = driver ? driver : "";
  SDL_AudioSpec want{};
  want.freq = kWantedRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kWantedSamples;
  want.callback = &SdlAudio::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // Started before the device opens: from opening until it is unpaused, SDL's device thread
  // writes silence of its own, and the less happens in between, the less of it there is.
  device_->pauser = std::make_unique<IdlePauser>(*device_);
  device_->id = sdl.OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 0, &want, &have,
                                    SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_->id == 0) {
    status_.reason = deviceName.empty() ? std::string("no audio device could be opened (")
                                        : "the audio device \"" + deviceName + "\" could not be opened (";
    status_.reason += std::string(sdl.GetError()) + ")";
    device_->pauser.reset();
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  status_.sounding = true;
  status_.sampleRate = have.freq;
  status_.bufferSamples = have.samples;
  // The callback must always run ahead of the latency, whatever buffer the device granted:
  // twice the buffer's length leaves one whole buffer of slack for a late callback.
  const Clock::Duration buffer = DurationOf(have.samples, have.freq);
  status_.latency = std::max(kMinLatency, 2 * buffer);
  device_->renderer = std::make_unique<ToneRenderer>(tones, device_->timeline, have.freq, status_.latency,
                                                     options.volumePercent / 100.0);
  device_->quietSamples = SamplesIn(kQuietBeforePause, have.freq);
  tones.SetRunListener(device_.get());
  tones.UseClock(device_->timeline);
  sdl.PauseAudioDevice(device_->id, 0);
}

SdlAudio::~SdlAudio() {
  if (device_->id != 0) {
    device_->tones.SetRunListener(nullptr);
    // Closing waits for the device's thread, which must not be held still then.
    device_->pauser->Finish();
    device_->sdl->CloseAudioDevice(device_->id);
    device_->tones.UseClock(device_->hostClock);
    device_->sdl->QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void SdlAudio::Callback(void* self, uint8_t* stream, int bytes) noexcept {
  auto* audio = static_cast<SdlAudio*>(self);
  const int count = bytes / static_cast<int>(sizeof(float));
  Device& device = *audio->device_;
  device.renderer->Render(reinterpret_cast<float*>(stream), count);
  device.timeline.Steer(device.renderer->ahead());
  audio->starved_.store(device.renderer->starved());
  audio->rendered_.fetch_add(count);
  audio->rendered_.notify_all();
  if (device.renderer->quietSamples() >= device.quietSamples) device.pauser->Quiet();
}

bool SdlAudio::Lost() const {
  return device_->id != 0 && device_->sdl->GetAudioDeviceStatus(device_->id) == SDL_AUDIO_STOPPED;
}

Clock& SdlAudio::timeline() {
  if (device_->id == 0) return device_->hostClock;
  return device_->timeline;
}

int64_t SdlAudio::IdlePauses() const {
  return device_->pauser ? device_->pauser->pauses() : 0;
}

void SdlAudio::WaitForIdlePauses(int64_t count) const {
  if (device_->pauser) device_->pauser->WaitForPauses(count);
}

void SdlAudio::WaitForSamples(int64_t count) const {
  for (int64_t seen = rendered_.load(); seen < count; seen = rendered_.load()) rendered_.wait(seen);
}

}  // namespace tunx

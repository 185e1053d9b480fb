// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio_output.h"
#include "services/clock.h"
#include "services/tone_generator.h"

namespace tunx {

// The audio output through a PulseAudio server (PipeWire's pipewire-pulse serves the same
// clients): a playback stream on libpulse's threaded main loop that holds seconds of the tone
// generator's timeline rendered ahead (kTargetBuffer), from what is queued and what a twin of
// the playback foresaw (Foresee), and replaces what the server holds wherever the timeline
// leaves it, so that a stop is silent at once. libpulse is loaded by the first construction,
// not linked into the program.
//
// Opening fails, with the reason in Status(), when no server answers (none is ever started for
// us); the caller then takes another backend. While the stream is open the generator's
// timeline is the server's playback clock (timeline()). A server that goes away while
// playing leaves the player going on silently, in time (Lost()); it is not reconnected to.
class PulseAudio final : public AudioOutput {
 public:
  // `volumePercent` (0 to 100) scales the sound and nothing else.
  PulseAudio(ToneGenerator& tones, Clock& clock, int volumePercent = 100);
  ~PulseAudio() override;
  PulseAudio(const PulseAudio&) = delete;
  PulseAudio& operator=(const PulseAudio&) = delete;

  const AudioStatus& Status() const override { return status_; }
  bool Lost() const override { return lost_.load(); }
  AudioBackend Backend() const override { return AudioBackend::kPulse; }
  // The generator's clock while the stream is open (the host clock steered to keep step with
  // the server's playback), else the host clock.
  Clock& timeline();

  // What the next sounds queued will be (see AheadRenderer), and that the player waits with
  // nothing more to queue until it queues again: called on the player's thread.
  bool Foresees() const override { return true; }
  void Foresee(const std::shared_ptr<const std::vector<SoundRecord>>& sounds) override;
  void Hold() override;

  // What the server is asked to hold in the stream's buffer, and in what pieces it asks us for
  // more: the pieces set how often the program wakes, and what the two leave over sets the
  // sink's latency.
  static constexpr Clock::Duration kTargetBuffer = std::chrono::seconds(2);
  static constexpr Clock::Duration kRequestSize = std::chrono::milliseconds(996);
  // Silence this long after the last sound before the sound counts as over (IdlePauses).
  static constexpr Clock::Duration kQuietBeforePause = std::chrono::milliseconds(250);

 private:
  // What tests and benchmarks watch of the stream, reached through AudioProbe
  // (tests/support/audio_probe.h): nothing of the program needs it.
  friend struct AudioProbe;
  int64_t SamplesRendered() const { return rendered_.load(); }
  void WaitForSamples(int64_t count) const;
  // Times the sound has been over (quiet kQuietBeforePause after its last sound), and a
  // blocking wait for a count of them.
  int64_t IdlePauses() const { return pauses_.load(); }
  void WaitForIdlePauses(int64_t count) const;
  // Times a change came too late to replace what the server held where it was made.
  int64_t Starved() const { return starved_.load(); }
  // Times what the server held was replaced for a stop. The waits above return early once the
  // stream is lost.
  int64_t Flushes() const { return flushes_.load(); }
  // Times the main loop looked at the stream (a write asked for, a timer, the player's asking),
  // and times the stream was corked for quiet.
  int64_t Wakes() const { return wakes_.load(); }
  int64_t Corks() const { return corks_.load(); }

  struct Stream;

  AudioStatus status_;
  std::unique_ptr<Stream> stream_;
  std::atomic<bool> lost_{false};
  std::atomic<int64_t> rendered_{0};
  std::atomic<int64_t> starved_{0};
  std::atomic<int64_t> pauses_{0};
  std::atomic<int64_t> flushes_{0};
  std::atomic<int64_t> wakes_{0};
  std::atomic<int64_t> corks_{0};
  std::atomic<uint32_t> events_{0};  // changes with each of the above and with a loss
};

}  // namespace tunx

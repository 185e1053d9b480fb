// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/square_wave_synth.h"
#include "services/clock.h"
#include "services/tone_generator.h"

namespace tunx {

// Renders the tone generator's timeline far ahead of what is heard, for a stream that holds
// seconds of sound. What lies ahead is what is queued, and after it what a twin of the playback
// (the same song played on virtual time with no key pressed) queued: the forecast. While the
// live sounds match the forecast, what was rendered stands. When the timeline leaves it (a
// stop, a pause, a sound not foreseen, a run that starts from idle), Replan says from which
// sample what was rendered no longer holds; the rendering goes back there and renders again
// from a snapshot of the synthesis, so that the samples are those a single pass over the final
// timeline gives, bit for bit (as TimelineRender gives them).
//
// Samples are counted on the stream from 0; sample s is clock time origin + s / rate. Runs are
// placed on it as TimelineRender places them, from the first run's start on.
//
// Foresee, Hold and Queued are the player's side (Queued runs under the generator's lock); all
// else belongs to the one thread that renders. The two sides meet under a mutex of their own
// that is never held while the generator is called.
class AheadRenderer {
 public:
  AheadRenderer(ToneGenerator& tones, int sampleRate, double gain);

  void SetOrigin(Clock::Duration origin) { origin_ = origin; }
  // The sample that clock time `t` falls in.
  int64_t SampleAt(Clock::Duration t) const;
  int sampleRate() const { return synth_.sampleRate(); }

  // The sounds the next sounds queued will be, in order, as the twin queued them (null: none
  // foreseen). Every sound queued from here on is checked against it.
  void Foresee(std::shared_ptr<const std::vector<SoundRecord>> sounds);
  // The player waits (for a key, with no end foreseen): nothing is queued after what is until
  // it queues again.
  void Hold();
  // A stop has cut the run: the playback has left the twin's path for good (only a key stops a
  // song).
  void Cut();
  // Whether a forecast goes on past what is queued (none handed, or the playback left it: no).
  bool Foreseen();
  // A sound has been queued; true when the rendering must look at the timeline again.
  bool Queued(int64_t runIndex, int32_t index, const SoundRecord& sound);

  // Brings the plan up to date with the generator, planning up to sample `horizon`. Returns
  // the first sample already rendered that no longer holds, never before `floor` (the first
  // sample that may still be replaced), or nullopt when all that was rendered stands.
  std::optional<int64_t> Replan(int64_t floor, int64_t horizon);
  // Renders from `sample` on (from floor to cursor()), as the first rendering would have
  // gone on there under the present plan.
  void RewindTo(int64_t sample);
  // The next `count` samples from cursor() on.
  void Render(float* out, int count);
  int64_t cursor() const { return cursor_; }
  // Times a change came too late to be replaced where it was made: from the floor on only.
  int64_t late() const { return late_; }
  // The sample after the last sound of the plan: silence from there on, as far as is known.
  int64_t SoundEnd() const { return changes_.empty() ? 0 : changes_.back().sample; }
  // The sample after the last sound queued (the forecast's not counted) as the plan places it.
  int64_t QueueEnd() const { return queueEnd_; }

  // What a writer of a stream does with the above: the samples from `floor` on that no longer
  // hold are rendered again, and the rendering is taken on to `target`, each piece handed to
  // `write(firstSample, samples, count)`; with `pastEnd`, no further than that many samples
  // past the plan's last sound (or the floor, if later). Returns whether anything was rendered
  // again.
  template <typename Write>
  bool Serve(int64_t floor, int64_t target, std::optional<int64_t> pastEnd, Write write) {
    const std::optional<int64_t> from = Replan(floor, target);
    if (from) RewindTo(*from);
    if (pastEnd) target = std::min(target, std::max(cursor_, std::max(SoundEnd(), floor) + *pastEnd));
    while (cursor_ < target) {
      const int n = static_cast<int>(std::min<int64_t>(target - cursor_, kPiece));
      const int64_t at = cursor_;
      Render(piece_.data(), n);
      write(at, piece_.data(), n);
    }
    return from.has_value();
  }

  static constexpr int kPiece = 48000;

 private:
  struct Change {
    int64_t sample;
    uint16_t divisor;  // 0: silence
    friend bool operator==(const Change&, const Change&) = default;
  };
  struct Snapshot {
    int64_t sample;  // the synthesis as it was before the changes at this sample
    SquareWaveSynth synth;
  };
  struct Foresight {
    std::shared_ptr<const std::vector<SoundRecord>> sounds;
    int64_t next = 0;     // the forecast's index of the next sound queued
    int64_t run = -1;     // the run the forecast goes on from, and
    int64_t offset = 0;   // the forecast's index of that run's sound 0
    bool broken = false;  // a sound queued was not the one foreseen
    bool held = false;
  };

  void Build(int64_t floor, int64_t horizon, const Foresight& seen, std::vector<Change>& out);

  ToneGenerator& tones_;
  SquareWaveSynth synth_;
  Clock::Duration origin_{};

  std::mutex mutex_;  // guards foresight_
  Foresight foresight_;

  // The runs' placing on the stream, fixed once seen.
  std::vector<std::pair<int64_t, int64_t>> runStarts_;  // (run index, first sample)
  bool placed_ = false;
  Clock::Duration firstRunTime_{};
  int64_t firstRunSample_ = 0;
  int64_t firstRun_ = 0;  // runs before it have ended before anything that may still change

  std::vector<Change> changes_;  // the plan, as TimelineRender lays it out
  std::size_t next_ = 0;         // the first change not yet applied
  int64_t cursor_ = 0;
  int64_t queueEnd_ = 0;
  int64_t late_ = 0;
  std::vector<Snapshot> snapshots_;
  std::vector<float> piece_ = std::vector<float>(kPiece);
};

}  // namespace tunx

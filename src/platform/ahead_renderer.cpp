// SPDX-License-Identifier: MIT
#include "platform/ahead_renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "platform/sample_time.h"
#include "platform/tone_renderer.h"

namespace tunx {

namespace {

// A snapshot at least this often, so that going back never renders much again.
constexpr int64_t kSnapshotEvery = 16384;
// Runs ended this long before the floor are forgotten.
constexpr int64_t kKeepSeconds = 1;

// firstPeriod is left out of the match, so a sound counts as foreseen by its content and its place
// in the order, wherever its run begins.
bool SameSound(const SoundRecord& a, const SoundRecord& b) {
  return a.divisor == b.divisor && a.rest == b.rest && a.periods == b.periods;
}

}  // namespace

AheadRenderer::AheadRenderer(ToneGenerator& tones, int sampleRate, double gain)
    : tones_(tones), synth_(sampleRate, gain) {
  // This snapshot of the untouched synth at sample 0 keeps the list from being empty, which Render
  // relies on when it reads back().
  snapshots_.push_back({0, synth_});
}

int64_t AheadRenderer::SampleAt(Clock::Duration t) const {
  return SamplesIn(t - origin_, synth_.sampleRate());
}

// Replaces the whole record, so an earlier Hold, Cut or mismatch is forgotten along with the old
// sounds. A null pointer leaves nothing foreseen.
void AheadRenderer::Foresee(std::shared_ptr<const std::vector<SoundRecord>> sounds) {
  std::lock_guard lock(mutex_);
  foresight_ = Foresight{};
  foresight_.sounds = std::move(sounds);
}

// While this stands, Build lays no foreseen sounds after the queued ones. The next call of Queued
// clears it.
void AheadRenderer::Hold() {
  std::lock_guard lock(mutex_);
  foresight_.held = true;
}

void AheadRenderer::Cut() {
  std::lock_guard lock(mutex_);
  foresight_.broken = true;
}

bool AheadRenderer::Foreseen() {
  std::lock_guard lock(mutex_);
  return foresight_.sounds && !foresight_.broken;
}

// Returns whether the plan may have changed: true for a run's first sound, after a Hold, without a
// usable forecast or on a mismatch. A sound that came as foreseen gives false, since the plan can
// already hold it.
bool AheadRenderer::Queued(int64_t runIndex, int32_t index, const SoundRecord& sound) {
  std::lock_guard lock(mutex_);
  Foresight& f = foresight_;
  // A run's start is set by the moment of the call, which no twin foresees.
  bool look = index == 0;
  if (f.held) {
    f.held = false;
    look = true;
  }
  if (!f.sounds || f.broken) return true;
  if (f.run != runIndex) {
    f.run = runIndex;
    // Ties the run's indices to places in the forecast: with next at 5 and a run first seen at
    // index 2, the offset is 3, so index 2 is forecast sound 5.
    f.offset = f.next - index;
  }
  const int64_t k = f.offset + index;
  // A skipped or repeated index, a forecast run dry or a differing sound all break the forecast
  // until the next Foresee.
  if (k != f.next || k >= static_cast<int64_t>(f.sounds->size()) ||
      !SameSound((*f.sounds)[static_cast<std::size_t>(k)], sound)) {
    f.broken = true;
    return true;
  }
  f.next = k + 1;
  return look;
}

// Lays the generator's runs out from firstRun_ on as a list of changes in sample order, where
// divisor 0 means silence. Starts once chosen are kept in runStarts_, so a later call with a
// higher floor does not move a run already placed.
void AheadRenderer::Build(int64_t floor, int64_t horizon, const Foresight& seen, std::vector<Change>& out) {
  out.clear();
  const int rate = synth_.sampleRate();
  int64_t previousEnd = 0;
  ToneGenerator::RunView run;
  int64_t latest = firstRun_ - 1;
  while (tones_.ReadRun(latest + 1, run)) ++latest;
  for (int64_t r = firstRun_; r <= latest && tones_.ReadRun(r, run); ++r) {
    int64_t start = 0;
    const auto placed = std::find_if(runStarts_.begin(), runStarts_.end(),
                                     [r](const std::pair<int64_t, int64_t>& p) { return p.first == r; });
    if (placed != runStarts_.end()) {
      start = placed->second;
    } else {
      if (!placed_) {
        placed_ = true;
        firstRunTime_ = run.start;
        firstRunSample_ = std::max(SampleAt(run.start), floor);
      }
      int64_t due = firstRunSample_ + SamplesIn(std::max(run.start - firstRunTime_, Clock::Duration{}), rate);
      // Runs queued on another clock than the stream's (before it opened) keep their places
      // among themselves; a run on the stream's own clock goes where its start falls.
      if (std::abs(due - SampleAt(run.start)) > 1) {
        firstRunTime_ = run.start;
        firstRunSample_ = due = std::max(SampleAt(run.start), floor);
      }
      // Never over what was heard, nor before the run ahead of it has ended.
      start = std::max({due, previousEnd, floor});
      runStarts_.emplace_back(r, start);
    }
    // A negative cutAfter counts as a cut at the run's start, and an uncut run gets a limit that
    // no segment reaches.
    const int64_t cut = run.cut ? start + SamplesIn(std::max(run.cutAfter, Clock::Duration{}), rate)
                                : std::numeric_limits<int64_t>::max();
    int64_t runEnd = start;
    int64_t nextPeriod = 1;
    SoundRecord sound;
    // Both ends are worked out from the run's start instead of by adding up rounded lengths, so
    // rounding errors do not pile up. A segment shorter than a sample adds no change but still
    // returns true; false means the cut has been reached.
    const auto lay = [&](uint16_t divisor, int64_t first, int64_t periods) {
      const int64_t segStart = start + ToneRenderer::PeriodToSample(first, rate);
      if (segStart >= cut) return false;
      const int64_t segEnd = std::min(cut, start + ToneRenderer::PeriodToSample(first + periods, rate));
      if (segEnd > segStart) {
        out.push_back({segStart, divisor});
        runEnd = segEnd;
      }
      return true;
    };
    for (int32_t i = 0; i < run.sounds && tones_.ReadRunSound(r, i, sound); ++i) {
      const int64_t first = sound.firstPeriod - run.basePeriod;
      nextPeriod = first + sound.periods;
      if (!lay(static_cast<uint16_t>(sound.rest ? 0 : sound.divisor), first, sound.periods)) break;
    }
    // Taken before any foreseen sounds are laid, so queueEnd_ covers only what is really queued.
    if (r == latest) queueEnd_ = runEnd;
    // Only the newest run, still open and the one the forecast was last matched against, can be
    // continued by foreseen sounds.
    if (r == latest && run.open && seen.sounds && !seen.broken && !seen.held && seen.run == r) {
      // The twin's sounds after the last one queued, laid end to end as the generator will.
      for (int64_t k = seen.offset + run.sounds; k < static_cast<int64_t>(seen.sounds->size()); ++k) {
        if (start + ToneRenderer::PeriodToSample(nextPeriod, rate) >= horizon) break;
        const SoundRecord& next = (*seen.sounds)[static_cast<std::size_t>(k)];
        lay(static_cast<uint16_t>(next.rest ? 0 : next.divisor), nextPeriod, next.periods);
        nextPeriod += next.periods;
      }
    }
    if (runEnd > start) out.push_back({runEnd, 0});
    previousEnd = std::max(previousEnd, runEnd);
    // A run long over, with another after it, changes nothing more.
    if (r == firstRun_ && r < latest && !run.open && runEnd < floor - kKeepSeconds * rate) {
      ++firstRun_;
      std::erase_if(runStarts_, [this](const std::pair<int64_t, int64_t>& p) { return p.first < firstRun_; });
    }
  }
}

// Swaps in a fresh plan and returns the sample from which audio already rendered no longer fits
// it, or nothing if the plans agree up to cursor_. The forecast is copied under the lock, and its
// shared pointer keeps the sounds alive while Build runs without it.
std::optional<int64_t> AheadRenderer::Replan(int64_t floor, int64_t horizon) {
  Foresight seen;
  {
    std::lock_guard lock(mutex_);
    seen = foresight_;
  }
  std::vector<Change> plan;
  Build(floor, horizon, seen, plan);

  // What sounds at `floor` under a plan, and where its changes from `floor` on begin.
  const auto from = [floor](const std::vector<Change>& changes) {
    return std::lower_bound(changes.begin(), changes.end(), floor,
                            [](const Change& c, int64_t s) { return c.sample < s; });
  };
  const auto soundingAt = [&](const std::vector<Change>& changes) -> uint16_t {
    const auto it = from(changes);
    return it == changes.begin() ? 0 : std::prev(it)->divisor;
  };
  std::optional<int64_t> differs;
  if (soundingAt(changes_) != soundingAt(plan)) {
    differs = floor;
  } else {
    auto a = from(changes_);
    auto b = from(plan);
    while (a != changes_.end() && b != plan.end() && *a == *b) {
      ++a;
      ++b;
    }
    if (a != changes_.end() && b != plan.end()) {
      // Up to the earlier of the two the plans agree: a change moved from 5000 to 4800 makes them
      // differ from 4800.
      differs = std::min(a->sample, b->sample);
    } else if (a != changes_.end()) {
      differs = a->sample;
    } else if (b != plan.end()) {
      differs = b->sample;
    }
  }
  changes_ = std::move(plan);
  // A change exactly at cursor_ has not been applied yet, so it must still count as the next one.
  next_ = static_cast<std::size_t>(std::lower_bound(changes_.begin(), changes_.end(), cursor_,
                                                    [](const Change& c, int64_t s) { return c.sample < s; }) -
                                   changes_.begin());
  // One snapshot at or before the floor is all that going back can need.
  const auto keep = std::upper_bound(snapshots_.begin(), snapshots_.end(), floor,
                                     [](int64_t s, const Snapshot& snap) { return s < snap.sample; });
  // With snapshots at 0, 16384 and 32768 and a floor of 20000, keep points at the last, and only
  // the one at 0 goes.
  if (keep - snapshots_.begin() > 1) snapshots_.erase(snapshots_.begin(), keep - 1);
  if (!differs || *differs >= cursor_) return std::nullopt;
  if (*differs < floor) ++late_;
  return std::max(*differs, floor);
}

// Needs the new plan in changes_ already, as Replan leaves it, because the stretch from the
// snapshot to `sample` is rendered again from it.
void AheadRenderer::RewindTo(int64_t sample) {
  auto it = std::upper_bound(snapshots_.begin(), snapshots_.end(), sample,
                             [](int64_t s, const Snapshot& snap) { return s < snap.sample; });
  if (it != snapshots_.begin()) --it;
  synth_ = it->synth;
  cursor_ = it->sample;
  // Later snapshots hold synth states from the abandoned plan.
  snapshots_.erase(it + 1, snapshots_.end());
  next_ = static_cast<std::size_t>(std::lower_bound(changes_.begin(), changes_.end(), cursor_,
                                                    [](const Change& c, int64_t s) { return c.sample < s; }) -
                                   changes_.begin());
  // From the snapshot to the point of return the plans agree: this is what was rendered.
  while (cursor_ < sample)
    Render(piece_.data(), static_cast<int>(std::min<int64_t>(sample - cursor_, kPiece)));
}

void AheadRenderer::Render(float* out, int count) {
  int filled = 0;
  while (filled < count) {
    const bool changing = next_ < changes_.size() && changes_[next_].sample <= cursor_;
    // The snapshot is taken before the change is applied, so a return to this very sample can
    // still take a different change. The second test avoids a duplicate just after a rewind.
    if ((changing || cursor_ - snapshots_.back().sample >= kSnapshotEvery) &&
        snapshots_.back().sample != cursor_)
      snapshots_.push_back({cursor_, synth_});
    // Changes may share a sample, as when one run's closing silence meets the next run's first
    // tone; they are applied in order and the last one stands.
    while (next_ < changes_.size() && changes_[next_].sample <= cursor_) {
      if (changes_[next_].divisor == 0) {
        synth_.Silence();
      } else {
        synth_.Tone(changes_[next_].divisor);
      }
      ++next_;
    }
    const int64_t until =
        next_ < changes_.size() ? changes_[next_].sample : std::numeric_limits<int64_t>::max();
    // Stops at the next change: from cursor_ 1000 with 512 samples wanted and a change at 1200, it
    // renders 200, then 312.
    const int n = static_cast<int>(std::min<int64_t>(until - cursor_, count - filled));
    synth_.Render(out + filled, n);
    filled += n;
    cursor_ += n;
  }
}

}  // namespace tunx

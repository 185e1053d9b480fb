// SPDX-License-Identifier: MIT
#include "line_timeline.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace tunx {

Clock::Duration PeriodsAsTime(int64_t periods) {
  return std::chrono::nanoseconds(periods * kPeriodDivisor * 1000000000LL / kTimerHz);
}

void LineTimeline::Trace(const Text& /*line*/) {
  // The runs are numbered in order and never renumbered: the latest is found from the last.
  ToneGenerator::RunView run;
  int64_t index = std::max(run_, firstRun_);
  if (!tones_.ReadRun(index, run)) return;
  while (tones_.ReadRun(index + 1, run)) ++index;
  tones_.ReadRun(index, run);
  // Nothing new queued: the note was too short to sound, or cut the generator at once.
  if (run.cut || run.sounds == 0 || (index == run_ && run.sounds == sounds_)) return;
  SoundRecord last;
  if (!tones_.ReadRunSound(index, run.sounds - 1, last)) return;
  const Clock::Duration begins = run.start + PeriodsAsTime(last.firstPeriod - run.basePeriod);
  {
    std::lock_guard lock(mutex_);
    run_ = index;
    sounds_ = run.sounds;
    starts_.push_back({static_cast<int>(state_.lineIndex), begins});
  }
  // Noted before the flag is looked at: a reader that sets it and then reads finds the sound,
  // or is told of it.
  if (awaited_.exchange(false) && onAwaitedSound) onAwaitedSound();
}

int64_t LineTimeline::LatestRun() const {
  std::lock_guard lock(mutex_);
  return std::max(run_, firstRun_);
}

std::vector<LineStart> LineTimeline::Starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::optional<Clock::Duration> LineTimeline::End() {
  int64_t index = 0;
  {
    std::lock_guard lock(mutex_);
    if (run_ < 0) return std::nullopt;
    index = run_;
  }
  ToneGenerator::RunView run;
  SoundRecord last;
  if (!tones_.ReadRun(index, run) || run.sounds == 0 || !tones_.ReadRunSound(index, run.sounds - 1, last))
    return std::nullopt;
  if (run.cut) return run.start + run.cutAfter;
  return run.start + PeriodsAsTime(last.firstPeriod + last.periodsSounded - run.basePeriod);
}

HeardLine LineHeardAt(const std::vector<LineStart>& starts, Clock::Duration t) {
  const auto after = std::upper_bound(starts.begin(), starts.end(), t,
                                      [](Clock::Duration x, const LineStart& s) { return x < s.begins; });
  HeardLine heard;
  if (after != starts.end()) heard.changesAt = after->begins;
  if (after == starts.begin()) return heard;
  heard.index = static_cast<std::size_t>(after - starts.begin()) - 1;
  heard.line = starts[heard.index].line;
  return heard;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "watch_playback.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/host_clock.h"
#include "play_keys.h"
#include "player/playback.h"
#include "player/song_store.h"
#include "services/run_time_error.h"
#include "services/services.h"
#include "services/text.h"
#include "services/text_screen.h"
#include "watch/line_timeline.h"

namespace tunx {

namespace {

std::chrono::steady_clock::time_point SteadyAt(Clock::Duration t) {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(t));
}

}  // namespace

void HostWakeableClock::SleepUntilOr(Duration t, const std::function<bool()>& over) {
  std::unique_lock lock(mutex_);
  // The host's clock is the steady clock, so its deadlines are the condition's.
  woken_.wait_until(lock, SteadyAt(t), [&] { return over() || host_.Now() >= t; });
}

void HostWakeableClock::Wake() {
  // Under the lock, so that a sleeper between its look and its wait hears it.
  std::lock_guard lock(mutex_);
  woken_.notify_all();
}

Clock::Duration StoppableClock::Now() {
  if (!stopping_) return clock_.Now();
  std::lock_guard lock(mutex_);
  const Duration now = clock_.Now();
  return OnStoppable() ? std::max(now, reached_) : now;
}

void StoppableClock::SleepUntil(Duration t) {
  std::unique_lock lock(mutex_);
  if (!OnStoppable()) {
    lock.unlock();
    clock_.SleepUntil(t);
    return;
  }
  if (!stopping_) {
    lock.unlock();
    clock_.SleepUntilOr(t, [this] { return stopping_.load(); });
    lock.lock();
    if (!stopping_) return;
  }
  reached_ = std::max(reached_, t);
}

void StoppableClock::MarkStoppable() {
  std::lock_guard lock(mutex_);
  stoppable_ = std::this_thread::get_id();
}

void StoppableClock::Stop() {
  stopping_ = true;
  clock_.Wake();
}

void StoppableClock::Resume() {
  std::lock_guard lock(mutex_);
  stopping_ = false;
  reached_ = {};
  stoppable_ = {};
}

void HandedKeys::Hand(const Key& key) {
  {
    std::lock_guard lock(mutex_);
    keys_.push_back(key);
  }
  changed_.notify_all();
}

void HandedKeys::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    keys_.clear();
  }
  changed_.notify_all();
}

void HandedKeys::Resume() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
  keys_.clear();
}

std::optional<Key> HandedKeys::NextKey(std::optional<Clock::Duration> deadline) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] { return stopped_ || !keys_.empty(); };
  if (!deadline) {
    changed_.wait(lock, ready);
  } else if (*deadline > clock_.Now()) {
    changed_.wait_until(lock, SteadyAt(*deadline), [&] { return ready() || clock_.Now() >= *deadline; });
  }
  if (stopped_ || keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

bool HandedKeys::Gone() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void HandedKeys::DropTypedAhead() {
  std::lock_guard lock(mutex_);
  keys_.clear();
}

WatchPlayback::WatchPlayback(ToneGenerator& tones, StoppableClock& clock, Clock::Duration latency,
                             std::function<void()> changed)
    : tones_(tones), clock_(clock), latency_(latency), changed_(std::move(changed)), handed_(clock) {}

WatchPlayback::~WatchPlayback() {
  Stop();
}

void WatchPlayback::Stop() {
  // Whatever the player queued last is cut, heard or not. The generator takes nothing more
  // before the playback's waits are called off: from then on its thread's time runs ahead of
  // the sound's, and what it queued there would be heard once the sound caught up.
  tones_.Close();
  if (thread_.joinable()) {
    // The keys are gone, which ends the song as Esc does at the player's next look.
    handed_.Stop();
    clock_.Stop();
    thread_.join();
    clock_.Resume();
    handed_.Resume();
  }
  tones_.Reopen();
  paused_ = false;
}

void WatchPlayback::Start(const std::filesystem::path& folder, const std::string& dosName, int fromLine) {
  Stop();
  if (timeline_) nextRun_ = timeline_->LatestRun();
  state_ = std::make_unique<PlayerState>();
  state_->entry = Text(dosName);
  state_->namePart = Text(dosName);
  state_->savedRow = 6;
  state_->savedCol = 1;
  // The trace tells the timeline of each note; the screen it is printed on is nobody's.
  state_->notesOn = 1;
  timeline_ = std::make_unique<LineTimeline>(*state_, tones_, nextRun_);
  timeline_->onAwaitedSound = changed_;
  running_ = true;
  thread_ = std::thread([this, folder, fromLine] { Run(folder, fromLine); });
}

void WatchPlayback::TogglePause() {
  if (running_) handed_.Hand(Key::Char(' '));
}

void WatchPlayback::Run(const std::filesystem::path& folder, int fromLine) {
  KeepTimerSlackShort();
  clock_.MarkStoppable();
  PlayKeys keys(clock_, &handed_);
  keys.AnswerRepeat(false);
  keys.onPause = [this](bool paused) {
    if (paused && hold) hold();
    paused_ = paused;
    changed_();
  };
  Display display;
  Bell bell;
  ServiceWiring wiring(display, keys, bell, tones_, clock_, folder, true);
  Services& services = wiring.services;
  services.foresee = foresee;
  PlayerState& state = *state_;
  try {
    LoadSong(services, state);
    // The lines before the first to play are there, but say nothing.
    for (int i = 1; i < fromLine && i < SongStore::kSlots; ++i) state.songStore.lines[i] = Text();
    PlaySong(services, state, timeline_.get());
  } catch (const RunTimeError&) {
    // A song that stops the player is never started; one changed under it ends here.
  }
  running_ = false;
  paused_ = false;
  changed_();
}

WatchPlayback::Heard WatchPlayback::AwaitSound(Clock::Duration now) {
  if (!timeline_) return {};
  timeline_->AwaitSound();
  // A sound queued before the wish was noted is found by this look instead.
  return At(now);
}

WatchPlayback::Heard WatchPlayback::At(Clock::Duration now) {
  Heard heard;
  if (!timeline_) return heard;
  const Clock::Duration t = now - latency_;
  const std::vector<LineStart> starts = timeline_->Starts();
  heard.line = LineHeardAt(starts, t);
  if (heard.line.line > 0) heard.start = starts[heard.line.index];
  const std::optional<Clock::Duration> end = timeline_->End();
  const bool sounding = end && t < *end;
  heard.state = paused_ ? State::kPaused : (running_ || sounding) ? State::kPlaying : State::kStopped;
  heard.changesAt = heard.line.changesAt ? std::optional(*heard.line.changesAt + latency_) : std::nullopt;
  if (!running_ && sounding && (!heard.changesAt || *end + latency_ < *heard.changesAt))
    heard.changesAt = *end + latency_;
  return heard;
}

}  // namespace tunx

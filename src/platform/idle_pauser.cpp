// SPDX-License-Identifier: MIT
#include "platform/idle_pauser.h"

namespace tunx {

IdlePauser::IdlePauser(Device& device) : device_(device), thread_([this] { Run(); }) {}

IdlePauser::~IdlePauser() {
  Finish();
}

void IdlePauser::Finish() {
  if (!thread_.joinable()) return;
  closing_.store(true);
  quiet_.store(1);
  quiet_.notify_one();
  wakes_.fetch_add(1);
  wakes_.notify_one();
  thread_.join();
}

void IdlePauser::Quiet() noexcept {
  if (quiet_.load() == 0 && quiet_.exchange(1) == 0) quiet_.notify_one();
}

void IdlePauser::Wake() noexcept {
  wakes_.fetch_add(1);
  wakes_.notify_one();
}

void IdlePauser::WaitForPauses(int64_t count) const {
  for (int64_t seen = pauses_.load(); seen < count; seen = pauses_.load()) pauses_.wait(seen);
}

void IdlePauser::Run() {
  for (;;) {
    quiet_.wait(0);
    if (closing_.load()) return;
    // A run that starts from here on changes `wakes_`, so it cannot slip between the look
    // below and the wait: either the look sees its sound, or the wait sees its wake.
    const uint32_t seen = wakes_.load();
    device_.Hold();
    if (device_.NothingToPlay()) {
      paused_.store(true);
      pauses_.fetch_add(1);
      pauses_.notify_all();
      wakes_.wait(seen);
      paused_.store(false);
    }
    // Cleared while the callback is still held, so a quiet spell after this one asks anew.
    quiet_.store(0);
    device_.Release();
    if (closing_.load()) return;
  }
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace tunx {

// Holds an audio device still while it has nothing to play. An audio device's thread wakes
// for every buffer, silent or not, about a hundred times a second; pausing the device through
// the audio library only swaps our callback for its own silence, and the thread goes on
// waking. Holding the device's lock from another thread stops it outright: it blocks on the
// lock before its next callback, and goes on from there once the lock is released.
//
// The callback says when it has been quiet long enough; this helper's thread then takes the
// hold, checks under it that there is still nothing to play, and keeps it until a new run of
// sounds starts. Its thread blocks throughout (on futex waits), never polls.
class IdlePauser {
 public:
  // The device as the helper sees it. All three are called on the helper's own thread.
  class Device {
   public:
    // Blocks until the callback is not running and keeps it from running until Release.
    virtual void Hold() noexcept = 0;
    virtual void Release() noexcept = 0;
    // Asked while held: rendering now would give nothing but silence.
    virtual bool NothingToPlay() noexcept = 0;

   protected:
    ~Device() = default;
  };

  explicit IdlePauser(Device& device);
  ~IdlePauser();
  // Releases a device it holds and ends its thread; from then on Quiet and Wake do nothing,
  // so a callback that still runs until the device closes may go on calling them.
  void Finish();
  IdlePauser(const IdlePauser&) = delete;
  IdlePauser& operator=(const IdlePauser&) = delete;

  // From the callback: it has rendered silence, with nothing queued, for long enough. Never
  // blocks; calling it again before the pause is harmless.
  void Quiet() noexcept;
  // A run of sounds has started: a device held still must go on at once. Never blocks.
  void Wake() noexcept;

  // How often the device has been held still so far, and a blocking wait for a count.
  int64_t pauses() const { return pauses_.load(); }
  void WaitForPauses(int64_t count) const;
  bool paused() const { return paused_.load(); }

 private:
  void Run();

  Device& device_;
  std::atomic<uint32_t> quiet_{0};
  std::atomic<uint32_t> wakes_{0};  // counts Wake calls; a change is what the pause waits for
  std::atomic<bool> closing_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int64_t> pauses_{0};
  std::thread thread_;
};

}  // namespace tunx

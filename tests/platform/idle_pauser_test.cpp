// SPDX-License-Identifier: MIT
#include "platform/idle_pauser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/tone_renderer.h"
#include "services/tone_generator.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

constexpr int kRate = 48000;
constexpr int kChunk = 512;
// Only a guard against a test hanging on a fault: every wait below ends at once when the
// helper does what it should.
constexpr auto kHang = std::chrono::seconds(20);

// A device whose "callback" is the test's own thread: Hold and Release are a real lock the
// test takes around each render, so the helper holds it exactly as it would a device's.
// Rendering goes through a real renderer of a real generator on a virtual clock.
class TestDevice final : public IdlePauser::Device, public ToneGenerator::RunListener {
 public:
  TestDevice() : renderer(tones, clock, kRate, std::chrono::milliseconds(20)) {}

  void Hold() noexcept override {
    callbackLock.lock();
    Note([&] { ++holds; });
    if (duringHold) duringHold();
  }
  void Release() noexcept override {
    Note([&] { ++releases; });
    callbackLock.unlock();
  }
  bool NothingToPlay() noexcept override {
    const bool nothing = renderer.NothingToPlay();
    if (afterLook) afterLook();
    return nothing;
  }
  void RunStarted() override {
    if (pauser) pauser->Wake();
  }

  // One callback: renders a buffer and says when it has been quiet a quarter second.
  void Callback() {
    std::lock_guard lock(callbackLock);
    clock.SleepUntil(std::chrono::nanoseconds(rendered * 1000000000 / kRate));
    std::vector<float> buffer(kChunk);
    renderer.Render(buffer.data(), kChunk);
    out.insert(out.end(), buffer.begin(), buffer.end());
    rendered += kChunk;
    if (renderer.quietSamples() >= kRate / 4 && pauser) pauser->Quiet();
  }
  // Callbacks until the renderer asks for a pause.
  void CallbackUntilQuiet() {
    while (renderer.quietSamples() < kRate / 4) Callback();
  }

  bool WaitForReleases(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kHang, [&] { return releases >= count; });
  }
  int Holds() {
    std::lock_guard lock(mutex);
    return holds;
  }

  VirtualClock clock;
  ToneGenerator tones{clock};
  ToneRenderer renderer;
  IdlePauser* pauser = nullptr;
  std::function<void()> duringHold, afterLook;
  std::vector<float> out;
  int64_t rendered = 0;

 private:
  void Note(const std::function<void()>& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  std::mutex callbackLock;
  std::mutex mutex;
  std::condition_variable changed;
  int holds = 0, releases = 0;
};

// A pauser wired to its device as SdlAudio wires it.
struct Rig {
  Rig() : pauser(device) {
    device.pauser = &pauser;
    device.tones.SetRunListener(&device);
  }
  ~Rig() { device.tones.SetRunListener(nullptr); }
  TestDevice device;
  IdlePauser pauser;
};

// ctest: real-time
TEST(IdlePauser, HoldsTheDeviceStillOnceQuietAndLetsItGoWhenARunStarts) {
  Rig rig;
  rig.device.tones.Sound(440, 1);
  rig.device.CallbackUntilQuiet();
  rig.pauser.WaitForPauses(1);
  EXPECT_TRUE(rig.pauser.paused());
  EXPECT_EQ(1, rig.device.Holds());
  rig.device.tones.Sound(880, 1);
  ASSERT_TRUE(rig.device.WaitForReleases(1));
  EXPECT_FALSE(rig.pauser.paused());
  EXPECT_EQ(1, rig.pauser.pauses());
}

// A sound queued right as the helper goes to hold the device: before it looks (the look
// finds the run and lets the device go), or just after it looked (the wake is not lost: it
// holds and lets go at once). Either way the device goes on and the sound is heard whole.
TEST(IdlePauser, ASoundQueuedAsTheDeviceIsHeldIsNotLost) {
  struct Case {
    const char* when;
    bool afterTheLook;
    int64_t pauses;
  };
  const Case cases[] = {{"while the hold is taken", false, 0}, {"just after the look", true, 1}};
  for (const Case& c : cases) {
    Rig rig;
    TestDevice& d = rig.device;
    bool queued = false;
    auto queue = [&] {
      if (queued) return;
      queued = true;
      d.tones.Sound(1000, 2);
    };
    (c.afterTheLook ? d.afterLook : d.duringHold) = queue;
    d.tones.Sound(440, 1);
    d.CallbackUntilQuiet();  // its last callback asks for the pause
    ASSERT_TRUE(d.WaitForReleases(1)) << c.when << ": the device was never let go";
    EXPECT_TRUE(queued) << c.when;
    EXPECT_EQ(c.pauses, rig.pauser.pauses()) << c.when;
    EXPECT_FALSE(rig.pauser.paused()) << c.when;
    // The device goes on: the tone comes the latency after it was queued (sample n of this
    // device is heard at n / rate), and whole.
    for (int i = 0; i < 30; ++i) d.Callback();
    ToneGenerator::RunView run;
    ASSERT_TRUE(d.tones.ReadRun(1, run)) << c.when;
    const int64_t start = d.renderer.runStartSample();
    EXPECT_NEAR((run.start.count() * 1e-9 + 0.02) * kRate, static_cast<double>(start), 1.0) << c.when;
    int64_t firstLoud = -1, lastLoud = -1;
    for (int64_t i = start; i < d.rendered; ++i) {
      if (d.out[i] == 0.0f) continue;
      if (firstLoud < 0) firstLoud = i;
      lastLoud = i;
    }
    EXPECT_EQ(start + ToneRenderer::PeriodToSample(1, kRate), firstLoud) << c.when;
    EXPECT_GE(lastLoud, start + ToneRenderer::PeriodToSample(1 + 66, kRate) - 1) << c.when;
  }
}

TEST(IdlePauser, LetsAHeldDeviceGoWhenItEnds) {
  TestDevice device;
  {
    IdlePauser pauser(device);
    device.pauser = &pauser;
    device.tones.Sound(440, 1);
    device.CallbackUntilQuiet();
    pauser.WaitForPauses(1);
    device.pauser = nullptr;
  }
  ASSERT_TRUE(device.WaitForReleases(1));
  device.Callback();  // the device's lock is free again
}

}  // namespace
}  // namespace tunx

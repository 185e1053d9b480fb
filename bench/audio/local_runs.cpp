// SPDX-License-Identifier: MIT
#include "local_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_clock.h"
#include "platform/sdl_audio.h"
#include "platform/square_wave_synth.h"
#include "platform/tone_renderer.h"
#include "server_harness.h"
#include "services/tone_generator.h"
#include "song.h"
#include "support/temp_folder.h"
#include "virtual/virtual_clock.h"

namespace tunx {

namespace {

// Samples asked of a renderer per call. The loops below step by whole chunks, so they may render
// up to one chunk less a sample past their target.
constexpr int kChunk = 512;

}  // namespace

// Takes the CPU time from the difference of two RUSAGE_CHILDREN readings. That total counts only
// children already waited for, so each run must be reaped before the second reading.
void StartUp() {
  const tunx::TempFolder folder("tunx-startup");
  const std::filesystem::path dir = folder.path();
  {
    // The enclosing block closes the stream, so the whole song is written out before a child opens
    // it.
    std::ofstream song(dir / "LONG.TN", std::ios::binary);
    song << "; a thousand lines\r\n";
    // Starts at 1 because the comment line above is the first of the thousand.
    for (int i = 1; i < 1000; ++i) {
      // Every third line is a wait, so i = 3 gives "WAIT 10", while i = 1 gives "TONE 227 20" and
      // i = 89 the highest pitch, 843.
      song << (i % 3 == 0 ? "WAIT 10" : "TONE " + std::to_string(220 + 7 * (i % 90)) + " 20") << "\r\n";
    }
  }
  const std::string song = (dir / "LONG.TN").string();
  for (const std::vector<std::string>& args : {std::vector<std::string>{TUNX_BINARY, "--check", song},
                                               std::vector<std::string>{TUNX_BINARY, "--version"}}) {
    constexpr int kRuns = 20;
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    for (int i = 0; i < kRuns; ++i) {
      std::vector<char*> argv;
      // The pointers borrow the strings in args, which outlive the spawn; posix_spawn needs the
      // list to end in a null pointer.
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // Keeps the child's own output out of the report.
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
      posix_spawn_file_actions_destroy(&actions);
    }
    getrusage(RUSAGE_CHILDREN, &after);
    const auto us = [](const rusage& r) {
      return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 +
             static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    std::printf("start-up: tunx %s takes %.2f ms of CPU (mean of %d runs%s)\n",
                args.size() > 2 ? "--check on a 1000-line song" : "--version",
                (us(after) - us(before)) / 1e3 / kRuns, kRuns, args.size() > 2 ? ", target under 5 ms" : "");
  }
}

// The song is queued in full on a virtual clock before the timing starts, so the thread's CPU
// clock sees rendering alone. At 0.5 s of CPU, 600 s of song would be reported as 1200 x.
void SynthesisSpeed() {
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlaySong(tones, 600);
  tones.WaitUntilIdle();
  ToneRenderer renderer(tones, clock, kRate, std::chrono::milliseconds(20));
  const int64_t total = int64_t{600} * kRate;
  std::vector<float> buffer(kChunk);
  const double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
  for (int64_t done = 0; done < total; done += kChunk) renderer.Render(buffer.data(), kChunk);
  const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - start;
  std::printf("synthesis speed: %.0f x real time (600 s of a song rendered in %.3f s of CPU)\n", 600 / cpu,
              cpu);

  SquareWaveSynth synth(kRate);
  synth.Tone(596);  // a steady 2 kHz tone: edges all the way
  const double start2 = Seconds(CLOCK_THREAD_CPUTIME_ID);
  for (int64_t done = 0; done < total; done += kChunk) synth.Render(buffer.data(), kChunk);
  const double cpu2 = Seconds(CLOCK_THREAD_CPUTIME_ID) - start2;
  std::printf("synthesis speed, unbroken 2 kHz tone: %.0f x real time\n", 600 / cpu2);
}

void DriftOverAnHour() {
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlaySong(tones, 3600);
  tones.WaitUntilIdle();
  const SoundRecord last = tones.Log().back();
  ToneRenderer renderer(tones, clock, kRate, std::chrono::milliseconds(20));
  const int64_t endPeriod = last.firstPeriod + last.periods;
  // The cast comes first so that the whole product and the division are done in long double,
  // keeping the fraction of a sample that integer division would drop.
  const auto exact = static_cast<long double>(endPeriod) * kPeriodDivisor * kRate / kTimerHz;
  std::vector<float> buffer(kChunk);
  // Goes a chunk beyond the end of the song, so the last change of sound has surely been rendered
  // when it is read below.
  while (renderer.samplesRendered() < static_cast<int64_t>(exact) + kChunk)
    renderer.Render(buffer.data(), kChunk);
  // The last sound rendered is the final gap; where it began against where it should have.
  const auto exactLastStart = static_cast<long double>(last.firstPeriod) * kPeriodDivisor * kRate / kTimerHz;
  // A start that falls between samples counts from the sample before it: due at 100.7 and begun at
  // 100 is a drift of 0, begun at 102 a drift of 2. Positive means late.
  const long double drift =
      static_cast<long double>(renderer.lastChangeSample()) - std::floor(exactLastStart);
  std::printf(
      "drift after %.0f s of sound (%lld periods): %.0Lf samples (last sound at sample %lld, exactly "
      "%.3Lf)\n",
      static_cast<double>(endPeriod) * kPeriodDivisor / kTimerHz, static_cast<long long>(endPeriod), drift,
      static_cast<long long>(renderer.lastChangeSample()), exactLastStart);
}

// Tries each divisor with 40 different stopping points and keeps the worst of each measure over
// all of them.
void StopToSilence() {
  int64_t worstQuiet = 0, worstZero = 0;
  for (uint16_t divisor : {32248, 7954, 2711, 1193, 596, 36}) {
    for (int phase = 0; phase < 40; ++phase) {
      SquareWaveSynth synth(kRate);
      synth.Tone(divisor);
      std::vector<float> x(kRate * 2);
      // Lengthens the tone by 37 samples a time, from 0 to 1443 extra, so the stops land at
      // different points of the wave.
      synth.Render(x.data(), kRate / 4 + phase * 37);
      synth.Silence();
      // Overwrites the tone from the start of the buffer, so an index in x is the number of
      // samples since the stop.
      synth.Render(x.data(), static_cast<int>(x.size()));
      int64_t lastLoud = -1, firstZero = -1;
      for (int64_t i = 0; i < static_cast<int64_t>(x.size()); ++i) {
        // An amplitude of 1e-4 is -80 dB relative to full scale, the level named in the report.
        if (std::abs(x[i]) >= 1e-4f) lastLoud = i;
        // Any sample other than zero starts the search again, so a mere zero crossing does not
        // count: 0.2, 0, 0.1, 0, 0 ends with firstZero at 3.
        if (x[i] != 0)
          firstZero = -1;
        else if (firstZero < 0)
          firstZero = i;
      }
      // An index becomes a count here: a last loud sample at 99 means 100 samples, and none at all
      // gives 0. firstZero needs no such step, since its index already equals the samples before
      // it.
      worstQuiet = std::max(worstQuiet, lastLoud + 1);
      worstZero = std::max(worstZero, firstZero);
    }
  }
  std::printf(
      "from a stop to silence: %lld samples (%.1f ms) to below -80 dBFS, %lld samples (%.1f ms) to exact 0\n",
      static_cast<long long>(worstQuiet), worstQuiet * 1e3 / kRate, static_cast<long long>(worstZero),
      worstZero * 1e3 / kRate);
}

void RealTimePlayback() {
  AudioStatus status;
  HostClock clock;
  ToneGenerator tones(clock);
  Lateness late;
  double cpu = 0, wall = 0;
  {
    // Declared after the generator and clock it uses, and in a block of its own, so the device is
    // gone before either of them and before the report is printed.
    const std::unique_ptr<SdlAudio> audio = OpenSdlDevice(tones, clock);
    status = audio->Status();
    // The process clock, unlike the thread clock used for synthesis, also takes in the audio
    // callback's thread.
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    PlaySong(tones, 10, &late, &audio->timeline());
    tones.WaitUntilIdle();
    cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    wall = Seconds(CLOCK_MONOTONIC) - wall0;
  }
  std::printf(
      "real-time playback of a %.1f s song (driver \"%s\", %d Hz, %d-sample buffers, latency %.1f ms%s%s):\n",
      wall, status.driver.c_str(), status.sampleRate, status.bufferSamples, status.latency.count() / 1e6,
      status.sounding ? "" : ", no sound: ", status.reason.c_str());
  std::printf("  CPU share: %.2f%% of one core (%.3f s of CPU, player and callback threads)\n",
              100 * cpu / wall, cpu);
  // Ascending order lets the figures be read by position: with 200 calls, the 99th percentile is
  // entry 198, the median entry 100 and the latest the last.
  std::sort(late.ns.begin(), late.ns.end());
  if (!late.ns.empty()) {
    std::printf(
        "  Sound returned after its wait rule held: latest %.1f us, 99th percentile %.1f us, median %.1f us "
        "(%zu calls)\n",
        late.ns.back() / 1e3, late.ns[late.ns.size() * 99 / 100] / 1e3, late.ns[late.ns.size() / 2] / 1e3,
        late.ns.size());
    std::printf("  calls made after their rule already held (the caller fell behind): %d\n", late.lateCalls);
  }
}

}  // namespace tunx

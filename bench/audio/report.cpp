// SPDX-License-Identifier: MIT
#include "report.h"

#include <cstdio>
#include <string_view>

namespace tunx {

namespace {

// Prints to standard output the figures that other code has gathered, and measures nothing itself.
// Each report takes one filled-in struct and turns its raw seconds, counts and nanoseconds into
// shares, rates and milliseconds. Most shares divide by the struct's wall time, so the caller must
// have set it. LatencyIsTotal settles how the stop and stream reports word latency, and a stream's
// or sox run's onset figures are printed only when marked as judged.
const char* Load(bool loaded) {
  return loaded ? ", every core kept busy" : ", idle machine";
}

// pipewire-pulse says its streams hold nothing ("Buffer Latency: 0 usec"): where a figure
// adds the server's part to SDL2's, that part is missing through it.
void NoteServerLatency(SoundDaemon daemon, bool latencyIsTotal, double serverLatencyUs) {
  // An exact comparison with zero works here, because ServerLatencyUs starts from 0 and stays
  // there when pactl lists no latency or lists 0.
  if (daemon == SoundDaemon::kPipeWire && !latencyIsTotal && serverLatencyUs == 0) {
    std::printf(
        "  (PipeWire reports no latency for the stream: the server's part is missing from this figure)\n");
  }
}

void ReportOnsets(const OnsetFigures& onsets) {
  std::printf("  onset error: max %.3f ms, mean %.3f ms over %zu tones; drift %.3f ms a minute\n",
              onsets.maxMs, onsets.meanMs, onsets.tones, onsets.driftMsPerMinute);
}

}  // namespace

// Any backend other than kPulse counts as render latency only, so the stream report adds the
// server's part to it.
bool LatencyIsTotal(AudioBackend backend) {
  return backend == AudioBackend::kPulse;
}

void ReportNoRun(const std::string& what, const std::string& why) {
  std::printf("%s: %s\n", what.c_str(), why.c_str());
}

// heardLatencyMs is printed as given, not worked out from the two latencies beside it, so the
// caller must keep the three consistent.
void ReportStops(const StopFigures& f) {
  const bool total = LatencyIsTotal(f.backend);
  std::printf(
      "from a stop to the end of the sound at the sink (%s %s%s): mean %.1f ms, worst %.1f ms"
      " over %d stops\n",
      std::string(AudioBackendName(f.backend)).c_str(), f.through.c_str(),
      f.loaded ? ", every core kept busy" : "", f.meanMs, f.worstMs, f.stops);
  // Both latencies end up in milliseconds: 45,000,000 ns / 1e6 is 45.0, and 12,500 us / 1e3 is
  // 12.5.
  std::printf(
      "  (the sound ends %.1f ms sooner than the timeline's stop, on average; a sound is heard %.1f ms"
      " after its place on the timeline: %s latency %.1f%s, the server says it holds %.1f)\n",
      f.soonerMs, f.heardLatencyMs, total ? "total" : "render", f.latency.count() / 1e6,
      total ? "" : " + server", f.serverLatencyUs / 1e3);
  NoteServerLatency(f.daemon, total, f.serverLatencyUs);
}

void ReportStream(const StreamFigures& f) {
  std::printf("%s %s%s, %.0f s song (%d-sample buffers, latency %.1f ms):\n",
              std::string(AudioBackendName(f.backend)).c_str(), f.through.c_str(), Load(f.loaded), f.wall,
              f.bufferSamples, f.latency.count() / 1e6);
  std::printf("  CPU share: %.2f%% of one core, %.0f wake-ups a second (", 100 * f.cpu / f.wall,
              static_cast<double>(f.wakeups) / f.wall);
  // The map is ordered by thread name, so this list and the one below name the threads in the same
  // order.
  for (const auto& [name, cost] : f.byThread)
    std::printf(" %s %.0f", name.c_str(), static_cast<double>(cost.wakeups) / f.wall);
  std::printf(" )\n  by thread:");
  for (const auto& [name, cost] : f.byThread) {
    // Nanoseconds / 1e7 / seconds gives a percentage: 30,000,000 ns over 10 s is 0.30%. With 600
    // wake-ups the same time is 50 us each; a thread that never woke shows 0 instead of dividing
    // by zero.
    std::printf(
        " %s %.2f%% (%.0f us a wake-up)", name.c_str(), static_cast<double>(cost.cpuNs) / 1e7 / f.wall,
        cost.wakeups > 0 ? static_cast<double>(cost.cpuNs) / 1e3 / static_cast<double>(cost.wakeups) : 0.0);
  }
  std::printf("\n");
  const bool total = LatencyIsTotal(f.backend);
  if (total) {
    std::printf(
        "  a sound is heard %.1f ms after its place on the timeline (the server says it holds %.1f of it)\n",
        f.latency.count() / 1e6, f.serverLatencyUs / 1e3);
  } else {
    // The server holds its part on top of the render latency, so the two add up: 20 ms and 12,500
    // us make 32.5 ms.
    std::printf(
        "  a sound is heard %.1f ms after its place on the timeline (render latency %.1f + server %.1f)\n",
        f.latency.count() / 1e6 + f.serverLatencyUs / 1e3, f.latency.count() / 1e6, f.serverLatencyUs / 1e3);
  }
  NoteServerLatency(f.daemon, total, f.serverLatencyUs);
  // Returning here also leaves out the restart and starvation counts below.
  if (!f.judged) {
    std::printf("  onsets not judged: tones lost (%zu tones heard of %zu)\n", f.heard, f.wanted);
    return;
  }
  ReportOnsets(f.onsets);
  std::printf(
      "  the player held up past the end of the queue %lld times (a gap, the run started anew); "
      "the rendering caught up with it inside a run %lld times\n",
      static_cast<long long>(f.restarts), static_cast<long long>(f.starved));
}

void ReportSox(const SoxFigures& f) {
  std::printf("one sox process into pacat, same song, same kind of sink%s:\n", Load(f.loaded));
  if (!f.judged) {
    std::printf("  onsets not judged: %zu tones heard of %zu\n", f.heard, f.wanted);
    return;
  }
  ReportOnsets(f.onsets);
}

// The wake-ups arrive already as a rate, unlike those of ReportStream, which divides a count by
// the wall time.
void ReportPeer(const CostFigures& f) {
  std::printf("%s%s, same song, %.0f s: CPU share %.2f%% of one core, %.0f wake-ups a second\n",
              f.who.c_str(), Load(f.loaded), f.wall, 100 * f.cpu / f.wall, f.wakeupsPerSecond);
}

// CPU seconds over count, times 1e6, give microseconds a wake-up: 0.05 s over 1000 wake-ups is 50.
// The struct's who and wakeupsPerSecond are not printed.
void ReportWakeUpFloor(const CostFigures& f, Clock::Duration period, int64_t count) {
  std::printf(
      "a thread that only wakes every %.0f ms%s, %.0f s: CPU share %.2f%% of one core (%.1f us a wake-up)\n",
      std::chrono::duration<double, std::milli>(period).count(), Load(f.loaded), f.wall, 100 * f.cpu / f.wall,
      f.cpu / static_cast<double>(count) * 1e6);
}

// The target is fixed text; nothing here compares the figure with it.
void ReportIdle(const IdleFigures& f) {
  std::printf(
      "idle device (driver \"%s\"%s): held still %.0f ms after the generator fell idle, then %.4f%% of one "
      "core (target under 0.1%%), %lld wake-ups in %.0f s\n",
      f.driver.c_str(), f.afterASound ? ", after waking for a sound" : "", f.heldAfterSeconds * 1e3,
      100 * f.cpu / f.wall, static_cast<long long>(f.wakeups), f.wall);
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
// Figures for the sound path: synthesis speed, CPU share while playing in real time and while
// the device is open with nothing to play, drift over an hour, the tail after a stop, and how
// promptly Sound returns when its wait ends.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "busy_cores.h"
#include "platform/host_clock.h"
#include "platform/pulse_audio.h"
#include "platform/sdl_audio.h"
#include "platform/square_wave_synth.h"
#include "platform/tone_renderer.h"
#include "platform/virtual_clock.h"
#include "services/tone_generator.h"
#include "support/audio_probe.h"
#include "support/pulse_server.h"
#include "support/temp_folder.h"
#include "support/tone_generator_probe.h"

namespace tunx {
namespace {

constexpr int kRate = 48000;
constexpr int kChunk = 512;

double Seconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// How long after its wait rule held a Sound call returned, for one call. The rule holds from
// the last period of the sound queued two calls before to that sound's end, and again from
// the last period of the one queued just before; a call that comes late may find it already
// holding. Calls that found the generator idle are left out (nothing to wait for).
struct Lateness {
  std::vector<int64_t> ns;
  int lateCalls = 0;  // calls made after the moment their rule first held: the caller fell behind
};

void Measure(ToneGenerator& tones, Clock::Duration calledAt, Clock::Duration returnedAt, Lateness& late) {
  const auto log = tones.Log();
  ToneGenerator::RunView run;
  int64_t runs = 0;
  while (tones.ReadRun(runs, run)) ++runs;
  if (log.size() < 3 || !tones.ReadRun(runs - 1, run) || run.sounds < 3) return;
  const SoundRecord& older = log[log.size() - 3];
  const SoundRecord& newer = log[log.size() - 2];
  const auto lastOf = [&](const SoundRecord& r) {
    return ToneGeneratorProbe::TimeOfPeriod(tones, r.firstPeriod + r.periods - 1);
  };
  const auto endOf = [&](const SoundRecord& r) {
    return ToneGeneratorProbe::TimeOfPeriod(tones, r.firstPeriod + r.periods);
  };
  Clock::Duration held;
  if (calledAt < lastOf(older)) {
    held = lastOf(older);
  } else if (calledAt < endOf(older) || calledAt >= lastOf(newer)) {
    held = calledAt;
  } else {
    held = lastOf(newer);
  }
  if (calledAt > lastOf(older)) ++late.lateCalls;
  late.ns.push_back((returnedAt - held).count());
}

// A song in the player's pattern: tones of varied pitch and length, each with its 0.3-tick gap.
void PlaySong(ToneGenerator& tones, double seconds, Lateness* late = nullptr, Clock* clock = nullptr) {
  const int16_t pitches[] = {262, 294, 330, 349, 392, 440, 494, 523, 587, 659, 784, 880, 1047, 2093};
  const float ticks[] = {1, 2, 0.5f, 4, 1, 3};
  const double periods = seconds * kTimerHz / kPeriodDivisor;
  double queued = 0;
  for (int i = 0; queued < periods; ++i) {
    for (int half = 0; half < 2; ++half) {
      const int16_t f = half ? 0 : pitches[i % 14];
      const float t = half ? 0.3f : ticks[i % 6];
      const Clock::Duration calledAt = clock ? clock->Now() : Clock::Duration{};
      tones.Sound(f, t);
      if (late) Measure(tones, calledAt, clock->Now(), *late);
      const double r = std::nearbyint(22.0 * t);
      queued += r + std::floor(r / 2);
    }
  }
}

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

void RealTimePlayback() {
  // A real device when there is one; else SDL's disk driver into /dev/null, which paces its
  // callbacks in real time like a sound card.
  AudioStatus status;
  HostClock clock;
  ToneGenerator tones(clock);
  Lateness late;
  double cpu = 0, wall = 0;
  {
    auto audio = std::make_unique<SdlAudio>(tones, clock);
    if (!audio->Status().sounding) {
      audio.reset();
      setenv("SDL_AUDIODRIVER", "disk", 1);
      setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
      audio = std::make_unique<SdlAudio>(tones, clock);
    }
    status = audio->Status();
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

// What each of the process's threads has cost so far, by thread name: its context switches
// (each a wake-up after a sleep) and its time on a CPU.
struct ThreadCost {
  int64_t wakeups = 0;
  int64_t cpuNs = 0;
};
std::map<std::string, ThreadCost> CostByThread() {
  std::map<std::string, ThreadCost> by;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return by;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) by[name].wakeups += std::stoll(line.substr(24));
    }
    int64_t ns = 0;
    if (std::ifstream(task + "/schedstat") >> ns) by[name].cpuNs += ns;
  }
  closedir(dir);
  return by;
}

int64_t Wakeups() {
  int64_t total = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoll(line.substr(24));
    }
  }
  closedir(dir);
  return total;
}

// What the server says of our stream's latency, in microseconds: what it holds and what the
// sink holds.
double ServerLatencyUs(const PulseServer& pulse) {
  const std::string inputs = pulse.Pactl({"list", "sink-inputs"});
  double us = 0;
  for (const char* what : {"Buffer Latency: ", "Sink Latency: "}) {
    const auto at = inputs.find(what);
    if (at != std::string::npos) us += std::atof(inputs.c_str() + at + std::strlen(what));
  }
  return us;
}

// The server's name in the figures.
const char* Named(SoundDaemon daemon) {
  return daemon == SoundDaemon::kPipeWire ? "PipeWire" : "PulseAudio";
}

// Why a server would not start, as said for `daemon`: a machine without PipeWire goes on
// without its runs.
std::string NoServer(SoundDaemon daemon, const std::string& why) {
  return (daemon == SoundDaemon::kPipeWire ? "no PipeWire (" : "no server (") + why + ")";
}

// Starts the server and its recording, and points SDL at its sink; false, having said why,
// when either would not start.
bool PlayThrough(PulseServer& pulse, SoundDaemon daemon, const std::string& what) {
  if (const std::string why = pulse.Start(); !why.empty()) {
    std::printf("%s: %s\n", what.c_str(), NoServer(daemon, why).c_str());
    return false;
  }
  if (!pulse.StartRecording()) {
    std::printf("%s: parec would not record\n", what.c_str());
    return false;
  }
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  // SDL sets this for its own streams when it opens, and libpulse applies it to every stream
  // of the process: a libpulse run after an SDL run must not inherit it.
  unsetenv("PULSE_LATENCY_MSEC");
  setenv("PULSE_SERVER", pulse.address().c_str(), 1);
  setenv("PULSE_SINK", "testsink", 1);
  return true;
}

// pipewire-pulse says its streams hold nothing ("Buffer Latency: 0 usec"): where a figure
// adds the server's part to SDL2's, that part is missing through it.
void NoteServerLatency(SoundDaemon daemon, bool latencyIsTotal, double serverLatencyUs) {
  if (daemon == SoundDaemon::kPipeWire && !latencyIsTotal && serverLatencyUs == 0) {
    std::printf(
        "  (PipeWire reports no latency for the stream: the server's part is missing from this figure)\n");
  }
}

// Stops as Esc makes them, through a private server (PulseAudio, or PipeWire behind
// pipewire-pulse): each a run of one long tone, stopped somewhere inside it with the device
// running. The sink's recording gives each tone's heard length; set against the time from its
// place on the timeline to the stop, that is how much sooner the sound ended than a stop heard
// where the timeline puts it. Added to the latency of a sound (the renderer's, and what the
// server holds), it is the time from the stop to the end of the sound at the sink.
// Which backend a run goes through, and how it is named in the figures.
template <typename Audio>
struct Backend;
template <>
struct Backend<SdlAudio> {
  static constexpr const char* kName = "SDL2";
  // SDL's figure is what it renders behind the timeline; the server holds more on top.
  static constexpr bool kLatencyIsTotal = false;
};
template <>
struct Backend<PulseAudio> {
  static constexpr const char* kName = "libpulse";
  // Ours is what lies between the timeline and what leaves the server, all of it.
  static constexpr bool kLatencyIsTotal = true;
};

template <typename Audio>
void StopThroughPulse(int stops, bool loaded, SoundDaemon daemon = SoundDaemon::kPulseAudio) {
  PulseServer pulse(daemon);
  const std::string through = std::string("through ") + Named(daemon);
  if (!PlayThrough(pulse, daemon, "stops " + through)) return;
  std::optional<BusyCores> busy;
  if (loaded) busy.emplace();
  HostClock clock;
  ToneGenerator tones(clock);
  AudioStatus status;
  double serverLatencyUs = 0;
  {
    Audio audio(tones, clock);
    status = audio.Status();
    if (!status.sounding) {
      std::printf("stops %s: no sound (%s)\n", through.c_str(), status.reason.c_str());
      return;
    }
    tones.Sound(1000, 8);  // the lead-in the monitor may miss the start of
    tones.Sound(0, 0.3f);
    tones.WaitUntilIdle();
    for (int k = 0; k < stops; ++k) {
      // Short of the quiet that would rest the device, so every stop meets it running.
      clock.SleepUntil(clock.Now() + std::chrono::milliseconds(100));
      tones.Sound(2000, 18);
      if (k == 0) serverLatencyUs = ServerLatencyUs(pulse);
      // Anywhere in a buffer: 600 ms and a prime's worth more each time.
      clock.SleepUntil(clock.Now() + std::chrono::milliseconds(600) +
                       std::chrono::microseconds(7919 * k % 10667));
      tones.Sound(0, 0);
    }
    clock.SleepUntil(clock.Now() + std::chrono::milliseconds(300));
  }
  busy.reset();
  const std::vector<float> captured = pulse.StopRecording();
  unsetenv("SDL_AUDIODRIVER");
  const auto heard = FindTones(captured, kRate);
  if (heard.size() != static_cast<std::size_t>(stops) + 1) {
    std::printf("stops %s: %zu tones heard of %d\n", through.c_str(), heard.size(), stops + 1);
    return;
  }
  const double latencyMs =
      status.latency.count() / 1e6 + (Backend<Audio>::kLatencyIsTotal ? 0 : serverLatencyUs / 1e3);
  const double firstPeriodMs = 1e3 * kPeriodDivisor / kTimerHz;
  double sum = 0, worst = 0, soonerSum = 0;
  for (int k = 0; k < stops; ++k) {
    ToneGenerator::RunView run;
    if (!tones.ReadRun(k + 1, run) || !run.cut) {
      std::printf("stops %s: run %d was not stopped\n", through.c_str(), k + 1);
      return;
    }
    const double heardMs = static_cast<double>(heard[k + 1].end - heard[k + 1].onset) * 1e3 / kRate;
    const double timelineMs = run.cutAfter.count() / 1e6 - firstPeriodMs;
    const double sooner = timelineMs - heardMs;
    const double toSilence = latencyMs - sooner;
    sum += toSilence;
    soonerSum += sooner;
    worst = std::max(worst, toSilence);
  }
  std::printf(
      "from a stop to the end of the sound at the sink (%s %s%s): mean %.1f ms, worst %.1f ms"
      " over %d stops\n",
      Backend<Audio>::kName, through.c_str(), loaded ? ", every core kept busy" : "", sum / stops, worst,
      stops);
  std::printf(
      "  (the sound ends %.1f ms sooner than the timeline's stop, on average; a sound is heard %.1f ms"
      " after its place on the timeline: %s latency %.1f%s, the server says it holds %.1f)\n",
      soonerSum / stops, latencyMs, Backend<Audio>::kLatencyIsTotal ? "total" : "render",
      status.latency.count() / 1e6, Backend<Audio>::kLatencyIsTotal ? "" : " + server",
      serverLatencyUs / 1e3);
  NoteServerLatency(daemon, Backend<Audio>::kLatencyIsTotal, serverLatencyUs);
}

// The player's pattern through a private server (either kind): CPU share and wake-ups while it
// plays, and every onset found in the null sink's recording against the timeline rendered
// offline, counted from the first tone after a lead-in (a monitor misses the first samples of
// a new stream).
// The heard latency in whole milliseconds, rounded up: what pacat is given to compare with.
int LatencyMs(const AudioStatus& status) {
  return static_cast<int>((status.latency.count() + 999999) / 1000000);
}

// The song the pulse runs play, all queued on a virtual clock: the lead-in (a tone the
// monitor may miss the start of, then a rest) and `seconds` of the song in two halves, as the
// live runs queue it.
void QueueIdealSong(ToneGenerator& song, double seconds) {
  song.Sound(1000, 8);
  song.Sound(0, 0.3f);
  PlaySong(song, seconds / 2);
  PlaySong(song, seconds / 2);
  song.WaitUntilIdle();
}

// That song as it should sound, rendered, with 0.1 s of silence after it.
std::vector<float> RenderIdealSong(double seconds) {
  VirtualClock vclock;
  ToneGenerator song(vclock);
  QueueIdealSong(song, seconds);
  const SoundRecord last = song.Log().back();
  std::vector<float> rendered(ToneRenderer::PeriodToSample(last.firstPeriod + last.periods, kRate) + 4800);
  ToneRenderer renderer(song, vclock, kRate, std::chrono::milliseconds(20));
  renderer.Render(rendered.data(), static_cast<int>(rendered.size()));
  return rendered;
}

template <typename Audio>
int ThroughPulse(double seconds, bool loaded, SoundDaemon daemon = SoundDaemon::kPulseAudio) {
  PulseServer pulse(daemon);
  const std::string through = std::string("through ") + Named(daemon);
  if (!PlayThrough(pulse, daemon, through)) return 0;
  std::optional<BusyCores> busy;
  if (loaded) busy.emplace();
  HostClock clock;
  ToneGenerator tones(clock);
  AudioStatus status;
  double cpu = 0, wall = 0;
  int64_t wakeups = 0, starved = 0;
  double serverLatencyUs = 0;
  std::map<std::string, ThreadCost> byThread;
  {
    Audio audio(tones, clock);
    status = audio.Status();
    if (!status.sounding) {
      std::printf("%s: no sound (%s)\n", through.c_str(), status.reason.c_str());
      return 0;
    }
    tones.Sound(1000, 8);
    tones.Sound(0, 0.3f);
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    const int64_t w0 = Wakeups();
    const auto byThread0 = CostByThread();
    PlaySong(tones, seconds / 2);
    // The server's own figures for our stream, halfway through.
    serverLatencyUs = ServerLatencyUs(pulse);
    PlaySong(tones, seconds / 2);
    tones.WaitUntilIdle();
    cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    wall = Seconds(CLOCK_MONOTONIC) - wall0;
    wakeups = Wakeups() - w0;
    for (const auto& [name, cost] : CostByThread()) {
      const auto before = byThread0.find(name);
      const ThreadCost was = before == byThread0.end() ? ThreadCost{} : before->second;
      byThread[name] = {cost.wakeups - was.wakeups, cost.cpuNs - was.cpuNs};
    }
    AudioProbe::WaitForIdlePauses(audio, 1);
    starved = AudioProbe::Starved(audio);
  }
  busy.reset();
  const std::vector<float> captured = pulse.StopRecording();
  unsetenv("SDL_AUDIODRIVER");
  // Which of the generator's runs each tone belongs to: a player held up past the end of the
  // queue closes a run, and the next sound starts a new one after a gap. Onsets are judged
  // within each run, from its first tone (the tone after the lead-in for the first run).
  std::vector<int64_t> runOfTone;
  ToneGenerator::RunView run;
  for (int64_t r = 0; tones.ReadRun(r, run); ++r) {
    SoundRecord sound;
    for (int32_t k = 0; tones.ReadRunSound(r, k, sound); ++k) {
      if (!sound.rest) runOfTone.push_back(r);
    }
  }
  const int64_t restarts = runOfTone.empty() ? 0 : runOfTone.back();

  // The same calls on a virtual clock give the timeline as it should sound.
  const std::vector<float> rendered = RenderIdealSong(seconds);
  const auto want = FindTones(rendered, kRate), got = FindTones(captured, kRate);
  std::printf("%s %s%s, %.0f s song (%d-sample buffers, latency %.1f ms):\n", Backend<Audio>::kName,
              through.c_str(), loaded ? ", every core kept busy" : ", idle machine", wall,
              status.bufferSamples, status.latency.count() / 1e6);
  std::printf("  CPU share: %.2f%% of one core, %.0f wake-ups a second (", 100 * cpu / wall,
              static_cast<double>(wakeups) / wall);
  for (const auto& [name, cost] : byThread)
    std::printf(" %s %.0f", name.c_str(), static_cast<double>(cost.wakeups) / wall);
  std::printf(" )\n  by thread:");
  for (const auto& [name, cost] : byThread) {
    std::printf(
        " %s %.2f%% (%.0f us a wake-up)", name.c_str(), static_cast<double>(cost.cpuNs) / 1e7 / wall,
        cost.wakeups > 0 ? static_cast<double>(cost.cpuNs) / 1e3 / static_cast<double>(cost.wakeups) : 0.0);
  }
  std::printf("\n");
  if (Backend<Audio>::kLatencyIsTotal) {
    std::printf(
        "  a sound is heard %.1f ms after its place on the timeline (the server says it holds %.1f of it)\n",
        status.latency.count() / 1e6, serverLatencyUs / 1e3);
  } else {
    std::printf(
        "  a sound is heard %.1f ms after its place on the timeline (render latency %.1f + server %.1f)\n",
        status.latency.count() / 1e6 + serverLatencyUs / 1e3, status.latency.count() / 1e6,
        serverLatencyUs / 1e3);
  }
  NoteServerLatency(daemon, Backend<Audio>::kLatencyIsTotal, serverLatencyUs);
  if (want.size() != got.size() || want.size() != runOfTone.size() || want.size() < 3) {
    std::printf("  onsets not judged: tones lost (%zu tones heard of %zu)\n", got.size(), want.size());
    return LatencyMs(status);
  }
  int64_t worst = 0, driftEnd = 0;
  double sum = 0;
  std::size_t first = 1;  // the run's first tone judged
  for (std::size_t i = 1; i < want.size(); ++i) {
    if (runOfTone[i] != runOfTone[i - 1]) first = i;
    const int64_t e = (got[i].onset - got[first].onset) - (want[i].onset - want[first].onset);
    worst = std::max(worst, std::abs(e));
    sum += static_cast<double>(std::abs(e));
    if (runOfTone[i] == runOfTone[1]) driftEnd = static_cast<int64_t>(i);
  }
  const double minutes = static_cast<double>(want[driftEnd].onset - want[1].onset) / kRate / 60;
  const int64_t drift = (got[driftEnd].onset - got[1].onset) - (want[driftEnd].onset - want[1].onset);
  std::printf("  onset error: max %.3f ms, mean %.3f ms over %zu tones; drift %.3f ms a minute\n",
              worst * 1e3 / kRate, sum / static_cast<double>(want.size() - 1) * 1e3 / kRate, want.size() - 1,
              minutes > 0 ? drift * 1e3 / kRate / minutes : 0.0);
  std::printf(
      "  the player held up past the end of the queue %lld times (a gap, the run started anew); "
      "the rendering caught up with it inside a run %lld times\n",
      static_cast<long long>(restarts), static_cast<long long>(starved));
  return LatencyMs(status);
}

// Where each tone of a timeline begins and ends, in samples from its first period, and its
// pitch: the song as a plain player should play it.
struct Segment {
  int64_t start, end;
  double hz;  // 0 for a rest
};
std::vector<Segment> Segments(ToneGenerator& tones) {
  std::vector<Segment> segments;
  const auto log = tones.Log();
  const int64_t base = log.front().firstPeriod;
  for (const SoundRecord& r : log) {
    segments.push_back({ToneRenderer::PeriodToSample(r.firstPeriod - base, kRate),
                        ToneRenderer::PeriodToSample(r.firstPeriod - base + r.periods, kRate),
                        r.rest ? 0.0 : static_cast<double>(kTimerHz) / r.divisor});
  }
  return segments;
}

// The same song as ThroughPulse, rendered by one sox process (plain square waves, every
// length exact in samples) and played to the same kind of private sink by pacat: what a plain
// stream's onsets look like through the server.
void SoxThroughPulse(double seconds, bool loaded) {
  VirtualClock vclock;
  ToneGenerator song(vclock);
  QueueIdealSong(song, seconds);
  const std::vector<Segment> segments = Segments(song);
  std::string command = "sox -q -n -r 48000 -c 1 -b 32 -e floating-point -t raw -";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    char piece[96];
    std::snprintf(piece, sizeof piece, "%s synth %llds %s %.6f vol 0.2", i == 0 ? "" : " :",
                  static_cast<long long>(segments[i].end - segments[i].start),
                  segments[i].hz > 0 ? "square" : "sine", segments[i].hz);
    command += piece;
  }
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty() || !pulse.StartRecording()) {
    std::printf("sox through PulseAudio: no server or no recording\n");
    return;
  }
  command += " | pacat --server=" + pulse.address() +
             " --device=testsink --format=float32le --rate=48000 --channels=1 --raw";
  std::optional<BusyCores> busy;
  if (loaded) busy.emplace();
  // A long song makes a command far longer than one argument may be: it goes in a script.
  const tunx::TempFolder folder("tunx-sox");
  const std::filesystem::path script = folder / "play.sh";
  std::ofstream(script) << command << "\n";
  const pid_t player = pulse.Start({"sh", script.string()});
  if (player > 0) waitpid(player, nullptr, 0);
  usleep(500000);  // the last tone's way through the server
  busy.reset();
  const std::vector<float> captured = pulse.StopRecording();
  const auto got = FindTones(captured, kRate);
  std::vector<Segment> tones;
  for (const Segment& seg : segments) {
    if (seg.hz > 0) tones.push_back(seg);
  }
  std::printf("one sox process into pacat, same song, same kind of sink%s:\n",
              loaded ? ", every core kept busy" : ", idle machine");
  if (got.size() != tones.size() || tones.size() < 3) {
    std::printf("  onsets not judged: %zu tones heard of %zu\n", got.size(), tones.size());
    return;
  }
  const int64_t shift = got[1].onset - tones[1].start;
  int64_t worst = 0;
  double sum = 0;
  for (std::size_t i = 1; i < tones.size(); ++i) {
    const int64_t e = std::abs(got[i].onset - shift - tones[i].start);
    worst = std::max(worst, e);
    sum += static_cast<double>(e);
  }
  const double minutes = static_cast<double>(tones.back().start - tones[1].start) / kRate / 60;
  const int64_t drift = got.back().onset - shift - tones.back().start;
  std::printf("  onset error: max %.3f ms, mean %.3f ms over %zu tones; drift %.3f ms a minute\n",
              worst * 1e3 / kRate, sum / static_cast<double>(tones.size() - 1) * 1e3 / kRate,
              tones.size() - 1, drift * 1e3 / kRate / minutes);
}

// A plain client of the server, as the peers are measured: pacat or paplay, at a latency of
// ours or at the server's default.
struct Peer {
  std::string program;  // "pacat" or "paplay"
  int latencyMs = 0;    // 0: the server's default buffering
  std::string Name() const {
    return latencyMs > 0 ? program + " at " + std::to_string(latencyMs) + " ms latency"
                         : program + " at the server's default latency";
  }
};

// The same song as ThroughPulse, rendered to a file beforehand and played by `peer`: what a
// plain client of the server pays for the same sound (at our own heard latency in the same run,
// for a like-for-like share, and at the default, which wakes least).
void PeerThroughPulse(double seconds, bool loaded, const Peer& peer,
                      SoundDaemon daemon = SoundDaemon::kPulseAudio) {
  const std::vector<float> rendered = RenderIdealSong(seconds);
  const tunx::TempFolder folder("tunx-pacat");
  const std::filesystem::path file = folder.path() / "song.raw";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(rendered.data()),
             static_cast<std::streamsize>(rendered.size() * sizeof(float)));
  PulseServer pulse(daemon);
  if (const std::string why = pulse.Start(); !why.empty()) {
    std::printf("%s through %s: %s\n", peer.program.c_str(), Named(daemon), NoServer(daemon, why).c_str());
    return;
  }
  std::vector<std::string> args = {peer.program,
                                   "--server=" + pulse.address(),
                                   "--device=testsink",
                                   "--format=float32le",
                                   "--rate=48000",
                                   "--channels=1",
                                   "--raw"};
  if (peer.latencyMs > 0) args.push_back("--latency-msec=" + std::to_string(peer.latencyMs));
  // pacat plays its standard input, paplay the file it is given.
  std::string command = "exec";
  for (const std::string& a : args) command += " " + a;
  command += (peer.program == "pacat" ? " < " : " ") + file.string();
  std::optional<BusyCores> busy;
  if (loaded) busy.emplace();
  const double wall0 = Seconds(CLOCK_MONOTONIC);
  const pid_t player = pulse.Start({"sh", "-c", command});
  rusage usage{};
  int status = 0;
  if (player > 0) wait4(player, &status, 0, &usage);
  const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
  busy.reset();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::printf("%s through %s%s, same song, %.0f s: CPU share %.2f%% of one core, %.0f wake-ups a second\n",
              peer.Name().c_str(), Named(daemon), loaded ? ", every core kept busy" : ", idle machine", wall,
              100 * cpu / wall, static_cast<double>(usage.ru_nvcsw) / wall);
}

// What this machine charges for a wake-up alone: a thread that does nothing but sleep to its
// next deadline, every `period`, as our stream's thread wakes for each request of the server.
// A client that wakes as often can cost no less than this.
void WakeUpFloor(Clock::Duration period, double seconds, bool loaded) {
  std::optional<BusyCores> busy;
  if (loaded) busy.emplace();
  const double cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const int64_t step = std::chrono::duration_cast<std::chrono::nanoseconds>(period).count();
  const auto count = static_cast<int64_t>(seconds * 1e9 / static_cast<double>(step));
  for (int64_t i = 0; i < count; ++i) {
    next.tv_nsec += step;
    while (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
  }
  const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0, wall = Seconds(CLOCK_MONOTONIC) - wall0;
  busy.reset();
  std::printf(
      "a thread that only wakes every %.0f ms%s, %.0f s: CPU share %.2f%% of one core (%.1f us a wake-up)\n",
      std::chrono::duration<double, std::milli>(period).count(),
      loaded ? ", every core kept busy" : ", idle machine", wall, 100 * cpu / wall,
      cpu / static_cast<double>(count) * 1e6);
}

// Our stream beside its peers and the machine's floor, in one run.
void AgainstPeers(double seconds, bool loaded, SoundDaemon daemon = SoundDaemon::kPulseAudio) {
  const int latencyMs = ThroughPulse<PulseAudio>(seconds, loaded, daemon);
  if (latencyMs > 0) PeerThroughPulse(seconds, loaded, {"pacat", latencyMs}, daemon);
  PeerThroughPulse(seconds, loaded, {"pacat", 0}, daemon);
  PeerThroughPulse(seconds, loaded, {"paplay", 0}, daemon);
  WakeUpFloor(PulseAudio::kRequestSize, std::min(seconds, 30.0), loaded);
  ThroughPulse<SdlAudio>(seconds, loaded, daemon);
}

// How soon after the last sound `audio` is held still, and what it costs from then on.
template <typename Audio>
void IdleRounds(Audio& audio, ToneGenerator& tones, HostClock& clock) {
  for (int round = 0; round < 2; ++round) {
    const int64_t pauses = AudioProbe::IdlePauses(audio);
    tones.Sound(880, 2);
    tones.Sound(0, 0.3f);
    tones.WaitUntilIdle();
    const double idleAt = Seconds(CLOCK_MONOTONIC);
    AudioProbe::WaitForIdlePauses(audio, pauses + 1);
    const double heldAfter = Seconds(CLOCK_MONOTONIC) - idleAt;
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    const int64_t wakeups0 = Wakeups();
    clock.SleepUntil(clock.Now() + std::chrono::seconds(3));
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = Seconds(CLOCK_MONOTONIC) - wall0;
    // The sleep above is one wake-up of our own.
    const int64_t wakeups = Wakeups() - wakeups0 - 1;
    std::printf(
        "idle device (driver \"%s\"%s): held still %.0f ms after the generator fell idle, then %.4f%% of one "
        "core (target under 0.1%%), %lld wake-ups in %.0f s\n",
        audio.Status().driver.c_str(), round == 0 ? "" : ", after waking for a sound", heldAfter * 1e3,
        100 * cpu / wall, static_cast<long long>(wakeups), wall);
  }
}

// The device open with nothing to play: SDL2's, and our stream through a sound server of its
// own. Target under 0.1% of one core.
void IdleDevice() {
  HostClock clock;
  ToneGenerator tones(clock);
  auto audio = std::make_unique<SdlAudio>(tones, clock);
  if (!audio->Status().sounding) {
    audio.reset();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    audio = std::make_unique<SdlAudio>(tones, clock);
  }
  if (audio->Status().sounding) {
    IdleRounds(*audio, tones, clock);
  } else {
    std::printf("idle device: none could be opened (%s)\n", audio->Status().reason.c_str());
  }
  audio.reset();
  unsetenv("SDL_AUDIODRIVER");
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty()) {
    std::printf("idle stream through PulseAudio: no server (%s)\n", why.c_str());
    return;
  }
  setenv("PULSE_SERVER", pulse.address().c_str(), 1);
  {
    PulseAudio stream(tones, clock);
    if (stream.Status().sounding) {
      IdleRounds(stream, tones, clock);
    } else {
      std::printf("idle stream through PulseAudio: no sound (%s)\n", stream.Status().reason.c_str());
    }
  }
  unsetenv("PULSE_SERVER");
}

void DriftOverAnHour() {
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlaySong(tones, 3600);
  tones.WaitUntilIdle();
  const SoundRecord last = tones.Log().back();
  ToneRenderer renderer(tones, clock, kRate, std::chrono::milliseconds(20));
  const int64_t endPeriod = last.firstPeriod + last.periods;
  const auto exact = static_cast<long double>(endPeriod) * kPeriodDivisor * kRate / kTimerHz;
  std::vector<float> buffer(kChunk);
  while (renderer.samplesRendered() < static_cast<int64_t>(exact) + kChunk)
    renderer.Render(buffer.data(), kChunk);
  // The last sound rendered is the final gap; where it began against where it should have.
  const auto exactLastStart = static_cast<long double>(last.firstPeriod) * kPeriodDivisor * kRate / kTimerHz;
  const long double drift =
      static_cast<long double>(renderer.lastChangeSample()) - std::floor(exactLastStart);
  std::printf(
      "drift after %.0f s of sound (%lld periods): %.0Lf samples (last sound at sample %lld, exactly "
      "%.3Lf)\n",
      static_cast<double>(endPeriod) * kPeriodDivisor / kTimerHz, static_cast<long long>(endPeriod), drift,
      static_cast<long long>(renderer.lastChangeSample()), exactLastStart);
}

void StopToSilence() {
  int64_t worstQuiet = 0, worstZero = 0;
  for (uint16_t divisor : {32248, 7954, 2711, 1193, 596, 36}) {
    for (int phase = 0; phase < 40; ++phase) {
      SquareWaveSynth synth(kRate);
      synth.Tone(divisor);
      std::vector<float> x(kRate * 2);
      synth.Render(x.data(), kRate / 4 + phase * 37);
      synth.Silence();
      synth.Render(x.data(), static_cast<int>(x.size()));
      int64_t lastLoud = -1, firstZero = -1;
      for (int64_t i = 0; i < static_cast<int64_t>(x.size()); ++i) {
        if (std::abs(x[i]) >= 1e-4f) lastLoud = i;
        if (x[i] != 0)
          firstZero = -1;
        else if (firstZero < 0)
          firstZero = i;
      }
      worstQuiet = std::max(worstQuiet, lastLoud + 1);
      worstZero = std::max(worstZero, firstZero);
    }
  }
  std::printf(
      "from a stop to silence: %lld samples (%.1f ms) to below -80 dBFS, %lld samples (%.1f ms) to exact 0\n",
      static_cast<long long>(worstQuiet), worstQuiet * 1e3 / kRate, static_cast<long long>(worstZero),
      worstZero * 1e3 / kRate);
}

// CPU time of `tunx --check` on a 1000-line song and of `tunx --version`, averaged over runs:
// what the modes that play no sound pay at start-up. Target under 5 ms for the check.
void StartUp() {
  const tunx::TempFolder folder("tunx-startup");
  const std::filesystem::path dir = folder.path();
  {
    std::ofstream song(dir / "LONG.TN", std::ios::binary);
    song << "; a thousand lines\r\n";
    for (int i = 1; i < 1000; ++i) {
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
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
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

}  // namespace
}  // namespace tunx

int main(int argc, char** argv) {
  using tunx::PulseAudio;
  using tunx::SdlAudio;
  using tunx::SoundDaemon;
  if (argc > 1 && std::string(argv[1]) == "startup") {
    tunx::StartUp();
    return 0;
  }
  // `bench_audio idle`: only the devices held still with nothing to play.
  if (argc > 1 && std::string(argv[1]) == "idle") {
    tunx::IdleDevice();
    return 0;
  }
  // `bench_audio pulse SECONDS [idle]`: only the runs through a private PulseAudio server, by
  // libpulse, by SDL2 and by pacat, idle and (unless `idle`) with every core busy.
  // `bench_audio pipewire SECONDS [idle]`: the same through PipeWire's pipewire-pulse.
  if (argc > 2 && (std::string(argv[1]) == "pulse" || std::string(argv[1]) == "pipewire")) {
    const double seconds = std::atof(argv[2]);
    const auto daemon =
        std::string(argv[1]) == "pipewire" ? SoundDaemon::kPipeWire : SoundDaemon::kPulseAudio;
    for (const bool loaded : {false, true}) {
      if (loaded && argc > 3 && std::string(argv[3]) == "idle") break;
      tunx::AgainstPeers(seconds, loaded, daemon);
    }
    return 0;
  }
  // `bench_audio stops COUNT`: only the stops through a private PulseAudio server.
  if (argc > 2 && std::string(argv[1]) == "stops") {
    for (const bool loaded : {false, true}) {
      tunx::StopThroughPulse<PulseAudio>(std::atoi(argv[2]), loaded);
      tunx::StopThroughPulse<SdlAudio>(std::atoi(argv[2]), loaded);
    }
    return 0;
  }
  // `bench_audio pipewire-stops COUNT [idle]`: the same stops through PipeWire's pipewire-pulse.
  if (argc > 2 && std::string(argv[1]) == "pipewire-stops") {
    for (const bool loaded : {false, true}) {
      if (loaded && argc > 3 && std::string(argv[3]) == "idle") break;
      tunx::StopThroughPulse<PulseAudio>(std::atoi(argv[2]), loaded, SoundDaemon::kPipeWire);
      tunx::StopThroughPulse<SdlAudio>(std::atoi(argv[2]), loaded, SoundDaemon::kPipeWire);
    }
    return 0;
  }
  if (argc > 2 && std::string(argv[1]) == "sox") {
    tunx::SoxThroughPulse(std::atof(argv[2]), false);
    if (argc < 4 || std::string(argv[3]) != "idle") tunx::SoxThroughPulse(std::atof(argv[2]), true);
    return 0;
  }
  tunx::StartUp();
  tunx::SynthesisSpeed();
  tunx::DriftOverAnHour();
  tunx::StopToSilence();
  for (const bool loaded : {false, true}) {
    tunx::StopThroughPulse<PulseAudio>(40, loaded);
    tunx::StopThroughPulse<SdlAudio>(40, loaded);
  }
  tunx::RealTimePlayback();
  tunx::IdleDevice();
  for (const bool loaded : {false, true}) {
    tunx::AgainstPeers(600, loaded);
    tunx::SoxThroughPulse(600, loaded);
  }
  // The same stream through PipeWire's pipewire-pulse, as PipeWire desktops serve it; a
  // shorter song, the stops as many.
  for (const bool loaded : {false, true}) {
    tunx::StopThroughPulse<PulseAudio>(40, loaded, SoundDaemon::kPipeWire);
    tunx::StopThroughPulse<SdlAudio>(40, loaded, SoundDaemon::kPipeWire);
    tunx::AgainstPeers(120, loaded, SoundDaemon::kPipeWire);
  }
  // The kernel may defer a sleeper's wake-up by its timer slack (50 us by default), and
  // coalesces wake-ups with it; a process that asks for 1 ns wakes when it asked to.
  prctl(PR_SET_TIMERSLACK, 1UL);
  std::printf("with the timer slack at 1 ns (prctl PR_SET_TIMERSLACK):\n");
  tunx::RealTimePlayback();
  return 0;
}

// SPDX-License-Identifier: MIT
#include "client_runs.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../busy_cores.h"
#include "platform/host_clock.h"
#include "platform/pulse_audio.h"
#include "platform/sdl_audio.h"
#include "report.h"
#include "server_harness.h"
#include "services/tone_generator.h"
#include "song.h"
#include "support/audio_probe.h"
#include "support/temp_folder.h"
#include "virtual/virtual_clock.h"

namespace tunx {

namespace {

// Each stop's heard length, from the sink's recording, set against the time from its place
// on the timeline to the stop, is how much sooner the sound ended than a stop heard where the
// timeline puts it. Added to the latency of a sound (the renderer's, and what the server
// holds), it is the time from the stop to the end of the sound at the sink.
template <typename Audio>
void StopRun(int stops, bool loaded, SoundDaemon daemon) {
  PulseServer pulse(daemon);
  const std::string through = std::string("through ") + Named(daemon);
  if (!PlayThrough(pulse, daemon, "stops " + through)) return;
  std::optional<BusyCores> busy;
  if (loaded) busy.emplace();
  HostClock clock;
  ToneGenerator tones(clock);
  StopFigures figures;
  figures.daemon = daemon;
  figures.through = through;
  figures.loaded = loaded;
  figures.stops = stops;
  {
    Audio audio(tones, clock);
    figures.backend = audio.Backend();
    figures.latency = audio.Status().latency;
    if (!audio.Status().sounding) {
      ReportNoRun("stops " + through, "no sound (" + audio.Status().reason + ")");
      return;
    }
    tones.Sound(1000, 8);  // the lead-in the monitor may miss the start of
    tones.Sound(0, 0.3f);
    tones.WaitUntilIdle();
    for (int k = 0; k < stops; ++k) {
      // Short of the quiet that would rest the device, so every stop meets it running.
      clock.SleepUntil(clock.Now() + std::chrono::milliseconds(100));
      tones.Sound(2000, 18);
      if (k == 0) figures.serverLatencyUs = ServerLatencyUs(pulse);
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
    ReportNoRun("stops " + through,
                std::to_string(heard.size()) + " tones heard of " + std::to_string(stops + 1));
    return;
  }
  figures.heardLatencyMs =
      figures.latency.count() / 1e6 + (LatencyIsTotal(figures.backend) ? 0 : figures.serverLatencyUs / 1e3);
  const double firstPeriodMs = 1e3 * kPeriodDivisor / kTimerHz;
  double sum = 0, soonerSum = 0;
  for (int k = 0; k < stops; ++k) {
    ToneGenerator::RunView run;
    if (!tones.ReadRun(k + 1, run) || !run.cut) {
      ReportNoRun("stops " + through, "run " + std::to_string(k + 1) + " was not stopped");
      return;
    }
    const double heardMs = static_cast<double>(heard[k + 1].end - heard[k + 1].onset) * 1e3 / kRate;
    const double timelineMs = run.cutAfter.count() / 1e6 - firstPeriodMs;
    const double sooner = timelineMs - heardMs;
    const double toSilence = figures.heardLatencyMs - sooner;
    sum += toSilence;
    soonerSum += sooner;
    figures.worstMs = std::max(figures.worstMs, toSilence);
  }
  figures.meanMs = sum / stops;
  figures.soonerMs = soonerSum / stops;
  ReportStops(figures);
}

// The heard latency in whole milliseconds, rounded up: what pacat is given to compare with.
int LatencyMs(const AudioStatus& status) {
  return static_cast<int>((status.latency.count() + 999999) / 1000000);
}

// The player's pattern through a private server (either kind): CPU share and wake-ups while it
// plays, and every onset found in the null sink's recording against the timeline rendered
// offline, counted from the first tone after a lead-in (a monitor misses the first samples of
// a new stream). Returns the heard latency (LatencyMs), 0 when nothing played.
template <typename Audio>
int StreamRun(double seconds, bool loaded, SoundDaemon daemon) {
  PulseServer pulse(daemon);
  const std::string through = std::string("through ") + Named(daemon);
  if (!PlayThrough(pulse, daemon, through)) return 0;
  std::optional<BusyCores> busy;
  if (loaded) busy.emplace();
  HostClock clock;
  ToneGenerator tones(clock);
  AudioStatus status;
  StreamFigures figures;
  figures.daemon = daemon;
  figures.through = through;
  figures.loaded = loaded;
  {
    Audio audio(tones, clock);
    figures.backend = audio.Backend();
    status = audio.Status();
    if (!status.sounding) {
      ReportNoRun(through, "no sound (" + status.reason + ")");
      return 0;
    }
    tones.Sound(1000, 8);
    tones.Sound(0, 0.3f);
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    const int64_t w0 = Wakeups();
    const auto byThread0 = CostByThread();
    PlaySong(tones, seconds / 2);
    // The server's own figures for our stream, halfway through.
    figures.serverLatencyUs = ServerLatencyUs(pulse);
    PlaySong(tones, seconds / 2);
    tones.WaitUntilIdle();
    figures.cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    figures.wall = Seconds(CLOCK_MONOTONIC) - wall0;
    figures.wakeups = Wakeups() - w0;
    for (const auto& [name, cost] : CostByThread()) {
      const auto before = byThread0.find(name);
      const ThreadCost was = before == byThread0.end() ? ThreadCost{} : before->second;
      figures.byThread[name] = {cost.wakeups - was.wakeups, cost.cpuNs - was.cpuNs};
    }
    AudioProbe::WaitForIdlePauses(audio, 1);
    figures.starved = AudioProbe::Starved(audio);
  }
  busy.reset();
  figures.bufferSamples = status.bufferSamples;
  figures.latency = status.latency;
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
  figures.restarts = runOfTone.empty() ? 0 : runOfTone.back();

  // The same calls on a virtual clock give the timeline as it should sound.
  const std::vector<float> rendered = RenderIdealSong(seconds);
  const auto want = FindTones(rendered, kRate), got = FindTones(captured, kRate);
  figures.heard = got.size();
  figures.wanted = want.size();
  figures.judged = want.size() == got.size() && want.size() == runOfTone.size() && want.size() >= 3;
  if (figures.judged) {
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
    figures.onsets = {worst * 1e3 / kRate, sum / static_cast<double>(want.size() - 1) * 1e3 / kRate,
                      want.size() - 1, minutes > 0 ? drift * 1e3 / kRate / minutes : 0.0};
  }
  ReportStream(figures);
  return LatencyMs(status);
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

// The same song as StreamRun, rendered to a file beforehand and played by `peer`: what a
// plain client of the server pays for the same sound (at our own heard latency in the same run,
// for a like-for-like share, and at the default, which wakes least).
void PeerThroughPulse(double seconds, bool loaded, const Peer& peer, SoundDaemon daemon) {
  const std::vector<float> rendered = RenderIdealSong(seconds);
  const tunx::TempFolder folder("tunx-pacat");
  const std::filesystem::path file = folder.path() / "song.raw";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(rendered.data()),
             static_cast<std::streamsize>(rendered.size() * sizeof(float)));
  PulseServer pulse(daemon);
  if (const std::string why = pulse.Start(); !why.empty()) {
    ReportNoRun(peer.program + " through " + Named(daemon), NoServer(daemon, why));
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
  CostFigures figures;
  figures.wall = Seconds(CLOCK_MONOTONIC) - wall0;
  busy.reset();
  figures.who = peer.Name() + " through " + Named(daemon);
  figures.loaded = loaded;
  figures.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  figures.wakeupsPerSecond = static_cast<double>(usage.ru_nvcsw) / figures.wall;
  ReportPeer(figures);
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
  CostFigures figures;
  figures.cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
  figures.wall = Seconds(CLOCK_MONOTONIC) - wall0;
  figures.loaded = loaded;
  busy.reset();
  ReportWakeUpFloor(figures, period, count);
}

// How soon after the last sound `audio` is held still, and what it costs from then on.
template <typename Audio>
void IdleRounds(Audio& audio, ToneGenerator& tones, HostClock& clock) {
  for (int round = 0; round < 2; ++round) {
    const int64_t pauses = AudioProbe::IdlePauses(audio);
    tones.Sound(880, 2);
    tones.Sound(0, 0.3f);
    tones.WaitUntilIdle();
    IdleFigures figures;
    figures.driver = audio.Status().driver;
    figures.afterASound = round > 0;
    const double idleAt = Seconds(CLOCK_MONOTONIC);
    AudioProbe::WaitForIdlePauses(audio, pauses + 1);
    figures.heldAfterSeconds = Seconds(CLOCK_MONOTONIC) - idleAt;
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    const int64_t wakeups0 = Wakeups();
    clock.SleepUntil(clock.Now() + std::chrono::seconds(3));
    figures.cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    figures.wall = Seconds(CLOCK_MONOTONIC) - wall0;
    // The sleep above is one wake-up of our own.
    figures.wakeups = Wakeups() - wakeups0 - 1;
    ReportIdle(figures);
  }
}

}  // namespace

void StopThroughPulse(AudioBackend backend, int stops, bool loaded, SoundDaemon daemon) {
  switch (backend) {
    case AudioBackend::kPulse: StopRun<PulseAudio>(stops, loaded, daemon); return;
    case AudioBackend::kSdl: StopRun<SdlAudio>(stops, loaded, daemon); return;
  }
}

void AgainstPeers(double seconds, bool loaded, SoundDaemon daemon) {
  const int latencyMs = StreamRun<PulseAudio>(seconds, loaded, daemon);
  if (latencyMs > 0) PeerThroughPulse(seconds, loaded, {"pacat", latencyMs}, daemon);
  PeerThroughPulse(seconds, loaded, {"pacat", 0}, daemon);
  PeerThroughPulse(seconds, loaded, {"paplay", 0}, daemon);
  WakeUpFloor(PulseAudio::kRequestSize, std::min(seconds, 30.0), loaded);
  StreamRun<SdlAudio>(seconds, loaded, daemon);
}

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
    ReportNoRun("sox through PulseAudio", "no server or no recording");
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
  SoxFigures figures;
  figures.loaded = loaded;
  figures.heard = got.size();
  figures.wanted = tones.size();
  figures.judged = got.size() == tones.size() && tones.size() >= 3;
  if (figures.judged) {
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
    figures.onsets = {worst * 1e3 / kRate, sum / static_cast<double>(tones.size() - 1) * 1e3 / kRate,
                      tones.size() - 1, drift * 1e3 / kRate / minutes};
  }
  ReportSox(figures);
}

void IdleDevice() {
  HostClock clock;
  ToneGenerator tones(clock);
  std::unique_ptr<SdlAudio> audio = OpenSdlDevice(tones, clock);
  if (audio->Status().sounding) {
    IdleRounds(*audio, tones, clock);
  } else {
    ReportNoRun("idle device", "none could be opened (" + audio->Status().reason + ")");
  }
  audio.reset();
  unsetenv("SDL_AUDIODRIVER");
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty()) {
    ReportNoRun("idle stream through PulseAudio", "no server (" + why + ")");
    return;
  }
  setenv("PULSE_SERVER", pulse.address().c_str(), 1);
  {
    PulseAudio stream(tones, clock);
    if (stream.Status().sounding) {
      IdleRounds(stream, tones, clock);
    } else {
      ReportNoRun("idle stream through PulseAudio", "no sound (" + stream.Status().reason + ")");
    }
  }
  unsetenv("PULSE_SERVER");
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
// What playing costs the machine: `tunx --play` beside paplay and pacat (at the server's default
// latency and at 45 ms), each the only client of a private sound server (PulseAudio, or PipeWire
// behind pipewire-pulse), in one run: the client's CPU, the server's, the two together, and
// the client's wake-ups a second; for tunx also every onset at the sink against the song as
// rendered, and each trace line's moment against its tone's onset at the sink. Then, on the
// monotonic clock against the sink's monitor: each trace line's arrival less the moment the
// player's own timing gives it after its tone's onset, and a tone's onset after a quiet long
// enough to cork the stream against the moment of its Sound call; and a pause by Space, when
// the sink falls silent and when the resume is heard.
//
// `bench_engine [SECONDS [pulse|pipewire|both|pause [loaded]]]`: with `loaded`, the same runs
// again with every core kept busy (not in `make bench`, which keeps to the idle runs); `pause`
// runs only the pause by Space, through PulseAudio;
// TUNX_BASELINE=/path/to/tunx adds that binary's figures beside this build's.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "busy_cores.h"
#include "platform/host_clock.h"
#include "platform/pulse_audio.h"
#include "platform/timeline_render.h"
#include "player/playback.h"
#include "player/unattended_play.h"
#include "services/text.h"
#include "services/tone_generator.h"
#include "sink_clock.h"
#include "support/audio_probe.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"
#include "support/temp_folder.h"
#include "virtual/virtual_clock.h"
#include "virtual/virtual_services.h"

namespace tunx {
namespace {

constexpr int kRate = 48000;

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds a process has used, all its threads, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    if (i == 15) break;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A song of one-second tones, the way a song file writes it.
std::vector<std::string> SongOfSeconds(int seconds) {
  const int pitches[] = {440, 523, 659, 784, 880, 698, 587, 494};
  std::vector<std::string> lines = {"; one-second tones"};
  for (int i = 0; i < seconds; ++i) lines.push_back("TONE " + std::to_string(pitches[i % 8]) + " 100");
  return lines;
}

struct Client {
  std::string name;
  std::vector<std::string> args;  // the song's path is added
  bool tunx = false;
  // Its sink recorded to judge the onsets and trace lines; the recording costs the server too,
  // so the figures beside paplay's (which is not recorded) come from a run without it.
  bool recorded = true;
};

struct Figures {
  double wall = 0, clientCpu = 0, serverCpu = 0, wakeups = 0;
  std::string judged;  // onsets and trace lines, for tunx
};

// The song as --render makes it.
std::vector<float> Rendered(const std::filesystem::path& folder) {
  VirtualServices twin(folder, VirtualServices::Keys::kUnattended);
  PlayUnattended(twin.services, Text("SONG.TN"));
  TimelineRender render(twin.tones, kRate);
  std::vector<float> out(static_cast<std::size_t>(render.MostSamples()));
  out.resize(static_cast<std::size_t>(render.Render(out.data(), static_cast<int>(out.size()))));
  return out;
}

std::string JudgeTunx(const std::vector<float>& want, const std::vector<float>& got,
                      const std::vector<double>& lineTimes) {
  const auto ideal = FindTones(want, kRate), heard = FindTones(got, kRate);
  char text[400];
  if (ideal.size() != heard.size() || ideal.size() < 3) {
    std::snprintf(text, sizeof text, "onsets not judged: %zu tones heard of %zu", heard.size(), ideal.size());
    return text;
  }
  int64_t worst = 0;
  for (std::size_t i = 1; i < ideal.size(); ++i) {
    worst = std::max(worst, std::abs((heard[i].onset - heard[1].onset) - (ideal[i].onset - ideal[1].onset)));
  }
  // Trace lines against the onsets heard, both on their own clock from the first judged tone.
  double traceWorst = -1;
  if (lineTimes.size() == ideal.size()) {
    for (std::size_t i = 1; i < ideal.size(); ++i) {
      const double line = lineTimes[i] - lineTimes[1];
      const double onset = static_cast<double>(heard[i].onset - heard[1].onset) / kRate;
      traceWorst = std::max(traceWorst, std::abs(line - onset));
    }
  }
  // The first tone opens the run, whose start no twin foresees: what the server held there is
  // replaced, and what it could no longer replace is missing from the tone.
  const double firstMissing =
      static_cast<double>((ideal[0].end - ideal[0].onset) - (heard[0].end - heard[0].onset));
  char traced[64] = "";
  if (traceWorst >= 0) std::snprintf(traced, sizeof traced, "; trace lines within %.1f ms", traceWorst * 1e3);
  std::snprintf(text, sizeof text, "onsets within %.3f ms over %zu tones%s; the first tone %.1f ms short",
                worst * 1e3 / kRate, ideal.size() - 1, traced, firstMissing * 1e3 / kRate);
  return text;
}

std::optional<Figures> Measure(SoundDaemon daemon, const Client& client, const std::filesystem::path& song,
                               const std::vector<float>& want, bool trace) {
  PulseServer pulse(daemon);
  if (const std::string why = pulse.Start(); !why.empty()) {
    std::printf("  %s: the server would not start: %s\n", client.name.c_str(), why.c_str());
    return std::nullopt;
  }
  const bool recorded = client.tunx && client.recorded;
  if (recorded && !pulse.StartRecording()) return std::nullopt;
  std::vector<std::string> args = client.args;
  if (client.tunx) {
    args.push_back("--play");
    if (trace) args.push_back("--trace");
    args.push_back(song.string());
  } else {
    args.push_back("--server=" + pulse.address());
    args.push_back(song.parent_path() / "song.raw");
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const std::vector<pid_t> daemons = pulse.Daemons();
  double server0 = 0;
  for (const pid_t pid : daemons) server0 += CpuSeconds(pid);
  const double wall0 = Now();
  std::vector<std::string> env = {"PULSE_SERVER=" + pulse.address(), "PULSE_SINK=testsink"};
  std::vector<std::string> withEnv = {"env"};
  withEnv.insert(withEnv.end(), env.begin(), env.end());
  withEnv.insert(withEnv.end(), args.begin(), args.end());
  const pid_t child = pulse.StartWithOutput(withEnv, out[1]);
  close(out[1]);
  // Each trace line's moment, as it reaches the terminal's side of the pipe.
  std::vector<double> lineTimes;
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    const double at = Now();
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        pending += buffer[i];
        continue;
      }
      if (pending.find("TONE") != std::string::npos) lineTimes.push_back(at);
      pending.clear();
    }
  }
  close(out[0]);
  rusage usage{};
  int status = 0;
  wait4(child, &status, 0, &usage);
  Figures f;
  f.wall = Now() - wall0;
  double server1 = 0;
  for (const pid_t pid : daemons) server1 += CpuSeconds(pid);
  f.serverCpu = server1 - server0;
  f.clientCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  f.wakeups = static_cast<double>(usage.ru_nvcsw) / f.wall;
  if (recorded) f.judged = JudgeTunx(want, pulse.StopRecording(), lineTimes);
  return f;
}

// Voluntary context switches of this process's threads, those of libpulse's main loop apart.
struct Switches {
  int64_t all = 0, stream = 0;
};
Switches CountSwitches() {
  Switches n;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return n;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::string name, line;
    std::getline(std::ifstream(task + "/comm"), name);
    std::ifstream status(task + "/status");
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) != 0) continue;
      const int64_t count = std::stoll(line.substr(24));
      n.all += count;
      if (name == "threaded-ml") n.stream += count;
    }
  }
  closedir(dir);
  return n;
}

// The engine with no forecast handed (as the paths that hand none, or a playback that has left
// its forecast): the same one-second tones queued as the player queues them.
void WithoutForecast(SoundDaemon daemon, int seconds) {
  PulseServer pulse(daemon);
  if (!pulse.Start().empty()) return;
  setenv("PULSE_SERVER", pulse.address().c_str(), 1);
  setenv("PULSE_SINK", "testsink", 1);
  HostClock clock;
  ToneGenerator tones(clock);
  {
    PulseAudio audio(tones, clock);
    if (!audio.Status().sounding) {
      std::printf("  no forecast: no sound (%s)\n", audio.Status().reason.c_str());
      return;
    }
    const int pitches[] = {440, 523, 659, 784, 880, 698, 587, 494};
    const Switches before = CountSwitches();
    const double wall0 = Now();
    // A second in the timer's ticks (its whole count of 65536).
    const auto ticks = static_cast<float>(kTimerHz / 65536.0);
    for (int i = 0; i < seconds; ++i) tones.Sound(static_cast<int16_t>(pitches[i % 8]), ticks);
    tones.WaitUntilIdle();
    const double wall = Now() - wall0;
    const Switches after = CountSwitches();
    std::printf("  %-26s %d s of one-second tones, no forecast: %.1f wake-ups/s, %.1f of them the stream's\n",
                "libpulse in-process", seconds, static_cast<double>(after.all - before.all) / wall,
                static_cast<double>(after.stream - before.stream) / wall);
  }
  unsetenv("PULSE_SERVER");
  unsetenv("PULSE_SINK");
}

// The engine once a song has rung out, as at the player's prompt or while --watch waits: this
// process's CPU and wake-ups and the server's CPU over `seconds` of quiet; then a tone queued
// after the quiet. `recorded`: the tone's onset at the sink against the live timeline rendered
// offline (which keeps the gap the player's clock gave); the recording costs the server, so
// the costs come from a run without it.
void Idle(SoundDaemon daemon, double seconds, bool recorded) {
  PulseServer pulse(daemon);
  if (!pulse.Start().empty() || (recorded && !pulse.StartRecording())) return;
  setenv("PULSE_SERVER", pulse.address().c_str(), 1);
  setenv("PULSE_SINK", "testsink", 1);
  HostClock clock;
  ToneGenerator tones(clock);
  double wall = 0, client = 0, server = 0;
  Switches quiet;
  int64_t corks = 0;
  {
    PulseAudio audio(tones, clock);
    if (!audio.Status().sounding) {
      std::printf("  idle: no sound (%s)\n", audio.Status().reason.c_str());
      return;
    }
    tones.Sound(1000, 8);  // the lead-in the monitor may miss the start of
    tones.Sound(0, 0.3f);
    tones.Sound(440, 9);
    tones.Sound(0, 0.3f);
    tones.WaitUntilIdle();
    AudioProbe::WaitForIdlePauses(audio, 1);
    const std::vector<pid_t> daemons = pulse.Daemons();
    double server0 = 0;
    for (const pid_t pid : daemons) server0 += CpuSeconds(pid);
    const double client0 = CpuSeconds(getpid()), wall0 = Now();
    const Switches before = CountSwitches();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Switches after = CountSwitches();
    wall = Now() - wall0;
    client = CpuSeconds(getpid()) - client0;
    for (const pid_t pid : daemons) server += CpuSeconds(pid);
    server -= server0;
    quiet = {after.all - before.all, after.stream - before.stream};
    corks = AudioProbe::Corks(audio);
    tones.Sound(660, 9);
    tones.Sound(0, 0.3f);
    tones.WaitUntilIdle();
    AudioProbe::WaitForIdlePauses(audio, 2);
  }
  unsetenv("PULSE_SERVER");
  unsetenv("PULSE_SINK");
  if (!recorded) {
    std::printf(
        "  %-26s %.0f s quiet after a song: %.3f%% client, %.3f%% server, %.3f%% both, "
        "%.1f wake-ups/s (%.1f the stream's), corked %lld times\n",
        "libpulse in-process", wall, 100 * client / wall, 100 * server / wall, 100 * (client + server) / wall,
        static_cast<double>(quiet.all) / wall, static_cast<double>(quiet.stream) / wall,
        static_cast<long long>(corks));
    return;
  }
  const std::vector<float> got = pulse.StopRecording();
  TimelineRender render(tones, kRate);
  std::vector<float> want(static_cast<std::size_t>(render.MostSamples()));
  want.resize(static_cast<std::size_t>(render.Render(want.data(), static_cast<int>(want.size()))));
  const auto ideal = FindTones(want, kRate), heard = FindTones(got, kRate);
  if (ideal.size() != 3 || heard.size() != 3) {
    std::printf("  %-26s the tone after %.0f s quiet not judged: %zu tones heard of %zu\n",
                "libpulse in-process", wall, heard.size(), ideal.size());
    return;
  }
  const int64_t error = (heard[2].onset - heard[1].onset) - (ideal[2].onset - ideal[1].onset);
  std::printf("  %-26s the tone after %.0f s quiet heard %+.3f ms off the player's timing (late: +)\n",
              "libpulse in-process", wall, static_cast<double>(error) * 1e3 / kRate);
}

// When each trace line is due after its own tone's onset, by the player's own timing: the
// notes of SongOfSeconds queued as the player queues them, on virtual time from the run's
// start. A trace line goes out once its tone's Sound returns, and the wait rule lets that
// happen only while the sound before it plays out.
std::vector<double> TraceDueAfterOnset(int tones) {
  VirtualClock clock;
  ToneGenerator generator(clock);
  const int pitches[] = {440, 523, 659, 784, 880, 698, 587, 494};
  const auto ticks = static_cast<float>(100 / kTickDivisor);
  const Clock::Duration start = clock.Now();
  std::vector<double> lines;
  for (int i = 0; i < tones; ++i) {
    generator.Sound(static_cast<int16_t>(pitches[i % 8]), ticks);
    lines.push_back(std::chrono::duration<double>(clock.Now() - start).count());
    generator.Sound(0, kGapTicks);
  }
  generator.WaitUntilIdle();
  TimelineRender render(generator, kRate);
  std::vector<float> samples(static_cast<std::size_t>(render.MostSamples()));
  samples.resize(static_cast<std::size_t>(render.Render(samples.data(), static_cast<int>(samples.size()))));
  const std::vector<FoundTone> onsets = FindTones(samples, kRate);
  std::vector<double> due;
  for (std::size_t i = 0; i < lines.size() && i < onsets.size(); ++i) {
    due.push_back(lines[i] - static_cast<double>(onsets[i].onset) / kRate);
  }
  return due;
}

void PrintErrors(const char* what, const std::vector<double>& ms) {
  if (ms.empty()) return;
  double worst = 0, total = 0;
  for (const double m : ms) {
    if (std::abs(m) > std::abs(worst)) worst = m;
    total += m;
  }
  std::printf("  %-40s mean %+7.2f ms, worst %+7.2f ms over %zu lines (late: +; goal 5)%s\n", what,
              total / static_cast<double>(ms.size()), worst, ms.size(), std::abs(worst) > 5 ? "  OVER" : "");
}

// `tunx --play --trace` on a song of one-second tones, its standard output through a pipe:
// each trace line's arrival against its own tone's first sample at the sink, less the moment
// the player's own timing gives it after that onset.
void TraceAgainstSink(SoundDaemon daemon, int tones) {
  const TempFolder folder("tunx-engine-trace");
  const std::filesystem::path song = folder.path() / "SONG.TN";
  {
    std::ofstream out(song, std::ios::binary);
    for (const std::string& line : SongOfSeconds(tones)) out << line << "\r\n";
  }
  PulseServer pulse(daemon);
  if (!pulse.Start().empty()) return;
  SinkClock sink(pulse);
  if (!sink.Started()) {
    std::puts("  trace lines at the sink: not measured, parec recorded nothing");
    return;
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  const pid_t child = pulse.StartWithOutput({"env", "PULSE_SERVER=" + pulse.address(), "PULSE_SINK=testsink",
                                             TUNX_BINARY, "--play", "--trace", song.string()},
                                            out[1]);
  close(out[1]);
  std::vector<double> lineTimes;
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    const double at = Now();
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        pending += buffer[i];
        continue;
      }
      if (pending.find("TONE") != std::string::npos) lineTimes.push_back(at);
      pending.clear();
    }
  }
  close(out[0]);
  waitpid(child, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<FoundTone> heard = FindTones(sink.Take(), SinkClock::kRate);
  const std::vector<double> due = TraceDueAfterOnset(tones);
  if (heard.size() != due.size() || lineTimes.size() != due.size()) {
    std::printf("  trace lines at the sink: not judged, %zu tones heard and %zu lines of %zu\n", heard.size(),
                lineTimes.size(), due.size());
    return;
  }
  std::printf(
      "  trace line against its tone at the sink (ms): line, due after onset, by index, by arrival\n");
  std::vector<double> byIndex, byArrival;
  for (std::size_t i = 0; i < due.size(); ++i) {
    const double index = (lineTimes[i] - sink.ByIndex(heard[i].onset) - due[i]) * 1e3;
    const double arrival = (lineTimes[i] - sink.ByArrival(heard[i].onset) - due[i]) * 1e3;
    std::printf("  %4zu %10.1f %+9.2f %+9.2f\n", i + 1, due[i] * 1e3, index, arrival);
    // The first line comes as the run opens, before any sound the server could time.
    if (i == 0) continue;
    byIndex.push_back(index);
    byArrival.push_back(arrival);
  }
  PrintErrors("trace lines, sink time by sample index", byIndex);
  PrintErrors("trace lines, sink time by read arrival", byArrival);
}

// The first onset after the stream has corked, against one queued while it still runs: each
// tone is queued on an idle generator, so its onset is due at once, at the monotonic clock's
// moment of the Sound call. The sink's moment comes both from the sample's index and from the
// arrival of the read that brought it: were the monitor to drop samples at the uncork, the
// index would put the onset early by what it dropped, and the arrival would not.
void OnsetAfterCork(SoundDaemon daemon) {
  PulseServer pulse(daemon);
  if (!pulse.Start().empty()) return;
  SinkClock sink(pulse);
  if (!sink.Started()) return;
  setenv("PULSE_SERVER", pulse.address().c_str(), 1);
  setenv("PULSE_SINK", "testsink", 1);
  HostClock clock;
  ToneGenerator tones(clock);
  struct Case {
    const char* name;
    double quiet, queued = 0;
    int64_t corks = 0;
  };
  std::vector<Case> cases = {{"after 0.1 s quiet, running", 0.1},
                             {"after 2 s quiet, corked", 2},
                             {"after 0.1 s quiet, running", 0.1},
                             {"after 2 s quiet, corked", 2}};
  {
    PulseAudio audio(tones, clock);
    if (!audio.Status().sounding) return;
    tones.Sound(1000, 8);  // the lead-in the monitor may miss the start of
    tones.WaitUntilIdle();
    for (Case& c : cases) {
      const int64_t corks = AudioProbe::Corks(audio);
      std::this_thread::sleep_for(std::chrono::duration<double>(c.quiet));
      c.corks = AudioProbe::Corks(audio) - corks;
      const double before = Now();
      tones.Sound(660, 4);
      c.queued = (before + Now()) / 2;
      tones.Sound(0, kGapTicks);
      tones.Sound(880, 4);
      tones.WaitUntilIdle();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  unsetenv("PULSE_SERVER");
  unsetenv("PULSE_SINK");
  const std::vector<FoundTone> heard = FindTones(sink.Take(), SinkClock::kRate);
  if (heard.size() != 2 * cases.size() + 1) {
    std::printf("  onset after a cork: not judged, %zu tones heard of %zu\n", heard.size(),
                2 * cases.size() + 1);
    return;
  }
  // The second tone of each pair is due where the player's timing puts it after the first.
  VirtualClock twinClock;
  ToneGenerator twin(twinClock);
  twin.Sound(660, 4);
  twin.Sound(0, kGapTicks);
  twin.Sound(880, 4);
  twin.WaitUntilIdle();
  TimelineRender render(twin, kRate);
  std::vector<float> pair(static_cast<std::size_t>(render.MostSamples()));
  pair.resize(static_cast<std::size_t>(render.Render(pair.data(), static_cast<int>(pair.size()))));
  const std::vector<FoundTone> due = FindTones(pair, kRate);
  if (due.size() != 2) return;
  const double second = static_cast<double>(due[1].onset - due[0].onset) / kRate;
  std::printf("  onset against the moment its Sound call gives (ms, late: +): by index, by arrival; corks\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const int k : {0, 1}) {
      const FoundTone& t = heard[1 + 2 * i + static_cast<std::size_t>(k)];
      const double at = cases[i].queued + (k == 1 ? second : 0);
      std::printf("  %-30s %-14s %+9.2f %+9.2f %4lld\n", cases[i].name,
                  k == 0 ? "first tone" : "the one after", (sink.ByIndex(t.onset) - at) * 1e3,
                  (sink.ByArrival(t.onset) - at) * 1e3, static_cast<long long>(cases[i].corks));
    }
  }
}

// `tunx --play` on a terminal, paused by Space 2.5 s in and resumed by Space 2 s later: when
// the sink fell silent after the pause key, and when the next onset came after the resume key.
void PauseAtTheSink(SoundDaemon daemon) {
  const TempFolder folder("tunx-engine-pause");
  const std::filesystem::path song = folder.path() / "SONG.TN";
  {
    std::ofstream out(song, std::ios::binary);
    for (const std::string& line : SongOfSeconds(6)) out << line << "\r\n";
  }
  PulseServer pulse(daemon);
  if (!pulse.Start().empty()) return;
  SinkClock sink(pulse);
  if (!sink.Started()) return;
  PtyOptions options;
  options.environment = {{"PULSE_SERVER", pulse.address()}, {"PULSE_SINK", "testsink"}};
  const auto terminal = PtyTerminal::Exec({TUNX_BINARY, "--play", song.string()}, options);
  const double started = Now();
  std::this_thread::sleep_for(std::chrono::duration<double>(started + 2.5 - Now()));
  const double pauseKey = Now();
  terminal->Write(" ");
  std::this_thread::sleep_for(std::chrono::duration<double>(pauseKey + 2 - Now()));
  const double resumeKey = Now();
  terminal->Write(" ");
  terminal->WaitForExit(std::chrono::seconds(15));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<FoundTone> heard = FindTones(sink.Take(), SinkClock::kRate);
  // The pause's silence: the first quiet between tones longer than a tenth of a second (the
  // song's own gaps are a sixtieth). The tone before it should sound whole, as long as the one
  // before that.
  for (std::size_t i = 1; i + 1 < heard.size(); ++i) {
    if (static_cast<double>(heard[i + 1].onset - heard[i].end) / SinkClock::kRate < 0.1) continue;
    std::printf(
        "  pause by Space at %.2f s: tone %zu (begun %+.1f ms after the key) played out, %+.2f ms long "
        "against the one before; the sink silent %+.1f ms after the key, for %.1f ms\n",
        pauseKey - started, i + 1, (sink.ByIndex(heard[i].onset) - pauseKey) * 1e3,
        static_cast<double>((heard[i].end - heard[i].onset) - (heard[i - 1].end - heard[i - 1].onset)) * 1e3 /
            SinkClock::kRate,
        (sink.ByIndex(heard[i].end) - pauseKey) * 1e3,
        static_cast<double>(heard[i + 1].onset - heard[i].end) * 1e3 / SinkClock::kRate);
    std::printf(
        "  resume by Space at %.2f s: the next onset %+.2f ms after the key (by index; by arrival %+.2f)\n",
        resumeKey - started, (sink.ByIndex(heard[i + 1].onset) - resumeKey) * 1e3,
        (sink.ByArrival(heard[i + 1].onset) - resumeKey) * 1e3);
    return;
  }
  std::printf("  pause by Space: no silence found among %zu tones heard (keys at %.2f and %.2f s, onsets at",
              heard.size(), pauseKey - started, resumeKey - started);
  for (const FoundTone& t : heard) std::printf(" %.2f", sink.ByIndex(t.onset) - started);
  std::printf(" s)\n");
}

void Run(SoundDaemon daemon, int seconds, bool loaded) {
  const TempFolder folder("tunx-engine-bench");
  const std::filesystem::path song = folder.path() / "SONG.TN";
  {
    std::ofstream out(song, std::ios::binary);
    for (const std::string& line : SongOfSeconds(seconds)) out << line << "\r\n";
  }
  const std::vector<float> want = Rendered(folder.path());
  std::ofstream(folder.path() / "song.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(want.data()),
             static_cast<std::streamsize>(want.size() * sizeof(float)));
  const std::vector<std::string> raw = {"--device=testsink", "--format=float32le", "--rate=48000",
                                        "--channels=1", "--raw"};
  std::vector<Client> clients = {{"tunx --play", {TUNX_BINARY}, true},
                                 {"tunx --play, not recorded", {TUNX_BINARY}, true, false}};
  if (const char* baseline = std::getenv("TUNX_BASELINE")) {
    clients.push_back({"baseline --play", {baseline}, true});
    clients.push_back({"baseline, not recorded", {baseline}, true, false});
  }
  std::vector<std::string> args = {"paplay"};
  args.insert(args.end(), raw.begin(), raw.end());
  clients.push_back({"paplay", args});
  args[0] = "pacat";
  clients.push_back({"pacat, server default", args});
  args.push_back("--latency-msec=45");
  clients.push_back({"pacat --latency-msec=45", args});

  std::printf("%d s of one-second tones through %s%s; CPU as a share of one core:\n", seconds,
              daemon == SoundDaemon::kPipeWire ? "PipeWire (pipewire-pulse)" : "PulseAudio",
              loaded ? ", every core kept busy" : "");
  std::optional<BusyCores> busy;
  if (loaded) busy.emplace();
  std::printf("  %-26s %8s %8s %8s %12s\n", "client", "client", "server", "both", "wake-ups/s");
  for (const Client& c : clients) {
    const std::optional<Figures> f = Measure(daemon, c, song, want, false);
    if (!f) continue;
    std::printf("  %-26s %7.3f%% %7.3f%% %7.3f%% %12.1f\n", c.name.c_str(), 100 * f->clientCpu / f->wall,
                100 * f->serverCpu / f->wall, 100 * (f->clientCpu + f->serverCpu) / f->wall, f->wakeups);
    if (!f->judged.empty()) std::printf("  %-26s %s\n", "", f->judged.c_str());
  }
  WithoutForecast(daemon, seconds);
  Idle(daemon, 10, false);
  Idle(daemon, 2, true);
  TraceAgainstSink(daemon, 5);
  OnsetAfterCork(daemon);
  PauseAtTheSink(daemon);
  for (const Client& c : clients) {
    if (!c.tunx || !c.recorded) continue;
    if (const std::optional<Figures> f = Measure(daemon, c, song, want, true)) {
      std::printf("  %-26s with --trace: %.3f%% both, %.1f wake-ups/s; %s\n", c.name.c_str(),
                  100 * (f->clientCpu + f->serverCpu) / f->wall, f->wakeups, f->judged.c_str());
    }
  }
}

}  // namespace
}  // namespace tunx

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::string only = argc > 2 ? argv[2] : "";
  const bool alsoLoaded = argc > 3 && std::string(argv[3]) == "loaded";
  if (only == "pause") {
    tunx::PauseAtTheSink(tunx::SoundDaemon::kPulseAudio);
    return 0;
  }
  for (const bool loaded : {false, true}) {
    if (loaded && !alsoLoaded) break;
    if (only != "pipewire") tunx::Run(tunx::SoundDaemon::kPulseAudio, seconds, loaded);
    if (only != "pulse") tunx::Run(tunx::SoundDaemon::kPipeWire, seconds, loaded);
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// What playing costs the machine: `tunx --play` beside paplay and pacat (at the server's default
// latency and at 45 ms), each the only client of a private sound server (PulseAudio, or PipeWire
// behind pipewire-pulse), in one run: the client's CPU, the server's, the two together, and
// the client's wake-ups a second; for tunx also every onset at the sink against the song as
// rendered, and each trace line's moment against its tone's onset at the sink.
//
// `bench_engine [SECONDS [pulse|pipewire|both [loaded]]]`: with `loaded`, the same runs again
// with every core kept busy (not in `make bench`, which keeps to the idle runs);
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
#include "player/unattended_play.h"
#include "services/text.h"
#include "services/tone_generator.h"
#include "support/audio_probe.h"
#include "support/pulse_server.h"
#include "support/temp_folder.h"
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
  for (const bool loaded : {false, true}) {
    if (loaded && !alsoLoaded) break;
    if (only != "pipewire") tunx::Run(tunx::SoundDaemon::kPulseAudio, seconds, loaded);
    if (only != "pulse") tunx::Run(tunx::SoundDaemon::kPipeWire, seconds, loaded);
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// --play through a PulseAudio server of the bench's own: its CPU use per second of wall time
// while it plays a bundled song on a terminal (the status line drawn, the keys read), and the
// time from exec to the song's first sample at the sink.
//
// Targets: CPU at most the full-screen player's while it plays the same song on the same
// server (measured here too, in turns); exec to first sample under 80 ms. The start-up figure is read off the
// sink's recording, whose first bytes come one recording buffer (20 ms) after their first sample: it holds to
// about +-10 ms.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/program_session.h"
#include "support/pulse_server.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRate = 48000;
constexpr auto kRecordingBuffer = milliseconds(20);

double CpuSeconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    uint64_t ns = 0;
    if (schedstat >> ns) total += static_cast<double>(ns) / 1e9;
  }
  return total;
}

// The sound server reached through libpulse itself (the program's choice when a server
// answers), or through SDL2's PulseAudio driver. An empty value leaves the variable unset.
std::vector<std::pair<std::string, std::string>> PulseEnvironment(const tunx::PulseServer& pulse,
                                                                  bool throughSdl) {
  return {{"SDL_AUDIODRIVER", throughSdl ? "pulseaudio" : ""},
          {"PULSE_SERVER", pulse.address()},
          {"PULSE_SINK", "testsink"}};
}

std::string Song(const char* name) {
  return (fs::path(TUNX_SOURCE_DIR) / "songs" / name).string();
}

// Share of one core over `window` of the program on `t`, from now.
double CpuShare(tunx::PtyTerminal& t, std::chrono::seconds window) {
  const double cpuBefore = CpuSeconds(t.Pid());
  const auto start = SteadyClock::now();
  const auto end = start + window;
  while (SteadyClock::now() < end) t.Pump(std::chrono::duration_cast<milliseconds>(end - SteadyClock::now()));
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  return 100 * (CpuSeconds(t.Pid()) - cpuBefore) / wall;
}

constexpr auto kWindow = std::chrono::seconds(8);

// While AMAZING.TN plays with --play on a terminal, from its status line on.
bool MeasurePlay(const tunx::PulseServer& pulse, bool throughSdl, double& percent) {
  tunx::ProgramSession session("tunx-bench-play");
  tunx::PtyOptions options;
  options.environment = PulseEnvironment(pulse, throughSdl);
  tunx::PtyTerminal& t = session.Start({"--play", Song("AMAZING.TN")}, options);
  if (!t.WaitForText("0:0")) return false;
  t.Pump(milliseconds(500));
  percent = CpuShare(t, kWindow);
  t.Write("q");
  return t.WaitForExit().has_value();
}

// The same song in the full-screen player, on the same server, for the same time.
bool MeasurePlayer(const tunx::PulseServer& pulse, bool throughSdl, double& percent) {
  tunx::ProgramSession session("tunx-bench-player", {"AMAZING.TN"});
  tunx::PtyOptions options;
  options.environment = PulseEnvironment(pulse, throughSdl);
  tunx::PtyTerminal& t = session.Start({}, options);
  if (!t.WaitForText("(N)otes ON, (Q)uit?")) return false;
  t.Write("amazing\r\r");
  if (!t.WaitForText("Playing: AMAZING - <Esc> Aborts / <Space> Pauses")) return false;
  t.Pump(milliseconds(500));
  percent = CpuShare(t, kWindow);
  t.Signal(SIGTERM);
  return t.WaitForExit().has_value();
}

// Milliseconds from exec to the first sample of SCALE.TN at the sink.
bool MeasureStart(tunx::PulseServer& pulse, bool throughSdl, double& ms) {
  if (!pulse.StartRecording()) return false;
  const auto recording = SteadyClock::now() - kRecordingBuffer;
  std::this_thread::sleep_for(milliseconds(200));
  const auto wanted = PulseEnvironment(pulse, throughSdl);
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view variable(*e);
    const bool replaced = std::any_of(wanted.begin(), wanted.end(),
                                      [&](const auto& w) { return variable.rfind(w.first + "=", 0) == 0; });
    if (!replaced) variables.emplace_back(*e);
  }
  for (const auto& [name, value] : wanted) {
    if (!value.empty()) variables.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string binary = TUNX_BINARY, mode = "--play", song = Song("SCALE.TN");
  char* argv[] = {binary.data(), mode.data(), song.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto exec = SteadyClock::now();
  const bool started = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (started) waitpid(pid, &status, 0);
  const std::vector<tunx::FoundTone> tones = tunx::FindTones(pulse.StopRecording(), kRate);
  if (!started || tones.empty()) return false;
  const auto firstSample =
      recording + std::chrono::duration_cast<SteadyClock::duration>(
                      std::chrono::duration<double>(static_cast<double>(tones[0].onset) / kRate));
  ms = std::chrono::duration<double, std::milli>(firstSample - exec).count();
  return true;
}

}  // namespace

int main() {
  tunx::PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty()) {
    std::printf("tunx --play through PulseAudio: no server (%s)\n", why.c_str());
    return 0;
  }
  for (const bool throughSdl : {false, true}) {
    const char* backend = throughSdl ? "SDL2's PulseAudio driver" : "libpulse";
    // Taken in turns, so that the load of a shared machine weighs on both alike.
    std::vector<double> play, player;
    for (int i = 0; i < 3; ++i) {
      double a = 0, b = 0;
      if (!MeasurePlay(pulse, throughSdl, a) || !MeasurePlayer(pulse, throughSdl, b)) {
        std::fprintf(stderr, "bench_play: a song did not play on the terminal\n");
        return 1;
      }
      play.push_back(a);
      player.push_back(b);
    }
    std::sort(play.begin(), play.end());
    std::sort(player.begin(), player.end());
    std::printf("tunx --play through PulseAudio, by %s (medians of 3 turns of %lld s)\n", backend,
                static_cast<long long>(kWindow.count()));
    std::printf("  %-40s %7.3f%% of one core  (target: at most the player's)%s\n",
                "CPU while AMAZING.TN plays", play[1], play[1] <= player[1] ? "" : "  OVER");
    std::printf("  %-40s %7.3f%% of one core\n", "the full-screen player, the same", player[1]);
    std::vector<double> starts;
    for (int i = 0; i < 5; ++i) {
      double ms = 0;
      if (!MeasureStart(pulse, throughSdl, ms)) {
        std::fprintf(stderr, "bench_play: nothing was heard at the sink\n");
        return 1;
      }
      starts.push_back(ms);
    }
    std::sort(starts.begin(), starts.end());
    std::printf("  %-40s %7.1f ms median, %.1f to %.1f  (target under 80 ms)%s\n", "exec to the first sample",
                starts[2], starts.front(), starts.back(), starts[2] < 80 ? "" : "  OVER");
  }
  return 0;
}

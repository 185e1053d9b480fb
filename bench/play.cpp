// SPDX-License-Identifier: MIT
// --play through a PulseAudio server of the bench's own: its CPU use per second of wall time
// while it plays a bundled song on a terminal (the status line drawn, the keys read), and the
// time from exec to the song's first sample at the sink.
//
// Targets: CPU at most the full-screen player's while it plays (bench_player: under 2% of one
// core); exec to first sample under 80 ms. The start-up figure is read off the sink's
// recording, whose first bytes come one recording buffer (20 ms) after their first sample:
// it holds to about +-10 ms.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_terminal.h"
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

std::vector<std::pair<std::string, std::string>> PulseEnvironment(const tunx::PulseServer& pulse) {
  return {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", pulse.address()}, {"PULSE_SINK", "testsink"}};
}

std::string Song(const char* name) {
  return (fs::path(TUNX_SOURCE_DIR) / "songs" / name).string();
}

// Share of one core while GREENSLV.TN plays, from its first comment on for 10 s.
bool MeasureCpu(const tunx::PulseServer& pulse, double& percent) {
  tunx::PtyOptions options;
  options.environment = PulseEnvironment(pulse);
  const auto t = tunx::PtyTerminal::Exec({TUNX_BINARY, "--play", Song("GREENSLV.TN")}, options);
  if (!t->WaitForText("0:0")) return false;  // the status line: the song plays
  t->Pump(milliseconds(500));
  const double cpuBefore = CpuSeconds(t->Pid());
  const auto start = SteadyClock::now();
  const auto end = start + std::chrono::seconds(10);
  while (SteadyClock::now() < end)
    t->Pump(std::chrono::duration_cast<milliseconds>(end - SteadyClock::now()));
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  percent = 100 * (CpuSeconds(t->Pid()) - cpuBefore) / wall;
  t->Write("q");
  return t->WaitForExit().has_value();
}

// Milliseconds from exec to the first sample of SCALE.TN at the sink.
bool MeasureStart(tunx::PulseServer& pulse, double& ms) {
  if (!pulse.StartRecording()) return false;
  const auto recording = SteadyClock::now() - kRecordingBuffer;
  std::this_thread::sleep_for(milliseconds(200));
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
  for (const auto& [name, value] : PulseEnvironment(pulse)) variables.push_back(name + "=" + value);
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
  double percent = 0;
  if (!MeasureCpu(pulse, percent)) {
    std::fprintf(stderr, "bench_play: the song did not play on the terminal\n");
    return 1;
  }
  std::printf("tunx --play through PulseAudio\n  %-40s %7.3f%% of one core  (target under 2.0%%)%s\n",
              "CPU while a song plays", percent, percent < 2.0 ? "" : "  OVER");
  std::vector<double> starts;
  for (int i = 0; i < 5; ++i) {
    double ms = 0;
    if (!MeasureStart(pulse, ms)) {
      std::fprintf(stderr, "bench_play: nothing was heard at the sink\n");
      return 1;
    }
    starts.push_back(ms);
  }
  std::sort(starts.begin(), starts.end());
  std::printf("  %-40s %7.1f ms median, %.1f to %.1f  (target under 80 ms)%s\n", "exec to the first sample",
              starts[2], starts.front(), starts.back(), starts[2] < 80 ? "" : "  OVER");
  return 0;
}

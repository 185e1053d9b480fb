// SPDX-License-Identifier: MIT
#pragma once

// A private PulseAudio server for tests and benchmarks that play through a real sound server:
// started by the caller, with its own runtime folder and socket, so it never meets another
// server on the machine; one null sink whose monitor is recorded with parec.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tunx {

inline std::vector<float> ReadFloats(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
  return samples;
}

// A PulseAudio server of our own, headless, with one null sink whose monitor we record.
class PulseServer {
 public:
  PulseServer() = default;
  ~PulseServer() {
    if (recorder_ > 0) StopRecording();
    if (server_ > 0) {
      // The server is a daemon, not our child: it is waited for through a pidfd, so that it
      // writes nothing more into its folder once the folder is being removed.
      const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, server_, 0));
      kill(server_, SIGTERM);
      if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        poll(&ended, 1, 5000);
        close(pidfd);
      }
    }
  }

  // The server dies at once, as one that crashes: its clients find their streams gone.
  void Kill() {
    if (server_ <= 0) return;
    kill(server_, SIGKILL);
    server_ = 0;
  }

  // Empty on success, else why the server could not start.
  std::string Start() {
    if (dir_.empty()) return "no temporary folder";
    const std::string socket = (dir_ / "native").string();
    // Root is warned, not refused, when not in system mode; the private runtime folder keeps
    // this server apart from any other on the machine.
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=yes",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=yes",
                                     "--log-target=file:" + (dir_ / "log").string(),
                                     "-L",
                                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                     "-L",
                                     "module-null-sink sink_name=testsink rate=48000 channels=1 "
                                     "format=float32le norewinds=1"};
    const int status = Run(args, {});
    if (status != 0) return "pulseaudio exited with status " + std::to_string(status) + "; " + Log();
    std::ifstream pidFile(dir_ / "pulse" / "pid");
    pidFile >> server_;
    if (server_ <= 0) return "pulseaudio left no pid file; " + Log();
    serverAddress_ = "unix:" + socket;
    return {};
  }

  const std::string& address() const { return serverAddress_; }

  // Starts parec on the sink's monitor and returns once it has written its first bytes.
  bool StartRecording() {
    capture_ = dir_ / "capture.raw";
    const int fd = open(capture_.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) return false;
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, capture_.c_str(), IN_MODIFY);
    std::vector<std::string> args = {"parec",
                                     "--server=" + serverAddress_,
                                     "--device=testsink.monitor",
                                     "--format=float32le",
                                     "--rate=48000",
                                     "--channels=1",
                                     "--raw",
                                     "--latency-msec=20"};
    recorder_ = Spawn(args, fd);
    close(fd);
    pollfd p{watch, POLLIN, 0};
    const bool started = recorder_ > 0 && poll(&p, 1, 10000) == 1;
    close(watch);
    return started;
  }

  std::vector<float> StopRecording() {
    kill(recorder_, SIGINT);
    int status = 0;
    waitpid(recorder_, &status, 0);
    recorder_ = 0;
    return ReadFloats(capture_);
  }

  // What pactl says to `args` about this server (its standard output).
  std::string Pactl(std::vector<std::string> args) const {
    const std::filesystem::path out = dir_ / "pactl.out";
    const int fd = open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) return {};
    args.insert(args.begin(), {"pactl", "--server=" + serverAddress_});
    Run(args, fd);
    close(fd);
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Starts a program with this server's environment; its pid, or -1.
  pid_t Start(const std::vector<std::string>& args) const { return Spawn(args, -1); }

 private:
  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir_.string(), "HOME=" + dir_.string()};
    if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
    return env;
  }

  pid_t Spawn(const std::vector<std::string>& args, int stdoutFd) const {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto env = Environment();
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  int Run(const std::vector<std::string>& args, std::optional<int> stdoutFd) const {
    const pid_t pid = Spawn(args, stdoutFd.value_or(-1));
    if (pid < 0) return 127;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  std::string Log() const {
    std::ifstream in(dir_ / "log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  TempFolder folder_{"tunx-pulse"};
  std::filesystem::path dir_ = folder_.path();
  std::filesystem::path capture_;
  std::string serverAddress_;
  pid_t server_ = 0;
  pid_t recorder_ = 0;
};

// A tone as found in a recording: from the first sample above a threshold after a quiet
// stretch to the last one before the next quiet stretch.
struct FoundTone {
  int64_t onset, end;
  double hz;
};

inline std::vector<FoundTone> FindTones(const std::vector<float>& x, int rate) {
  constexpr float kThreshold = 0.02f;
  constexpr int kQuiet = 240;  // 5 ms below the threshold separates two tones
  std::vector<FoundTone> tones;
  int64_t lastLoud = -1;
  for (int64_t i = 0; i < static_cast<int64_t>(x.size()); ++i) {
    if (std::abs(x[i]) < kThreshold) continue;
    if (lastLoud < 0 || i - lastLoud > kQuiet) {
      if (!tones.empty()) tones.back().end = lastLoud;
      tones.push_back({i, i, 0});
    }
    lastLoud = i;
  }
  if (!tones.empty()) tones.back().end = lastLoud;
  // Pitch from the rising zero crossings inside each tone, leaving out its first 2 ms and
  // last 1 ms, where the speaker's filters are still taking up or giving back the step.
  for (FoundTone& t : tones) {
    double first = -1, last = -1;
    int crossings = 0;
    for (int64_t i = t.onset + rate / 500; i <= t.end - rate / 1000; ++i) {
      if (x[i - 1] < 0 && x[i] >= 0) {
        const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
      }
    }
    t.hz = crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
  }
  return tones;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

// A private PulseAudio server for tests and benchmarks that play through a real sound server:
// started by the caller, with its own runtime folder and socket, so it never meets another
// server on the machine; one null sink whose monitor is recorded with parec. The same protocol
// may instead be served by PipeWire through pipewire-pulse, as on PipeWire desktops.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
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

// Which program answers the protocol: PulseAudio itself, or a PipeWire graph with its session
// manager (WirePlumber) behind pipewire-pulse.
enum class SoundDaemon { kPulseAudio, kPipeWire };

// A PulseAudio server of our own, headless, with one null sink whose monitor we record.
class PulseServer {
 public:
  explicit PulseServer(SoundDaemon daemon = SoundDaemon::kPulseAudio) : daemon_(daemon) {}
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer() {
    if (recorder_ > 0) StopRecording();
    if (daemon_ == SoundDaemon::kPipeWire) {
      // Our own children, the protocol's end first, the graph last.
      for (pid_t* child : {&server_, &session_, &graph_}) EndChild(*child);
      return;
    }
    if (server_ > 0) {
      // The server is a daemon, not our child: it is waited for through a pidfd, so that it
      // writes nothing more into its folder once the folder is being removed.
      const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, server_, 0));
      kill(server_, SIGTERM);
      kill(server_, SIGCONT);  // one left stopped takes its SIGTERM only once it goes on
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
    if (daemon_ == SoundDaemon::kPipeWire) waitpid(server_, nullptr, 0);
    server_ = 0;
  }

  // The server stopped, as by a debugger or a suspended job: connections go on being queued at
  // its socket, and none is answered until it continues.
  void Stop() const {
    if (server_ > 0) kill(server_, SIGSTOP);
  }
  void Continue() const {
    if (server_ > 0) kill(server_, SIGCONT);
  }

  // Empty on success, else why the server could not start.
  std::string Start() {
    if (dir_.empty()) return "no temporary folder";
    if (daemon_ == SoundDaemon::kPipeWire) return StartPipeWire();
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
  // The same, its standard output going to `stdoutFd`.
  pid_t StartWithOutput(const std::vector<std::string>& args, int stdoutFd) const {
    return Spawn(args, stdoutFd);
  }
  // The processes that serve the protocol and play: what a client costs the machine besides itself.
  std::vector<pid_t> Daemons() const {
    std::vector<pid_t> pids;
    for (const pid_t pid : {server_, graph_, session_}) {
      if (pid > 0) pids.push_back(pid);
    }
    return pids;
  }

 private:
  // The graph runs a null sink on a timer of its own, with the modules a session manager needs
  // and none that would look for devices, a desktop session or D-Bus; its data threads run at
  // real-time priority where they may, as PulseAudio's do. WirePlumber is kept to
  // its policy (linking streams to the sink) for the same reasons. pipewire-pulse is a second
  // client of the graph serving the protocol on our socket.
  void WriteConfigs(const std::string& socket) const {
    std::ofstream(dir_ / "pipewire.conf") << R"(context.properties = {
  core.daemon = true
  core.name = pipewire-0
  default.clock.rate = 48000
  default.clock.allowed-rates = [ 48000 ]
  log.level = 2
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.* = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-profiler }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-spa-node-factory }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-access }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-link-factory }
  { name = libpipewire-module-session-manager }
]
context.objects = [
  { factory = spa-node-factory
    args = { factory.name = support.node.driver node.name = Dummy-Driver
             node.group = pipewire.dummy priority.driver = 20000 } }
  { factory = spa-node-factory
    args = { factory.name = support.node.driver node.name = Freewheel-Driver
             node.group = pipewire.freewheel priority.driver = 19000 node.freewheel = true } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = testsink node.description = testsink
             media.class = Audio/Sink audio.format = F32 audio.rate = 48000 audio.channels = 1
             audio.position = [ MONO ] monitor.channel-volumes = true } }
]
)";
    std::ofstream(dir_ / "pipewire-pulse.conf") << R"(context.properties = { log.level = 2 }
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.* = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-protocol-pulse args = { server.address = [ "unix:)" +
                                                       socket + R"(" ] } }
]
)";
    std::filesystem::create_directories(dir_ / "config" / "wireplumber" / "main.lua.d");
    std::ofstream(dir_ / "config" / "wireplumber" / "wireplumber.conf") << R"(context.properties = {
  log.level = 2
  wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.* = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-session-manager }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
  { name = policy.lua, type = config/lua }
]
)";
    // After the packaged settings (50-*), before they are acted on (90-enable-all).
    std::ofstream(dir_ / "config" / "wireplumber" / "main.lua.d" / "60-headless.lua")
        << "alsa_monitor.enabled = false\n"
           "v4l2_monitor.enabled = false\n"
           "libcamera_monitor.enabled = false\n"
           "default_access.properties[\"enable-flatpak-portal\"] = false\n";
  }

  std::string StartPipeWire() {
    const std::string socket = (dir_ / "native").string();
    WriteConfigs(socket);
    const int log = open((dir_ / "log").c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) return "no log file";
    graph_ = Spawn({"pipewire", "-c", (dir_ / "pipewire.conf").string()}, log, log);
    if (graph_ < 0) {
      close(log);
      graph_ = 0;
      return "pipewire is not installed";
    }
    if (!WaitForFile(dir_ / "pipewire-0")) {
      close(log);
      return "pipewire made no socket; " + Log();
    }
    session_ = Spawn({"wireplumber"}, log, log);
    server_ = Spawn({"pipewire", "-c", (dir_ / "pipewire-pulse.conf").string()}, log, log);
    close(log);
    if (session_ < 0) {
      session_ = 0;
      return "wireplumber is not installed";
    }
    if (server_ < 0 || !WaitForFile(dir_ / "native")) return "pipewire-pulse made no socket; " + Log();
    serverAddress_ = "unix:" + socket;
    // The session manager is ready once it has chosen the sink as the default: until then a
    // stream would find nothing to be linked to.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Pactl({"get-default-sink"}) != "testsink\n") {
      if (std::chrono::steady_clock::now() > deadline) return "wireplumber chose no sink; " + Log();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  // Whether `file` appears within 10 seconds.
  static bool WaitForFile(const std::filesystem::path& file) {
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool there = std::filesystem::exists(file);
    while (!there && std::chrono::steady_clock::now() < deadline) {
      pollfd p{watch, POLLIN, 0};
      if (poll(&p, 1, 100) == 1) {
        char events[4096];
        static_cast<void>(read(watch, events, sizeof events));
      }
      there = std::filesystem::exists(file);
    }
    close(watch);
    return there;
  }

  // Asks a child of ours to end, and makes it end if it has not within 5 seconds.
  static void EndChild(pid_t& child) {
    if (child <= 0) return;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    kill(child, SIGTERM);
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      if (poll(&ended, 1, 5000) != 1) kill(child, SIGKILL);
      close(pidfd);
    }
    waitpid(child, nullptr, 0);
    child = 0;
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir_.string(), "HOME=" + dir_.string()};
    if (daemon_ == SoundDaemon::kPipeWire) env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
    return env;
  }

  pid_t Spawn(const std::vector<std::string>& args, int stdoutFd, int stderrFd = -1) const {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto env = Environment();
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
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

  SoundDaemon daemon_;
  TempFolder folder_{"tunx-pulse"};
  std::filesystem::path dir_ = folder_.path();
  std::filesystem::path capture_;
  std::string serverAddress_;
  pid_t server_ = 0;   // PulseAudio, or pipewire-pulse
  pid_t graph_ = 0;    // PipeWire's own daemon
  pid_t session_ = 0;  // its session manager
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

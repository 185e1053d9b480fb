// SPDX-License-Identifier: MIT
#include "server_harness.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tunx {

// Reads what this process costs from its clocks and /proc, opens SDL2's device, and readies a
// private server for clients in this process. The cost meters return running totals, so a caller
// takes a reading before and after a run and subtracts. PlayThrough and OpenSdlDevice steer the
// audio libraries through environment variables, which hold for the whole process and stay set
// afterwards. PlayThrough therefore has to come before the client it is meant for is opened.
double Seconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Only threads alive at the moment are listed, so one that ends between two readings takes its
// share out of the later total. Threads with the same name are added together.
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
      // Matching at position 0 keeps out the nonvoluntary_ctxt_switches line; the label is 24
      // characters long, and stoll skips the blank after it.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) by[name].wakeups += std::stoll(line.substr(24));
    }
    int64_t ns = 0;
    // The first field of schedstat is the time spent on a CPU, in nanoseconds; if it can't be
    // read, nothing is added.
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

std::unique_ptr<SdlAudio> OpenSdlDevice(ToneGenerator& tones, Clock& clock) {
  auto audio = std::make_unique<SdlAudio>(tones, clock);
  if (!audio->Status().sounding) {
    // The silent device is destroyed before the next is built; assigning straight over it would
    // have both alive at once.
    audio.reset();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    audio = std::make_unique<SdlAudio>(tones, clock);
  }
  return audio;
}

double ServerLatencyUs(const PulseServer& pulse) {
  const std::string inputs = pulse.Pactl({"list", "sink-inputs"});
  double us = 0;
  // Only the first match of each label is read, so the figure suits a server with one stream.
  // Latencies of 12000 and 3000 usec give 15000; a missing label adds nothing.
  for (const char* what : {"Buffer Latency: ", "Sink Latency: "}) {
    const auto at = inputs.find(what);
    if (at != std::string::npos) us += std::atof(inputs.c_str() + at + std::strlen(what));
  }
  return us;
}

const char* Named(SoundDaemon daemon) {
  return daemon == SoundDaemon::kPipeWire ? "PipeWire" : "PulseAudio";
}

std::string NoServer(SoundDaemon daemon, const std::string& why) {
  return (daemon == SoundDaemon::kPipeWire ? "no PipeWire (" : "no server (") + why + ")";
}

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

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/pulse_server.h"

namespace tunx {

inline double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The sink's monitor recorded by parec at a small latency, each read's moment kept on the
// monotonic clock. A sample's moment at the sink comes two ways: from its index, counted from
// the earliest any read's last sample arrived less its place (which holds only while the
// monitor drops nothing), and from the arrival of the read that brought it (which holds
// always, late by at most the recorder's latency and one read).
class SinkClock {
 public:
  static constexpr int kRate = 48000;

  explicit SinkClock(const PulseServer& pulse) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    recorder_ = pulse.StartWithOutput(
        {"parec", "--server=" + pulse.address(), "--device=testsink.monitor", "--format=float32le",
         "--rate=48000", "--channels=1", "--raw", "--latency-msec=2"},
        out[1]);
    close(out[1]);
    reading_ = std::thread([this, fd = out[0]] { Read(fd); });
  }
  ~SinkClock() { Stop(); }
  SinkClock(const SinkClock&) = delete;
  SinkClock& operator=(const SinkClock&) = delete;

  // Whether samples come, within 10 s.
  bool Started() const {
    const double until = MonotonicSeconds() + 10;
    while (MonotonicSeconds() < until) {
      {
        const std::lock_guard lock(mutex_);
        if (!samples_.empty()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Ends the recording; then the samples and the moments below hold still.
  const std::vector<float>& Take() {
    Stop();
    return samples_;
  }
  double ByIndex(int64_t sample) const { return firstPlayed_ + static_cast<double>(sample) / kRate; }
  double ByArrival(int64_t sample) const {
    const auto read = std::upper_bound(
        reads_.begin(), reads_.end(), sample,
        [](int64_t s, const std::pair<std::size_t, double>& r) { return s < static_cast<int64_t>(r.first); });
    return read == reads_.end() ? 0 : read->second;
  }

 private:
  void Read(int fd) {
    std::vector<char> bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      const double at = MonotonicSeconds();
      const std::lock_guard lock(mutex_);
      bytes.insert(bytes.end(), buffer, buffer + n);
      const std::size_t whole = bytes.size() / sizeof(float);
      const std::size_t had = samples_.size();
      samples_.resize(whole);
      std::memcpy(samples_.data() + had, bytes.data() + had * sizeof(float), (whole - had) * sizeof(float));
      firstPlayed_ = std::min(firstPlayed_, at - static_cast<double>(whole) / kRate);
      reads_.emplace_back(whole, at);
    }
    close(fd);
  }
  void Stop() {
    if (recorder_ > 0) {
      kill(recorder_, SIGINT);
      waitpid(recorder_, nullptr, 0);
      recorder_ = 0;
    }
    if (reading_.joinable()) reading_.join();
  }

  pid_t recorder_ = 0;
  std::thread reading_;
  mutable std::mutex mutex_;
  std::vector<float> samples_;
  std::vector<std::pair<std::size_t, double>> reads_;  // samples so far, and when they came
  double firstPlayed_ = 1e300;
};

}  // namespace tunx

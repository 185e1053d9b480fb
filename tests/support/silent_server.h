// SPDX-License-Identifier: MIT
#pragma once

// A sound server's socket that takes every connection and never says a word, as a server that
// is hung does: a Unix socket in a folder of its own (PULSE_SERVER=unix:PATH), with a count of
// the connections it has taken.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace tunx {

class SilentServer {
 public:
  SilentServer() {
    const std::string path = (folder_ / "native").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (listener_ < 0 || stop_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
      return;
    }
    address_ = "unix:" + path;
    taker_ = std::thread([this] { Take(); });
  }
  ~SilentServer() {
    if (taker_.joinable()) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
      taker_.join();
    }
    for (const int fd : taken_) close(fd);
    if (listener_ >= 0) close(listener_);
    if (stop_ >= 0) close(stop_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  // "unix:PATH", or empty when the socket could not be set up.
  const std::string& address() const { return address_; }
  // Connections made to it so far. A client's connect() returns once the kernel has queued
  // the connection, before it is taken here: any still queued are waited for.
  int accepted() const {
    for (;;) {
      const int seen = accepted_.load();
      pollfd queued{listener_, POLLIN, 0};
      if (poll(&queued, 1, 0) != 1) return accepted_.load();
      accepted_.wait(seen);
    }
  }

 private:
  void Take() {
    for (;;) {
      pollfd ready[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (poll(ready, 2, -1) < 0 || (ready[1].revents & POLLIN) != 0) return;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Held open, unread: the client waits for an answer that never comes.
      taken_.push_back(client);
      accepted_.fetch_add(1);
      accepted_.notify_all();
    }
  }

  TempFolder folder_{"tunx-silent"};
  std::string address_;
  int listener_ = -1;
  int stop_ = -1;
  std::atomic<int> accepted_{0};
  std::vector<int> taken_;  // the taker's alone until it has ended
  std::thread taker_;
};

}  // namespace tunx

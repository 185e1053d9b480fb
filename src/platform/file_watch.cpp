// SPDX-License-Identifier: MIT
#include "platform/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tunx {

FileWatch::FileWatch(const std::filesystem::path& file) : name_(file.filename().string()) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    problem_ = std::string("cannot watch for saves: ") + std::strerror(errno);
    return;
  }
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  // A write in place ends with its close; a save by rename moves the new file to the name;
  // a file removed or made anew is a save under way.
  constexpr uint32_t kEvents =
      IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
  if (inotify_add_watch(fd_, folder.c_str(), kEvents | IN_ONLYDIR) < 0) {
    problem_ = "cannot watch its folder for saves: " + std::string(std::strerror(errno));
    close(fd_);
    fd_ = -1;
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FileWatch::TakeChanges() {
  if (fd_ < 0) return false;
  bool changed = false;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return changed;
    for (ssize_t at = 0; at < n;) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      // Events lost to an overflowing queue may have been the file's.
      if ((event.mask & IN_Q_OVERFLOW) != 0) changed = true;
      if (event.len > 0 && name_ == std::string(name, strnlen(name, event.len))) changed = true;
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

namespace tunx {

// Tells when a file is saved, however its editor saves it: written in place, or written
// anew and renamed over the old one (which a watch on the file itself would lose), so the
// folder is watched, for changes under the file's name. Its descriptor becomes readable
// when something has happened there; nothing waits here.
class FileWatch {
 public:
  explicit FileWatch(const std::filesystem::path& file);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Why the folder cannot be watched; empty when it is.
  const std::string& problem() const { return problem_; }
  // For poll(): readable when there are events to take.
  int fd() const { return fd_; }
  // Takes every event there is, without waiting: whether any was about the file.
  bool TakeChanges();

 private:
  int fd_ = -1;
  std::string name_;
  std::string problem_;
};

}  // namespace tunx

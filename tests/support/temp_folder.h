// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tunx {

// A fresh folder under the system's temporary directory ("STEM-XXXXXX"), removed with all it
// holds when the object goes. Tests that take permissions away inside it get them back first,
// so that the removal never leaves anything behind.
class TempFolder {
 public:
  explicit TempFolder(std::string_view stem = "tunx") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
  }
  ~TempFolder() { Remove(); }
  TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  TempFolder& operator=(TempFolder&&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

  // A file of these bytes at `relative`, the folders on the way made, replacing any there.
  void File(const std::filesystem::path& relative, std::string_view bytes = "x") const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary | std::ios::trunc) << bytes;
  }
  void Folder(const std::filesystem::path& relative) const {
    std::filesystem::create_directories(path_ / relative);
  }

  // Everything in the folder removed, the folder itself kept.
  void Empty() const {
    Unlock();
    const std::vector<std::filesystem::path> held(std::filesystem::directory_iterator(path_), {});
    for (const std::filesystem::path& entry : held) std::filesystem::remove_all(entry);
  }

 private:
  // The owner given every permission back on the folder and on each folder in it, so that
  // what they hold can go.
  void Unlock() const noexcept {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it =
             fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
  }
  void Remove() noexcept {
    if (path_.empty()) return;
    Unlock();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::filesystem::path path_;
};

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "platform/sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tunx {

namespace {

// The temporary file a signal must not leave behind. Only what a handler may touch: a fixed
// buffer, set before the handlers go in and cleared after they are gone.
char gTemporary[4096];
// Every signal whose default action ends the program and that a user or a system sends to
// it; SIGXFSZ is not among them: it is ignored while the file is written, so that a file
// size limit fails the write and is told like a full disk.
constexpr int kCleanedSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

extern "C" void RemoveTemporaryAndEnd(int signal) {
  if (gTemporary[0] != '\0') ::unlink(gTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

std::string SystemProblem(int error) {
  return std::strerror(error);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string SoundFileLibraryVersion() {
  return sf_version_string();
}

std::optional<SoundFormat> SoundFormatOf(const std::string& path) {
  if (path == "-") return SoundFormat::kWav;
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (extension == ".wav") return SoundFormat::kWav;
  if (extension == ".flac") return SoundFormat::kFlac;
  if (extension == ".ogg") return SoundFormat::kOgg;
  return std::nullopt;
}

struct SoundFile::Handle {
  int fd = -1;
  SNDFILE* sound = nullptr;
  std::string temporary;  // empty for standard output's file, which has no name
  bool toStandardOutput = false;
  bool handlersIn = false;
  struct sigaction previous[std::size(kCleanedSignals)] = {};
  struct sigaction previousPipe = {};
  struct sigaction previousFileSize = {};

  void InstallHandlers() {
    // A name too long for the buffer is not cut short: a shorter one could be another file's.
    if (temporary.size() < sizeof gTemporary)
      std::snprintf(gTemporary, sizeof gTemporary, "%s", temporary.c_str());
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kCleanedSignals); ++i) {
      ::sigaction(kCleanedSignals[i], &action, &previous[i]);
      // A signal the program was started with ignored (nohup) stays ignored.
      if (previous[i].sa_handler == SIG_IGN) ::sigaction(kCleanedSignals[i], &previous[i], nullptr);
    }
    handlersIn = true;
  }
  void RemoveHandlers() {
    if (!handlersIn) return;
    for (std::size_t i = 0; i < std::size(kCleanedSignals); ++i) {
      ::sigaction(kCleanedSignals[i], &previous[i], nullptr);
    }
    gTemporary[0] = '\0';
    handlersIn = false;
  }
};

SoundFile::SoundFile(const std::string& path, SoundFormat format, int sampleRate)
    : path_(path), handle_(std::make_unique<Handle>()) {
  Handle& h = *handle_;
  h.toStandardOutput = path == "-";
  struct sigaction ignoreFileSize {};
  ignoreFileSize.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignoreFileSize, &h.previousFileSize);
  if (h.toStandardOutput) {
    // WAV needs its length in its header, so the file is made whole where it can be sought
    // and then copied out. Unlinked at once: nothing can be left behind.
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/tunx-XXXXXX";
    h.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (h.fd < 0) {
      Fail("cannot make a temporary file: " + SystemProblem(errno));
      return;
    }
    ::unlink(name.c_str());
    // A reader that goes away shows as a failed write, reported like any other.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &h.previousPipe);
  } else {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      Fail("not a regular file");
      return;
    }
    const std::filesystem::path target(path);
    if (!target.has_filename()) {
      Fail("not a regular file");
      return;
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string name = (folder / ("." + target.filename().string() + ".tunx-XXXXXX")).string();
    h.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (h.fd < 0) {
      Fail(SystemProblem(errno));
      return;
    }
    h.temporary = name;
    h.InstallHandlers();
  }
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  switch (format) {
    case SoundFormat::kWav: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
    case SoundFormat::kFlac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
    case SoundFormat::kOgg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
  }
  h.sound = sf_open_fd(h.fd, SFM_WRITE, &info, SF_FALSE);
  if (h.sound == nullptr) {
    Fail(sf_strerror(nullptr));
    return;
  }
  // No clipping pass: the speaker's level keeps every sample well inside full scale.
}

SoundFile::~SoundFile() {
  Handle& h = *handle_;
  if (h.sound != nullptr) sf_close(h.sound);
  if (h.fd >= 0) ::close(h.fd);
  if (!h.temporary.empty()) ::unlink(h.temporary.c_str());
  h.RemoveHandlers();
  if (h.toStandardOutput) ::sigaction(SIGPIPE, &h.previousPipe, nullptr);
  ::sigaction(SIGXFSZ, &h.previousFileSize, nullptr);
}

void SoundFile::Fail(std::string problem) {
  if (problem_.empty()) problem_ = std::move(problem);
}

void SoundFile::Write(const float* samples, int count) {
  if (!ok()) return;
  if (sf_writef_float(handle_->sound, samples, count) != count) Fail(sf_strerror(handle_->sound));
}

bool SoundFile::Commit() {
  if (!ok()) return false;
  Handle& h = *handle_;
  const int closed = sf_close(h.sound);
  h.sound = nullptr;
  if (closed != 0) {
    Fail(sf_error_number(closed));
    return false;
  }
  if (h.toStandardOutput) {
    std::vector<char> buffer(1 << 16);
    if (::lseek(h.fd, 0, SEEK_SET) != 0) {
      Fail(SystemProblem(errno));
      return false;
    }
    for (;;) {
      const ssize_t n = ::read(h.fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Fail(SystemProblem(errno));
        return false;
      }
      if (n == 0) break;
      if (!WriteAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(n))) {
        Fail(SystemProblem(errno));
        return false;
      }
    }
    return true;
  }
  // Written through to the disk before it takes the name: a full disk shows here, not later.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(h.fd, 0666 & ~mask) != 0 || ::fsync(h.fd) != 0) {
    Fail(SystemProblem(errno));
    return false;
  }
  ::close(h.fd);
  h.fd = -1;
  if (::rename(h.temporary.c_str(), path_.c_str()) != 0) {
    Fail(SystemProblem(errno));
    return false;
  }
  h.temporary.clear();
  h.RemoveHandlers();
  return true;
}

}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "platform/output_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/ending_signals.h"

namespace tunx {

namespace {

// ---- The named temporaries a signal must not leave behind ----
//
// Only what a handler may touch: fixed buffers and lock-free flags. A slot's name is written
// before its flag is raised and the flag lowered before the name is reused, with the ending
// signals held off while either happens.
constexpr int kSlots = 8;
char gNames[kSlots][PATH_MAX];
std::atomic<bool> gUsed[kSlots];
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads these");

// The signals taken over while any named temporary exists, with what they did before.
int gNamedCount = 0;
struct sigaction gPrevious[NSIG];
bool gTaken[NSIG] = {};

extern "C" void RemoveNamedAndEnd(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (gUsed[i]) ::unlink(gNames[i]);
  }
  // SA_RESETHAND has put the default action back; the signal is blocked while this runs, so
  // it takes effect on return. A fault that recurs on return ends the program the same way.
  std::raise(signal);
}

void TakeOver(int signal) {
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) != 0) return;
  // Only signals that would end the program: one ignored (nohup) stays ignored, and one that
  // some other part of the program handles is its business.
  if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) return;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = RemoveNamedAndEnd;
  action.sa_flags = SA_RESETHAND;
  if (::sigaction(signal, &action, &gPrevious[signal]) == 0) gTaken[signal] = true;
}

void TakeOverEndingSignals() {
  for (const int signal : kEndingSignals) TakeOver(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) TakeOver(signal);
  TakeOver(SIGINT);
}

void GiveBackEndingSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (gTaken[signal]) ::sigaction(signal, &gPrevious[signal], nullptr);
    gTaken[signal] = false;
  }
}

// Every signal that can be held off, for the moments in which a name is being given, taken
// or recorded: a signal then waits until it is all done.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

// ---- Signals ignored while files are written, counted so that nested writers nest ----

int gOpenCount = 0;
struct sigaction gPreviousFileSize {};
int gStreamCount = 0;
struct sigaction gPreviousPipe {};

void Ignore(int signal, struct sigaction& previous) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(signal, &ignore, &previous);
}

// ---- Plain helpers ----

std::string Problem(int error) {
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

// Copies `size` bytes of `from` from its start to `to`'s present offset (or, with `toOffset`,
// to that offset): in the kernel where it can, by reading and writing where it cannot.
bool CopyContents(int from, int to, off_t size, off_t* toOffset) {
  off_t fromOffset = 0;
  bool kernel = true;
  while (fromOffset < size) {
    const auto left = static_cast<std::size_t>(size - fromOffset);
    if (kernel) {
      const ssize_t n = toOffset != nullptr ? ::copy_file_range(from, &fromOffset, to, toOffset, left, 0)
                                            : ::sendfile(to, from, &fromOffset, left);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno == EINVAL || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP) {
        kernel = false;
        continue;
      }
      return false;
    }
    char buffer[1 << 16];
    const ssize_t n = ::pread(from, buffer, std::min(left, sizeof buffer), fromOffset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // shorter than it was: cannot happen to a file only we hold
      return false;
    }
    const auto got = static_cast<std::size_t>(n);
    if (toOffset != nullptr) {
      for (std::size_t done = 0; done < got;) {
        const ssize_t w = ::pwrite(to, buffer + done, got - done, *toOffset);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        done += static_cast<std::size_t>(w);
        *toOffset += w;
      }
    } else if (!WriteAll(to, buffer, got)) {
      return false;
    }
    fromOffset += n;
  }
  return true;
}

// A name in `folder` that nothing has: ".tunx-" and six random characters.
std::string FreshName(const std::string& folder) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned counter = 0;
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No randomness yet (early boot): the caller tries again on a clash.
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (4 * i));
  }
  std::string name = folder + "/.tunx-";
  for (const unsigned char c : random) name += kLetters[c % (sizeof kLetters - 1)];
  return name;
}

// The folder a file name is in, as a name to open.
std::string FolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Where a symbolic link leads, through the whole chain, as the kernel follows it (so with its
// protection of links in shared folders): the file's own name, or empty with errno set.
std::string Followed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return {};
  char target[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), target, sizeof target - 1);
  ::close(fd);
  if (n > 0 && target[0] == '/') return std::string(target, static_cast<std::size_t>(n));
  // Without /proc: the same chain read link by link.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result = resolved;
  std::free(resolved);
  return result;
}

}  // namespace

struct OutputFile::Handle {
  enum class Kind { kStandardOutput, kStream, kNew, kReplace, kInPlace };
  Kind kind = Kind::kNew;
  std::string target;  // the file that gets the contents, symbolic links followed
  struct stat old {};  // what was there (kReplace, kInPlace)
  int fd = -1;         // the contents as they are made
  int slot = -1;       // the named temporary's slot; -1 for an unnamed file
  int outFd = -1;      // kStream, kInPlace: the target, open for writing
  bool committed = false;
  bool counted = false;
  bool streamCounted = false;
  bool executable = false;  // kNew: made 0777 less the umask

  ~Handle() {
    if (fd >= 0) ::close(fd);
    if (outFd >= 0) ::close(outFd);
    if (slot >= 0) ForgetNamed(!committed);
    if (streamCounted && --gStreamCount == 0) ::sigaction(SIGPIPE, &gPreviousPipe, nullptr);
    if (counted && --gOpenCount == 0) ::sigaction(SIGXFSZ, &gPreviousFileSize, nullptr);
  }

  // The contents' own file in `folder`: unnamed where the file system has them, else a hidden
  // name recorded for the signal handlers. False with errno set.
  bool MakeTemporary(const std::string& folder, bool unnamedAllowed) {
    if (unnamedAllowed && ::access("/proc/self/fd", X_OK) == 0) {
      fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd >= 0) return true;
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) return false;
    }
    HeldSignals held;
    for (int i = 0; i < kSlots; ++i) {
      if (!gUsed[i]) {
        slot = i;
        break;
      }
    }
    if (slot < 0) {
      errno = EMFILE;
      return false;
    }
    std::string name = folder + "/.tunx-XXXXXX";
    if (name.size() >= PATH_MAX) {
      slot = -1;
      errno = ENAMETOOLONG;
      return false;
    }
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      slot = -1;
      return false;
    }
    std::memcpy(gNames[slot], name.c_str(), name.size() + 1);
    gUsed[slot] = true;
    if (gNamedCount++ == 0) TakeOverEndingSignals();
    return true;
  }

  void ForgetNamed(bool remove) {
    HeldSignals held;
    if (remove) ::unlink(gNames[slot]);
    gUsed[slot] = false;
    slot = -1;
    if (--gNamedCount == 0) GiveBackEndingSignals();
  }

  // The new file keeps the old one's owner and group where the caller may set them, and its
  // mode; set-user and set-group bits only with the owner and group they were for.
  void KeepAttributes() const {
    mode_t mode = old.st_mode & 07777;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      mode &= ~static_cast<mode_t>(S_ISUID);
      if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISGID);
    }
    ::fchmod(fd, mode);
  }

  // Gives the finished file its name: linked in from nothing, or renamed from its hidden one.
  bool Name() {
    HeldSignals held;
    if (slot >= 0) {
      if (::rename(gNames[slot], target.c_str()) != 0) return false;
      ForgetNamed(false);  // the name is OUT's now: nothing for a handler to remove
      return true;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (kind == Kind::kNew) {
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
      if (errno != EEXIST) return false;
      // Made by someone else meanwhile: replaced like any file.
    }
    // A name cannot be linked over another, so the file takes a fresh hidden one and is
    // renamed from it, all with the signals held off, so that no signal can leave it.
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string hidden = FreshName(folder);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      if (::rename(hidden.c_str(), target.c_str()) == 0) return true;
      const int error = errno;
      ::unlink(hidden.c_str());
      errno = error;
      return false;
    }
    errno = EEXIST;
    return false;
  }

  // A file with other names gets the new contents in place: the space reserved first, so
  // that a full disk is found before anything is overwritten, and the ending signals held off
  // while the contents go in.
  bool WriteInPlace(off_t size) {
    if (size > 0 && ::fallocate(outFd, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
      return false;
    HeldSignals held;
    off_t offset = 0;
    if (::ioctl(outFd, FICLONE, fd) != 0 && !CopyContents(fd, outFd, size, &offset)) return false;
    return ::ftruncate(outFd, size) == 0 && ::fsync(outFd) == 0;
  }
};

OutputFile::OutputFile(const std::string& path, Temporary temporary, NewMode newMode)
    : handle_(std::make_unique<Handle>()) {
  Handle& h = *handle_;
  h.executable = newMode == NewMode::kExecutable;
  if (gOpenCount++ == 0) Ignore(SIGXFSZ, gPreviousFileSize);
  h.counted = true;
  const bool unnamedAllowed = temporary == Temporary::kUnnamedWherePossible;

  if (path == "-") {
    h.kind = Handle::Kind::kStandardOutput;
    h.outFd = -1;
  } else {
    h.target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // A regular file is replaced in its own folder, so its own name is needed; anything
      // else is opened through the link (/dev/stdout leads to "pipe:[...]", no name at all).
      struct stat through {};
      if (::stat(path.c_str(), &through) != 0 || S_ISREG(through.st_mode)) h.target = Followed(path);
      if (h.target.empty()) {
        Fail(errno == ENOENT ? "is a symbolic link to nothing" : Problem(errno));
        return;
      }
    }
    if (::stat(h.target.c_str(), &h.old) != 0) {
      if (errno != ENOENT) {
        Fail(Problem(errno));
        return;
      }
      if (!std::filesystem::path(h.target).has_filename()) {
        Fail("not a regular file");
        return;
      }
      h.kind = Handle::Kind::kNew;
    } else if (S_ISREG(h.old.st_mode)) {
      h.kind = h.old.st_nlink > 1 ? Handle::Kind::kInPlace : Handle::Kind::kReplace;
      if (::faccessat(AT_FDCWD, h.target.c_str(), W_OK, AT_EACCESS) != 0) {
        Fail(Problem(errno));
        return;
      }
    } else if (S_ISFIFO(h.old.st_mode) || S_ISCHR(h.old.st_mode)) {
      h.kind = Handle::Kind::kStream;
    } else {
      Fail("not a regular file");
      return;
    }
  }

  if (h.kind == Handle::Kind::kStandardOutput || h.kind == Handle::Kind::kStream) {
    // Made where it may be sought in, then copied out: a sound file's header comes last.
    const char* folder = std::getenv("TMPDIR");
    if (!h.MakeTemporary(folder != nullptr && *folder != '\0' ? folder : "/tmp", unnamedAllowed)) {
      Fail("cannot make a temporary file: " + Problem(errno));
      return;
    }
    if (h.slot >= 0) h.ForgetNamed(true);  // open and nameless from here on: nothing to leave
    // A FIFO's open waits for its reader, as any writer's does.
    if (h.kind == Handle::Kind::kStream) {
      h.outFd = ::open(h.target.c_str(), O_WRONLY | O_CLOEXEC);
      if (h.outFd < 0) {
        Fail(Problem(errno));
        return;
      }
    }
    if (gStreamCount++ == 0) Ignore(SIGPIPE, gPreviousPipe);
    h.streamCounted = true;
    return;
  }

  if (h.kind == Handle::Kind::kInPlace) {
    h.outFd = ::open(h.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (h.outFd < 0) {
      Fail(Problem(errno));
      return;
    }
  }
  if (!h.MakeTemporary(FolderOf(h.target), unnamedAllowed)) {
    const int error = errno;
    if (h.kind != Handle::Kind::kNew && (error == EACCES || error == EPERM)) {
      Fail("its folder cannot be written, and the new file is made there before it takes this name (" +
           Problem(error) + ")");
    } else {
      Fail(Problem(error));
    }
  }
}

OutputFile::~OutputFile() = default;

int OutputFile::fd() const {
  return ok() ? handle_->fd : -1;
}

void OutputFile::Write(std::string_view bytes) {
  if (!ok()) return;
  if (!WriteAll(handle_->fd, bytes.data(), bytes.size())) Fail(Problem(errno));
}

void OutputFile::Fail(std::string problem) {
  if (problem_.empty()) problem_ = std::move(problem);
}

bool OutputFile::Commit() {
  if (!ok()) return false;
  Handle& h = *handle_;
  struct stat made {};
  if (::fstat(h.fd, &made) != 0) {
    Fail(Problem(errno));
    return false;
  }
  bool done = false;
  switch (h.kind) {
    case Handle::Kind::kStandardOutput:
      done = CopyContents(h.fd, STDOUT_FILENO, made.st_size, nullptr);
      break;
    case Handle::Kind::kStream:
      done = CopyContents(h.fd, h.outFd, made.st_size, nullptr) && ::close(h.outFd) == 0;
      h.outFd = -1;
      break;
    case Handle::Kind::kInPlace: done = h.WriteInPlace(made.st_size); break;
    case Handle::Kind::kNew:
    case Handle::Kind::kReplace: {
      if (h.kind == Handle::Kind::kReplace) {
        h.KeepAttributes();
      } else if (h.slot >= 0 || h.executable) {
        // mkostemp made it private, and an unnamed file was made 0666 less the umask; a new
        // file gets what any new file of its kind gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(h.fd, (h.executable ? 0777 : 0666) & ~mask);
      }
      // Written through to the disk before it takes the name: a full disk shows here, not
      // after OUT has been replaced.
      done = ::fsync(h.fd) == 0 && h.Name();
      break;
    }
  }
  if (!done) {
    readerGone_ = errno == EPIPE && h.kind == Handle::Kind::kStandardOutput;
    Fail(Problem(errno));
    return false;
  }
  h.committed = true;
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& problem,
                         OutputFile::NewMode newMode, bool* readerGone) {
  OutputFile file(path, OutputFile::Temporary::kUnnamedWherePossible, newMode);
  file.Write(bytes);
  if (file.Commit()) return true;
  problem = file.problem();
  if (readerGone != nullptr) *readerGone = file.readerGone();
  return false;
}

}  // namespace tunx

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
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The hidden files of every OutputFileSet, any number of them; an empty name is one no longer
// to remove. Changed only with the ending signals held off, so a handler sees it whole.
std::vector<std::string> gSetNames;
std::size_t gSetLive = 0;  // the names not empty

// The signals taken over while any named temporary exists, with what they did before.
int gNamedCount = 0;
SignalTakeover gSignals;

extern "C" void RemoveNamedAndEnd(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (gUsed[i]) ::unlink(gNames[i]);
  }
  for (const std::string& name : gSetNames) {
    if (!name.empty()) ::unlink(name.c_str());
  }
  SignalTakeover::EndBy(signal);
}

void TakeOverEndingSignals() {
  gSignals.TakeEnding(RemoveNamedAndEnd);
  gSignals.Take(SIGINT, RemoveNamedAndEnd, SA_RESETHAND);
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
std::string WhereLinkLeads(const std::string& path) {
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

// The new file `fd` keeps the old one's owner and group where the caller may set them, and
// its mode; set-user and set-group bits only with the owner and group they were for.
void KeepAttributesOf(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 07777;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    mode &= ~static_cast<mode_t>(S_ISUID);
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISGID);
  }
  ::fchmod(fd, mode);
}

// What any new file gets: 0666 less the umask (mkostemp makes its files private).
void GiveNewFileMode(int fd, bool executable = false) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, (executable ? 0777 : 0666) & ~mask);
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
    if (--gNamedCount == 0) gSignals.GiveBack();
  }

  void KeepAttributes() const { KeepAttributesOf(fd, old); }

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
      if (::stat(path.c_str(), &through) != 0 || S_ISREG(through.st_mode)) h.target = WhereLinkLeads(path);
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
        GiveNewFileMode(h.fd, h.executable);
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

namespace tunx {

namespace {

std::size_t RecordSetName(std::string name) {
  HeldSignals held;
  gSetNames.push_back(std::move(name));
  ++gSetLive;
  if (gNamedCount++ == 0) TakeOverEndingSignals();
  return gSetNames.size() - 1;
}

void ForgetSetName(std::size_t i, bool remove) {
  HeldSignals held;
  if (remove) ::unlink(gSetNames[i].c_str());
  gSetNames[i].clear();
  if (--gSetLive == 0) gSetNames.clear();
  if (--gNamedCount == 0) gSignals.GiveBack();
}

// Copies the whole of the file `from` over the file `to`, in place: the space reserved first,
// so that a full disk is found before anything is overwritten.
bool CopyOver(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
  struct stat made {};
  bool done = out >= 0 && ::fstat(in, &made) == 0;
  if (done && made.st_size > 0 && ::fallocate(out, 0, 0, made.st_size) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    done = false;
  }
  off_t offset = 0;
  done = done && (::ioctl(out, FICLONE, in) == 0 || CopyContents(in, out, made.st_size, &offset)) &&
         ::ftruncate(out, made.st_size) == 0 && ::fsync(out) == 0;
  const int error = errno;
  ::close(in);
  if (out >= 0) ::close(out);
  errno = error;
  return done;
}

}  // namespace

struct OutputFileSet::Part {
  enum class Kind { kNew, kReplace, kInPlace };
  Kind kind = Kind::kNew;
  std::string path;    // as given
  std::string target;  // symbolic links followed
  std::size_t temp = 0;
  bool tempLive = false;  // the hidden file still has its name
  std::string backup;     // the old contents during Commit
  bool placed = false;    // the new contents are in place
};

OutputFileSet::OutputFileSet() = default;

OutputFileSet::~OutputFileSet() {
  Discard();
}

bool OutputFileSet::Failed(const std::string& path, std::string problem) {
  if (problem_.empty()) {
    problem_ = std::move(problem);
    failedPath_ = path;
  }
  return false;
}

void OutputFileSet::Discard() {
  for (Part& part : parts_) {
    if (part.tempLive) ForgetSetName(part.temp, true);
    part.tempLive = false;
  }
}

bool OutputFileSet::Add(const std::string& path, std::string_view bytes) {
  if (!ok() || committed_) return false;
  Part part;
  part.path = path;
  part.target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    part.target = WhereLinkLeads(path);
    if (part.target.empty())
      return Failed(path, errno == ENOENT ? "is a symbolic link to nothing" : Problem(errno));
  }
  struct stat old {};
  if (::stat(part.target.c_str(), &old) != 0) {
    if (errno != ENOENT) return Failed(path, Problem(errno));
    if (!std::filesystem::path(part.target).has_filename()) return Failed(path, "not a regular file");
  } else if (S_ISREG(old.st_mode)) {
    part.kind = old.st_nlink > 1 ? Part::Kind::kInPlace : Part::Kind::kReplace;
    if (::faccessat(AT_FDCWD, part.target.c_str(), W_OK, AT_EACCESS) != 0)
      return Failed(path, Problem(errno));
  } else {
    return Failed(path, "not a regular file");
  }
  int fd = -1;
  {
    HeldSignals held;
    std::string name = FolderOf(part.target) + "/.tunx-XXXXXX";
    if (name.size() >= PATH_MAX) return Failed(path, Problem(ENAMETOOLONG));
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (part.kind != Part::Kind::kNew && (error == EACCES || error == EPERM)) {
        return Failed(
            path, "its folder cannot be written, and the new file is made there before it takes this name (" +
                      Problem(error) + ")");
      }
      return Failed(path, Problem(error));
    }
    part.temp = RecordSetName(std::move(name));
    part.tempLive = true;
  }
  parts_.push_back(std::move(part));
  bool written = WriteAll(fd, bytes.data(), bytes.size());
  if (written && parts_.back().kind == Part::Kind::kReplace) KeepAttributesOf(fd, old);
  if (written && parts_.back().kind == Part::Kind::kNew) GiveNewFileMode(fd);
  const int error = errno;
  ::close(fd);
  folders_.insert(FolderOf(parts_.back().target));
  return written || Failed(path, Problem(error));
}

bool OutputFileSet::Commit() {
  if (!ok() || committed_) return false;
  const auto dropBackups = [this] {
    for (Part& part : parts_) {
      if (!part.backup.empty()) ::unlink(part.backup.c_str());
      part.backup.clear();
    }
  };
  // Every new file through to the disk, one flush for each file system rather than one for
  // each file, so that a full disk shows before any file is replaced.
  for (const std::string& folder : folders_) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) return Failed(parts_.front().path, Problem(error));
  }
  // Only renames and the rare copy in place from here: no signal ends the program between
  // the first file taking its new contents and the last.
  HeldSignals held;
  // The old contents kept first, every one, so that a failure here has changed nothing.
  for (Part& part : parts_) {
    bool kept = true;
    if (part.kind == Part::Kind::kReplace) {
      kept = false;
      for (int attempt = 0; attempt < 100 && !kept; ++attempt) {
        part.backup = FreshName(FolderOf(part.target));
        kept = ::link(part.target.c_str(), part.backup.c_str()) == 0;
        if (!kept && errno != EEXIST) break;
      }
      if (!kept) part.backup.clear();
    } else if (part.kind == Part::Kind::kInPlace) {
      std::string name = FolderOf(part.target) + "/.tunx-XXXXXX";
      const int fd = ::mkostemp(name.data(), O_CLOEXEC);
      kept = fd >= 0;
      if (kept) {
        part.backup = name;
        ::close(fd);
        kept = CopyOver(part.target, part.backup);
      }
    }
    if (!kept) {
      const int error = errno;
      dropBackups();
      return Failed(part.path, Problem(error));
    }
  }
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    Part& part = parts_[i];
    const std::string& temp = gSetNames[part.temp];
    switch (part.kind) {
      case Part::Kind::kNew:
        // Not over a file that someone else has made there meanwhile: that one is not ours to
        // take back.
        part.placed =
            ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, part.target.c_str(), RENAME_NOREPLACE) == 0;
        if (!part.placed && errno == EINVAL) {
          part.placed = ::link(temp.c_str(), part.target.c_str()) == 0;
          if (part.placed) ::unlink(temp.c_str());
        }
        break;
      case Part::Kind::kReplace: part.placed = ::rename(temp.c_str(), part.target.c_str()) == 0; break;
      case Part::Kind::kInPlace: part.placed = CopyOver(temp, part.target); break;
    }
    if (part.placed) {
      if (part.kind != Part::Kind::kInPlace) {
        ForgetSetName(part.temp, false);
        part.tempLive = false;
      }
      continue;
    }
    // Every file placed so far gets its old contents back; one that was not there goes.
    const int error = errno;
    for (std::size_t j = i; j-- > 0;) {
      Part& done = parts_[j];
      switch (done.kind) {
        case Part::Kind::kNew: ::unlink(done.target.c_str()); break;
        case Part::Kind::kReplace:
          // Renamed back, or else the old contents' one copy left where they are.
          ::rename(done.backup.c_str(), done.target.c_str());
          done.backup.clear();
          break;
        case Part::Kind::kInPlace:
          if (!CopyOver(done.backup, done.target)) done.backup.clear();
          break;
      }
      done.placed = false;
    }
    dropBackups();
    return Failed(part.path, Problem(error));
  }
  dropBackups();
  Discard();  // what copies in place leave
  committed_ = true;
  return true;
}

}  // namespace tunx

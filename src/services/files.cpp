// SPDX-License-Identifier: MIT
#include "services/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "services/dos_name_cache.h"
#include "services/dos_names.h"
#include "services/run_time_error.h"
#include "services/text_screen.h"

namespace tunx {
namespace {

constexpr int kFirstFileNumber = 1;
constexpr int kLastFileNumber = 255;
constexpr int kTooManyFiles = 67;
constexpr int kCtrlZ = 26;
constexpr std::size_t kReadBufferBytes = 16 * 1024;
// The most bytes one line may take up in the file, ending excluded. NULs are dropped, so a
// longest line written in a 16-bit encoding (every byte beside a NUL) takes twice what it
// holds; a line spread wider than that cannot be anything a song writer meant, and reading
// on would let a file of NULs hold the player for as long as it takes to read it all.
constexpr std::size_t kMaxRawLineBytes = 2 * static_cast<std::size_t>(kMaxTextLength);
constexpr int kEntryWidth = 18;
// Fewer rows than the work area holds, so that every row of a listing is on some frame.
constexpr int kRowsPerFrame = 16;
// Long enough that a key still held from the break is not taken as the answer.

// An open input file. Reading goes through read(2) into a buffer, never a memory map, so a
// file that shrinks, grows or is replaced underneath only changes what is read next: the
// descriptor keeps the file it opened, and a short file just ends sooner.
struct InputFile {
  explicit InputFile(int descriptor) : fd(descriptor), buffer(kReadBufferBytes) {}
  ~InputFile() { ::close(fd); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int fd;
  std::vector<unsigned char> buffer;
  std::size_t pos = 0;
  std::size_t len = 0;
  bool endMark = false;

  // The next byte without consuming it; nullopt when no byte is left.
  std::optional<unsigned char> Peek() {
    if (pos == len && !Fill()) return std::nullopt;
    return buffer[pos];
  }

 private:
  bool Fill() {
    while (true) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n >= 0) {
        pos = 0;
        len = static_cast<std::size_t>(n);
        return n > 0;
      }
      if (errno == EINTR) continue;
      throw RunTimeError(errno == EIO ? err::kDeviceIoError : err::kPathFileAccessError);
    }
  }
};

int OpenErrorNumber(int error) {
  switch (error) {
    case ENOENT:
    case ELOOP:
    case ENAMETOOLONG: return err::kFileNotFound;
    case ENOTDIR: return err::kPathNotFound;
    case EIO:
    case ENXIO:
    case ENODEV: return err::kDeviceIoError;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    default: return err::kPathFileAccessError;
  }
}

// The host file a resolved name stands for, or the error its open raises.
struct HostFile {
  std::filesystem::path path;
  int error = 0;
};

HostFile LocateFile(const std::filesystem::path& root, const DosPath& path,
                    const DosFiles::FolderListing& listing, DosNameCache& names) {
  const HostFolderLookup folder = names.FindHostFolder(root, path.dirs);
  if (folder.error != 0) return {{}, folder.error};
  // A name that ends at a directory names no file to read.
  if (path.leaf.empty()) return {{}, err::kPathFileAccessError};
  if (const std::shared_ptr<const DosFolder> listed = listing ? listing(folder.hostPath) : nullptr) {
    if (listed->error != 0) {
      return {{}, listed->error == ENOENT ? err::kPathNotFound : err::kPathFileAccessError};
    }
    const DosEntry* entry = listed->Find(path.leaf);
    if (entry == nullptr) return {{}, err::kFileNotFound};
    return {folder.hostPath / entry->hostName, 0};
  }
  const HostNameLookup name = names.FindHostName(folder.hostPath, path.leaf);
  if (name.error != 0) return {{}, name.error == ENOENT ? err::kPathNotFound : err::kPathFileAccessError};
  if (name.hostName.empty()) return {{}, err::kFileNotFound};
  return {folder.hostPath / name.hostName, 0};
}

struct Opened {
  int fd = -1;
  int error = 0;
};

// Opens a plain file for reading. Host locks stand in for DOS file sharing: another program's
// exclusive lock refuses the open, and our shared flock keeps writers that lock out while we read.
Opened OpenHostFile(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO or device cannot hold the open; cleared again below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {-1, OpenErrorNumber(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {-1, err::kPathFileAccessError};
  }
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return {-1, err::kPermissionDenied};
  }
  // Record locks are separate from flock on Linux: a write lock anywhere in the file (held by
  // another process, or through another open file) refuses the read as well.
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
    ::close(fd);
    return {-1, err::kPermissionDenied};
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {fd, 0};
}

// The free bytes of the drive as the 32-bit signed count a listing shows. A larger count is
// shown as 2147483647: a wrapped or negative figure would tell the user the disk is full.
int32_t FreeBytes(const std::filesystem::path& root) {
  struct statvfs vfs {};
  if (::statvfs(root.c_str(), &vfs) != 0) throw RunTimeError(err::kDeviceIoError);
  const unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(bytes > kMax ? kMax : bytes);
}

// The folder as an absolute path, so that a later change of the process's working directory
// cannot move drive C:.
std::filesystem::path Absolute(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(root, error);
  return error ? root : absolute;
}

// "NAME    .EXT<DIR> ": base in 8 places, dot and extension in 4, then the directory mark.
std::string ListingEntry(std::string_view name, bool isDirectory) {
  const auto dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
  base.resize(8, ' ');
  ext.resize(4, ' ');
  return base + ext + (isDirectory ? "<DIR> " : "      ");
}

}  // namespace

struct DosFiles::State {
  std::filesystem::path root;
  TextScreen& screen;
  std::vector<std::string> currentDir;  // of drive C:, from the root; "\" at start
  std::array<std::unique_ptr<InputFile>, kLastFileNumber + 1> files;
  DosFiles::FolderListing listing;
  DosNameCache names;

  InputFile& OpenFile(int number) {
    if (number < kFirstFileNumber || number > kLastFileNumber || !files[number]) {
      throw RunTimeError(err::kBadFileNameOrNumber);
    }
    return *files[number];
  }

  DosPath Resolve(const Text& name) const {
    DosResolution r = ResolveDosName(name.View(), currentDir);
    if (r.error != 0) throw RunTimeError(r.error);
    return r.path;
  }
};

DosFiles::DosFiles(const std::filesystem::path& root, TextScreen& screen, FolderListing listing)
    : state_(std::make_unique<State>(
          State{Absolute(root), screen, {}, {}, std::move(listing), DosNameCache()})) {}

DosFiles::~DosFiles() = default;

void DosFiles::ListFiles(const Text& pattern) {
  const DosPath path = state_->Resolve(pattern);
  std::string header{path.drive, ':', '\\'};
  for (std::size_t i = 0; i < state_->currentDir.size(); ++i) {
    header += (i > 0 ? "\\" : "") + state_->currentDir[i];
  }
  TextScreen& screen = state_->screen;
  screen.PrintLine(Text(header));

  // Rows go to the screen a batch at a time, a carriage return for each line end: the same
  // cells as entry by entry, but a terminal is sent one frame a batch instead of one an
  // entry, and a long listing scrolls by in frames a person can follow.
  std::string batch;
  int column = screen.CursorColumn();
  int rows = 0;
  auto show = [&](std::string_view dosName, bool isDirectory) {
    batch += ListingEntry(dosName, isDirectory);
    column += kEntryWidth;
    if ((column - 1) + kEntryWidth >= kScreenColumns) {
      batch += '\r';
      column = 1;
      if (++rows == kRowsPerFrame) {
        screen.PrintText(Text(batch));
        batch.clear();
        rows = 0;
      }
    }
  };
  ListEntries(pattern, show);
  if (!batch.empty()) screen.PrintText(Text(batch));
  screen.PrintLine(Text());
  screen.PrintText(Text(" " + std::to_string(FreeBytes(state_->root)) + " "));
  screen.PrintLine(Text("Bytes free"));
}

std::filesystem::path DosFiles::ListEntries(const Text& pattern, const ListedEntry& show) {
  const DosPath path = state_->Resolve(pattern);
  int shown = 0;
  const auto count = [&](std::string_view dosName, bool isDirectory) {
    ++shown;
    show(dosName, isDirectory);
  };
  const HostFolderLookup lookup = state_->names.FindHostFolder(state_->root, path.dirs);
  // A folder that cannot be read shows nothing, as one with no match does; one too large to
  // name in the memory a listing may take is refused as such.
  if (lookup.error == 0 && state_->names.ListDosFolder(lookup.hostPath, path.leaf, count) == ENOMEM) {
    throw RunTimeError(err::kOutOfMemory);
  }
  if (shown == 0) throw RunTimeError(err::kFileNotFound);
  return lookup.hostPath;
}

void DosFiles::OpenForInput(const Text& name, int number) {
  if (name.Empty()) throw RunTimeError(err::kBadFileNameOrNumber);
  const DosPath path = state_->Resolve(name);
  if (path.HasWildcards()) throw RunTimeError(err::kBadFileName);
  if (number < kFirstFileNumber || number > kLastFileNumber) throw RunTimeError(err::kBadFileNameOrNumber);
  if (state_->files[number]) throw RunTimeError(err::kFileAlreadyOpen);
  const HostFile file = LocateFile(state_->root, path, state_->listing, state_->names);
  if (file.error != 0) throw RunTimeError(file.error);
  const Opened opened = OpenHostFile(file.path);
  if (opened.error != 0) throw RunTimeError(opened.error);
  state_->files[number] = std::make_unique<InputFile>(opened.fd);
}

void DosFiles::OpenDescriptorForInput(int fd, int number) {
  if (number < kFirstFileNumber || number > kLastFileNumber || fd < 0) {
    if (fd >= 0) ::close(fd);
    throw RunTimeError(err::kBadFileNameOrNumber);
  }
  if (state_->files[number]) {
    ::close(fd);
    throw RunTimeError(err::kFileAlreadyOpen);
  }
  state_->files[number] = std::make_unique<InputFile>(fd);
}

int16_t DosFiles::AtEndOfFile(int number) {
  InputFile& file = state_->OpenFile(number);
  if (file.endMark) return -1;
  const auto next = file.Peek();
  if (!next || *next == kCtrlZ) {
    file.endMark = true;
    return -1;
  }
  return 0;
}

Text DosFiles::ReadTextLine(int number) {
  InputFile& file = state_->OpenFile(number);
  if (AtEndOfFile(number) != 0) throw RunTimeError(err::kInputPastEndOfFile);
  std::string line;
  // A line feed not ending a line keeps following line feeds, and one carriage return, in
  // the line too.
  bool afterLineFeed = false;
  std::size_t rawBytes = 0;
  while (true) {
    const auto next = file.Peek();
    if (!next || *next == kCtrlZ) {
      file.endMark = true;
      break;
    }
    const unsigned char c = *next;
    ++file.pos;
    if (c == '\r' && !afterLineFeed) {
      if (const auto after = file.Peek(); after && *after == '\n') ++file.pos;
      break;
    }
    if (++rawBytes > kMaxRawLineBytes) throw RunTimeError(err::kOutOfStringSpace);
    if (c == 0) continue;
    afterLineFeed = c == '\n';
    // A text holds at most 32767 bytes; cutting the line there would lose the rest unseen.
    if (line.size() == static_cast<std::size_t>(kMaxTextLength)) throw RunTimeError(err::kOutOfStringSpace);
    line += static_cast<char>(c);
  }
  return Text(line);
}

void DosFiles::CloseFile(int number) {
  if (number >= kFirstFileNumber && number <= kLastFileNumber) state_->files[number].reset();
}

void DosFiles::CloseAll() {
  for (auto& file : state_->files) file.reset();
}

int16_t DosFiles::FileExists(const Text& name) {
  if (name.Empty()) return 0;
  const DosResolution r = ResolveDosName(name.View(), state_->currentDir);
  if (r.error != 0 || r.path.HasWildcards()) return 0;
  const HostFile file = LocateFile(state_->root, r.path, state_->listing, state_->names);
  if (file.error != 0) return 0;
  const Opened opened = OpenHostFile(file.path);
  if (opened.error != 0) return 0;
  ::close(opened.fd);
  return -1;
}

}  // namespace tunx

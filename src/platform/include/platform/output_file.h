// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tunx {

// One file written whole or not at all: every mode that writes a file writes it through this.
//
// The contents are made in a file of their own and take OUT's place only in Commit, so a
// failure or any ending of the program before it leaves OUT as it was and leaves nothing
// beside it. Where the file system allows it that file has no name at all until it is
// complete (O_TMPFILE, then linkat), so that not even SIGKILL leaves anything; elsewhere it is
// a hidden ".tunx-XXXXXX" in OUT's folder, removed on every signal that ends the program.
//
// What OUT names decides what Commit does:
// - "-": the finished contents are copied to standard output (made first in an unnamed file
//   under $TMPDIR, as a sound file must be sought back in to write its header).
// - a file that does not exist: it is made, with the mode 0666 less the umask (0777 less the
//   umask for NewMode::kExecutable).
// - a regular file: it is replaced whole by the new one, which keeps its mode and, where the
//   caller may set them, its owner and group. A file with other hard links is written in
//   place instead (as cp does), so that every name still shows the same file: the new
//   contents, finished first, are copied over it with the space reserved beforehand and the
//   ending signals held off while they go in.
// - a symbolic link: written where it points (the chain followed), as cp does; a link to
//   nothing is refused.
// - a FIFO or a character device (/dev/null): opened at once, and given the finished
//   contents like standard output.
// - anything else (a folder, a block device, a socket): refused, "not a regular file".
// A file is refused when its folder cannot be written (the new file is made there) or it
// cannot be written itself.
//
// A failure is kept as `problem()`, a message without OUT's name (the first one only);
// everything after it does nothing. SIGXFSZ is ignored while the file is open, so that a file
// size limit fails a write like a full disk; while the target is a stream SIGPIPE is too, so
// that a reader that goes away is a failed write. Used from one thread; the signal handling
// is process-wide.
class OutputFile {
 public:
  // Where the contents are made before Commit. Only tests ask for kNamed, to reach the path
  // that file systems without unnamed files take.
  enum class Temporary { kUnnamedWherePossible, kNamed };
  // The mode of a file that did not exist: a script is a program to run.
  enum class NewMode { kPlain, kExecutable };

  explicit OutputFile(const std::string& path, Temporary temporary = Temporary::kUnnamedWherePossible,
                      NewMode newMode = NewMode::kPlain);
  ~OutputFile();  // unless committed, discards the contents and leaves OUT untouched
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The descriptor the contents are written through, for libraries that write for themselves
  // (libsndfile's sf_open_fd): a regular file, open for reading and writing, that may be
  // sought in. Stays owned by this object; -1 once it has failed.
  int fd() const;
  // Appends at the descriptor's present offset.
  void Write(std::string_view bytes);
  // Tells a failure of the caller's own writing (a library's error): Commit then fails.
  void Fail(std::string problem);
  // Finishes the file and puts it in OUT's place. False, with `problem()` set, when it could
  // not; OUT is then as it was.
  bool Commit();

  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  // The failure was standard output's reader going away (EPIPE on "-").
  bool readerGone() const { return readerGone_; }

 private:
  struct Handle;
  std::string problem_;
  bool readerGone_ = false;
  std::unique_ptr<Handle> handle_;
};

// The whole contents at once, through an OutputFile: true, or false with `problem` set to the
// reason (without the name), and `*readerGone` to whether it was standard output's reader
// going away.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& problem,
                         OutputFile::NewMode newMode = OutputFile::NewMode::kPlain,
                         bool* readerGone = nullptr);

}  // namespace tunx

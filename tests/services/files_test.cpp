// SPDX-License-Identifier: MIT
#include "services/files.h"
#include "support/test_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "services/dos_names.h"
#include "services/run_time_error.h"
#include "services/services.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"
#include "support/temp_folder.h"
#include "virtual/scripted_keys.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Counts this process's open descriptors from the entries in /proc/self/fd, so it needs Linux. The
// iterator holds a descriptor of its own while it counts, so the number means something only when
// compared with another count taken the same way.
int OpenDescriptorCount() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A host folder as drive C:, with the screen and files over it.
class FilesTest : public testing::Test {
 protected:
  // Built in the body, once root_ and screen_ exist. Tests that need a different screen or a
  // folder listing make a second DosFiles of their own beside this one.
  FilesTest() { files_ = std::make_unique<DosFiles>(root_, screen_); }
  // Drops the DosFiles first, while the folder and the screen it was given still exist.
  ~FilesTest() override { files_.reset(); }

  // The default single byte serves tests that care only whether the file is there or can be
  // opened.
  void File(const fs::path& relative, std::string_view bytes = "x") const { folder_.File(relative, bytes); }
  void Folder(const fs::path& relative) const { folder_.Folder(relative); }

  // Every line of the file as ReadTextLine gives them, until AtEndOfFile.
  std::vector<std::string> ReadAll(const std::string& name) {
    // Uses file number 1, so the caller must not have that number open in files_. An error raised
    // while opening or reading passes through to the test.
    files_->OpenForInput(Text(name), 1);
    std::vector<std::string> lines;
    while (files_->AtEndOfFile(1) == 0) lines.push_back(files_->ReadTextLine(1).Str());
    // Frees number 1 again, which lets tests call this in a loop.
    files_->CloseFile(1);
    return lines;
  }

  // Root passes over permission bits, so tests that lock a file or folder with them have to skip
  // themselves.
  bool RunningAsRoot() const { return geteuid() == 0; }

  // Members are built in this order and destroyed in reverse: root_ takes its path from folder_,
  // keys_ needs clock_, and screen_ needs the display, keys and bell. Moving one above what it
  // uses would hand over an object not yet built.
  TempFolder folder_{"tunx-files"};
  fs::path root_ = folder_.path();
  VirtualClock clock_;
  ScriptedKeys keys_{clock_};
  Display display_;
  Bell bell_;
  TextScreen screen_{display_, keys_, bell_};
  std::unique_ptr<DosFiles> files_;
};

struct SplitCase {
  std::string bytes;
  std::vector<std::string> lines;
};

// The cases fix these rules: a CR ends a line and swallows one LF after it; an LF with no such CR
// before it is text; a CR straight after a stored LF is text too; NULs are dropped; Ctrl-Z ends
// the file. Thus "A\n\r\rB" stores the LF and the first CR, and the second CR ends the line,
// giving "A\n\r" and "B".
TEST_F(FilesTest, ReadTextLineSplitsLinesByTheCarriageReturnRules) {
  // 300 characters with blanks and tabs at both ends: the line must come back whole, neither
  // trimmed nor cut at 255.
  const std::string longLine = " \t" + std::string(296, 'x') + "\t ";
  const std::vector<SplitCase> cases = {
      {"", {}},
      {"A\r\nB", {"A", "B"}},
      {"A\rB\r\n", {"A", "B"}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\n\rB\r\n", {"A\n\rB"}},
      {"A\r\n\x1a"
       "B",
       {"A"}},
      {longLine + "\r\n", {longLine}},
      {"AB", {"AB"}},
      {"A\r", {"A"}},
      {"A\r\n", {"A"}},
      {"\r\n", {""}},
      {"A\r\r\nB", {"A", "", "B"}},
      {"A\n\n\nB\r\n", {"A\n\n\nB"}},
      {"A\n\rB\rC", {"A\n\rB", "C"}},
      {"A\n\r\nB", {"A\n\r\nB"}},  // the stored CR ends the line feeds' run; the next LF is stored anew
      {"A\n\r\rB", {"A\n\r", "B"}},
      {"\nA\r\n", {"\nA"}},
      {std::string("A\0B\r\n\0\r\n", 8), {"AB", ""}},
      {std::string("\0", 1), {""}},
      {"A\x1a", {"A"}},
      {"\x1a"
       "A\r\n",
       {}},
      {"A\r\x1a"
       "B",
       {"A"}},
      {"\xff\x80\t \r\n", {"\xff\x80\t "}},
      {"A\n", {"A\n"}},
  };
  for (const auto& c : cases) {
    File("T.TN", c.bytes);
    // EscapedBytes makes the control bytes of a failing case readable in the message.
    EXPECT_EQ(ReadAll("T.TN"), c.lines) << "file: " << EscapedBytes(c.bytes);
  }
}

TEST_F(FilesTest, ReadTextLineCarriesLinesAcrossTheReadBuffer) {
  // Lines of every length around the buffer size, so that a CR LF pair, a CR and its put-back
  // byte, and a Ctrl-Z all fall on a refill somewhere.
  std::string bytes;
  std::vector<std::string> expected;
  for (int length = 16370; length < 16400; ++length) {
    // The letter changes with the length, so neighbouring lines differ: 16370 gives 'q' and 16371
    // gives 'r'. A byte lost or moved over a line end then shows up as a mismatch.
    expected.push_back(std::string(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26)));
    // Even lengths end in CR LF, odd ones in a bare CR. After a bare CR the reader has to look at
    // the next line's first letter and still give it back as part of that line.
    bytes += expected.back() + (length % 2 == 0 ? "\r\n" : "\r");
  }
  // The last line, 16399 long, ends in a bare CR, so the Ctrl-Z is the very byte examined for a
  // following LF. The text behind it must not be read.
  bytes +=
      "\x1a"
      "after the end mark";
  File("BIG.TN", bytes);
  EXPECT_EQ(ReadAll("BIG.TN"), expected);
}

// A file of no bytes holds no lines at all, unlike one holding just a line end, which gives one
// empty line.
TEST_F(FilesTest, AnEmptyFileIsAtItsEndAtOnceAndCannotBeRead) {
  File("EMPTY.TN", "");
  files_->OpenForInput("EMPTY.TN", 1);
  EXPECT_EQ(files_->AtEndOfFile(1), -1);
  EXPECT_EQ(ErrorOf([&] { files_->ReadTextLine(1); }), err::kInputPastEndOfFile);
  // A failed read leaves the file open.
  EXPECT_EQ(files_->AtEndOfFile(1), -1);
}

TEST_F(FilesTest, ReadingPastTheEndRaises62) {
  File("A.TN", "A\r\nB");
  files_->OpenForInput("A.TN", 1);
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "A");
  // The last line has no line end but still counts as a line; the error comes with the read after
  // it.
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "B");
  EXPECT_EQ(ErrorOf([&] { files_->ReadTextLine(1); }), err::kInputPastEndOfFile);
  File("Z.TN",
       "A\x1a"
       "B\r\n");
  files_->OpenForInput("Z.TN", 2);
  // Ctrl-Z ends both the line and the file, so "B" is out of reach although its bytes are there.
  EXPECT_EQ(files_->ReadTextLine(2).Str(), "A");
  EXPECT_EQ(ErrorOf([&] { files_->ReadTextLine(2); }), err::kInputPastEndOfFile);
}

// Checks both sides of the limit: exactly kMaxTextLength characters are read and the next line
// follows intact, while one more raises the error.
TEST_F(FilesTest, ALineLongerThanATextRaises14InsteadOfBeingCut) {
  File("FITS.TN", std::string(kMaxTextLength, 'x') + "\r\nnext");
  files_->OpenForInput("FITS.TN", 1);
  EXPECT_EQ(files_->ReadTextLine(1).Length(), kMaxTextLength);
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "next");
  File("LONG.TN", std::string(kMaxTextLength + 1, 'x') + "\r\n");
  files_->OpenForInput("LONG.TN", 2);
  EXPECT_EQ(ErrorOf([&] { files_->ReadTextLine(2); }), err::kOutOfStringSpace);
}

// One line as raw bytes, with either the error it raises or the number of characters left once the
// NULs are gone; length is not looked at when an error is expected.
struct RawLineCase {
  std::string what;
  std::string bytes;
  int error = 0;  // 0: the line is read
  std::size_t length = 0;
};

// NULs are dropped, yet the bytes they take up count: a line may take up at most twice the
// longest text, which a 16-bit encoding of the longest line needs.
TEST_F(FilesTest, ALineSpreadOverMoreBytesThanAnyLineTakesRaises14) {
  std::string wide;
  // The explicit length 2 keeps the NUL, which would otherwise end the literal. After the loop,
  // wide takes up exactly 2 * kMaxTextLength bytes, the most a line may.
  for (int i = 0; i < kMaxTextLength; ++i) wide += std::string("x\0", 2);
  const std::size_t limit = 2 * static_cast<std::size_t>(kMaxTextLength);
  // The limit counts bytes before NULs are dropped. With limit - 1 NULs and an "x" the line takes
  // exactly limit bytes and reads as one character; with limit NULs and an "x" it is one byte over
  // and fails.
  const std::vector<RawLineCase> cases = {
      {"longest line, every byte beside a NUL", wide + "\r\n", 0, static_cast<std::size_t>(kMaxTextLength)},
      {"NULs up to the limit, then one byte", std::string(limit - 1, '\0') + "x\r\n", 0, 1},
      {"one NUL past the limit", std::string(limit + 1, '\0') + "\r\n", err::kOutOfStringSpace},
      {"one byte past the limit", std::string(limit, '\0') + "x\r\n", err::kOutOfStringSpace},
      {"NULs past the limit, no line end", std::string(limit + 1, '\0'), err::kOutOfStringSpace},
  };
  for (const auto& c : cases) {
    // The extra line shows that after a line at the limit, reading goes on at the right byte.
    File("RAW.TN", c.bytes + "next\r\n");
    files_->OpenForInput("RAW.TN", 1);
    if (c.error == 0) {
      EXPECT_EQ(files_->ReadTextLine(1).Length(), static_cast<int>(c.length)) << c.what;
      EXPECT_EQ(files_->ReadTextLine(1).Str(), "next") << c.what;
    } else {
      EXPECT_EQ(ErrorOf([&] { files_->ReadTextLine(1); }), c.error) << c.what;
    }
    // Needed after an error too, since a failed read leaves the file open and the next case reuses
    // number 1.
    files_->CloseFile(1);
  }
}

// A sparse file is all NULs and costs nothing to make; the first line gives up long before
// the end, however large the file.
TEST_F(FilesTest, AHugeFileOfNulsRaises14WithoutBeingReadThrough) {
  File("SPARSE.TN", "");
  const int fd = ::open((root_ / "SPARSE.TN").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Lengthens the empty file to 2^31 bytes (2 GiB) without writing data. The shift is done in
  // off_t because 1 << 31 does not fit a 32-bit int.
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 31), 0);
  ::close(fd);
  files_->OpenForInput("SPARSE.TN", 1);
  // A NUL counts as a next character here, even though reading drops it from the text.
  EXPECT_EQ(files_->AtEndOfFile(1), 0);
  EXPECT_EQ(ErrorOf([&] { files_->ReadTextLine(1); }), err::kOutOfStringSpace);
}

TEST_F(FilesTest, AtEndOfFileLooksAtTheNextCharacterWithoutTakingIt) {
  File("A.TN", "AB\r\n");
  files_->OpenForInput("A.TN", 1);
  EXPECT_EQ(files_->AtEndOfFile(1), 0);
  // Asked twice on purpose: had the first call taken a byte, the line read next would lack its
  // "A".
  EXPECT_EQ(files_->AtEndOfFile(1), 0);
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "AB");
  EXPECT_EQ(files_->AtEndOfFile(1), -1);
}

// An open with its file number and the error it must raise. Where several things are wrong at
// once, the error shows which check comes first.
struct OpenCase {
  std::string name;
  int number;
  int error;
};

// The checks run in this order: the name's form and drive, the number's range of 1 to 255, whether
// the number is in use, the folders on the path, then the file itself. So "A+B" with number 0
// reports the name, and MISSING.TN with number 7 reports the number in use, not the missing file.
TEST_F(FilesTest, OpenForInputRaisesItsErrorsInOrder) {
  File("SONG.TN");
  File("SONGS/OLD.TN");
  Folder("SUB");
  files_->OpenForInput("SONGS\\OLD.TN", 7);  // number 7 is in use below
  const std::vector<OpenCase> cases = {
      {"", 0, err::kBadFileNameOrNumber},
      {"", 1, err::kBadFileNameOrNumber},
      {"A+B", 0, err::kBadFileName},
      {"..\\SONG.TN", 0, err::kBadFileName},
      {"D:SONG.TN", 0, err::kDeviceUnavailable},
      {"*.TN", 0, err::kBadFileName},
      {"SONG.T?", 7, err::kBadFileName},
      {"SONG.TN", 0, err::kBadFileNameOrNumber},
      {"SONG.TN", 256, err::kBadFileNameOrNumber},
      {"SONG.TN", -1, err::kBadFileNameOrNumber},
      {"MISSING.TN", 256, err::kBadFileNameOrNumber},
      {"SONG.TN", 7, err::kFileAlreadyOpen},
      {"MISSING.TN", 7, err::kFileAlreadyOpen},
      {"\\MISSING\\SONG.TN", 1, err::kPathNotFound},
      {"SONG.TN\\X.TN", 1, err::kPathNotFound},
      {"SONGS\\MISSING\\X.TN", 1, err::kPathNotFound},
      {"MISSING.TN", 1, err::kFileNotFound},
      {"SONGS\\MISSING.TN", 1, err::kFileNotFound},
      {"SONG", 1, err::kFileNotFound},  // no extension is added
      {"SUB", 1, err::kPathFileAccessError},
      {"\\", 1, err::kPathFileAccessError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { files_->OpenForInput(Text(c.name), c.number); }), c.error)
        << "OpenForInput(\"" << c.name << "\", " << c.number << ")";
  }
  // A failed open leaves the number free.
  files_->OpenForInput("SONG.TN", 1);
  // Number 255 is the top of the range, and the same file may be open under two numbers at once.
  files_->OpenForInput("SONG.TN", 255);
}

TEST_F(FilesTest, AFileWithoutReadPermissionRaises75) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads any file";
  File("LOCKED.TN");
  fs::permissions(root_ / "LOCKED.TN", fs::perms::none);
  EXPECT_EQ(ErrorOf([&] { files_->OpenForInput("LOCKED.TN", 1); }), err::kPathFileAccessError);
  // FileExists answers whether the file can be opened, so one that is present but unreadable
  // counts as absent.
  EXPECT_EQ(files_->FileExists("LOCKED.TN"), 0);
}

TEST_F(FilesTest, AFolderOnThePathThatCannotBeReadRaises75) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads any folder";
  File("SHUT/A.TN");
  fs::permissions(root_ / "SHUT", fs::perms::none);
  EXPECT_EQ(ErrorOf([&] { files_->OpenForInput("SHUT\\A.TN", 1); }), err::kPathFileAccessError);
  // Gives the permissions back so that the folder's contents can be reached, and deleted, again.
  fs::permissions(root_ / "SHUT", fs::perms::owner_all);
}

TEST_F(FilesTest, AnythingButAPlainFileIsRefusedWith75WithoutBlocking) {
  // A FIFO with no writer would hold a blocking open for ever.
  ASSERT_EQ(mkfifo((root_ / "PIPE.TN").c_str(), 0644), 0);
  EXPECT_EQ(ErrorOf([&] { files_->OpenForInput("PIPE.TN", 1); }), err::kPathFileAccessError);
  // The existence check must not wait for a writer either.
  EXPECT_EQ(files_->FileExists("PIPE.TN"), 0);
}

// A way to lock the file and the error an open must then raise, with 0 for a lock that does not
// stand in the way.
struct LockCase {
  std::string kind;
  std::function<bool(int fd)> take;  // takes the lock through another open file
  int error;
};

TEST_F(FilesTest, AFileAnotherProgramHasLockedForWritingRaises70) {
  // Takes a record lock that belongs to the open file, not to the process. A classic F_SETLK lock
  // would not conflict with another open in the same process, so the test could not play the other
  // program. The braces zero the structure, as F_OFD_SETLK requires l_pid to be 0.
  auto recordLock = [](int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 1;  // a lock on any part of the file counts
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
  };
  const std::vector<LockCase> cases = {
      {"exclusive flock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }, err::kPermissionDenied},
      {"record write lock", [&](int fd) { return recordLock(fd, F_WRLCK); }, err::kPermissionDenied},
      {"shared flock", [](int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) == 0; }, 0},
      {"record read lock", [&](int fd) { return recordLock(fd, F_RDLCK); }, 0},
  };
  File("BUSY.TN", "A\r\n");
  for (const auto& c : cases) {
    // Opened for reading and writing because a record write lock needs a writable descriptor and a
    // read lock a readable one.
    const int other = ::open((root_ / "BUSY.TN").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(c.take(other)) << c.kind;
    EXPECT_EQ(ErrorOf([&] { files_->OpenForInput("BUSY.TN", 1); }), c.error) << c.kind;
    // Has to agree with the open: -1 under a shared or read lock, 0 under an exclusive or write
    // lock.
    EXPECT_EQ(files_->FileExists("BUSY.TN"), c.error == 0 ? -1 : 0) << c.kind;
    // Does nothing in the cases where the open failed, since closing a number with no open file
    // raises no error.
    files_->CloseFile(1);
    ::close(other);
  }
  // Closing the other descriptor released its lock, so the file opens normally again.
  EXPECT_EQ(ReadAll("BUSY.TN"), std::vector<std::string>{"A"});
}

TEST_F(FilesTest, OperationsOnANumberWithNoOpenFileRaise52) {
  // Free numbers within 1 to 255 and numbers outside that range, which must behave alike here.
  const std::vector<int> numbers = {0, 1, 2, 255, 256, -1};
  for (int n : numbers) {
    EXPECT_EQ(ErrorOf([&] { files_->AtEndOfFile(n); }), err::kBadFileNameOrNumber) << n;
    EXPECT_EQ(ErrorOf([&] { files_->ReadTextLine(n); }), err::kBadFileNameOrNumber) << n;
    // Unlike the other two calls, closing a number that is not open, even an impossible one such
    // as 256, is silently accepted.
    EXPECT_EQ(ErrorOf([&] { files_->CloseFile(n); }), 0) << n;
  }
}

TEST_F(FilesTest, CloseFileFreesTheNumberAndAReopenStartsAtTheFirstByte) {
  File("A.TN", "ONE\r\nTWO\r\n");
  files_->OpenForInput("A.TN", 1);
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "ONE");
  files_->CloseFile(1);
  EXPECT_EQ(ErrorOf([&] { files_->AtEndOfFile(1); }), err::kBadFileNameOrNumber);
  files_->OpenForInput("A.TN", 1);
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "ONE");
  // Number 1 is still open here, partly read, so CloseAll has two files to close.
  files_->OpenForInput("A.TN", 2);
  files_->CloseAll();
  EXPECT_EQ(ErrorOf([&] { files_->AtEndOfFile(1); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { files_->AtEndOfFile(2); }), err::kBadFileNameOrNumber);
}

struct NameCase {
  std::string hostName;  // relative to the root
  std::string dosName;   // as the player types it
};

// Case is ignored, both slashes separate folders, and ".." is accepted as long as it stays inside
// the root. For an alias, blanks and a leading dot go, the name is cut to six characters plus "~1"
// and the extension to three: "My Long Song.tune" becomes MYLONG~1.TUN.
TEST_F(FilesTest, HostNamesAreFoundInAnyCaseAndUnderTheirAliases) {
  const std::vector<NameCase> cases = {
      {"song.tn", "SONG.TN"},
      {"Mixed.Tn", "mixed.tn"},
      {"Songs/Old/tune.TN", "\\songs\\old\\TUNE.tn"},
      {"Songs/Old/tune.TN", "/SONGS/OLD/TUNE.TN"},
      {"Songs/Old/tune.TN", "C:SONGS\\OLD\\..\\OLD\\.\\TUNE.TN"},
      {"My Long Song.tune", "MYLONG~1.TUN"},
      {"Long Folder Name/x.tn", "LONGFO~1\\X.TN"},
      {".hidden.tn", "HIDDEN~1.TN"},
      {"README", "readme"},
  };
  for (const auto& c : cases) {
    // Each file holds its own host name, so a look-up that lands on another file left by an
    // earlier case is noticed.
    File(c.hostName, "from " + c.hostName + "\r\n");
    EXPECT_EQ(ReadAll(c.dosName), std::vector<std::string>{"from " + c.hostName}) << c.dosName;
    EXPECT_EQ(files_->FileExists(Text(c.dosName)), -1) << c.dosName;
  }
}

// A folder read once stands for the root: a file added since does not move the aliases
// it gave, and names in folders the listing does not hold are still looked up on the disk.
TEST_F(FilesTest, AFolderReadOnceStandsForTheRootInEveryLookUp) {
  // A blank (0x20) sorts before a dot (0x2e), which is why the file added later comes ahead of
  // this one in a fresh reading.
  File("My Long Song.tune", "first\r\n");
  File("SONGS/a.tn", "a\r\n");
  const auto folder = std::make_shared<const DosFolder>(ReadDosFolder(root_));
  // Sorts before the first: read afresh, it would take ~1.
  File("My Long Song 0.tune", "added\r\n");
  const fs::path root = fs::canonical(root_);
  // The third argument supplies a folder already read, or null to have it read from the disk.
  // fs::equivalent compares the folders themselves, so the root is recognised however its path is
  // spelled.
  DosFiles files(root_, screen_,
                 [&](const fs::path& host) { return fs::equivalent(host, root) ? folder : nullptr; });
  files.OpenForInput("MYLONG~1.TUN", 1);
  EXPECT_EQ(files.ReadTextLine(1).Str(), "first");
  EXPECT_EQ(files.FileExists("MYLONG~1.TUN"), -1);
  EXPECT_EQ(files.FileExists("MYLONG~2.TUN"), 0);
  // The saved listing supplies SONGS, while A.TN inside it has to come from the disk because the
  // function returns null for that folder.
  EXPECT_EQ(files.FileExists("\\SONGS\\A.TN"), -1);
  EXPECT_EQ(ErrorOf([&] { files.OpenForInput("MISSING.TN", 2); }), err::kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { files.OpenForInput("SONGS\\", 2); }), err::kPathFileAccessError);
  // Read afresh, the added file takes ~1.
  EXPECT_EQ(ReadAll("MYLONG~1.TUN"), std::vector<std::string>{"added"});
}

// Needs a host file system that tells upper from lower case. SONG.TN already has a valid DOS name
// and keeps it, so song.tn gets the alias.
TEST_F(FilesTest, TwoHostNamesDifferingInCaseAreTwoFiles) {
  File("SONG.TN", "upper\r\n");
  File("song.tn", "lower\r\n");
  EXPECT_EQ(ReadAll("SONG.TN"), std::vector<std::string>{"upper"});
  EXPECT_EQ(ReadAll("SONG~1.TN"), std::vector<std::string>{"lower"});
}

TEST_F(FilesTest, SymbolicLinksAreFollowed) {
  // A sibling of the root, so the link really leads out of it. The root's own name is part of it,
  // which keeps it apart from other folders beside it.
  const fs::path outside = root_.parent_path() / (root_.filename().string() + "-outside");
  fs::create_directories(outside);
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before it is read.
  std::ofstream(outside / "far.tn") << "far\r\n";
  fs::create_directory_symlink(outside, root_ / "elsewhere");
  File("real.tn", "real\r\n");
  fs::create_symlink(root_ / "real.tn", root_ / "link.tn");
  EXPECT_EQ(ReadAll("ELSEWH~1\\FAR.TN"), std::vector<std::string>{"far"});
  EXPECT_EQ(ReadAll("LINK.TN"), std::vector<std::string>{"real"});
  // Removes a folder that lies outside root_, and leaves the link dangling so that the next check
  // can see a path through it fail as not found.
  fs::remove_all(outside);
  EXPECT_EQ(ErrorOf([&] { files_->OpenForInput("ELSEWH~1\\FAR.TN", 1); }), err::kPathNotFound);
}

TEST_F(FilesTest, AFileThatShrinksWhileOpenJustEndsSooner) {
  std::string bytes;
  // Roughly 229,000 bytes, far more than the reader takes in at once, so a good part is still
  // unread when the file shrinks.
  for (int i = 0; i < 20000; ++i) bytes += "LINE " + std::to_string(i) + "\r\n";
  File("BIG.TN", bytes);
  files_->OpenForInput("BIG.TN", 1);
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "LINE 0");
  fs::resize_file(root_ / "BIG.TN", 0);
  std::vector<std::string> lines;
  while (files_->AtEndOfFile(1) == 0) lines.push_back(files_->ReadTextLine(1).Str());
  // What was already buffered is still read, the last line perhaps cut short where the
  // buffer ended; nothing past the new end is.
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines.size(), 20000u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string expected = "LINE " + std::to_string(i + 1);
    if (i + 1 < lines.size()) {
      EXPECT_EQ(lines[i], expected);
    } else {
      EXPECT_EQ(expected.substr(0, lines[i].size()), lines[i]);
    }
  }
  EXPECT_EQ(ErrorOf([&] { files_->ReadTextLine(1); }), err::kInputPastEndOfFile);
}

TEST_F(FilesTest, AFileThatGrowsWhileOpenIsReadOn) {
  File("GROW.TN", "A\r\nB");
  files_->OpenForInput("GROW.TN", 1);
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "A");
  std::ofstream(root_ / "GROW.TN", std::ios::binary | std::ios::app) << "C\r\nD\r\n";
  // "B" had no line end when the file was opened. The reader must ask the file again before
  // treating it as finished, and so joins it with the appended "C".
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "BC");
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "D");
  EXPECT_EQ(files_->AtEndOfFile(1), -1);
}

TEST_F(FilesTest, AFileReplacedWhileOpenIsReadFromTheOneOpened) {
  File("SONG.TN", "OLD 1\r\nOLD 2\r\n");
  files_->OpenForInput("SONG.TN", 1);
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "OLD 1");
  File("NEW.TN", "NEW 1\r\n");
  // Renaming over SONG.TN changes which file the name leads to; the one already open lives on
  // until it is closed.
  fs::rename(root_ / "NEW.TN", root_ / "SONG.TN");
  EXPECT_EQ(files_->ReadTextLine(1).Str(), "OLD 2");
  EXPECT_EQ(files_->AtEndOfFile(1), -1);
  files_->CloseFile(1);
  EXPECT_EQ(ReadAll("SONG.TN"), std::vector<std::string>{"NEW 1"});
}

struct ExistsCase {
  std::string name;
  int16_t result;
};

// Names for which OpenForInput would raise an error, such as "*.TN" or "D:SONG.TN", must simply
// give 0 here.
TEST_F(FilesTest, FileExistsTellsWhetherTheFileOpensAndLeavesNothingOpen) {
  File("SONG.TN");
  File("SONGS/A.TN");
  Folder("SUB");
  const std::vector<ExistsCase> cases = {
      {"SONG.TN", -1},
      {"song.tn", -1},
      {"\\SONGS\\A.TN", -1},
      {"C:\\SONGS\\A.TN", -1},
      {"MISSING.TN", 0},
      {"SONG", 0},
      {"SUB", 0},
      {"\\", 0},
      {"", 0},
      {"*.TN", 0},
      {"SONG.T?", 0},
      {"D:SONG.TN", 0},
      {"A+B", 0},
      {"..\\SONG.TN", 0},
      {"\\MISSING\\A.TN", 0},
      {".TN", 0},
      {"LONGFILENAME.TUNE", 0},
  };
  // FileExists may open files along the way, so equal counts before and after show that each was
  // closed again, on the failing paths too.
  const int before = OpenDescriptorCount();
  for (const auto& c : cases) EXPECT_EQ(files_->FileExists(Text(c.name)), c.result) << c.name;
  EXPECT_EQ(OpenDescriptorCount(), before);
  // Nothing holds file number 1 either.
  files_->OpenForInput("SONG.TN", 1);
}

// Builds the expected free-space row from the host's own figures, capped at 2147483647, the
// largest signed 32-bit value: 3,000,000,000 free bytes are shown as 2147483647.
std::string FreeLine(const fs::path& root) {
  struct statvfs vfs {};
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns a string.
  EXPECT_EQ(statvfs(root.c_str(), &vfs), 0);
  const unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return " " + std::to_string(std::min<unsigned long long>(bytes, 2147483647ULL)) + " Bytes free";
}

struct ListingCase {
  std::vector<std::string> hostFiles;
  std::string pattern;
  std::vector<std::string> rows;  // "FREE" stands for the free-space line
};

// An entry is 18 columns wide, so four take 72. A full last row is followed by an empty one before
// the free-space line: four files give that gap, while five end in a short row and do not. Entries
// come out sorted, dot files are left out, and the header stays "C:\" for a subfolder.
TEST_F(FilesTest, ListFilesWritesFourEntriesToARow) {
  const std::string a = "A       .TN       ";
  const std::string b = "B       .TN       ";
  const std::string c = "C       .TN       ";
  const std::string d = "D       .TN       ";
  const std::string e = "E       .TN       ";
  const std::string f = "F       .TN       ";
  const std::string g = "G       .TN       ";
  const std::string h = "H       .TN       ";
  // Strips trailing blanks to match what Rows returns. A string of blanks alone becomes empty, as
  // npos + 1 wraps to 0.
  auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  const std::vector<ListingCase> cases = {
      {{"a.tn"}, "*.TN", {"C:\\", trim(a), "FREE", ""}},
      {{"a.tn", "b.tn", "c.tn", "d.tn"}, "*.TN", {"C:\\", trim(a + b + c + d), "", "FREE", ""}},
      {{"a.tn", "b.tn", "c.tn", "d.tn", "e.tn"}, "*.TN", {"C:\\", trim(a + b + c + d), trim(e), "FREE", ""}},
      {{"h.tn", "g.tn", "f.tn", "e.tn", "d.tn", "c.tn", "b.tn", "a.tn"},
       "*.TN",
       {"C:\\", trim(a + b + c + d), trim(e + f + g + h), "", "FREE", ""}},
      {{"a.tn", "b.txt", "c", ".d.tn", "e.tn"}, "*.tn", {"C:\\", trim(a + e), "FREE", ""}},
      {{"SONGS/a.tn", "b.tn"}, "\\SONGS\\*.TN", {"C:\\", trim(a), "FREE", ""}},
      {{"SONGS/a.tn", "SONGS/x.doc"}, "SONGS\\", {"C:\\", trim(a + "X       .DOC      "), "FREE", ""}},
      {{"SONGS/a.tn"}, "*.*", {"C:\\", "SONGS       <DIR>", "FREE", ""}},
      {{"README", "My Long Song.tune"}, "", {"C:\\", "MYLONG~1.TUN      README", "FREE", ""}},
  };
  for (const auto& lc : cases) {
    // Empties the root between cases, or files from earlier ones would appear in the listing.
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& name : lc.hostFiles) File(name);
    screen_.ClearScreen();
    files_->ListFiles(Text(lc.pattern));
    std::vector<std::string> expected = lc.rows;
    for (auto& row : expected) {
      // Filled in right after the listing, because the free space can change from one case to the
      // next.
      if (row == "FREE") row = FreeLine(root_);
    }
    EXPECT_EQ(Rows(screen_, static_cast<int>(expected.size())), expected) << "pattern: " << lc.pattern;
    // The cursor ends in column 1 of the row after the free-space line.
    EXPECT_EQ(screen_.Cursor().row, static_cast<int>(expected.size())) << "pattern: " << lc.pattern;
    EXPECT_EQ(screen_.Cursor().column, 1) << "pattern: " << lc.pattern;
  }
}

TEST_F(FilesTest, ListFilesPutsEntriesAtColumns1_19_37And55) {
  File("ALPHA.TN");
  File("BETA.TN");
  Folder("SONGS");
  files_->ListFiles("");
  // RowText keeps the padding, so this compares exact columns, including the 18 blanks of the
  // unused fourth place.
  EXPECT_EQ(screen_.RowText(2).substr(0, 72),
            "ALPHA   .TN       BETA    .TN       SONGS       <DIR>                   ");
  EXPECT_EQ(screen_.RowText(2).substr(72), std::string(8, ' '));
}

// The header is written before the search fails, so it stays and the cursor waits on row 2. A
// missing folder, or a file used as one, also gives "file not found" here, not a path error, and a
// dot file stays unlisted even when its alias is named.
TEST_F(FilesTest, ListFilesWithNoMatchLeavesTheHeaderAndRaises53) {
  File("a.tn");
  File("SONGS/x.doc");
  File(".hidden.tn");
  const std::vector<std::string> patterns = {"*.XYZ", "\\MISSING\\*.TN", "SONGS\\*.TN", "A.TN\\*.*",
                                             "HIDDEN~1.TN"};
  for (const auto& pattern : patterns) {
    screen_.ClearScreen();
    EXPECT_EQ(ErrorOf([&] { files_->ListFiles(Text(pattern)); }), err::kFileNotFound) << pattern;
    EXPECT_EQ(Rows(screen_, 3), (std::vector<std::string>{"C:\\", "", ""})) << pattern;
    EXPECT_EQ(screen_.Cursor().row, 2) << pattern;
    EXPECT_EQ(screen_.Cursor().column, 1) << pattern;
  }
}

// The drive and the form of the pattern are checked ahead of the header, so row 1 must still be
// blank.
TEST_F(FilesTest, ListFilesRefusesABadPatternBeforeWritingAnything) {
  File("a.tn");
  const std::vector<std::pair<std::string, int>> cases = {
      {"A:\\X\\*.TN", err::kDeviceUnavailable},
      {"D:*.TN", err::kDeviceUnavailable},
      {"..\\*.TN", err::kBadFileName},
      {"A+B\\*.TN", err::kBadFileName},
  };
  for (const auto& [pattern, error] : cases) {
    screen_.ClearScreen();
    EXPECT_EQ(ErrorOf([&] { files_->ListFiles(Text(pattern)); }), error) << pattern;
    EXPECT_EQ(Rows(screen_, 1), std::vector<std::string>{""}) << pattern;
  }
}

TEST_F(FilesTest, ListFilesScrollsTheViewportWhenItRunsOut) {
  for (char c = 'A'; c <= 'Z'; ++c) File(std::string(1, c) + std::string(1, c) + ".TN");
  // Five rows, fewer than the listing needs, so it has to scroll.
  screen_.SetViewport(20, 24);
  files_->ListFiles("*.TN");
  // 26 entries: 7 rows, the last with two; then the line end and the free-space line.
  const auto rows = Rows(screen_, 25);
  // The header, seven entry rows, the free-space line and the cursor's row make ten lines in five
  // rows. The first five scroll away, leaving entry row five (entries 17 to 20) at the top, on
  // screen row 20.
  EXPECT_EQ(rows[19], "QQ      .TN       RR      .TN       SS      .TN       TT      .TN");
  EXPECT_EQ(rows[20], "UU      .TN       VV      .TN       WW      .TN       XX      .TN");
  EXPECT_EQ(rows[21], "YY      .TN       ZZ      .TN");
  EXPECT_EQ(rows[22], FreeLine(root_));
  EXPECT_EQ(rows[23], "");
  EXPECT_EQ(screen_.Cursor().row, 24);
}

// Every frame a display is sent, as the rows of text it shows.
class FrameRecorder : public Display {
 public:
  // Joins the cells without row breaks. An entry can still be found by a plain search, since four
  // entries fill 72 columns and none runs over a row's end.
  void Present(const ScreenCells& cells, const CursorView& /*cursor*/) override {
    std::string text;
    for (const Cell& cell : cells) text += static_cast<char>(cell.code);
    frames.push_back(text);
  }
  std::vector<std::string> frames;
};

TEST_F(FilesTest, ALongListingReachesTheDisplayInFewFramesWithEveryEntryOnOne) {
  constexpr int kSongs = 400;  // 100 rows through a viewport of 19
  for (int i = 0; i < kSongs; ++i) File("S" + std::to_string(i) + ".TN");
  FrameRecorder recorder;
  // A separate screen is needed because screen_ already draws on display_. The recorder, the
  // screen and the files are declared in the order they depend on each other.
  TextScreen screen(recorder, keys_, bell_);
  DosFiles files(root_, screen);
  screen.SetViewport(6, 24);
  files.ListFiles("*.TN");
  // The viewport, the header, a frame for each 16 rows at most, the last line end and the
  // free-space line's two pieces; not one for every entry.
  constexpr std::size_t kRows = kSongs / 4;
  // With 100 rows this allows 5 + 115 / 16 = 12 frames.
  EXPECT_LE(recorder.frames.size(), 5 + (kRows + 15) / 16);
  for (int i = 0; i < kSongs; ++i) {
    std::string entry = "S" + std::to_string(i);
    // Padding to the full eight columns keeps names apart: "S1" becomes "S1      .TN ", which does
    // not match inside S10 or S100.
    entry.resize(8, ' ');
    entry += ".TN ";
    const bool shown =
        std::any_of(recorder.frames.begin(), recorder.frames.end(),
                    [&](const std::string& frame) { return frame.find(entry) != std::string::npos; });
    EXPECT_TRUE(shown) << entry;
  }
}

}  // namespace
}  // namespace tunx

// SPDX-License-Identifier: MIT
#include "platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace tunx {
namespace {

namespace fs = std::filesystem;

// Serves as both user and group id in the chown, setgid and setuid calls below.
constexpr uid_t kNobody = 65534;

// A file that cannot be opened reads as empty, the same as an empty one. On a FIFO the open waits
// for a writer, and the read ends when the last writer closes.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Follows symbolic links, so a link's name gives the mode of the file it leads to.
struct stat Stat(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

class OutputFileTest : public ::testing::Test {
 public:
  // Also called by hand for each row of the table test. Each call must be paired with TearDown: a
  // second SetUp in a row would save 022 as the previous mask and lose the process's own.
  void SetUp() override {
    folder_.Folder("other");
    // Mode 0755 lets a child running as nobody enter and read the folder but not create names in
    // it.
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    // Fixes the mode a new file gets whatever the shell's mask was: 0666 less 022 is the 0644 that
    // the new-file row expects.
    previousMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(previousMask_);
    folder_.Empty();
  }
  // The mode is set by chmod because the umask does not apply there: 0666 stays 0666, where a
  // creating open would have cut it to 0644. A name may lead into a subfolder, as
  // "other/target.wav" does.
  fs::path Make(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    const fs::path path = folder_ / name;
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before its mode changes.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
  }
  // Every name in the folder and below it, folders marked with a trailing "/".
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
      // is_directory looks through a link, hence the second test: a link to a folder is listed
      // without the slash.
      names.push_back(entry.path().lexically_relative(folder_.path()).string() +
                      (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    }
    // Directory order is unspecified. Expected lists are compared element by element and so must
    // be in byte order too, as in "link.wav", "other/", "other/target.wav".
    std::sort(names.begin(), names.end());
    return names;
  }

  // Public because the table's lambdas are not members and reach the folder through a fixture
  // reference.
  TempFolder folder_{"tunx-output"};

 private:
  mode_t previousMask_ = 0;
};

// Runs `body` in a child process as a caller whom permissions bind (as nobody when the tests
// run as root); its exit status, or -1.
int AsCaller(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // The child leaves through _exit, so it neither runs the test program's exit handlers nor
  // flushes its copied output buffers a second time.
  if (pid == 0) {
    // The group goes first: once the user is no longer root, setgid would be refused. Status 99
    // keeps a failed switch apart from the body's own results.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(99);
    ::_exit(body());
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// What each kind of OUT gets: a row sets the folder up and names OUT, `check` looks at the
// folder afterwards. `problem` is the failure expected, empty for success.
struct KindCase {
  std::string label;
  // An empty string means the row could not be set up, and stops the test.
  std::function<std::string(OutputFileTest&)> setUp;  // gives OUT
  std::string problem;
  std::vector<std::string> names;  // the folder afterwards
  // Null where the name list and contents say enough.
  std::function<void(OutputFileTest&)> check;
  std::string contents = "new contents";  // what is written
};

TEST_F(OutputFileTest, EachKindOfOutGetsTheContentsWholeOrIsLeftAlone) {
  // 251 plus the four bytes of ".wav". A temporary name made by lengthening this one would be over
  // the limit.
  const std::string longName = std::string(251, 'n') + ".wav";  // 255 bytes, the most a name may have
  auto& f = *this;
  // One row captures longName by reference, so that string has to outlive the table.
  const KindCase cases[] = {
      {"a new file, made with the umask's mode",
       [](OutputFileTest& t) { return (t.folder_ / "new.wav").string(); },
       "",
       {"new.wav", "other/"},
       [](OutputFileTest& t) { EXPECT_EQ(Stat(t.folder_ / "new.wav").st_mode & 07777, 0644u); }},
      {"a name of 255 bytes", [&](OutputFileTest& t) { return (t.folder_ / longName).string(); }, "",
       std::vector<std::string>{longName, "other/"}, nullptr},
      {"a private file stays private",
       [](OutputFileTest& t) { return t.Make("private.wav", "old", 0600).string(); },
       "",
       {"other/", "private.wav"},
       [](OutputFileTest& t) { EXPECT_EQ(Stat(t.folder_ / "private.wav").st_mode & 07777, 0600u); }},
      {"a replaced file keeps its owner and group where the caller may set them",
       [](OutputFileTest& t) {
         const fs::path path = t.Make("owned.wav", "old", 0640);
         // Only root may give a file away. For other callers the file keeps their own id, and the
         // check below expects that instead.
         if (::geteuid() == 0 && ::chown(path.c_str(), kNobody, kNobody) != 0) return std::string();
         return path.string();
       },
       "",
       {"other/", "owned.wav"},
       [](OutputFileTest& t) {
         const struct stat st = Stat(t.folder_ / "owned.wav");
         EXPECT_EQ(st.st_uid, ::geteuid() == 0 ? kNobody : ::geteuid());
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      {"a symbolic link into another folder: written where it points, a chain followed",
       [](OutputFileTest& t) {
         t.Make("other/target.wav", "old", 0600);
         // A relative target is resolved from the link's own folder, while the next link holds an
         // absolute path, so the chain covers both forms.
         fs::create_symlink("other/target.wav", t.folder_ / "hop.wav");
         fs::create_symlink(t.folder_ / "hop.wav", t.folder_ / "link.wav");
         return (t.folder_ / "link.wav").string();
       },
       "",
       {"hop.wav", "link.wav", "other/", "other/target.wav"},
       [](OutputFileTest& t) {
         // Renaming a new file over the link would have turned this name into a regular file.
         EXPECT_TRUE(fs::is_symlink(t.folder_ / "link.wav"));
         EXPECT_EQ(fs::read_symlink(t.folder_ / "hop.wav"), "other/target.wav");
         EXPECT_EQ(Stat(t.folder_ / "other/target.wav").st_mode & 07777, 0600u);
       }},
      {"a symbolic link to nothing",
       [](OutputFileTest& t) {
         fs::create_symlink("other/none.wav", t.folder_ / "dangling.wav");
         return (t.folder_ / "dangling.wav").string();
       },
       "is a symbolic link to nothing",
       {"dangling.wav", "other/"},
       nullptr},
      {"a hard link: written in place, so both names still show one file",
       [](OutputFileTest& t) {
         // Far longer than the 12 bytes written over it, so writing in place without cutting the
         // file would leave a tail of 'o' that the comparison of contents catches.
         const fs::path path = t.Make("linked.wav", std::string(100000, 'o'), 0640);
         fs::create_hard_link(path, t.folder_ / "other/twin.wav");
         return path.string();
       },
       "",
       {"linked.wav", "other/", "other/twin.wav"},
       [](OutputFileTest& t) {
         EXPECT_EQ(ReadAll(t.folder_ / "other/twin.wav"), "new contents");
         // Replacing the name by a rename would leave the twin with the old bytes and drop this
         // count to 1.
         EXPECT_EQ(Stat(t.folder_ / "linked.wav").st_nlink, 2u);
         EXPECT_EQ(Stat(t.folder_ / "linked.wav").st_mode & 07777, 0640u);
       }},
      {"a hard link emptied",
       [](OutputFileTest& t) {
         const fs::path path = t.Make("emptied.wav", "old");
         fs::create_hard_link(path, t.folder_ / "other/twin.wav");
         return path.string();
       },
       "",
       {"emptied.wav", "other/", "other/twin.wav"},
       [](OutputFileTest& t) { EXPECT_EQ(fs::file_size(t.folder_ / "other/twin.wav"), 0u); },
       ""},
      {"a device", [](OutputFileTest&) { return std::string("/dev/null"); }, "", {"other/"}, nullptr},
      {"a full device", [](OutputFileTest&) { return std::string("/dev/full"); }, "No space left on device",
       std::vector<std::string>{"other/"}, nullptr},
      {"a folder", [](OutputFileTest& t) { return (t.folder_ / "other").string(); }, "not a regular file",
       std::vector<std::string>{"other/"}, nullptr},
      {"a folder that does not exist", [](OutputFileTest& t) { return (t.folder_ / "none/x.wav").string(); },
       "No such file or directory", std::vector<std::string>{"other/"}, nullptr},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Undoes the fixture's own SetUp or the previous row's, so every row starts with just "other/"
    // and the saved umask stays right.
    TearDown();
    SetUp();
    const std::string out = c.setUp(f);
    ASSERT_FALSE(out.empty());
    // Only regular files are read back: /dev/full supplies zero bytes without end, so reading it
    // whole would never finish.
    const std::string before = fs::is_regular_file(out) ? ReadAll(out) : "";
    std::string problem;
    const bool written = WriteFileAtomically(out, c.contents, problem);
    EXPECT_EQ(written, c.problem.empty()) << problem;
    EXPECT_EQ(problem, c.problem);
    if (fs::is_regular_file(out)) {
      EXPECT_EQ(ReadAll(out), written ? c.contents : before);
    }
    EXPECT_EQ(Names(), c.names);
    if (c.check) c.check(f);
  }
}

// A FIFO is opened at once (its reader awaited, as by any writer) and given the finished
// contents; so is a pipe reached through a link.
TEST_F(OutputFileTest, AFifoGetsTheFinishedContents) {
  const fs::path fifo = folder_ / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string received;
  // Opening either end of a FIFO waits for the other, so reader and writer need separate threads
  // or the test would hang.
  std::thread reader([&] { received = ReadAll(fifo); });
  std::string problem;
  EXPECT_TRUE(WriteFileAtomically(fifo.string(), "through the pipe", problem)) << problem;
  // The string belongs to the reader thread until this join. It also means no second thread is
  // running at the fork below.
  reader.join();
  EXPECT_EQ(received, "through the pipe");

  // A link that leads to a pipe with no name of its own, as /dev/stdout does.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(pipe[1], STDOUT_FILENO);
    ::close(pipe[0]);
    ::close(pipe[1]);
    std::string childProblem;
    ::_exit(WriteFileAtomically("/dev/stdout", "through stdout", childProblem) ? 0 : 1);
  }
  ::close(pipe[1]);
  received.clear();
  char buffer[256];
  ssize_t n = 0;
  // End of file comes only when no write end is open, which is why the parent closes its own copy
  // before reading.
  while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0)
    received.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  EXPECT_EQ(received, "through stdout");
  EXPECT_EQ(Names(), (std::vector<std::string>{"other/", "pipe.wav"}));
}

// Refusals that permissions make: for nobody when the tests run as root. Nothing changes.
TEST_F(OutputFileTest, WhatTheCallerMayNotWriteIsRefusedAndSaysWhy) {
  // Anyone may write this file, so the folder is the only obstacle and the longer message is
  // expected.
  const fs::path kept = Make("kept.wav", "old", 0666);
  const fs::path readOnly = Make("read-only.wav", "old", 0444);
  // Mode 0555 takes write permission from the owner as well, so the refusals also hold when the
  // tests run as an ordinary user.
  fs::permissions(folder_.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  struct Case {
    fs::path out;
    std::string problem;
  };
  const Case cases[] = {
      {kept,
       "its folder cannot be written, and the new file is made there before it takes this name "
       "(Permission denied)"},
      {readOnly, "Permission denied"},
      {folder_ / "new.wav", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string expected = c.problem;
    const fs::path out = c.out;
    // A failed expectation inside the child would not reach the parent, so the outcome travels as
    // exit status: 0 for the expected refusal, 1 for a write that succeeded, 2 for a different
    // message.
    EXPECT_EQ(AsCaller([&] {
                std::string problem;
                if (WriteFileAtomically(out.string(), "new", problem)) return 1;
                return problem == expected ? 0 : 2;
              }),
              0);
  }
  // An owner who is not root needs write permission back before the folder's entries can be
  // removed.
  fs::permissions(folder_.path(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(ReadAll(kept), "old");
  EXPECT_EQ(ReadAll(readOnly), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"kept.wav", "other/", "read-only.wav"}));
}

// However the program ends before Commit, OUT is as it was and nothing is beside it. The
// unnamed file cannot be seen even while it fills; the named one, which file systems without
// unnamed files get, goes with every signal that ends the program but SIGKILL.
TEST_F(OutputFileTest, NoEndingLeavesAnything) {
  struct Case {
    int signal;  // 0: the object destroyed without a commit
    OutputFile::Temporary temporary;
  };
  std::vector<Case> cases;
  // Apart from 0, signals whose default action ends the process. With the two real-time ones below
  // that makes 23 cases for each kind of temporary.
  const int caught[] = {0,       SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGUSR1,
                        SIGALRM, SIGPWR, SIGIO,   SIGSYS,  SIGTRAP, SIGSTKFLT, SIGILL,
                        SIGABRT, SIGBUS, SIGFPE,  SIGSEGV, SIGXCPU, SIGVTALRM, SIGPROF};
  for (const auto temporary : {OutputFile::Temporary::kUnnamedWherePossible, OutputFile::Temporary::kNamed}) {
    for (const int signal : caught) cases.push_back({signal, temporary});
    cases.push_back({SIGRTMIN, temporary});
    cases.push_back({SIGRTMAX, temporary});
  }
  // No handler can run on SIGKILL, so a named file would stay behind. An unnamed one is freed by
  // the kernel when its descriptor closes.
  cases.push_back({SIGKILL, OutputFile::Temporary::kUnnamedWherePossible});

  const fs::path kept = Make("kept.wav", "precious");
  for (const Case& c : cases) {
    const bool named = c.temporary == OutputFile::Temporary::kNamed;
    SCOPED_TRACE(std::string(c.signal == 0 ? "no commit" : strsignal(c.signal)) + (named ? ", named" : ""));
    // Tells the parent that the child has finished writing, so the signal cannot arrive before
    // there is a temporary to clean up.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Several of these signals dump core by default, and a limit of zero keeps core files from
      // being written.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      // Under the sanitizers their own handlers would turn a fault into a report and an exit;
      // the program's own disposition of the signal is what is tested.
      for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(fault, SIG_DFL);
      {
        // The inner block matters when there is no signal: _exit runs no destructors, so the
        // object has to go out of scope first.
        OutputFile out(kept.string(), c.temporary);
        out.Write(std::string(1 << 20, 'x'));
        if (c.signal != 0) {
          const char byte = out.ok() ? 1 : 0;
          [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
          // pause returns after a handled signal, so the loop leaves the signal itself as the only
          // way out.
          for (;;) ::pause();
        }
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    if (c.signal != 0) {
      // The parent has closed its write end, so a child that died early gives 0 here instead of a
      // wait without end.
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      EXPECT_EQ(byte, 1);
      // While it is being written: a hidden name, or nothing at all.
      const auto names = Names();
      // "kept.wav" and "other/", plus the temporary if it has a name. The count of 2 relies on the
      // test folder's file system supporting unnamed files.
      EXPECT_EQ(names.size(), named ? 3u : 2u);
      if (named) {
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                [](const std::string& n) { return n.rfind(".tunx-", 0) == 0; }));
      }
      ::kill(pid, c.signal);
    }
    ::close(ready[0]);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
    } else {
      // Cleaning up and then exiting normally would not pass: the parent must still see the signal
      // as the cause of death.
      EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal) << raw;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept.wav", "other/"}));
    EXPECT_EQ(ReadAll(kept), "precious");
  }
}

// The descriptor is what a library writing for itself needs: it may seek back and rewrite.
TEST_F(OutputFileTest, TheDescriptorMaySeekBackAndRewrite) {
  for (const auto temporary : {OutputFile::Temporary::kUnnamedWherePossible, OutputFile::Temporary::kNamed}) {
    // Both passes use this name, so the second commit replaces the file left by the first.
    const fs::path path = folder_ / "sought.wav";
    OutputFile out(path.string(), temporary);
    out.Write("HEADER--body");
    // Overwrites the first 6 of 12 bytes without moving the file offset. Had Write held its bytes
    // back until Commit, they would land on top and "HEADER" would return.
    ASSERT_EQ(::pwrite(out.fd(), "header", 6, 0), 6);
    ASSERT_TRUE(out.Commit()) << out.problem();
    EXPECT_EQ(ReadAll(path), "header--body");
    EXPECT_EQ(Names(), (std::vector<std::string>{"other/", "sought.wav"}));
  }
}

}  // namespace
}  // namespace tunx

namespace tunx {
namespace {

// Five parts, each kind of file a part can replace: a file, a symbolic link to one, nothing
// yet, a file with a second name, and last the one that fails.
class OutputFileSetTest : public OutputFileTest {
 public:
  void SetUp() override {
    OutputFileTest::SetUp();
    Make("P1", "old 1");
    Make("other/target", "old 2");
    fs::create_symlink("other/target", folder_ / "P2");
    Make("P4", "old 4");
    fs::create_hard_link(folder_ / "P4", folder_ / "other/twin");
  }
  std::vector<std::string> Parts() const {
    std::vector<std::string> paths;
    for (const char* name : {"P1", "P2", "P3", "P4", "P5"}) paths.push_back((folder_ / name).string());
    return paths;
  }
  // The folder as SetUp made it, and P5 as `p5` says.
  void ExpectUnharmed(const std::vector<std::string>& p5Names) const {
    std::vector<std::string> names = {"P1", "P2", "P4", "other/", "other/target", "other/twin"};
    names.insert(names.end(), p5Names.begin(), p5Names.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(ReadAll(folder_ / "P1"), "old 1");
    EXPECT_TRUE(fs::is_symlink(folder_ / "P2"));
    EXPECT_EQ(fs::read_symlink(folder_ / "P2"), "other/target");
    EXPECT_EQ(ReadAll(folder_ / "other/target"), "old 2");
    EXPECT_EQ(ReadAll(folder_ / "P4"), "old 4");
    EXPECT_EQ(Stat(folder_ / "P4").st_ino, Stat(folder_ / "other/twin").st_ino);
  }
};

TEST_F(OutputFileSetTest, AllPartsTakeTheirPlacesTogether) {
  {
    OutputFileSet set;
    for (const std::string& path : Parts()) ASSERT_TRUE(set.Add(path, "new " + path.substr(path.size() - 1)));
    // Made, and nothing named yet.
    EXPECT_EQ(ReadAll(folder_ / "P1"), "old 1");
    EXPECT_FALSE(fs::exists(folder_ / "P3"));
    ASSERT_TRUE(set.Commit()) << set.problem();
  }
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5", "other/", "other/target", "other/twin"}));
  EXPECT_EQ(ReadAll(folder_ / "P1"), "new 1");
  EXPECT_TRUE(fs::is_symlink(folder_ / "P2"));
  EXPECT_EQ(ReadAll(folder_ / "other/target"), "new 2");
  EXPECT_EQ(ReadAll(folder_ / "P3"), "new 3");
  EXPECT_EQ(Stat(folder_ / "P3").st_mode & 07777, 0644u);
  EXPECT_EQ(ReadAll(folder_ / "other/twin"), "new 4");
  EXPECT_EQ(Stat(folder_ / "P4").st_ino, Stat(folder_ / "other/twin").st_ino);
}

// The last part fails while it is made, or after every part is made, as the parts take their
// names: either way every file is as it was, and nothing of the set is left.
TEST_F(OutputFileSetTest, ALaterPartFailingHarmsNoFileAndLeavesNothing) {
  const struct {
    std::string label;
    std::function<void(OutputFileSetTest&)> beforeAdd, beforeCommit;
    std::vector<std::string> p5Names;
    std::string problem;
    bool inCommit;
  } cases[] = {
      {"a folder in its place",
       [](OutputFileSetTest& t) { t.folder_.Folder("P5"); },
       nullptr,
       {"P5/"},
       "not a regular file",
       false},
      {"a link to nothing",
       [](OutputFileSetTest& t) { fs::create_symlink("nowhere", t.folder_ / "P5"); },
       nullptr,
       {"P5"},
       "is a symbolic link to nothing",
       false},
      {"made a folder before the commit",
       [](OutputFileSetTest& t) { t.Make("P5", "old 5"); },
       [](OutputFileSetTest& t) {
         fs::remove(t.folder_ / "P5");
         t.folder_.Folder("P5");
         t.Make("P5/inside", "");
       },
       {"P5/", "P5/inside"},
       std::strerror(EPERM),
       true},
      {"made by someone else before the commit",
       nullptr,
       [](OutputFileSetTest& t) { t.Make("P5", "theirs"); },
       {"P5"},
       std::strerror(EEXIST),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.beforeAdd) c.beforeAdd(*this);
    {
      OutputFileSet set;
      bool added = true;
      for (const std::string& path : Parts()) added = added && set.Add(path, "new");
      EXPECT_EQ(added, c.inCommit);
      if (c.beforeCommit) c.beforeCommit(*this);
      EXPECT_FALSE(set.Commit());
      EXPECT_EQ(set.problem(), c.problem);
      EXPECT_EQ(set.failedPath(), (folder_ / "P5").string());
    }
    ExpectUnharmed(c.p5Names);
    if (c.label == "made by someone else before the commit") {
      EXPECT_EQ(ReadAll(folder_ / "P5"), "theirs");
    }
    fs::remove_all(folder_ / "P5");
  }
}

// Each part is closed once made: ten thousand of them need no more descriptors than one.
TEST_F(OutputFileSetTest, TenThousandPartsUnderALowDescriptorLimit) {
  constexpr int kParts = 10000;
  folder_.Folder("parts");
  const fs::path parts = folder_ / "parts";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit few{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(2);
    OutputFileSet set;
    for (int i = 1; i <= kParts; ++i) {
      if (!set.Add((parts / ("P-" + std::to_string(i))).string(), std::to_string(i))) ::_exit(3);
    }
    ::_exit(set.Commit() ? 0 : 4);
  }
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(parts)) {
    const std::string name = entry.path().filename().string();
    ASSERT_EQ(name.rfind("P-", 0), 0u) << name;
    EXPECT_EQ(ReadAll(entry.path()), name.substr(2));
    ++count;
  }
  EXPECT_EQ(count, kParts);
}

}  // namespace
}  // namespace tunx

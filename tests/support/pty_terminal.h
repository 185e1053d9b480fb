// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunx {

// One cell of the emulated terminal's screen.
struct ScreenCell {
  char32_t codePoint = U' ';  // a blank for a cell never written
  int foreground = -1;        // indexed colour 0-255; -1 the terminal's default; -2 direct RGB
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// What the emulated terminal answers when the child asks: libvterm answers the device
// attributes request (and the cursor position) but knows nothing of the kitty keyboard
// protocol; a terminal that speaks the protocol answers its question on the flags as well;
// and one may answer nothing at all.
enum class TerminalAnswers { kDeviceAttributes, kKeyboardProtocol, kNothing };

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  std::string term{"xterm-256color"};
  std::string locale{"C.UTF-8"};
  // More variables for the child; an empty value removes the variable.
  std::vector<std::pair<std::string, std::string>> environment{};
  std::string workingDirectory{};  // empty: the test's own
  // Signals the child starts with ignored, as under nohup.
  std::vector<int> ignoredSignals{};
  TerminalAnswers answers = TerminalAnswers::kDeviceAttributes;
  // Answers wait until ReleaseAnswers, as over a slow line.
  bool holdAnswers = false;
};

// A child process on a pseudo-terminal whose output runs through a real terminal emulator
// (libvterm), so tests see the screen a user would see. Every wait has a timeout, so a
// child that misbehaves fails a test instead of hanging it; the destructor kills a child
// that is still running. In a sanitizer build the child's sanitizer reports go to a log of
// their own (its standard error may be set aside, or be the screen), and the destructor
// fails the test that ran it when the log holds any.
class PtyTerminal {
 public:
  using Milliseconds = std::chrono::milliseconds;
  static constexpr Milliseconds kDefaultTimeout{5000};

  // Runs `child` in a forked process on the terminal; its return value is the exit status.
  // `reportFd` is a pipe back to the test (see Reports). Never returns in the child.
  using ChildFunction = std::function<int(int reportFd)>;
  static std::unique_ptr<PtyTerminal> Run(const ChildFunction& child, const PtyOptions& options = {});
  // Runs a program on the terminal (argv[0] a path).
  static std::unique_ptr<PtyTerminal> Exec(const std::vector<std::string>& argv,
                                           const PtyOptions& options = {});

  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Input, as if typed.
  void Write(std::string_view bytes);
  // Sends the answers held back so far, and from now on answers at once.
  void ReleaseAnswers();
  // Sends a signal to the child.
  void Signal(int sig);
  // Changes the terminal's size (the child gets SIGWINCH).
  void Resize(int rows, int columns);
  // The terminal goes away, as when its window is closed: the child gets SIGHUP, and reads
  // and writes on the terminal fail. Output already taken in stays on the screen.
  void HangUp();
  // Keeps the terminal open past the child, as the shell that started it would, so that
  // what was typed and never read stays there for UnreadInput. Call while the child runs.
  void HoldInput();
  // What a program reading the terminal after the child would get at once: every byte typed
  // that nobody has read. Needs HoldInput; leaves the terminal's modes as they were.
  std::string UnreadInput();
  // How many bytes of that there are now, without taking them. Needs HoldInput.
  size_t UnreadInputSize() const;

  // Takes in what the child has written, waiting up to `wait` for the first of it.
  // Returns the number of bytes taken in.
  size_t Pump(Milliseconds wait = Milliseconds(0));
  // Pumps until nothing more arrives for `quiet` (at most `timeout` in all): the kernel
  // passes a pseudo-terminal's output on a little after the child's write returns.
  void Settle(Milliseconds quiet = Milliseconds(100), Milliseconds timeout = kDefaultTimeout);
  // Pumps until `condition` holds; false when `timeout` passes first.
  bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout = kDefaultTimeout);
  // Until the UTF-8 `text` appears somewhere on the screen.
  bool WaitForText(std::string_view text, Milliseconds timeout = kDefaultTimeout);
  // Until `text` is among the child's reports not yet taken.
  bool WaitForReport(std::string_view text, Milliseconds timeout = kDefaultTimeout);
  // Until the child has ended and its last output is taken in: the raw wait status, or
  // nullopt when it is still running at the timeout.
  std::optional<int> WaitForExit(Milliseconds timeout = kDefaultTimeout);

  // The screen, 0-based.
  int Rows() const;
  int Columns() const;
  ScreenCell CellAt(int row, int column) const;
  std::string RowText(int row) const;  // UTF-8, trailing blanks kept
  std::string ScreenText() const;      // every row, each followed by '\n'
  std::pair<int, int> Cursor() const;  // row, column
  bool CursorVisible() const;
  int CursorShape() const;  // libvterm's VTERM_PROP_CURSORSHAPE_* value
  bool CursorBlinks() const;
  bool AltScreen() const;  // whether the alternate screen is showing
  int Bells() const;
  // The kitty keyboard protocol's stack of keyboard modes for the main or the alternate
  // screen, as the child has pushed and popped (whatever the terminal answers), oldest first.
  std::vector<int> KeyboardModes(bool alternate) const;

  // Everything the child wrote to the terminal so far, as bytes.
  const std::string& Output() const;
  // What the child wrote to its report pipe and no TakeReports has taken yet.
  const std::string& Reports() const;
  std::string TakeReports();
  // The terminal's current modes (echo, canonical input, ...), as the child left them.
  termios Modes() const;
  pid_t Pid() const;
  // The child's sanitizer reports so far, taken: the destructor no longer sees them. Empty
  // outside a sanitizer build.
  std::string TakeSanitizerReports();
  static bool Sanitized();

 private:
  PtyTerminal();
  struct State;
  std::unique_ptr<State> state_;
  // Forks; `inChild` runs in the child on the terminal and must not return.
  static std::unique_ptr<PtyTerminal> Launch(const std::function<void(int reportFd)>& inChild,
                                             const PtyOptions& options);
};

// "exited with 3", "killed by signal 11", for failure messages.
std::string DescribeWaitStatus(int status);

}  // namespace tunx

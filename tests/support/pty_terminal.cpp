// SPDX-License-Identifier: MIT
#include "support/pty_terminal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "support/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define TUNX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define TUNX_SANITIZED 1
#endif
#endif

namespace tunx {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int ColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;
}

#if defined(TUNX_SANITIZED)
constexpr bool kSanitized = true;

// Adds the log's path to a sanitizer's options, keeping whatever else they say.
void SetLogPath(const char* variable, const std::string& path) {
  const char* before = std::getenv(variable);
  std::string options = before != nullptr ? before : "";
  if (!options.empty()) options += ":";
  options += "log_path=" + path;
  setenv(variable, options.c_str(), 1);
}
#else
constexpr bool kSanitized = false;
#endif

#ifndef TUNX_DEADLINE_SCALE
#define TUNX_DEADLINE_SCALE 1
#endif

// The child runs several times slower under the sanitizers, and slower again on a loaded
// machine: every wait here is stretched by the build's TUNX_DEADLINE_SCALE and by the
// environment variable of that name when it is set. A longer wait only makes a test that
// fails take longer to say so, and a quiet spell longer before output counts as settled.
Milliseconds Scaled(Milliseconds wait) {
  static const double scale = [] {
    double s = TUNX_DEADLINE_SCALE;
    if (const char* env = std::getenv("TUNX_DEADLINE_SCALE"); env != nullptr && std::atof(env) > 0) {
      s *= std::atof(env);
    }
    return s;
  }();
  return Milliseconds(static_cast<Milliseconds::rep>(static_cast<double>(wait.count()) * scale));
}

int Remaining(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<Milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

struct PtyTerminal::State {
  pid_t pid = -1;
  int master = -1;
  int reports = -1;  // read end of the report pipe
  int held = -1;     // the terminal's own side, kept open by HoldInput
  bool masterOpen = false;
  std::optional<TempFolder> sanitizerLogs;  // none outside a sanitizer build
  std::optional<int> exitStatus;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  std::string output;
  std::string reportText;
  bool cursorVisible = true;
  bool cursorBlinks = true;
  int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool altScreen = false;
  int bells = 0;
  TerminalAnswers answers = TerminalAnswers::kDeviceAttributes;
  bool holdAnswers = false;
  std::string heldAnswers;
  std::vector<int> keyboardModes[2];  // main, alternate
  // The scan for the kitty keyboard protocol's sequences, which libvterm ignores.
  enum class Scan { kText, kEsc, kCsi } scan = Scan::kText;
  std::string csi;  // parameter and intermediate bytes of the CSI being scanned

  static int OnSetProp(VTermProp prop, VTermValue* value, void* user) {
    auto* s = static_cast<State*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: s->cursorVisible = value->boolean != 0; break;
      case VTERM_PROP_CURSORBLINK: s->cursorBlinks = value->boolean != 0; break;
      case VTERM_PROP_CURSORSHAPE: s->cursorShape = value->number; break;
      case VTERM_PROP_ALTSCREEN: s->altScreen = value->boolean != 0; break;
      default: break;
    }
    return 1;
  }
  static int OnBell(void* user) {
    ++static_cast<State*>(user)->bells;
    return 1;
  }
  // Answers to the child's queries (cursor position, device attributes) go back as input.
  static void OnOutput(const char* bytes, size_t size, void* user) {
    auto* s = static_cast<State*>(user);
    if (s->answers != TerminalAnswers::kNothing) s->Answer(bytes, size);
  }
  void Answer(const char* bytes, size_t size) {
    if (holdAnswers) {
      heldAnswers.append(bytes, size);
      return;
    }
    State* s = this;
    if (s->master >= 0) {
      while (size > 0) {
        const ssize_t n = write(s->master, bytes, size);
        if (n <= 0) break;
        bytes += n;
        size -= static_cast<size_t>(n);
      }
    }
  }

  // The child's output, to the emulator and past the scan; each sequence of the protocol is
  // acted on once the emulator has taken in everything before it, so that the screen it
  // applies to is the one showing.
  void TakeIn(const char* bytes, size_t size) {
    size_t fed = 0;
    for (size_t i = 0; i < size; ++i) {
      const char c = bytes[i];
      switch (scan) {
        case Scan::kText: scan = c == '\x1b' ? Scan::kEsc : Scan::kText; break;
        case Scan::kEsc:
          scan = c == '[' ? Scan::kCsi : c == '\x1b' ? Scan::kEsc : Scan::kText;
          csi.clear();
          break;
        case Scan::kCsi:
          if (c >= 0x20 && c <= 0x3F) {
            if (csi.size() < 32) csi += c;
          } else {
            scan = c == '\x1b' ? Scan::kEsc : Scan::kText;
            if (c == 'u') {
              vterm_input_write(vt, bytes + fed, i + 1 - fed);
              fed = i + 1;
              OnKeyboardSequence();
            }
          }
          break;
      }
    }
    vterm_input_write(vt, bytes + fed, size - fed);
  }

  // "CSI ? u", "CSI > flags u", "CSI < count u" of the kitty keyboard protocol.
  void OnKeyboardSequence() {
    if (csi.empty()) return;
    const char leader = csi[0];
    const std::string parameter = csi.substr(1);
    const int number = parameter.empty() ? -1 : std::atoi(parameter.c_str());
    std::vector<int>& modes = keyboardModes[altScreen ? 1 : 0];
    if (leader == '?' && parameter.empty() && answers == TerminalAnswers::kKeyboardProtocol) {
      const std::string answer = "\x1b[?" + std::to_string(modes.empty() ? 0 : modes.back()) + "u";
      Answer(answer.data(), answer.size());
    } else if (leader == '>') {
      modes.push_back(std::max(number, 0));
    } else if (leader == '<') {
      for (int n = std::max(number, 1); n > 0 && !modes.empty(); --n) modes.pop_back();
    }
  }

  // Reads what is there now; false when nothing was.
  bool ReadAvailable(size_t& total) {
    bool any = false;
    char buffer[8192];
    while (masterOpen) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<size_t>(n));
        TakeIn(buffer, static_cast<size_t>(n));
        total += static_cast<size_t>(n);
        any = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      masterOpen = false;  // EIO: every holder of the terminal has closed it
    }
    while (reports >= 0) {
      const ssize_t n = read(reports, buffer, sizeof buffer);
      if (n > 0) {
        reportText.append(buffer, static_cast<size_t>(n));
        any = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      close(reports);
      reports = -1;
    }
    return any;
  }
};

PtyTerminal::PtyTerminal() : state_(std::make_unique<State>()) {}

PtyTerminal::~PtyTerminal() {
  State& s = *state_;
  if (s.pid > 0 && !s.exitStatus) {
    kill(s.pid, SIGKILL);
    int status = 0;
    waitpid(s.pid, &status, 0);
  }
  if (s.master >= 0) close(s.master);
  if (s.reports >= 0) close(s.reports);
  if (s.held >= 0) close(s.held);
  if (s.vt != nullptr) vterm_free(s.vt);
  if (s.sanitizerLogs) {
    const std::string reports = TakeSanitizerReports();
    if (!reports.empty()) ADD_FAILURE() << "the child's sanitizer reports:\n" << reports;
  }
}

std::string PtyTerminal::TakeSanitizerReports() {
  std::string text;
  std::error_code failed;
  if (!state_->sanitizerLogs) return text;
  for (const auto& entry : std::filesystem::directory_iterator(state_->sanitizerLogs->path(), failed)) {
    std::ostringstream content;
    content << std::ifstream(entry.path()).rdbuf();
    text += content.str();
    std::filesystem::remove(entry.path(), failed);
  }
  return text;
}

bool PtyTerminal::Sanitized() {
  return kSanitized;
}

std::unique_ptr<PtyTerminal> PtyTerminal::Launch(const std::function<void(int)>& inChild,
                                                 const PtyOptions& options) {
  std::unique_ptr<PtyTerminal> terminal(new PtyTerminal());
  State& s = *terminal->state_;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  std::string sanitizerLog;
  if (kSanitized) {
    s.sanitizerLogs.emplace("tunx-sanitizer");
    sanitizerLog = (*s.sanitizerLogs / "report").string();  // the runtime adds ".pid"
  }
  // Nothing buffered in this process may be written twice by the child.
  std::fflush(nullptr);
  const pid_t pid = forkpty(&s.master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    close(pipeFds[0]);
    setenv("TERM", options.term.c_str(), 1);
    setenv("LANG", options.locale.c_str(), 1);
    setenv("LC_ALL", options.locale.c_str(), 1);
    // curses would take these over the terminal's real size.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    unsetenv("ESCDELAY");
    for (const auto& [name, value] : options.environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    for (const int sig : options.ignoredSignals) signal(sig, SIG_IGN);
#if defined(TUNX_SANITIZED)
    // A program run from here reads its options at start; this copy of the test is told now.
    SetLogPath("ASAN_OPTIONS", sanitizerLog);
    SetLogPath("UBSAN_OPTIONS", sanitizerLog);
    __sanitizer_set_report_path(sanitizerLog.c_str());
    // g++ links the undefined-behaviour runtime as a library of its own, with its own copy
    // of the report path.
    if (void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD)) {
      using SetReportPath = void (*)(const char*);
      if (auto set = reinterpret_cast<SetReportPath>(dlsym(ubsan, "__sanitizer_set_report_path"))) {
        set(sanitizerLog.c_str());
      }
    }
#endif
    inChild(pipeFds[1]);
    _exit(127);
  }
  close(pipeFds[1]);
  s.pid = pid;
  s.reports = pipeFds[0];
  fcntl(s.reports, F_SETFL, O_NONBLOCK);
  fcntl(s.master, F_SETFL, O_NONBLOCK);
  fcntl(s.master, F_SETFD, FD_CLOEXEC);
  s.masterOpen = true;

  s.answers = options.answers;
  s.holdAnswers = options.holdAnswers;
  s.vt = vterm_new(options.rows, options.columns);
  vterm_set_utf8(s.vt, 1);
  vterm_output_set_callback(s.vt, &State::OnOutput, &s);
  s.screen = vterm_obtain_screen(s.vt);
  static const VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &State::OnSetProp,
      .bell = &State::OnBell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(s.screen, &callbacks, &s);
  vterm_screen_enable_altscreen(s.screen, 1);
  vterm_screen_reset(s.screen, 1);
  return terminal;
}

std::unique_ptr<PtyTerminal> PtyTerminal::Run(const ChildFunction& child, const PtyOptions& options) {
  return Launch(
      [&child](int reportFd) {
        int status = 125;
        try {
          status = child(reportFd);
        } catch (...) {
          // Never let an exception unwind into the test runner's copy in this process.
        }
        std::fflush(nullptr);
        _exit(status);
      },
      options);
}

std::unique_ptr<PtyTerminal> PtyTerminal::Exec(const std::vector<std::string>& argv,
                                               const PtyOptions& options) {
  return Launch(
      [&argv](int reportFd) {
        close(reportFd);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
      },
      options);
}

void PtyTerminal::Write(std::string_view bytes) {
  State& s = *state_;
  const auto end = Clock::now() + Scaled(kDefaultTimeout);
  while (!bytes.empty() && s.master >= 0) {
    const ssize_t n = write(s.master, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && Clock::now() < end) {
      // The child is not reading; take in its output meanwhile so neither side blocks.
      Pump(Milliseconds(10));
      continue;
    }
    return;
  }
}

void PtyTerminal::ReleaseAnswers() {
  State& s = *state_;
  Pump();
  s.holdAnswers = false;
  const std::string held = std::exchange(s.heldAnswers, std::string());
  s.Answer(held.data(), held.size());
}

void PtyTerminal::Signal(int sig) {
  if (state_->pid > 0 && !state_->exitStatus) kill(state_->pid, sig);
}

void PtyTerminal::HangUp() {
  State& s = *state_;
  Pump();
  if (s.master >= 0) close(s.master);
  s.master = -1;
  s.masterOpen = false;
}

void PtyTerminal::HoldInput() {
  State& s = *state_;
  if (s.held >= 0 || s.master < 0) return;
  const char* name = ptsname(s.master);
  // Not as a controlling terminal: this process stays out of the child's session.
  if (name != nullptr) s.held = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s.held < 0) throw std::runtime_error("cannot open the terminal's own side");
}

std::string PtyTerminal::UnreadInput() {
  State& s = *state_;
  std::string input;
  if (s.held < 0) return input;
  termios modes{};
  if (tcgetattr(s.held, &modes) != 0) return input;
  // Byte by byte as they came, whether or not they make up a line.
  termios raw = modes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(s.held, TCSANOW, &raw);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(s.held, buffer, sizeof buffer);
    if (n > 0) {
      input.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  tcsetattr(s.held, TCSANOW, &modes);
  return input;
}

size_t PtyTerminal::UnreadInputSize() const {
  int waiting = 0;
  if (state_->held < 0 || ioctl(state_->held, FIONREAD, &waiting) != 0) return 0;
  return static_cast<size_t>(waiting);
}

void PtyTerminal::Resize(int rows, int columns) {
  State& s = *state_;
  Pump();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(s.master, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the child
  vterm_set_size(s.vt, rows, columns);
}

size_t PtyTerminal::Pump(Milliseconds wait) {
  State& s = *state_;
  size_t total = 0;
  if (s.ReadAvailable(total) || wait.count() <= 0) return total;
  pollfd fds[2];
  nfds_t count = 0;
  if (s.masterOpen) fds[count++] = {s.master, POLLIN, 0};
  if (s.reports >= 0) fds[count++] = {s.reports, POLLIN, 0};
  poll(count > 0 ? fds : nullptr, count, static_cast<int>(wait.count()));
  s.ReadAvailable(total);
  return total;
}

void PtyTerminal::Settle(Milliseconds quiet, Milliseconds timeout) {
  const auto end = Clock::now() + Scaled(timeout);
  while (Remaining(end) > 0 && Pump(Scaled(quiet)) > 0) {
  }
}

bool PtyTerminal::WaitUntil(const std::function<bool()>& condition, Milliseconds timeout) {
  const auto end = Clock::now() + Scaled(timeout);
  for (;;) {
    Pump();
    if (condition()) return true;
    const int left = Remaining(end);
    if (left == 0) return false;
    // Output wakes this at once; the cap only bounds how late a change of state with no
    // output (a child's exit) is noticed.
    Pump(Milliseconds(std::min(left, 50)));
  }
}

bool PtyTerminal::WaitForText(std::string_view text, Milliseconds timeout) {
  return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; }, timeout);
}

bool PtyTerminal::WaitForReport(std::string_view text, Milliseconds timeout) {
  return WaitUntil([&] { return state_->reportText.find(text) != std::string::npos; }, timeout);
}

std::optional<int> PtyTerminal::WaitForExit(Milliseconds timeout) {
  State& s = *state_;
  const bool ended = WaitUntil(
      [&] {
        if (s.exitStatus) return true;
        int status = 0;
        if (waitpid(s.pid, &status, WNOHANG) == s.pid) s.exitStatus = status;
        return s.exitStatus.has_value();
      },
      timeout);
  if (!ended) return std::nullopt;
  // The child has gone; what it wrote is still in the terminal's buffer until read, and
  // reading ends with EIO once that is empty, unless this process holds the terminal open:
  // then a quiet spell has to do.
  const auto end = Clock::now() + Scaled(Milliseconds(1000));
  while ((s.masterOpen || s.reports >= 0) && Remaining(end) > 0) {
    if (Pump(Milliseconds(s.held >= 0 ? 100 : 20)) == 0 && (!s.masterOpen || s.held >= 0)) break;
  }
  return s.exitStatus;
}

int PtyTerminal::Rows() const {
  int rows = 0, columns = 0;
  vterm_get_size(state_->vt, &rows, &columns);
  return rows;
}

int PtyTerminal::Columns() const {
  int rows = 0, columns = 0;
  vterm_get_size(state_->vt, &rows, &columns);
  return columns;
}

ScreenCell PtyTerminal::CellAt(int row, int column) const {
  VTermScreenCell cell{};
  ScreenCell result;
  if (vterm_screen_get_cell(state_->screen, VTermPos{row, column}, &cell) == 0) return result;
  result.codePoint = cell.chars[0] != 0 ? static_cast<char32_t>(cell.chars[0]) : U' ';
  result.foreground = ColourIndex(cell.fg, true);
  result.background = ColourIndex(cell.bg, false);
  result.bold = cell.attrs.bold != 0;
  result.blink = cell.attrs.blink != 0;
  result.reverse = cell.attrs.reverse != 0;
  return result;
}

std::string PtyTerminal::RowText(int row) const {
  std::string text;
  for (int column = 0; column < Columns(); ++column) AppendUtf8(text, CellAt(row, column).codePoint);
  return text;
}

std::string PtyTerminal::ScreenText() const {
  std::string text;
  for (int row = 0; row < Rows(); ++row) text += RowText(row) + "\n";
  return text;
}

std::pair<int, int> PtyTerminal::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(state_->vt), &pos);
  return {pos.row, pos.col};
}

bool PtyTerminal::CursorVisible() const {
  return state_->cursorVisible;
}
int PtyTerminal::CursorShape() const {
  return state_->cursorShape;
}
bool PtyTerminal::CursorBlinks() const {
  return state_->cursorBlinks;
}
bool PtyTerminal::AltScreen() const {
  return state_->altScreen;
}
int PtyTerminal::Bells() const {
  return state_->bells;
}
std::vector<int> PtyTerminal::KeyboardModes(bool alternate) const {
  return state_->keyboardModes[alternate ? 1 : 0];
}
const std::string& PtyTerminal::Output() const {
  return state_->output;
}
const std::string& PtyTerminal::Reports() const {
  return state_->reportText;
}
pid_t PtyTerminal::Pid() const {
  return state_->pid;
}

termios PtyTerminal::Modes() const {
  termios modes{};
  // On Linux the master reports the modes of its terminal, the child's side.
  tcgetattr(state_->master, &modes);
  return modes;
}

std::string DescribeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

}  // namespace tunx

namespace tunx {

std::string PtyTerminal::TakeReports() {
  return std::exchange(state_->reportText, std::string());
}

}  // namespace tunx

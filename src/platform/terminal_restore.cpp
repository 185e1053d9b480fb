// SPDX-License-Identifier: MIT
#include "platform/terminal_restore.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace tunx {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads these");
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads these");

// Written only by PrepareRestore, while no handler can run a restore; read-only after.
termios gShellModes{};
bool gHaveShellModes = false;
termios gKeyboardModes{};
bool gHaveKeyboardModes = false;
RestoreSequences gSequences;

// The frame, double-buffered: the writer fills the slot that is neither published nor being
// read, then publishes it; a restore claims the published slot for reading before it reads.
// The writer never touches a claimed slot, so a restore on any thread never sees a frame
// half written.
ScreenCells gFrames[2];
std::atomic<int> gPublished{-1};  // the slot a restore writes, -1 before the first frame
std::atomic<int> gReading{-1};    // the slot a restore is reading, -1 when none is
std::atomic<bool> gKeyboardPushed{false};
std::atomic<int> gKeyboardFd{STDOUT_FILENO};

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // EPIPE, EIO of a hung-up terminal: nobody is left to read it
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void WriteAll(std::string_view s) {
  WriteAll(STDOUT_FILENO, s.data(), s.size());
}

}  // namespace

void SaveShellModes() {
  gHaveShellModes = tcgetattr(STDOUT_FILENO, &gShellModes) == 0;
}

void SaveKeyboardModes() {
  gHaveKeyboardModes = tcgetattr(STDIN_FILENO, &gKeyboardModes) == 0;
}

void RestoreKeyboardModes() {
  if (gHaveKeyboardModes) tcsetattr(STDIN_FILENO, TCSANOW, &gKeyboardModes);
  DiscardUnreadInput();
}

void PrepareRestore(RestoreSequences sequences) {
  gSequences = std::move(sequences);
  gPublished = -1;
  gReading = -1;
}

void PublishFrame(const ScreenCells& cells) {
  const int published = gPublished;
  const int next = published == 0 ? 1 : 0;
  if (gReading == next) return;  // a restore is under way and holds that slot
  gFrames[next] = cells;
  gPublished = next;
}

void WriteLastFrame() {
  int slot = gPublished;
  // Claim the slot, then make sure it is still the published one: the writer, which checks
  // the claim before it writes, can then only be filling the other slot.
  for (;;) {
    if (slot < 0) return;
    gReading = slot;
    const int now = gPublished;
    if (now == slot) break;
    slot = now;
  }
  const ScreenCells& frame = gFrames[slot];
  char line[kScreenColumns * 64 + 64];
  for (int row = 0; row < kScreenRows; ++row) {
    size_t used = 0;
    auto append = [&](const char* data, size_t size) {
      if (used + size > sizeof line) return;
      std::memcpy(line + used, data, size);
      used += size;
    };
    int current = -1;
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = frame[row * kScreenColumns + column];
      if (cell.attribute != current) {
        const std::string& s = gSequences.attributes[cell.attribute];
        append(s.data(), s.size());
        current = cell.attribute;
      }
      if (gSequences.unicode) {
        const std::string_view glyph = Cp437Utf8(cell.code);
        append(glyph.data(), glyph.size());
      } else {
        const char glyph = Cp437Ascii(cell.code);
        append(&glyph, 1);
      }
    }
    append(gSequences.rowEnd.data(), gSequences.rowEnd.size());
    WriteAll(STDOUT_FILENO, line, used);
  }
  gReading = -1;
}

void KeyboardProtocolPushed(int terminalFd) {
  gKeyboardFd = terminalFd;
  gKeyboardPushed = true;
}

void PopKeyboardProtocol() {
  static constexpr std::string_view kPop = "\x1b[<u";
  if (gKeyboardPushed.exchange(false)) WriteAll(gKeyboardFd, kPop.data(), kPop.size());
}

void SuspendScreen() {
  WriteAll("\x18");
  PopKeyboardProtocol();
  WriteAll(gSequences.leave);
  if (gHaveShellModes) tcsetattr(STDOUT_FILENO, TCSADRAIN, &gShellModes);
  DiscardUnreadInput();
}

void DiscardUnreadInput() {
  tcflush(STDIN_FILENO, TCIFLUSH);
}

void RestoreAfterFault() {
  // A CAN ends an escape sequence that the signal may have cut in half.
  WriteAll("\x18");
  PopKeyboardProtocol();
  WriteAll(gSequences.leave);
  WriteLastFrame();
  if (gHaveShellModes) tcsetattr(STDOUT_FILENO, TCSADRAIN, &gShellModes);
  DiscardUnreadInput();
}

}  // namespace tunx

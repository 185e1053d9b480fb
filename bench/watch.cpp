// SPDX-License-Identifier: MIT
// --watch: how long the view of a 1000-line song takes to lay out and draw, the CPU the real
// program uses while it waits for a save, and how long a save by rename takes to be heard.
//
// Targets: a redraw under 5 ms; under 0.1% of one core while waiting; a save heard within
// 150 ms. "Heard" here is the new line highlighted on the terminal, which the program does
// once the generator's timeline (less the device's latency) reaches the line's first sound:
// the sound at the sink comes at that moment. Figures over their target are marked; the
// program fails only when a session could not be driven.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/temp_folder.h"
#include "watch/watch_song.h"
#include "watch/watch_view.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

double CpuSeconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    uint64_t ns = 0;
    if (schedstat >> ns) total += static_cast<double>(ns) / 1e9;
  }
  return total;
}

void Report(const char* what, double value, const char* unit, double target) {
  std::printf("%-52s %10.3f %-3s (target %g)%s\n", what, value, unit, target, value > target ? "  OVER" : "");
}

std::string LongSong(int lines, int firstHz) {
  std::string song;
  for (int i = 0; i < lines; ++i) song += "TONE " + std::to_string(firstHz + i % 500) + " 20\r\n";
  return song;
}

// The layout of the whole window for a 1000-line song, the heard line moving on each time.
void LayoutFigure() {
  const tunx::TempFolder folder("tunx-bench-watch");
  const tunx::TempFolder scratch("tunx-bench-scratch");
  folder.File("LONG.TN", LongSong(1000, 200));
  const auto read = SteadyClock::now();
  const tunx::WatchSong song =
      tunx::ReadWatchSong(tunx::WatchSource{folder / "LONG.TN", std::nullopt, 0}, scratch.path(), "WATCH.TN");
  Report("read and check a 1000-line song",
         std::chrono::duration<double, std::milli>(SteadyClock::now() - read).count(), "ms", 50);
  tunx::WatchView view;
  view.SetSong(&song);
  const tunx::WatchStatus status{"LONG.TN", "libpulse", 1, 100, tunx::WatchStatus::State::kPlaying};
  constexpr int kRounds = 2000;
  std::size_t bytes = 0;
  const auto start = SteadyClock::now();
  for (int i = 0; i < kRounds; ++i) bytes += view.Layout(200, 60, 1 + i % 1000, status).size();
  const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count() / kRounds;
  Report("lay out a 1000-line song in 200 x 60", ms, "ms", 5);
  if (bytes == 0) std::puts("(no rows)");
}

bool Expect(bool ok, tunx::PtyTerminal& t, const char* step) {
  if (!ok)
    std::fprintf(stderr, "bench_watch: %s did not happen; the screen:\n%s\n", step, t.ScreenText().c_str());
  return ok;
}

// Whether the row drawn as heard shows `text`.
bool Heard(const tunx::PtyTerminal& t, const std::string& text) {
  for (int row = 0; row < t.Rows(); ++row) {
    if (t.CellAt(row, 3).background == 6 && t.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool ProgramFigures() {
  const tunx::TempFolder folder("tunx-bench-watch");
  folder.File("SONG.TN", LongSong(1000, 300));
  tunx::PtyOptions options;
  options.rows = 60;
  options.columns = 200;
  options.workingDirectory = folder.path().string();
  options.environment = {{"SDL_AUDIODRIVER", "dummy"}};
  const auto t = tunx::PtyTerminal::Exec({TUNX_BINARY, "--watch", "SONG.TN"}, options);
  if (!Expect(t->WaitForText("playing"), *t, "playing")) return false;

  // The whole window redrawn: the real program's time from a resize to its last byte.
  double redraw = 0;
  for (int i = 0; i < 10; ++i) {
    const double before = CpuSeconds(t->Pid());
    t->Resize(i % 2 == 0 ? 59 : 60, 200);
    t->Settle(milliseconds(50));
    redraw = std::max(redraw, (CpuSeconds(t->Pid()) - before) * 1000);
  }
  Report("CPU for a resize while a 1000-line song plays (worst)", redraw, "ms", 5);

  t->Write("\x1b");
  if (!Expect(t->WaitForText("stopped"), *t, "stopped")) return false;
  t->Pump(milliseconds(500));
  const double cpuBefore = CpuSeconds(t->Pid());
  const auto start = SteadyClock::now();
  while (SteadyClock::now() < start + milliseconds(5000)) t->Pump(milliseconds(100));
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  Report("CPU while waiting for a save", 100 * (CpuSeconds(t->Pid()) - cpuBefore) / wall, "%", 0.1);

  double worst = 0;
  double total = 0;
  constexpr int kSaves = 10;
  for (int i = 0; i < kSaves; ++i) {
    const std::string tone = "TONE " + std::to_string(1000 + i) + " 20";
    std::string song = LongSong(1000, 300);
    song.replace(0, song.find('\r'), tone);
    { std::ofstream(folder / ".SONG.TN.new", std::ios::binary) << song; }
    const auto saved = SteadyClock::now();
    fs::rename(folder / ".SONG.TN.new", folder / "SONG.TN");
    if (!Expect(t->WaitUntil([&] { return Heard(*t, tone); }), *t, "the new line heard")) return false;
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - saved).count();
    worst = std::max(worst, ms);
    total += ms;
    t->Write("\x1b");
    t->WaitForText("stopped");
    t->Pump(milliseconds(200));
  }
  Report("a save by rename to its line heard (mean)", total / kSaves, "ms", 150);
  Report("a save by rename to its line heard (worst)", worst, "ms", 150);
  t->Write("q");
  return t->WaitForExit().has_value();
}

}  // namespace

int main() {
  LayoutFigure();
  return ProgramFigures() ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// --watch: how long the view of a 1000-line song takes to lay out and draw, the CPU the real
// program uses while it waits for a save, and how long a save by rename takes to be seen; then,
// through private PulseAudio servers, what playing costs the machine beside --play, how closely
// the cursor follows the sound at the sink, and how soon a save is heard there.
//
// Targets: a redraw under 5 ms; under 0.1% of one core while waiting; while playing no more
// than --play (client and server CPU, and the client's wake-ups); the cursor within 10 ms of
// the sound; a save heard at the sink within 150 ms. Figures over their target are marked; the
// program fails only when a session could not be driven. TUNX_BASELINE=/path/to/tunx adds that
// binary's --watch beside this build's.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sink_clock.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"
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

// The whole process, every thread: CPU seconds, and the times a thread gave up the CPU to
// wait (each a wake-up to come).
struct Usage {
  double cpu = 0;
  uint64_t wakeups = 0;
};

Usage UsageOf(pid_t pid) {
  Usage usage;
  usage.cpu = CpuSeconds(pid);
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) usage.wakeups += std::stoull(line.substr(24));
    }
  }
  return usage;
}

double ServerCpu(const tunx::PulseServer& pulse) {
  double total = 0;
  for (const pid_t pid : pulse.Daemons()) total += CpuSeconds(pid);
  return total;
}

double SteadySeconds(SteadyClock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// A song of one-second tones, each a line of its own.
std::string SecondsSong(int seconds, int firstHz = 0) {
  const int pitches[] = {440, 523, 659, 784, 880, 698, 587, 494};
  std::string song;
  for (int i = 0; i < seconds; ++i)
    song += "TONE " + std::to_string(i == 0 && firstHz > 0 ? firstHz : pitches[i % 8]) + " 100\r\n";
  return song;
}

tunx::PtyOptions ThroughServer(const tunx::PulseServer& pulse, const fs::path& folder) {
  tunx::PtyOptions options;
  options.rows = 40;
  options.columns = 120;
  options.workingDirectory = folder.string();
  // SDL would set PULSE_LATENCY_MSEC for libpulse; the server's own address, nothing else.
  options.environment = {{"PULSE_SERVER", pulse.address()},
                         {"PULSE_SINK", "testsink"},
                         {"SDL_AUDIODRIVER", ""},
                         {"PULSE_LATENCY_MSEC", ""}};
  return options;
}

// Takes in the program's output for `span`, so that it never waits on the terminal.
void PumpFor(tunx::PtyTerminal& t, SteadyClock::duration span) {
  const auto until = SteadyClock::now() + span;
  while (SteadyClock::now() < until) t.Pump(milliseconds(50));
}

struct Cost {
  double clientCpu = 0, serverCpu = 0, wakeups = 0;  // shares of a core; a second
};

// What `args` costs over 10 s, 3 s after it starts, as the only client of a private server.
// --watch is measured playing, or (with `stop`) stopped by Esc and waiting for a save.
std::optional<Cost> CostOf(const std::vector<std::string>& args, bool stop) {
  tunx::PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty()) {
    std::printf("  the server would not start: %s\n", why.c_str());
    return std::nullopt;
  }
  const tunx::TempFolder folder("tunx-bench-watch");
  folder.File("SONG.TN", SecondsSong(30));
  std::vector<std::string> argv = args;
  argv.push_back("SONG.TN");
  const auto t = tunx::PtyTerminal::Exec(argv, ThroughServer(pulse, folder.path()));
  if (stop) {
    if (!Expect(t->WaitForText("playing"), *t, "playing")) return std::nullopt;
    t->Write("\x1b");
    if (!Expect(t->WaitForText("stopped"), *t, "stopped")) return std::nullopt;
  }
  PumpFor(*t, std::chrono::seconds(3));
  const Usage client0 = UsageOf(t->Pid());
  const double server0 = ServerCpu(pulse);
  const auto start = SteadyClock::now();
  PumpFor(*t, std::chrono::seconds(10));
  const Usage client1 = UsageOf(t->Pid());
  const double server1 = ServerCpu(pulse);
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  if (!t->WaitForExit(milliseconds(0))) {
    t->Signal(SIGTERM);
    t->WaitForExit();
  }
  return Cost{(client1.cpu - client0.cpu) / wall, (server1 - server0) / wall,
              static_cast<double>(client1.wakeups - client0.wakeups) / wall};
}

void CostTable() {
  struct Row {
    std::string name;
    std::vector<std::string> args;
    bool stop = false;
  };
  std::vector<Row> rows = {{"tunx --play", {TUNX_BINARY, "--play"}},
                           {"tunx --play --trace", {TUNX_BINARY, "--play", "--trace"}},
                           {"tunx --watch, playing", {TUNX_BINARY, "--watch"}},
                           {"tunx --watch, waiting for a save", {TUNX_BINARY, "--watch"}, true}};
  if (const char* baseline = std::getenv("TUNX_BASELINE")) {
    rows.push_back({"baseline --watch, playing", {baseline, "--watch"}});
    rows.push_back({"baseline --watch, waiting for a save", {baseline, "--watch"}, true});
  }
  // Each row twice, the rounds one after the other, and the lesser of each figure kept: what
  // the machine's other work adds is left out as far as it can be.
  constexpr int kRounds = 2;
  std::vector<std::optional<Cost>> costs(rows.size());
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::optional<Cost> cost = CostOf(rows[i].args, rows[i].stop);
      if (!cost) continue;
      if (!costs[i]) {
        costs[i] = cost;
        continue;
      }
      costs[i]->clientCpu = std::min(costs[i]->clientCpu, cost->clientCpu);
      costs[i]->serverCpu = std::min(costs[i]->serverCpu, cost->serverCpu);
      costs[i]->wakeups = std::min(costs[i]->wakeups, cost->wakeups);
    }
  }
  std::puts("One-second tones through PulseAudio, the least of 2 runs of 10 s; CPU as a share of one core:");
  std::printf("  %-38s %8s %8s %8s %12s\n", "client", "client", "server", "both", "wake-ups/s");
  const std::optional<Cost>& play = costs[0];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<Cost>& cost = costs[i];
    if (!cost) continue;
    const double both = cost->clientCpu + cost->serverCpu;
    std::string over;
    // Over --play by more than a twentieth: less is within what one run differs from the next.
    if (rows[i].name == "tunx --watch, playing" && play) {
      if (both > 1.05 * (play->clientCpu + play->serverCpu)) over += "  CPU OVER --play";
      if (cost->wakeups > 1.05 * play->wakeups) over += "  WAKE-UPS OVER --play";
    }
    if (rows[i].stop && both > 0.001) over += "  OVER 0.1%";
    std::printf("  %-38s %7.3f%% %7.3f%% %7.3f%% %12.1f%s\n", rows[i].name.c_str(), 100 * cost->clientCpu,
                100 * cost->serverCpu, 100 * both, cost->wakeups, over.c_str());
  }
}

// The song line the row drawn as heard shows, or 0.
int HeardLine(const tunx::PtyTerminal& t) {
  for (int row = 0; row < t.Rows(); ++row) {
    if (t.CellAt(row, 3).background != 6) continue;
    const std::string text = t.RowText(row);
    return text.size() > 6 ? std::atoi(text.substr(2, 4).c_str()) : 0;
  }
  return 0;
}

void Summary(const char* what, const std::vector<double>& ms, double target) {
  if (ms.empty()) {
    std::printf("%-52s not measured\n", what);
    return;
  }
  double worst = 0, total = 0;
  for (const double m : ms) {
    worst = std::max(worst, std::abs(m));
    total += m;
  }
  std::printf("%-52s mean %+7.1f ms, worst %6.1f ms over %zu (target %g)%s\n", what,
              total / static_cast<double>(ms.size()), worst, ms.size(), target,
              worst > target ? "  OVER" : "");
}

// Through one private server with its sink recorded: each line highlighted against its tone's
// first sample at the sink, then saves by rename to the new tone's first sample there.
bool SinkFigures(const std::string& binary, const std::string& name) {
  std::printf("%s through PulseAudio, at the sink:\n", name.c_str());
  tunx::PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty()) {
    std::printf("  not measured, the server would not start: %s\n", why.c_str());
    return true;
  }
  tunx::SinkClock sink(pulse);
  if (!sink.Started()) {
    std::puts("  not measured: parec recorded nothing");
    return true;
  }
  const tunx::TempFolder folder("tunx-bench-watch");
  constexpr int kLines = 16;
  folder.File("SONG.TN", SecondsSong(kLines));
  const auto t = tunx::PtyTerminal::Exec({binary, "--watch", "SONG.TN"}, ThroughServer(pulse, folder.path()));

  // Each line as it is highlighted, until the song ends.
  std::vector<std::pair<int, double>> highlighted;
  const auto until = SteadyClock::now() + std::chrono::seconds(kLines + 5);
  int last = 0;
  while (SteadyClock::now() < until &&
         !(last == kLines && t->ScreenText().find("stopped") != std::string::npos)) {
    t->Pump(milliseconds(20));
    const double at = SteadySeconds(SteadyClock::now());
    const int line = HeardLine(*t);
    if (line != last && line > 0) highlighted.emplace_back(line, at);
    if (line > 0) last = line;
  }
  if (!Expect(last == kLines, *t, "the song played to its end")) return false;
  PumpFor(*t, milliseconds(300));
  const double songOver = SteadySeconds(SteadyClock::now());

  // Saves by rename, each of a new first tone, the song stopped before each.
  constexpr int kSaves = 10;
  std::vector<std::pair<double, int>> saves;  // when, and the tone
  for (int i = 0; i < kSaves; ++i) {
    const int hz = 1000 + 37 * i;
    { std::ofstream(folder / ".SONG.TN.new", std::ios::binary) << SecondsSong(kLines, hz); }
    saves.emplace_back(SteadySeconds(SteadyClock::now()), hz);
    fs::rename(folder / ".SONG.TN.new", folder / "SONG.TN");
    PumpFor(*t, milliseconds(700));
    t->Write("\x1b");
    if (!Expect(t->WaitForText("stopped"), *t, "stopped")) return false;
    PumpFor(*t, milliseconds(400));
  }
  t->Write("q");
  t->WaitForExit();

  const std::vector<float>& samples = sink.Take();
  const std::vector<tunx::FoundTone> tones = tunx::FindTones(samples, tunx::SinkClock::kRate);
  const auto played = [&](const tunx::FoundTone& tone) { return sink.ByIndex(tone.onset); };
  // The first tone opens the stream, which nothing foresaw: the lines from the second on.
  std::vector<double> cursor;
  for (const auto& [line, at] : highlighted) {
    if (line < 2 || static_cast<std::size_t>(line) > tones.size() || played(tones[line - 1]) > songOver)
      continue;
    cursor.push_back(1000 * (at - played(tones[static_cast<std::size_t>(line) - 1])));
  }
  Summary("  the line highlighted against its tone at the sink", cursor, 10);
  std::vector<double> heard;
  for (const auto& [at, hz] : saves) {
    const auto first =
        std::find_if(tones.begin(), tones.end(), [&](const tunx::FoundTone& x) { return played(x) > at; });
    if (first == tones.end()) continue;
    if (std::abs(first->hz - hz) > hz * 0.02) {
      std::printf("  a save of %d Hz was first heard as %.0f Hz\n", hz, first->hz);
      continue;
    }
    heard.push_back(1000 * (played(*first) - at));
  }
  Summary("  a save by rename to its first sample at the sink", heard, 150);
  return true;
}

}  // namespace

// `bench_watch [cost|sink]`: everything, or only the costs while playing, or only the figures
// at the sink.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty()) {
    LayoutFigure();
    if (!ProgramFigures()) return 1;
  }
  if (only.empty() || only == "cost") CostTable();
  if (only.empty() || only == "sink") {
    if (!SinkFigures(TUNX_BINARY, "tunx --watch")) return 1;
    if (const char* baseline = std::getenv("TUNX_BASELINE")) {
      if (!SinkFigures(baseline, "baseline --watch")) return 1;
    }
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// The text screen model's own cost, without a terminal: printing that scrolls the player's
// 19-row work area, the field formats the summary uses, and one key of line editing, which
// redraws the whole region the entry is shown in.
#include <benchmark/benchmark.h>

#include <string>

#include "services/text_screen.h"
#include "virtual/scripted_keys.h"
#include "virtual/virtual_clock.h"

namespace {

using namespace tunx;

struct Quiet : Display, Bell {};

void BM_PrintLineScrollingWorkArea(benchmark::State& state) {
  VirtualClock clock;
  ScriptedKeys keys(clock);
  Quiet quiet;
  TextScreen screen(quiet, keys, quiet);
  screen.SetViewport(6, 24);
  screen.MoveCursor(24, 1);
  const Text line(std::string(79, 'x'));
  for (auto _ : state) screen.PrintLine(line);  // every line scrolls 19 rows
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintLineScrollingWorkArea);

void BM_PrintFormattedPoint(benchmark::State& state) {
  VirtualClock clock;
  ScriptedKeys keys(clock);
  Quiet quiet;
  TextScreen screen(quiet, keys, quiet);
  double x = 0.1235;
  for (auto _ : state) {
    screen.MoveCursor(1, 1);
    screen.PrintFormatted("#####.###", x);
    x += 1.75;
  }
}
BENCHMARK(BM_PrintFormattedPoint);

// One ReadLine of 255 keys in the one-row viewport, the entry longer than the row; the
// figure per item is the cost of one key.
void BM_ReadLineKeysOnRow25(benchmark::State& state) {
  VirtualClock clock;
  ScriptedKeys keys(clock);
  Quiet quiet;
  TextScreen screen(quiet, keys, quiet);
  screen.SetViewport(25, 25);
  for (auto _ : state) {
    state.PauseTiming();
    screen.MoveCursor(25, 1);
    screen.PrintText("Song? ");
    for (int i = 0; i < 254; ++i) keys.Add(clock.Now(), Key::Char(static_cast<uint8_t>('a' + i % 26)));
    keys.Add(clock.Now(), Key::Char(13));
    state.ResumeTiming();
    benchmark::DoNotOptimize(screen.ReadLine());
  }
  state.SetItemsProcessed(state.iterations() * 255);
}
BENCHMARK(BM_ReadLineKeysOnRow25);

}  // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: MIT
// How long the conversions take on the kind of fields a song has: the playback loop parses
// two numbers per line, and the note trace writes four formatted fields per note.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "services/conversions.h"
#include "services/print_formatted.h"
#include "services/text.h"

namespace {

const std::vector<tunx::Text>& SongFields() {
  static const std::vector<tunx::Text> fields = {" 440", "  25", "1046.5", "\t12.5", "&H1B8", "3E2", "0.5"};
  return fields;
}

void BM_ParseNumber(benchmark::State& state) {
  const auto& fields = SongFields();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tunx::ParseNumber(fields[i++ % fields.size()]));
  }
}
BENCHMARK(BM_ParseNumber);

void BM_ParseNumberLong(benchmark::State& state) {
  const tunx::Text text("1234567890.12345678901234567890E-12");
  for (auto _ : state) benchmark::DoNotOptimize(tunx::ParseNumber(text));
}
BENCHMARK(BM_ParseNumberLong);

void BM_NumberToTextSingle(benchmark::State& state) {
  const float values[] = {440.0f, 5.494505f, 12345678.0f, 0.00012345f, 1e-40f, 3.4e38f};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tunx::NumberToText(values[i++ % 6]));
}
BENCHMARK(BM_NumberToTextSingle);

void BM_NumberToTextInteger(benchmark::State& state) {
  int16_t x = -32768;
  for (auto _ : state) benchmark::DoNotOptimize(tunx::NumberToText(x++));
}
BENCHMARK(BM_NumberToTextInteger);

// One trace line's fields: the frequency (a single) and the raw duration (a double) under
// "#####", the ticks (a single) and the seconds (a double) under "#####.###".
void BM_FormatField(benchmark::State& state) {
  struct Field {
    const char* templ;
    double x;
    char exponentLetter;
  };
  const Field fields[] = {
      {"#####", 440.0f, 'E'}, {"#####", 25.0, 'D'}, {"#####.###", 4.55f, 'E'}, {"#####.###", 0.25, 'D'}};
  std::size_t i = 0;
  for (auto _ : state) {
    const Field& f = fields[i++ % 4];
    benchmark::DoNotOptimize(tunx::FormatField(f.templ, f.x, f.exponentLetter));
  }
}
BENCHMARK(BM_FormatField);

}  // namespace

BENCHMARK_MAIN();

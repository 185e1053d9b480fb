// How long the conversions take on the kind of fields a song has: the playback loop parses
// two numbers per line and the trace writes two or three.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "services/conversions.h"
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

}  // namespace

BENCHMARK_MAIN();

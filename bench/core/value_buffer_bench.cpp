// Reading a statement's first word character by character, as the statement
// executor does, from words of 62,500 to 1,000,000 characters. Each character
// is looked at once: the exponent should stay near 1.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/growth.h"
#include "core/value_buffer.h"

namespace {

void BM_ReadLongFirstWord(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::string text(static_cast<size_t>(n), 'x');
  text += " = 1";
  ValueBuffer* buffer = nullptr;
  bench_growth::TimeSteps(
      state, "first word", static_cast<double>(n),
      [&] {
        FreeValueBuffer(buffer);
        buffer = new ValueBuffer(true);
        AppendValueBytes(buffer, text.data(), text.size());
      },
      [&] {
        size_t count = 0;
        for (char c = ValueBufferPeekChar(buffer); c != '\0' && c != ' '; c = ValueBufferPeekChar(buffer)) {
          ValueBufferNextChar(buffer);
          ++count;
        }
        benchmark::DoNotOptimize(count);
      });
  FreeValueBuffer(buffer);
}
BENCHMARK(BM_ReadLongFirstWord)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 62500, 1000000); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The growth exponent of a benchmark run at increasing sizes: each run at
// size n records its time per iteration under the benchmark's key, and
// reports as "exponent" the power k of n^k that joins it to the run at the
// next smaller size of that key (1 is linear, 2 quadratic). The library runs
// the sizes in the order given, smallest first.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace bench_growth {

inline void ReportGrowth(benchmark::State& state, const std::string& key, double n, double seconds) {
  static std::map<std::string, std::map<double, double>> runs;  // key: size to time per iteration
  if (state.iterations() == 0 || n <= 0) return;
  const double perIteration = seconds / static_cast<double>(state.iterations());
  std::map<double, double>& sizes = runs[key];
  auto smaller = sizes.lower_bound(n);
  if (smaller != sizes.begin() && perIteration > 0) {
    --smaller;
    if (smaller->second > 0)
      state.counters["exponent"] = std::log(perIteration / smaller->second) / std::log(n / smaller->first);
  }
  sizes[n] = perIteration;
  state.counters["n"] = n;
}

// The processor time of this thread, in seconds: other work on the machine
// does not stretch it as it stretches the wall clock.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The timed loop of a growth benchmark run with UseManualTime: per iteration
// `prepare()` (not timed) and then `step()`, timed by the thread's processor
// clock; reports the growth of `step` at size n under `key`.
template <class Prepare, class Step>
void TimeSteps(benchmark::State& state, const std::string& key, double n, Prepare prepare, Step step) {
  double total = 0;
  for (auto _ : state) {
    prepare();
    const double start = ThreadSeconds();
    step();
    const double seconds = ThreadSeconds() - start;
    state.SetIterationTime(seconds);
    total += seconds;
  }
  ReportGrowth(state, key, n, total);
}

// Sizes from `from` doubling while they stay within `to`.
inline void Doubling(benchmark::internal::Benchmark* b, int64_t from, int64_t to) {
  for (int64_t n = from; n <= to; n *= 2) b->Arg(n);
}

}  // namespace bench_growth

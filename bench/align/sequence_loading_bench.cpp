// Loading a sequence file of 2,500 to 20,000 short sequences with distinct
// names into the alignment engine's store: reading, storing and the check for
// names that come twice should all grow linearly (exponent near 1).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "align/alignment_engine.h"
#include "bench/growth.h"

namespace {

std::string WriteFasta(int64_t count) {
  static const std::string folder = [] {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/quelmar-seqs-XXXXXX";
    return std::string(::mkdtemp(pattern.data()) ? pattern.c_str() : "/tmp");
  }();
  const std::string path = folder + "/" + std::to_string(count) + ".fasta";
  std::ofstream out(path);
  for (int64_t i = 0; i < count; ++i) out << ">sequence_" << i << "\nMKVLAAGIVGLLLAGCSSHE\n";
  return path;
}

void BM_LoadManySequences(benchmark::State& state) {
  align::InitClustalOnce();
  const std::string path = WriteFasta(state.range(0));
  bench_growth::TimeSteps(
      state, "sequences", static_cast<double>(state.range(0)), [] { align::ResetAlignmentEngine(); },
      [&] { benchmark::DoNotOptimize(align::LoadSequenceFile(path)); });
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadManySequences)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 2500, 20000); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

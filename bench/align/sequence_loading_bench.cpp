// Loading a sequence file (FASTA, and MSF) of 2,500 to 20,000 short
// sequences with distinct names into the alignment engine's store: reading, storing and the check for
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

// The same sequences as one MSF alignment: a header line per name, then
// two blocks of rows matched to those names.
std::string WriteMsf(int64_t count) {
  const std::string fasta = WriteFasta(count);
  std::remove(fasta.c_str());
  const std::string path = fasta + ".msf";
  std::ofstream out(path);
  out << "!!AA_MULTIPLE_ALIGNMENT 1.0\n\n bench.msf  MSF: 20  Type: P  Check: 0  ..\n\n";
  for (int64_t i = 0; i < count; ++i) out << " Name: sequence_" << i << "  Len: 20  Check: 0  Weight: 1.00\n";
  out << "\n//\n\n";
  for (const char* half : {"MKVLAAGIVG", "LLLAGCSSHE"}) {
    for (int64_t i = 0; i < count; ++i) out << "sequence_" << i << "  " << half << "\n";
    out << "\n";
  }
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

// An MSF file of 2,500 to 20,000 names: the rows are matched to the names
// of the header and of the first block by hash, in linear time.
void BM_LoadManySequencesFromMsf(benchmark::State& state) {
  align::InitClustalOnce();
  const std::string path = WriteMsf(state.range(0));
  bench_growth::TimeSteps(
      state, "msf names", static_cast<double>(state.range(0)), [] { align::ResetAlignmentEngine(); },
      [&] { benchmark::DoNotOptimize(align::LoadSequenceFile(path)); });
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadManySequencesFromMsf)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 2500, 20000); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The sequence workspace's readers at growing row counts: a Clustal-style
// alignment of 2,000 to 16,000 rows of distinct names, the same rows as a
// FASTA file added through the alignment engine, and the project file that
// holds them. Each reports its growth exponent; every one should stay near 1.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/growth.h"

#include "sequence/project_file.h"
#include "sequence/sequence_files.h"
#include "sequence/sequence_import.h"
#include "sequence/sequences.h"

namespace {

using namespace sequence;

std::string Row(int64_t i) { return "MKVLAAGIVG" + std::to_string(1000000 + i).substr(1) + "LLLAGCSSHE"; }
std::string Name(int64_t i) { return "seq_" + std::to_string(i); }

std::string ClustalText(int64_t rows) {
  std::string text = "CLUSTAL bench\n\n\n";
  for (int64_t i = 0; i < rows; ++i) {
    std::string row = Row(i);
    for (char& c : row)
      if (c >= '0' && c <= '9') c = "ACDEFGHIKL"[c - '0'];
    text += Name(i) + "    " + row + "\n";
  }
  return text;
}

std::string FastaPath(int64_t rows) {
  static const std::string folder = [] {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/quelmar-rows-XXXXXX";
    return std::string(::mkdtemp(pattern.data()) ? pattern.c_str() : "/tmp");
  }();
  const std::string path = folder + "/" + std::to_string(rows) + ".fasta";
  std::ofstream out(path);
  for (int64_t i = 0; i < rows; ++i) out << ">" << Name(i) << "\nMKVLAAGIVGLLLAAQPAMAKKVLA\n";
  return path;
}

void Sizes(benchmark::internal::Benchmark* b) {
  bench_growth::Doubling(b, 2000, 16000);
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_ReadClustalRows(benchmark::State& state) {
  const std::string text = ClustalText(state.range(0));
  bench_growth::TimeSteps(
      state, "clustal", static_cast<double>(state.range(0)), [] { DestroyProject(); },
      [&] { ReadMsaText(AppendNewMSA(MsaList()), text); });
  DestroyProject();
}
BENCHMARK(BM_ReadClustalRows)->Apply(Sizes);

void BM_AddFastaRows(benchmark::State& state) {
  const std::string path = FastaPath(state.range(0));
  bench_growth::TimeSteps(
      state, "fasta", static_cast<double>(state.range(0)), [] { DestroyProject(); },
      [&] { AddSequencesFromFile({path}); });
  DestroyProject();
  std::remove(path.c_str());
}
BENCHMARK(BM_AddFastaRows)->Apply(Sizes);

void BM_OpenProjectRows(benchmark::State& state) {
  DestroyProject();
  EnsureCurrentProject();
  ReadMsaText(AppendNewMSA(MsaList()), ClustalText(state.range(0)));
  const std::string text = ProjectText();
  bench_growth::TimeSteps(
      state, "project", static_cast<double>(state.range(0)), [] {},
      [&] { benchmark::DoNotOptimize(OpenProjectText(text)); });
  DestroyProject();
}
BENCHMARK(BM_OpenProjectRows)->Apply(Sizes);

}  // namespace

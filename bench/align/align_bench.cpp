// Time of a full multiple alignment (pairwise distances, guide tree,
// progressive alignment) of 50 to 400 real protein sequences of about 240
// residues (serine protease precursors, tests/data/align/bench), with the
// pairwise stage on one thread and on every core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "align/alignment_engine.h"
#include "align/engine_state.h"

namespace {

std::vector<std::string> FastaEntries() {
  // The repository root, from this file's place in it (bench/align/).
  std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  std::ifstream in(root / "tests/data/align/bench/serine_proteases_400.fasta");
  std::vector<std::string> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') entries.emplace_back();
    if (!entries.empty()) entries.back() += line + "\n";
  }
  return entries;
}

// Arguments: the number of sequences and the number of threads of the
// pairwise stage (0: one per core).
void BM_AlignProteins(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  std::vector<std::string> entries = FastaEntries();
  if (static_cast<int>(entries.size()) < count) {
    state.SkipWithError("benchmark sequences missing");
    return;
  }
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "align-bench";
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder / "bench.fasta");
    for (int i = 0; i < count; ++i) out << entries[i];
  }
  for (auto _ : state) {
    state.PauseTiming();
    align::ResetAlignmentEngine();
    align::Engine().workFolder = folder.string();
    align::InitClustalOnce();
    align::SetPairwiseThreadCount(threads);
    align::LoadSequenceFile((folder / "bench.fasta").string());
    state.ResumeTiming();
    bool ok = align::AlignLoadedSequences();
    if (!ok) state.SkipWithError("alignment failed");
  }
  state.counters["sequences"] = count;
  state.counters["threads"] = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  align::ResetAlignmentEngine();
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_AlignProteins)
    ->ArgNames({"sequences", "threads"})
    ->ArgsProduct({{50, 100, 200, 400}, {1, 0}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

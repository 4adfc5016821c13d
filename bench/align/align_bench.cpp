// Time of a full multiple alignment (pairwise distances, guide tree,
// progressive alignment) of 50 and 100 real protein sequences of about 300
// residues (serine protease precursors, tests/data/align/bench).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "align/alignment_engine.h"
#include "align/engine_state.h"

namespace {

std::vector<std::string> FastaEntries() {
  // The repository root, from this file's place in it (bench/align/).
  std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  std::ifstream in(root / "tests/data/align/bench/serine_proteases_100.fasta");
  std::vector<std::string> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') entries.emplace_back();
    if (!entries.empty()) entries.back() += line + "\n";
  }
  return entries;
}

void BM_AlignProteins(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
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
    align::LoadSequenceFile((folder / "bench.fasta").string());
    state.ResumeTiming();
    bool ok = align::AlignLoadedSequences();
    if (!ok) state.SkipWithError("alignment failed");
  }
  state.counters["sequences"] = count;
  align::ResetAlignmentEngine();
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_AlignProteins)->Arg(50)->Arg(100)->Unit(benchmark::kSecond)->Iterations(1);

// Reading trees of 25,000 to 200,000 leaves with as many sequences in the
// workspace: a flat tree (every leaf at the top), which is refused, and a
// balanced one, which is read. Each leaf's sequence is found once, by its
// name: the exponents should stay near 1.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/growth.h"
#include "sequence/newick.h"
#include "sequence/phylo_tree.h"
#include "sequence/sequences.h"

namespace {

using namespace sequence;

void FillWorkspace(int64_t count) {
  DestroyProject();
  for (int64_t i = 0; i < count; ++i) {
    Sequence* s = AppendNewSequence(SequenceList());
    s->label = s->header = "s" + std::to_string(i);
    s->SetResidues("MKVL");
  }
}

std::string Balanced(int64_t from, int64_t to) {
  if (to - from == 1) return "s" + std::to_string(from) + ":0.1";
  const int64_t mid = (from + to) / 2;
  return "(" + Balanced(from, mid) + "," + Balanced(mid, to) + "):0.05";
}

void TimeTree(benchmark::State& state, const char* key, const std::string& text) {
  bench_growth::TimeSteps(
      state, key, static_cast<double>(state.range(0)), [] {},
      [&] {
        PhyloTree tree;
        std::string error;
        benchmark::DoNotOptimize(ParseNewick(&tree, text.c_str(), &error));
      });
}

void BM_RefuseFlatTree(benchmark::State& state) {
  FillWorkspace(state.range(0));
  std::string text = "(";
  for (int64_t i = 0; i < state.range(0); ++i) text += (i ? ",s" : "s") + std::to_string(i) + ":0.1";
  TimeTree(state, "flat", text + ");");
  DestroyProject();
}
BENCHMARK(BM_RefuseFlatTree)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 25000, 200000); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReadBalancedTree(benchmark::State& state) {
  FillWorkspace(state.range(0));
  TimeTree(state, "balanced", Balanced(0, state.range(0)) + ";");
  DestroyProject();
}
BENCHMARK(BM_ReadBalancedTree)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 25000, 200000); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

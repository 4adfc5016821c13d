// Log likelihood of a 50-taxon tree over 500 sites under the Poisson model:
// the engine's pruning over site patterns (one evaluation as a run makes it),
// against its peer, the plain site-by-site reference calculation, and a whole
// run from the two input files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mlphylo/aa_model.h"
#include "mlphylo/engine_state.h"
#include "mlphylo/likelihood.h"
#include "mlphylo/reference_likelihood.h"
#include "mlphylo/run_entry.h"
#include "mlphylo/sequence_input.h"
#include "mlphylo/tree_io.h"
#include "platform/files/program_folders.h"

namespace {

using namespace mlphylo;

constexpr int kTaxa = 50;
constexpr int kSites = 500;

struct Data {
  std::vector<std::string> rows;
  std::string alignment, tree;
};

const Data& TheData() {
  static const Data data = [] {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> length(0.01, 0.3);
    Data d;
    std::vector<std::string> parts;
    for (int i = 0; i < kTaxa; i++) parts.push_back(std::string("t").append(std::to_string(i)));
    while (parts.size() > 3) {
      size_t i = rng() % parts.size();
      std::string a = parts[i];
      parts.erase(parts.begin() + static_cast<long>(i));
      size_t j = rng() % parts.size();
      std::string b = parts[j];
      parts.erase(parts.begin() + static_cast<long>(j));
      std::string joined = "(";
      joined.append(a).append(":").append(std::to_string(length(rng)));
      joined.append(",").append(b).append(":").append(std::to_string(length(rng))).append(")");
      parts.push_back(joined);
    }
    d.tree = "(" + parts[0] + ":0.1," + parts[1] + ":0.1," + parts[2] + ":0.1);\n";
    std::string ancestor;
    for (int s = 0; s < kSites; s++) ancestor.push_back(kAminoAcidAlphabet[rng() % 20]);
    d.alignment = std::to_string(kTaxa) + " " + std::to_string(kSites) + "\n";
    for (int i = 0; i < kTaxa; i++) {
      std::string row = ancestor;
      for (char& c : row)
        if (rng() % 3 == 0) c = kAminoAcidAlphabet[rng() % 20];
      d.rows.push_back(row);
      d.alignment.append("t").append(std::to_string(i)).append("    ").append(row).append("\n");
    }
    return d;
  }();
  return data;
}

void WriteInputs() {
  std::ofstream(platform::WorkFolder() + "/treeinput") << TheData().alignment;
  std::ofstream(platform::WorkFolder() + "/seqinput") << TheData().tree;
}

// The run's steps up to the first evaluation.
void PrepareEngine() {
  ResetEngineForTests();
  WriteInputs();
  ReadCodemlOptions("treeinput", "seqinput", "out", 0, 2, 0, 2, 0, 2);
  Engine().com.noisy = 0;
  AllocateTransitionWorkspace(kStates);
  FILE* echo = std::fopen("/dev/null", "w");
  FilePtr seq(std::fopen((platform::WorkFolder() + "/treeinput").c_str(), "r"));
  ReadSeq(echo, seq.get());
  EngineState& e = Engine();
  e.tree.nodes.assign(static_cast<size_t>(2 * e.data.ns - 1), MLNode{});
  EstimateFrequencies(echo);
  std::fclose(echo);
  e.lk.conP1.resize(2 * static_cast<size_t>(kStates) * e.data.npatt);
  FilePtr tree(std::fopen((platform::WorkFolder() + "/seqinput").c_str(), "r"));
  int hasLengths = 0, hasLabels = 0;
  ReadNewickTree(tree.get(), hasLengths, hasLabels, 0, 1);
  int fromFile = 0;
  double x[1] = {0};
  PrepareModelParameters(x, fromFile);
  AssignInternalConditionals();
}

void BM_EngineLikelihood(benchmark::State& state) {
  PrepareEngine();
  double x[1] = {0};
  for (auto _ : state) {
    EigenQaa();  // every evaluation of a run starts with a fresh matrix
    benchmark::DoNotOptimize(lfun(x, 0));
  }
  state.SetLabel("50 taxa, 500 sites");
}
BENCHMARK(BM_EngineLikelihood)->Unit(benchmark::kMicrosecond);

void BM_ReferenceLikelihood(benchmark::State& state) {
  PrepareEngine();
  const MLTree& t = Engine().tree;
  ReferenceTree tree;
  tree.root = t.root;
  for (int i = 0; i < t.nnode; i++) {
    tree.father.push_back(t.nodes[i].father);
    tree.branch.push_back(t.nodes[i].branch);
  }
  for (auto _ : state) benchmark::DoNotOptimize(ReferenceLogLikelihood(TheData().rows, tree));
  state.SetLabel("peer of BM_EngineLikelihood");
}
BENCHMARK(BM_ReferenceLikelihood)->Unit(benchmark::kMillisecond);

void BM_WholeRun(benchmark::State& state) {
  ResetEngineForTests();
  WriteInputs();
  for (auto _ : state) benchmark::DoNotOptimize(RunCodeml("treeinput", "seqinput", "out", 0, 2, 0, 2, 0, 2));
  state.SetLabel("likelihood twice, reconstruction of 48 inner nodes, reports");
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);

}  // namespace

// Trains the secondary-structure networks of the workbench and writes their
// weight files.
//
// Input: tools/secondary_structure/chains.txt, made by make_chains.py from
// the PDB entries shipped in Debian packages with the DSSP program's
// assignments (that script's header names every package, version and file,
// and the licences).
//
// What it does, all in a fixed order from a fixed seed, so a rerun writes
// the same bytes:
//  1. Drops chains near-identical (90% identity or more, over the shorter
//     chain, in an alignment with the profile's substitution scores, affine
//     gaps and free end gaps) to an earlier chain in id order, joins chains
//     of 35% identity or more (more under 80 residues) into families, holds
//     every fourth single-chain family of 60 residues or more out of all
//     training (they become the held-out fixture of the tests) and spreads
//     the other families over five folds of about equal size, a family never
//     split.
//  2. Five-fold cross-validation: for each fold, trains the four networks on
//     the other four folds and predicts the fold's chains exactly as the
//     workbench does (both levels and the smoothing); prints the three-state
//     accuracy (Q3) and each state's recall and precision, then the same for
//     the held-out chains after the final training.
//  3. Trains on all training chains and writes data/sequence/nn1.bin to
//     nn4.bin: three first-level networks (315 inputs; 12, 10 and 14 hidden
//     units; 3 outputs) and the second-level network (64 inputs, 10 hidden,
//     3 outputs), each from its own random start, by stochastic gradient
//     descent on the cross-entropy of the logistic outputs against the DSSP
//     state (coil, helix, strand).
//  4. Writes the list of training chains (id, fold, family) beside this tool,
//     the held-out chains to tests/data/sequence/secondary_structure_heldout.txt
//     and the small quick training the tests repeat to
//     tests/data/sequence/secondary_structure_quick/.
//
// The run that made the shipped files: 511 chains read, 167 training chains
// (35646 residues), 6 held out; cross-validated Q3 60.3% (coil recall 68.8%,
// helix 60.1%, strand 46.1%); held-out Q3 55.6%. It takes about a minute
// when optimised (a Release tree's target train_secondary_structure, or
// g++ -std=c++20 -O2 -I. tools/secondary_structure/*.cpp
// sequence/secondary_structure_net.cpp); the sanitizer build gives the same
// bytes, only slower. The numbers are plain IEEE doubles in a fixed order;
// a compiler that fuses multiply and add (not done for x86-64) may differ.
//
// Usage: train_secondary_structure SOURCE_ROOT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/secondary_structure/window_training.h"

namespace {

using namespace sstrain;

constexpr int kFolds = 5;

void PrintConfusion(const char* title, const Confusion& c) {
  std::printf("%s: Q3 %.1f%% over %ld residues\n", title, 100.0 * c.Q3(), c.Total());
  const char* names[3] = {"coil  ", "helix ", "strand"};
  for (int s = 0; s < 3; ++s)
    std::printf("  %s recall %.1f%%  precision %.1f%%\n", names[s], 100.0 * c.Recall(s), 100.0 * c.Precision(s));
}

Confusion CrossValidate(const ChainSelection& selection, const TrainingOptions& options) {
  Confusion all;
  for (int f = 0; f < selection.folds; ++f) {
    std::vector<const Chain*> train, test;
    for (size_t i = 0; i < selection.training.size(); ++i)
      (selection.fold[i] == f ? test : train).push_back(selection.training[i]);
    Networks networks = Train(train, options);
    Confusion fold;
    for (const Chain* chain : test) fold.Add(chain->states, PredictLetters(&networks, chain->residues));
    std::printf("fold %d: %zu training chains, %zu tested, Q3 %.1f%%\n", f + 1, train.size(), test.size(),
                100.0 * fold.Q3());
    std::fflush(stdout);
    for (int o = 0; o < 3; ++o)
      for (int p = 0; p < 3; ++p)
        all.counts[static_cast<size_t>(o)][static_cast<size_t>(p)] +=
            fold.counts[static_cast<size_t>(o)][static_cast<size_t>(p)];
  }
  return all;
}

bool WriteNetworks(const Networks& networks, const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (int k = 0; k < 4; ++k)
    if (!SaveNetwork(networks.nets[static_cast<size_t>(k)], folder + "/nn" + std::to_string(k + 1) + ".bin"))
      return false;
  return true;
}

void WriteChainLines(const std::string& path, const std::vector<const Chain*>& chains) {
  std::ofstream out(path);
  for (const Chain* chain : chains) out << chain->id << '\t' << chain->residues << '\t' << chain->states << '\n';
}

void WriteTrainingList(const std::string& path, const ChainSelection& selection) {
  std::ofstream out(path);
  out << "# chain\tfold\tfamily (first member)\n";
  for (size_t i = 0; i < selection.training.size(); ++i)
    out << selection.training[i]->id << '\t' << selection.fold[i] + 1 << '\t' << selection.family[i]->id << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SOURCE_ROOT\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::string tool = root + "/tools/secondary_structure";
  std::vector<Chain> chains = ReadChains(tool + "/chains.txt");
  if (chains.empty()) {
    std::fprintf(stderr, "no chains in %s/chains.txt\n", tool.c_str());
    return 1;
  }
  ChainSelection selection = SelectChains(chains, kFolds);
  long residues = 0;
  for (const Chain* chain : selection.training) residues += static_cast<long>(chain->residues.size());
  std::printf("%zu chains read, %zu training chains (%ld residues) in %d folds, %zu held out\n", chains.size(),
              selection.training.size(), residues, kFolds, selection.heldOut.size());
  std::fflush(stdout);
  TrainingOptions options;
  PrintConfusion("cross-validated", CrossValidate(selection, options));
  Networks networks = Train(selection.training, options);
  Confusion held;
  for (const Chain* chain : selection.heldOut) held.Add(chain->states, PredictLetters(&networks, chain->residues));
  PrintConfusion("held out", held);
  bool ok = WriteNetworks(networks, root + "/data/sequence") &&
            WriteNetworks(QuickTraining(selection.training), root + "/tests/data/sequence/secondary_structure_quick");
  WriteTrainingList(tool + "/training_chains.txt", selection);
  WriteChainLines(root + "/tests/data/sequence/secondary_structure_heldout.txt", selection.heldOut);
  return ok ? 0 : 1;
}

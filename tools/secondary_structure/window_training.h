// Training of the secondary-structure window networks: chains of known
// structure in, the three first-level networks and the second-level network
// out, by plain stochastic gradient descent in a fixed order from a fixed
// seed, so the same chains and options always give the same weights.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sequence/secondary_structure_net.h"

namespace sstrain {

// A protein chain: its residue letters and one state letter (C, H, E) each.
struct Chain {
  std::string id;
  std::string residues;
  std::string states;
};

// Reads the chain list made by make_chains.py (id, residues, states, tab-separated).
std::vector<Chain> ReadChains(const std::string& path);

// Identical residues of the best alignment of the two chains (the
// profile's substitution scores, affine gaps, free end gaps), over the
// length of the shorter chain.
double SequenceIdentity(const std::string& a, const std::string& b);

struct TrainingOptions {
  std::array<int, 3> firstHidden{{12, 10, 14}};
  int secondHidden = 10;
  int firstEpochs = 12;
  int secondEpochs = 10;
  double firstRate = 0.02;
  double secondRate = 0.02;
  uint32_t seed = 20261214;
};

struct Networks {
  std::array<sequence::NeuralNet, 4> nets;  // nn1.bin to nn4.bin
};

Networks Train(const std::vector<const Chain*>& chains, const TrainingOptions& options);

// The predicted letters of a chain, the same way the workbench predicts.
std::string PredictLetters(Networks* networks, const std::string& residues);

// A network in the weight-file layout the workbench reads, and written to a file.
std::string NetworkBytes(const sequence::NeuralNet& net);
bool SaveNetwork(const sequence::NeuralNet& net, const std::string& path);

// Which chains train and how they fall into cross-validation folds.
struct ChainSelection {
  std::vector<const Chain*> training;
  std::vector<int> fold;              // of each training chain
  std::vector<const Chain*> family;   // first member of each training chain's family
  std::vector<const Chain*> heldOut;  // whole families kept out of all training
  int folds = 0;
};

constexpr double kRedundant = 0.9;
constexpr double kRelated = 0.35;

// Whether two chains are alike enough to share a family: at least
// `kRelated` identity, with a higher bar under 80 residues, where short
// chains find high identity by chance (the curve of Sander and Schneider).
bool Related(const std::string& a, const std::string& b);

// Drops chains whose sequence is near-identical (at least `kRedundant`) to
// an earlier one, joins related chains into families, keeps some families
// out for testing and spreads the rest over `folds` folds of about equal
// residue counts.
ChainSelection SelectChains(const std::vector<Chain>& chains, int folds);

// The training chains named in a list the trainer wrote (first field of
// each line, '#' lines skipped), in the list's order; ids that name no chain
// are left out.
std::vector<const Chain*> ListedChains(const std::vector<Chain>& chains, const std::string& listPath);

// The small fixed training that the tests repeat: the first chains of the
// training list, small networks, one pass.
Networks QuickTraining(const std::vector<const Chain*>& training);

// Residue counts of a three-state comparison: [observed][predicted], C H E.
struct Confusion {
  std::array<std::array<long, 3>, 3> counts{};
  void Add(const std::string& observed, const std::string& predicted);
  long Total() const;
  double Q3() const;
  double Recall(int state) const;
  double Precision(int state) const;
};

}  // namespace sstrain

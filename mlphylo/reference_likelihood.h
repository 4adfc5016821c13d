// A plain reading of the likelihood, kept as the reference that the fast
// calculation is tested against: site by site (no patterns), a fresh
// transition matrix for every branch (no reuse), no stored conditional
// probabilities and no scaling. Trees are given as father links; any inner
// node can serve as the root.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace mlphylo {

struct ReferenceTree {
  std::vector<int> father;     // per node, -1 for the root
  std::vector<double> branch;  // per node, length of the branch to its father
  int root = 0;
};

// rows[j] holds the residues of leaf j (nodes 0..ns-1); "*-?X" are missing.
double ReferenceLogLikelihood(const std::vector<std::string>& rows, const ReferenceTree& tree);

// Posterior probabilities of the 20 states at `node` for every site.
std::vector<std::array<double, 20>> ReferencePosteriors(const std::vector<std::string>& rows,
                                                        const ReferenceTree& tree, int node);

}  // namespace mlphylo

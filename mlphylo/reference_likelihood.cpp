/*
 * Computes log likelihoods and state probabilities straight from the definition. The father links
 * become an undirected graph, and Partial walks it away from the starting node, combining what
 * lies beyond each neighbour. The two public functions differ in where they start the walk and in
 * whether they sum over the states or normalise them.
 */
#include "mlphylo/reference_likelihood.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace mlphylo {
namespace {

constexpr int n = 20;
constexpr char kLetters[] = "ARNDCQEGHILKMFPSTWYV";

using Vector = std::array<double, n>;

struct Graph {
  std::vector<std::vector<std::pair<int, double>>> neighbours;
};

Graph MakeGraph(const ReferenceTree& tree) {
  Graph g;
  g.neighbours.resize(tree.father.size());
  for (size_t v = 0; v < tree.father.size(); v++) {
    int a = tree.father[v];
    if (a < 0) continue;
    g.neighbours[v].push_back({a, tree.branch[v]});
    g.neighbours[a].push_back({static_cast<int>(v), tree.branch[v]});
  }
  return g;
}

// All changes are equally likely: at t = 0 `same` is 1/20 + 19/20 = 1 and a change has probability
// 0, while for long branches both approach 1/20.
double Transition(int from, int to, double t) {
  double e = std::exp(-n / (n - 1.0) * t);
  double same = 1.0 / n + (1 - 1.0 / n) * e;
  return from == to ? same : (1 - same) / (n - 1);
}

// Probability of the leaves beyond v (seen from `from`) given each state at v.
Vector Partial(const Graph& g, const std::vector<std::string>& rows, int v, int from, int site) {
  Vector result;
  const int ns = static_cast<int>(rows.size());
  if (v < ns) {
    const char* p = std::strchr(kLetters, rows[v][site]);
    // strchr also finds the terminating 0, so a 0 character needs its own test to count as
    // missing. A missing residue fits every state.
    for (int j = 0; j < n; j++) result[j] = (p == nullptr || rows[v][site] == 0) ? 1.0 : (p - kLetters == j);
    return result;
  }
  result.fill(1.0);
  for (const auto& [u, t] : g.neighbours[v]) {
    if (u == from) continue;
    Vector below = Partial(g, rows, u, v, site);
    for (int j = 0; j < n; j++) {
      double sum = 0;
      for (int k = 0; k < n; k++) sum += Transition(j, k, t) * below[k];
      result[j] *= sum;
    }
  }
  return result;
}

}  // namespace

double ReferenceLogLikelihood(const std::vector<std::string>& rows, const ReferenceTree& tree) {
  Graph g = MakeGraph(tree);
  double lnL = 0;
  const size_t sites = rows.empty() ? 0 : rows[0].size();
  for (size_t s = 0; s < sites; s++) {
    Vector root = Partial(g, rows, tree.root, -1, static_cast<int>(s));
    double f = 0;
    for (int j = 0; j < n; j++) f += root[j] / n;
    lnL += std::log(f);
  }
  return lnL;
}

std::vector<std::array<double, 20>> ReferencePosteriors(const std::vector<std::string>& rows,
                                                        const ReferenceTree& tree, int node) {
  Graph g = MakeGraph(tree);
  std::vector<std::array<double, 20>> result;
  const size_t sites = rows.empty() ? 0 : rows[0].size();
  for (size_t s = 0; s < sites; s++) {
    // Starting at the node itself is enough, because the model is symmetric with equal
    // frequencies: the likelihood does not depend on which inner node is the root.
    Vector at = Partial(g, rows, node, -1, static_cast<int>(s));
    double f = 0;
    for (int j = 0; j < n; j++) f += at[j] / n;
    std::array<double, 20> posterior;
    for (int j = 0; j < n; j++) posterior[j] = at[j] / n / f;
    result.push_back(posterior);
  }
  return result;
}

}  // namespace mlphylo

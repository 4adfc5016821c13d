// Marginal ancestral posteriors (against the plain reference, re-rooting at
// every inner node) and the parsimony score (against a direct minimum over
// state assignments).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ml_test_support.h"
#include "mlphylo/ancestral.h"
#include "mlphylo/parsimony.h"

namespace {

using namespace mlphylo;
using mltest::AlignmentText;

// Random binary (or three-way rooted) tree over s0..s{n-1} with related rows.
struct Data {
  // rows[i] is the sequence of names[i], and all rows have the same length.
  std::vector<std::string> names, rows;
  std::string tree;
};

// Joins random pairs of subtrees until three are left, which become the root's sons: nine taxa
// take six joins. The generator is seeded by the caller, so a case gives the same data on each
// run.
Data MakeData(int taxa, int sites, unsigned seed, bool gaps) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> length(0.02, 0.3);
  Data r;
  std::vector<std::string> parts;
  for (int i = 0; i < taxa; i++) {
    r.names.push_back("s" + std::to_string(i));
    parts.push_back(r.names.back());
  }
  while (parts.size() > 3) {
    size_t i = rng() % parts.size();
    std::string a = parts[i];
    // Removed before the second draw, so a subtree cannot be joined to itself.
    parts.erase(parts.begin() + static_cast<long>(i));
    size_t j = rng() % parts.size();
    std::string b = parts[j];
    parts.erase(parts.begin() + static_cast<long>(j));
    parts.push_back("(" + a + ":" + std::to_string(length(rng)) + "," + b + ":" + std::to_string(length(rng)) + ")");
  }
  r.tree = "(";
  for (size_t i = 0; i < parts.size(); i++) r.tree += (i ? "," : "") + parts[i] + ":" + std::to_string(length(rng));
  r.tree += ");";
  // Every row is a changed copy of this one sequence, which keeps the rows related.
  std::string ancestor;
  for (int s = 0; s < sites; s++) ancestor.push_back(kAminoAcidAlphabet[rng() % 20]);
  for (int i = 0; i < taxa; i++) {
    std::string row = ancestor;
    for (char& c : row) {
      // About one site in five is redrawn, and the draw may give the same letter again.
      if (rng() % 5 == 0) c = kAminoAcidAlphabet[rng() % 20];
      if (gaps && rng() % 12 == 0) c = '-';
    }
    r.rows.push_back(row);
  }
  return r;
}

class MLAncestral : public mltest::EngineTest {};

TEST_F(MLAncestral, PosteriorsAtEveryInnerNodeMatchTheReferenceAndSumToOne) {
  struct Case {
    int taxa, sites;
    unsigned seed;
    bool gaps;
  };
  // The last case is large enough for node scaling.
  const Case cases[] = {{4, 30, 11, false}, {9, 40, 12, true}, {70, 12, 13, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taxa);
    mlphylo::ResetEngineForTests();
    Data data = MakeData(c.taxa, c.sites, c.seed, c.gaps);
    double lnL = PrepareAndEvaluate(AlignmentText(data.names, data.rows), data.tree);
    // Copied before the loop over nodes, so every reference calculation starts from the tree as it
    // was read.
    const ReferenceTree asRead = CurrentTree();
    const auto& e = Engine();
    const SitePatterns& d = e.data;
    const int ns = d.ns, nnode = e.tree.nnode, npatt = d.npatt;
    // probs holds 20 states per pattern for one node and is filled again for each k. pnode and
    // best cover all inner nodes, at (k - ns) * npatt + pattern; tips are nodes 0 to ns - 1, so
    // inner nodes start at ns.
    std::vector<double> probs(static_cast<size_t>(npatt) * 20), pnode(static_cast<size_t>(nnode - ns) * npatt);
    std::vector<uint8_t> best(static_cast<size_t>(nnode - ns) * npatt);
    double x[1] = {0};
    PrepareConditionals(x);
    for (int k = ns; k < nnode; k++) {
      SCOPED_TRACE(k);
      double minusLnL = 0;
      PostProbNode(k, x, minusLnL, probs.data(), best.data(), pnode.data());
      // The likelihood does not depend on where the tree is rooted.
      EXPECT_NEAR(-minusLnL, lnL, 1e-8 * std::fabs(lnL));
      auto reference = ReferencePosteriors(data.rows, asRead, k);
      for (int s = 0; s < d.ls; s++) {
        // Results are stored per site pattern, while the reference is per site; pose gives the
        // pattern of a site, and equal columns may share one.
        int h = d.pose[s];
        double sum = 0;
        for (int i = 0; i < 20; i++) {
          sum += probs[h * 20 + i];
          EXPECT_NEAR(probs[h * 20 + i], reference[s][i], 1e-9);
        }
        EXPECT_NEAR(sum, 1, 1e-12);
        const size_t at = static_cast<size_t>(k - ns) * npatt + h;
        // pnode must be the largest of the 20 posteriors, and best the state that has it.
        EXPECT_DOUBLE_EQ(pnode[at], *std::max_element(probs.begin() + h * 20, probs.begin() + h * 20 + 20));
        EXPECT_EQ(probs[h * 20 + best[at]], pnode[at]);
      }
    }
  }
}

// Minimum number of changes over all state assignments (Sankoff).
double DirectParsimony(const std::vector<std::string>& rows, const MLTree& t) {
  const int ns = static_cast<int>(rows.size());
  double total = 0;
  for (size_t s = 0; s < rows[0].size(); s++) {
    // cost[v][i] is the smallest number of changes below node v when v has state i.
    std::vector<std::array<int, 20>> cost(static_cast<size_t>(t.nnode));
    std::function<void(int)> up = [&](int v) {
      if (v < ns) {
        int code = CharacterToState(rows[v][s], 2);
        // 1000000 serves as infinity: no minimum picks it while a real state is open, and sums of
        // a few stay within an int. The rows must be free of gaps, since a tip needs one definite
        // state.
        for (int i = 0; i < 20; i++) cost[v][i] = i == code ? 0 : 1000000;
        return;
      }
      cost[v].fill(0);
      for (int son : t.nodes[v].sons) {
        up(son);
        for (int i = 0; i < 20; i++) {
          int bestCost = 1000000;
          for (int j = 0; j < 20; j++) bestCost = std::min(bestCost, cost[son][j] + (i != j));
          // Sons are added up independently, so a node may have any number of them. For tips A, A,
          // R under one root, state A costs 0 + 0 + 1 = 1 and R costs 1 + 1 + 0 = 2.
          cost[v][i] += bestCost;
        }
      }
    };
    up(t.root);
    total += *std::min_element(cost[t.root].begin(), cost[t.root].end());
  }
  return total;
}

class MLParsimony : public mltest::EngineTest {
 protected:
  // The alignment is read before the tree, and the score uses the engine's work space, so callers
  // reset the engine between two calls.
  double Score(const std::vector<std::string>& names, const std::vector<std::string>& rows, const std::string& tree) {
    EXPECT_TRUE(ReadAlignment(AlignmentText(names, rows)));
    EXPECT_EQ(ReadTree(tree), 0);
    return ParsimonyScore(Engine().space);
  }
};

TEST_F(MLParsimony, ThreeWayRootCosts) {
  struct Case {
    std::vector<std::string> rows;
    double score;
  };
  // With three different states the root can agree with only one tip, so the score is 2.
  const Case cases[] = {{{"A", "A", "A"}, 0}, {{"A", "A", "R"}, 1}, {{"A", "R", "N"}, 2}};
  for (const Case& c : cases) {
    mlphylo::ResetEngineForTests();
    EXPECT_EQ(Score({"a", "b", "c"}, c.rows, "(a:1,b:1,c:1);"), c.score);
  }
}

// The seven A/R columns form one pattern whose cost counts seven times: 7 * 1 = 7 with a and c as
// sisters, 7 * 2 = 14 otherwise. The two K columns add nothing.
TEST_F(MLParsimony, WeightsMultiplyAndConstantPatternsAreFree) {
  // A/R/A/R at 7 sites: one change when a and c are sisters, two otherwise.
  EXPECT_EQ(Score({"a", "b", "c", "d"}, {"AAAAAAAKK", "RRRRRRRKK", "AAAAAAAKK", "RRRRRRRKK"},
                  "((a:1,c:1):1,(b:1,d:1):1);"),
            7);
  mlphylo::ResetEngineForTests();
  EXPECT_EQ(Score({"a", "b", "c", "d"}, {"AAAAAAAKK", "RRRRRRRKK", "AAAAAAAKK", "RRRRRRRKK"},
                  "((a:1,b:1):1,(c:1,d:1):1);"),
            14);
}

TEST_F(MLParsimony, BothMethodsMatchTheDirectMinimum) {
  struct Case {
    int taxa;
    unsigned seed;
    std::string tree;  // empty: random bifurcating tree
  };
  const Case cases[] = {{7, 21, ""},
                        {15, 22, ""},
                        {6, 23, "((s0:1,s1:1,s2:1):1,(s3:1,s4:1):1,s5:1);"},   // a node with three sons
                        {5, 24, "(s0:1,s1:1,s2:1,s3:1,s4:1);"},                 // star
                        {4, 25, "((s0:1):1,(s1:1,s2:1,s3:1):1);"}};             // one son counts like binary
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    mlphylo::ResetEngineForTests();
    // Made without gaps, as DirectParsimony needs. The names s0, s1 and so on match those in the
    // fixed trees, which replace the random tree when given.
    Data data = MakeData(c.taxa, 40, c.seed, false);
    double score = Score(data.names, data.rows, c.tree.empty() ? data.tree : c.tree);
    // Score has just read this tree into the engine, so both methods work on the same one. Both
    // results are whole numbers, so they are compared exactly.
    EXPECT_EQ(score, DirectParsimony(data.rows, Engine().tree));
  }
}

}  // namespace

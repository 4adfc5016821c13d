// The log likelihood: closed-form values for two and three taxa, the plain
// site-by-site reference on larger trees, node scaling and the "lnf" lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ml_test_support.h"
#include "mlphylo/ancestral.h"

namespace {

using namespace mlphylo;
using mltest::AlignmentText;

// Probability that a residue is the same after a branch of length t. The 20/19 makes the slope at
// t = 0 equal to -0.95 * 20/19 = -1, so t counts expected replacements per site.
double Same(double t) { return 0.05 + 0.95 * std::exp(-20 * t / 19); }
// The rest of the probability is shared equally by the 19 other residues.
double Other(double t) { return (1 - Same(t)) / 19; }

// A random binary tree over leaves named s0..s{n-1} and a random alignment.
struct RandomData {
  std::vector<std::string> names, rows;
  std::string tree;
};

// Joins two randomly drawn subtrees at a time until three or two are left, which become the sons
// of the root. The generator is seeded by the caller, so a case can be repeated; changing the
// order of the draws changes the data of every test that uses it.
RandomData MakeRandomData(int taxa, int sites, unsigned seed, bool gaps, bool threeWayRoot) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> length(0.01, 0.4);
  RandomData r;
  std::vector<std::string> parts;
  for (int i = 0; i < taxa; i++) {
    r.names.push_back("s" + std::to_string(i));
    parts.push_back(r.names.back());
  }
  int stop = threeWayRoot ? 3 : 2;
  while (static_cast<int>(parts.size()) > stop) {
    size_t i = rng() % parts.size();
    std::string a = parts[i];
    // The first part is removed before the second is drawn, so a subtree cannot be joined to
    // itself, and j indexes the shortened list.
    parts.erase(parts.begin() + static_cast<long>(i));
    size_t j = rng() % parts.size();
    std::string b = parts[j];
    parts.erase(parts.begin() + static_cast<long>(j));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ":%.4f", length(rng));
    // Copied out because the same buffer is used for the second length.
    std::string la = buffer;
    std::snprintf(buffer, sizeof buffer, ":%.4f", length(rng));
    parts.push_back("(" + a + la + "," + b + buffer + ")");
  }
  r.tree = "(";
  for (size_t i = 0; i < parts.size(); i++) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ":%.4f", length(rng));
    r.tree += (i ? "," : "") + parts[i] + buffer;
  }
  r.tree += ");\n";
  // Related sequences: mutate a common ancestor a little per taxon.
  std::string ancestor;
  for (int s = 0; s < sites; s++) ancestor.push_back(kAminoAcidAlphabet[rng() % 20]);
  for (int i = 0; i < taxa; i++) {
    std::string row = ancestor;
    for (char& c : row) {
      // The draw may return the residue already there, so a site changes with probability 1/4 *
      // 19/20, a little under one quarter.
      if (rng() % 4 == 0) c = kAminoAcidAlphabet[rng() % 20];
      if (gaps && rng() % 15 == 0) c = "-X?*"[rng() % 4];
    }
    r.rows.push_back(row);
  }
  return r;
}

class MLLikelihood : public mltest::EngineTest {};

TEST_F(MLLikelihood, PoissonMatrixRowsAndLimits) {
  double P[400];
  PoissonTransitionMatrix(P, 0, 20);
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 20; j++) EXPECT_DOUBLE_EQ(P[i * 20 + j], i == j ? 1.0 : 0.0);
  PoissonTransitionMatrix(P, 0.3, 20);
  for (int i = 0; i < 20; i++) {
    double sum = 0;
    for (int j = 0; j < 20; j++) sum += P[i * 20 + j];
    EXPECT_NEAR(sum, 1, 1e-14);
  }
  EXPECT_DOUBLE_EQ(P[0], Same(0.3));
  // At length 50 the exponential is about e^-52.6, so every entry has reached the equilibrium
  // frequency 1/20.
  PoissonTransitionMatrix(P, 50, 20);
  EXPECT_NEAR(P[1], 0.05, 1e-15);
}

TEST_F(MLLikelihood, TwoTaxaClosedForm) {
  // Sites: 3 the same, 2 different; the two branches add up.
  double lnL = PrepareAndEvaluate(AlignmentText({"a", "b"}, {"ARNDC", "ARNWW"}), "(a:0.1,b:0.25);");
  // Equal rates and frequencies make the process reversible, so the place of the root between the
  // two taxa does not matter and only the sum 0.1 + 0.25 = 0.35 counts.
  double expected = 3 * std::log(0.05 * Same(0.35)) + 2 * std::log(0.05 * Other(0.35));
  EXPECT_NEAR(lnL, expected, 1e-10);
}

TEST_F(MLLikelihood, ThreeTaxaClosedForm) {
  const double t1 = 0.1, t2 = 0.2, t3 = 0.3;
  double d1 = Same(t1), d2 = Same(t2), d3 = Same(t3), o1 = Other(t1), o2 = Other(t2), o3 = Other(t3);
  // Each value sums over the 20 possible states of the centre, each with frequency 0.05. Here the
  // centre either has the shared residue or is one of the 19 others.
  double allSame = 0.05 * (d1 * d2 * d3 + 19 * o1 * o2 * o3);
  // The centre has the residue of a and b, or that of c, or one of the 18 that no leaf shows. With
  // three different residues 17 such states remain.
  double cDiffers = 0.05 * (d1 * d2 * o3 + o1 * o2 * d3 + 18 * o1 * o2 * o3);
  double aDiffers = 0.05 * (o1 * d2 * d3 + d1 * o2 * o3 + 18 * o1 * o2 * o3);
  double allDiffer = 0.05 * (d1 * o2 * o3 + o1 * d2 * o3 + o1 * o2 * d3 + 17 * o1 * o2 * o3);
  // Read by columns: AAA, AAW, WAA and RND, one for each of the four formulas in the order they
  // are summed below.
  double lnL = PrepareAndEvaluate(AlignmentText({"a", "b", "c"}, {"AAWR", "AAAN", "AWAD"}),
                                  "(a:0.1,b:0.2,c:0.3);");
  double expected = std::log(allSame) + std::log(cDiffers) + std::log(aDiffers) + std::log(allDiffer);
  EXPECT_NEAR(lnL, expected, 1e-10);
}

TEST_F(MLLikelihood, MissingDataAddsNoInformation) {
  // Summed over all states of c, the probabilities along its branch add up to 1, so c drops out
  // whatever its branch length.
  double withGap = PrepareAndEvaluate(AlignmentText({"a", "b", "c"}, {"AR", "AN", "-?"}), "(a:0.1,b:0.2,c:0.3);");
  mlphylo::ResetEngineForTests();
  double twoTaxa = PrepareAndEvaluate(AlignmentText({"a", "b"}, {"AR", "AN"}), "(a:0.1,b:0.2);");
  EXPECT_NEAR(withGap, twoTaxa, 1e-10);
}

TEST_F(MLLikelihood, MatchesPlainReferenceOnRandomTrees) {
  struct Case {
    int taxa, sites;
    unsigned seed;
    bool gaps, threeWayRoot;
  };
  // The four cases cover every pairing of gaps or none with a two-way or three-way root.
  const Case cases[] = {
      {5, 40, 1, false, true}, {8, 60, 2, true, false}, {12, 80, 3, false, false}, {20, 50, 4, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    mlphylo::ResetEngineForTests();
    RandomData r = MakeRandomData(c.taxa, c.sites, c.seed, c.gaps, c.threeWayRoot);
    double lnL = PrepareAndEvaluate(AlignmentText(r.names, r.rows), r.tree);
    // cleandata is 1 only when no row holds a gap or missing character, so this checks that the
    // gapped cases were really treated as such.
    EXPECT_EQ(Engine().data.cleandata, c.gaps ? 0 : 1);
    double reference = ReferenceLogLikelihood(r.rows, CurrentTree());
    EXPECT_NEAR(lnL, reference, 1e-9 * std::fabs(reference));
  }
}

TEST_F(MLLikelihood, LargeTreesAreScaledAndStillMatchTheReference) {
  RandomData r = MakeRandomData(70, 30, 7, false, false);
  double lnL = PrepareAndEvaluate(AlignmentText(r.names, r.rows), r.tree);
  const LikelihoodState& lk = Engine().lk;
  // More than 50 leaves below an inner node are needed for scaling; with 70 leaves under a two-way
  // root that depends on how they split, and so on the seed. The root itself is not scaled
  // although all 70 lie below it.
  EXPECT_GT(lk.scaledNodeCount, 0);
  EXPECT_EQ(lk.scaledNode[Engine().tree.root], 0);
  EXPECT_NE(output.find("node(s) used for scaling"), std::string::npos);
  double reference = ReferenceLogLikelihood(r.rows, CurrentTree());
  EXPECT_NEAR(lnL, reference, 1e-9 * std::fabs(reference));
}

TEST_F(MLLikelihood, ScalingThresholdIsFiftyLeaves) {
  // (comb of k leaves, x): the comb's top node has k leaves below it.
  for (int k : {50, 51}) {
    SCOPED_TRACE(k);
    mlphylo::ResetEngineForTests();
    std::vector<std::string> names, rows;
    std::string comb = "s0:0.1";
    names.push_back("s0");
    for (int i = 1; i < k; i++) {
      names.push_back("s" + std::to_string(i));
      // Each pass wraps the comb in one more node: after i = 2 it is
      // ((s0:0.1,s1:0.1):0.1,s2:0.1):0.1. Every node thus has one leaf more than the one inside
      // it.
      comb = "(" + comb + ",s" + std::to_string(i) + ":0.1):0.1";
    }
    names.push_back("x");
    for (size_t i = 0; i < names.size(); i++) rows.push_back(i % 2 ? "AR" : "AN");
    PrepareAndEvaluate(AlignmentText(names, rows), "(" + comb + ",x:0.2);");
    const LikelihoodState& lk = Engine().lk;
    // With k = 51 only the top of the comb exceeds 50, as the node inside it has exactly 50. The
    // root has 52 leaves below it and is not counted.
    EXPECT_EQ(lk.scaledNodeCount, k == 51 ? 1 : 0);
  }
}

TEST_F(MLLikelihood, ScaledRowOfZerosStaysZero) {
  // With 150 leaves under a two-way root, one son has at least 75 below it, so a scaled node
  // exists whatever the seed.
  RandomData r = MakeRandomData(150, 2, 9, false, false);
  PrepareAndEvaluate(AlignmentText(r.names, r.rows), r.tree);
  auto& e = Engine();
  int node = -1;
  for (int i = 0; i < e.tree.nnode && node < 0; i++)
    if (e.lk.scaledNode[i]) node = i;
  ASSERT_GE(node, 0);
  // Scale factors are stored by inner node and then by pattern. Inner nodes are numbered after the
  // ns leaves, hence the subtraction.
  const size_t row = static_cast<size_t>(node - e.data.ns) * e.data.npatt;
  e.lk.scaleFactors[row] = 0;
  // The first 20 values are those of pattern 0, the pattern whose factor has just been cleared.
  std::fill(e.tree.nodes[node].conP, e.tree.nodes[node].conP + 20, 0.0);
  ScaleNodeConditionals(node, 0, 1);
  // No state explains the pattern: nothing stands in for the zeros.
  EXPECT_EQ(e.tree.nodes[node].conP[7], 0.0);
  EXPECT_EQ(e.lk.scaleFactors[row], 0.0);
}

TEST_F(MLLikelihood, BranchMatrixIsReusedOnlyWhileFresh) {
  ASSERT_TRUE(ReadAlignment(AlignmentText({"a", "b"}, {"AR", "AN"})));
  GetBranchTransitionMatrix(0.2);
  double first = Engine().lk.P[0];
  Engine().lk.P[0] = 99;  // marks whether the next call recomputes
  // The step of 1e-16 is large enough to give a different double from 0.2, so reuse must rest on a
  // tolerance, not on exact equality.
  GetBranchTransitionMatrix(0.2 + 1e-16);
  EXPECT_EQ(Engine().lk.P[0], 99);
  // Setting up the rate matrix again makes the stored branch matrix stale, so the same length is
  // computed afresh and the 99 disappears.
  EigenQaa();
  GetBranchTransitionMatrix(0.2);
  EXPECT_EQ(Engine().lk.P[0], first);
}

TEST_F(MLLikelihood, ImpossibleColumnEndsTheEvaluation) {
  // Column 2 holds R and N joined by branches of length 0: no state explains
  // it, so the log likelihood is minus infinity and no number is reported.
  ASSERT_TRUE(ReadAlignment(AlignmentText({"a", "b"}, {"AR", "AN"})));
  // The steps of an evaluation are run one by one, so that the exception is expected from lfun
  // alone and not from the preparation before it.
  ASSERT_EQ(ReadTree("(a:0,b:0);"), 0);
  int fromFile = 0;
  double x[1] = {0};
  PrepareModelParameters(x, fromFile);
  AssignInternalConditionals();
  EXPECT_THROW(lfun(x, 0), RunFailure);
  // The expected text starts with the bell character, written \a, followed by "lfun". The column
  // is counted from 1, and RN lists its residues in the order of the taxa.
  EXPECT_NE(output.find("\alfun: h=   2  fh=0.000000e+00\nData: RN\n"), std::string::npos);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text,
            "\nError: column 2 has probability 0 on this tree (different residues joined by branches of length 0): "
            "the log likelihood is minus infinity.\n");
}

}  // namespace

namespace {

// Star-shaped trees whose products of many sons fall far below the smallest
// double: the log likelihood and the posteriors at the crowded node are
// checked against a plain computation in logarithms.
class MLManySons : public mltest::EngineTest {
 protected:
  static double LogP(int from, int to, double t) { return std::log(from == to ? Same(t) : Other(t)); }
  // The row must hold amino-acid letters only: a character outside the alphabet has no state and
  // would give a useless index.
  static int State(char c) { return static_cast<int>(std::string(kAminoAcidAlphabet).find(c)); }
  // Logarithm of a sum of exponentials. Taking out the largest term leaves at least one exp(0) =
  // 1, so the sum cannot vanish: {-1000, -1000} gives -1000 + ln 2, although exp(-1000) alone is 0
  // in a double. The vector must not be empty.
  static double LogSumExp(const std::vector<double>& v) {
    double top = *std::max_element(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += std::exp(x - top);
    return top + std::log(sum);
  }
  // Log probability of the leaves of a star at each state of its centre.
  static std::vector<double> StarLog(const std::vector<std::string>& rows, const std::vector<double>& t, size_t site,
                                     size_t count) {
    // Only the first count rows enter, which lets the caller leave out the two extra leaves that
    // hang on the root.
    std::vector<double> logL(20, 0.0);
    for (int j = 0; j < 20; j++)
      for (size_t i = 0; i < count; i++) logL[j] += LogP(j, State(rows[i][site]), t[i]);
    return logL;
  }
};

TEST_F(MLManySons, CrowdedNodesAreComputedRight) {
  struct Case {
    const char* name;
    int leaves;      // sons of the crowded node
    bool onTheRoot;  // else an inner node below a root with two more leaves
  };
  const Case cases[] = {{"300 leaves on the root", 300, true}, {"298 leaves on an inner node", 298, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mlphylo::ResetEngineForTests();
    boxes.clear();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> length(0.05, 0.6);
    const int taxa = c.onTheRoot ? c.leaves : c.leaves + 2;
    const int sites = 12;
    std::vector<std::string> names, rows;
    std::vector<double> t;
    for (int i = 0; i < taxa; i++) {
      names.push_back("s" + std::to_string(i));
      std::string row;
      // Columns 0 to 2 hold one residue throughout, which the last check relies on; the others are
      // drawn independently for each taxon.
      for (int s = 0; s < sites; s++) row.push_back(kAminoAcidAlphabet[s < 3 ? s : rng() % 20]);
      rows.push_back(row);
      // Rounded to four decimals, so that the six decimals std::to_string writes into the tree
      // give the engine the same lengths the reference uses.
      t.push_back(std::round(length(rng) * 1e4) / 1e4);
    }
    const double tv = 0.25;
    auto leaf = [&](int i) { return names[i] + ":" + std::to_string(t[i]); };
    std::string star;
    for (int i = 0; i < c.leaves; i++) star += (i ? "," : "") + leaf(i);
    std::string tree = c.onTheRoot ? "(" + star + ");"
                                   : "((" + star + "):" + std::to_string(tv) + "," + leaf(c.leaves) + "," +
                                         leaf(c.leaves + 1) + ");";
    double lnL = PrepareAndEvaluate(AlignmentText(names, rows), tree);

    double expected = 0;
    std::vector<std::vector<double>> posteriors;  // at the crowded node
    for (int s = 0; s < sites; s++) {
      std::vector<double> centre = StarLog(rows, t, s, c.leaves);
      std::vector<double> atRoot(20), atCentre(20);
      if (c.onTheRoot) {
        // The crowded node is the root, so one set of values serves both the likelihood and the
        // posterior.
        for (int j = 0; j < 20; j++) atCentre[j] = atRoot[j] = std::log(0.05) + centre[j];
      } else {
        const int a = State(rows[c.leaves][s]), b = State(rows[c.leaves + 1][s]);
        for (int k = 0; k < 20; k++) {
          std::vector<double> down(20);
          for (int j = 0; j < 20; j++) down[j] = LogP(k, j, tv) + centre[j];
          // For root state k: its frequency, its two own leaves, and the star below summed over
          // the states j of its centre.
          atRoot[k] = std::log(0.05) + LogP(k, a, t[c.leaves]) + LogP(k, b, t[c.leaves + 1]) + LogSumExp(down);
        }
        for (int j = 0; j < 20; j++) {
          std::vector<double> up(20);
          for (int k = 0; k < 20; k++) up[k] = LogP(j, k, tv) + LogP(k, a, t[c.leaves]) + LogP(k, b, t[c.leaves + 1]);
          // The same site seen from the centre: its frequency, its star, and the rest of the tree
          // summed over the root states k. Reversibility allows the branch to be read in this
          // direction, and summed over j this equals the sum of atRoot over k.
          atCentre[j] = std::log(0.05) + centre[j] + LogSumExp(up);
        }
      }
      expected += LogSumExp(atRoot);
      double total = LogSumExp(atCentre);
      std::vector<double> posterior(20);
      for (int j = 0; j < 20; j++) posterior[j] = std::exp(atCentre[j] - total);
      posteriors.push_back(posterior);
    }
    EXPECT_LT(expected, -1000);  // far below what one double can hold as a product
    EXPECT_NEAR(lnL, expected, 1e-9 * std::fabs(expected));
    EXPECT_TRUE(boxes.empty());

    // The posteriors at the crowded node, as the ancestral reconstruction
    // takes them.
    auto& e = Engine();
    double x[1] = {0};
    PrepareConditionals(x);
    // In the second case the tree has just two inner nodes, the root and the crowded node,
    // numbered next to each other.
    const int node = c.onTheRoot ? e.tree.root : e.tree.root + 1;
    const int nid = e.tree.nnode - e.data.ns;
    // probs holds 20 values per pattern for the one node asked for, while pnode and best have a
    // row for each inner node.
    std::vector<double> probs(static_cast<size_t>(e.data.npatt) * 20), pnode(static_cast<size_t>(nid) * e.data.npatt);
    std::vector<uint8_t> best(static_cast<size_t>(nid) * e.data.npatt);
    double nodeLnL = 0;
    PostProbNode(node, x, nodeLnL, probs.data(), best.data(), pnode.data());
    // nodeLnL comes back as the negative log likelihood. Computed at this node, it must agree with
    // the value at the root.
    EXPECT_NEAR(-nodeLnL, expected, 1e-9 * std::fabs(expected));
    for (int s = 0; s < sites; s++) {
      SCOPED_TRACE(s);
      // Identical columns share one pattern, so a site must be translated through pose before
      // probs is read.
      const int h = e.data.pose[s];
      for (int j = 0; j < 20; j++) EXPECT_NEAR(probs[static_cast<size_t>(h) * 20 + j], posteriors[s][j], 1e-9);
    }
    // The first three columns are constant: their state is certain, not flat.
    EXPECT_GT(probs[static_cast<size_t>(e.data.pose[0]) * 20 + 0], 0.99);
  }
}

}  // namespace

// The log likelihood: closed-form values for two and three taxa, the plain
// site-by-site reference on larger trees, node scaling and the "lnf" lines.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ml_test_support.h"

namespace {

using namespace mlphylo;
using mltest::AlignmentText;

double Same(double t) { return 0.05 + 0.95 * std::exp(-20 * t / 19); }
double Other(double t) { return (1 - Same(t)) / 19; }

// A random binary tree over leaves named s0..s{n-1} and a random alignment.
struct RandomData {
  std::vector<std::string> names, rows;
  std::string tree;
};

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
    parts.erase(parts.begin() + static_cast<long>(i));
    size_t j = rng() % parts.size();
    std::string b = parts[j];
    parts.erase(parts.begin() + static_cast<long>(j));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ":%.4f", length(rng));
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
  PoissonTransitionMatrix(P, 50, 20);
  EXPECT_NEAR(P[1], 0.05, 1e-15);
}

TEST_F(MLLikelihood, TwoTaxaClosedForm) {
  // Sites: 3 the same, 2 different; the two branches add up.
  double lnL = PrepareAndEvaluate(AlignmentText({"a", "b"}, {"ARNDC", "ARNWW"}), "(a:0.1,b:0.25);");
  double expected = 3 * std::log(0.05 * Same(0.35)) + 2 * std::log(0.05 * Other(0.35));
  EXPECT_NEAR(lnL, expected, 1e-10);
}

TEST_F(MLLikelihood, ThreeTaxaClosedForm) {
  const double t1 = 0.1, t2 = 0.2, t3 = 0.3;
  double d1 = Same(t1), d2 = Same(t2), d3 = Same(t3), o1 = Other(t1), o2 = Other(t2), o3 = Other(t3);
  double allSame = 0.05 * (d1 * d2 * d3 + 19 * o1 * o2 * o3);
  double cDiffers = 0.05 * (d1 * d2 * o3 + o1 * o2 * d3 + 18 * o1 * o2 * o3);
  double aDiffers = 0.05 * (o1 * d2 * d3 + d1 * o2 * o3 + 18 * o1 * o2 * o3);
  double allDiffer = 0.05 * (d1 * o2 * o3 + o1 * d2 * o3 + o1 * o2 * d3 + 17 * o1 * o2 * o3);
  double lnL = PrepareAndEvaluate(AlignmentText({"a", "b", "c"}, {"AAWR", "AAAN", "AWAD"}),
                                  "(a:0.1,b:0.2,c:0.3);");
  double expected = std::log(allSame) + std::log(cDiffers) + std::log(aDiffers) + std::log(allDiffer);
  EXPECT_NEAR(lnL, expected, 1e-10);
}

TEST_F(MLLikelihood, MissingDataAddsNoInformation) {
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
  const Case cases[] = {
      {5, 40, 1, false, true}, {8, 60, 2, true, false}, {12, 80, 3, false, false}, {20, 50, 4, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    mlphylo::ResetEngineForTests();
    RandomData r = MakeRandomData(c.taxa, c.sites, c.seed, c.gaps, c.threeWayRoot);
    double lnL = PrepareAndEvaluate(AlignmentText(r.names, r.rows), r.tree);
    EXPECT_EQ(Engine().data.cleandata, c.gaps ? 0 : 1);
    double reference = ReferenceLogLikelihood(r.rows, CurrentTree());
    EXPECT_NEAR(lnL, reference, 1e-9 * std::fabs(reference));
  }
}

TEST_F(MLLikelihood, LargeTreesAreScaledAndStillMatchTheReference) {
  RandomData r = MakeRandomData(70, 30, 7, false, false);
  double lnL = PrepareAndEvaluate(AlignmentText(r.names, r.rows), r.tree);
  const LikelihoodState& lk = Engine().lk;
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
      comb = "(" + comb + ",s" + std::to_string(i) + ":0.1):0.1";
    }
    names.push_back("x");
    for (size_t i = 0; i < names.size(); i++) rows.push_back(i % 2 ? "AR" : "AN");
    PrepareAndEvaluate(AlignmentText(names, rows), "(" + comb + ",x:0.2);");
    const LikelihoodState& lk = Engine().lk;
    EXPECT_EQ(lk.scaledNodeCount, k == 51 ? 1 : 0);
  }
}

TEST_F(MLLikelihood, ScaledRowOfZerosBecomesOnesWithTheFloorFactor) {
  RandomData r = MakeRandomData(150, 2, 9, false, false);
  PrepareAndEvaluate(AlignmentText(r.names, r.rows), r.tree);
  auto& e = Engine();
  int node = -1;
  for (int i = 0; i < e.tree.nnode && node < 0; i++)
    if (e.lk.scaledNode[i]) node = i;  // the first scaled node owns factor row 0
  ASSERT_GE(node, 0);
  std::fill(e.tree.nodes[node].conP, e.tree.nodes[node].conP + 20, 0.0);
  ScaleNodeConditionals(node, 0, 1);
  EXPECT_EQ(e.tree.nodes[node].conP[7], 1.0);
  EXPECT_EQ(e.lk.scaleFactors[0], -800);
}

TEST_F(MLLikelihood, BranchMatrixIsReusedOnlyWhileFresh) {
  ASSERT_TRUE(ReadAlignment(AlignmentText({"a", "b"}, {"AR", "AN"})));
  GetBranchTransitionMatrix(0.2);
  double first = Engine().lk.P[0];
  Engine().lk.P[0] = 99;  // marks whether the next call recomputes
  GetBranchTransitionMatrix(0.2 + 1e-16);
  EXPECT_EQ(Engine().lk.P[0], 99);
  EigenQaa();
  GetBranchTransitionMatrix(0.2);
  EXPECT_EQ(Engine().lk.P[0], first);
}

TEST_F(MLLikelihood, ZeroProbabilityPatternWarnsAndTakesTheFloor) {
  double lnL = PrepareAndEvaluate(AlignmentText({"a", "b"}, {"AR", "AN"}), "(a:0,b:0);");
  EXPECT_NEAR(lnL, std::log(0.05) + std::log(1e-80), 1e-9);
  EXPECT_NE(output.find("\alfun: h=   2  fh=0.000000e+00\nData: RN\n"), std::string::npos);
}

}  // namespace

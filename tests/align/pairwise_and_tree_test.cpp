// Pairwise distances, the neighbour-joining tree file and reading a guide
// tree back (rooting, weights, similarities, groups).
#include <regex>
#include <string>

#include "align/guide_tree.h"
#include "align/neighbour_joining.h"
#include "align/pairwise_alignment.h"
#include "test_support.h"

namespace {

using align_test::EngineTest;

class PairwiseTest : public EngineTest {
 protected:
  void Put(const std::vector<std::pair<std::string, std::string>>& seqs) {
    int n = static_cast<int>(seqs.size());
    for (int i = 0; i < n; ++i)
      align::PutClustalSequence(i, static_cast<int>(seqs[i].second.size()), n, seqs[i].second.c_str(),
                                seqs[i].first.c_str());
    align::PutClustalSequence(0, 0, n, nullptr);
    align::SetAllGapPenalties();
  }
  double D(int i, int j) const { return align::Engine().tmat[i][j]; }
};

TEST_F(PairwiseTest, ProteinGapOpeningGrowsWithTheShorterLength) {
  align::Engine().matavscore = 82;
  align::Engine().params.pairGapOpen = 10.0f;
  EXPECT_EQ(align::PairGapOpening(1), 1640);
  EXPECT_EQ(align::PairGapOpening(100), 2395);
  EXPECT_EQ(align::PairGapOpening(1000), 2772);
}

TEST_F(PairwiseTest, DistancesFromIdentityOverTheShorterSequence) {
  Put({{"full", "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQ"},
       {"part", "AYIAKQRQISFVKSHF"},
       {"same", "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQ"},
       {"empty", ""}});
  align::PairwiseAlign(0, 4, 0, 4);
  EXPECT_DOUBLE_EQ(D(1, 2), 0.0);  // contained without change
  EXPECT_DOUBLE_EQ(D(2, 1), 0.0);
  EXPECT_DOUBLE_EQ(D(1, 3), 0.0);
  EXPECT_DOUBLE_EQ(D(1, 4), 1.0);  // an empty row
  EXPECT_DOUBLE_EQ(D(4, 3), 1.0);
  EXPECT_NE(log_.find("\nSequences (1,2) - Score is 100"), std::string::npos);
  EXPECT_EQ(log_.find("Sequences (1,4)"), std::string::npos);
}

// The distances are held only once an alignment needs them, and distances
// already made stay when the store grows, the new slots' distances 0.
TEST_F(PairwiseTest, DistancesAreMadeWhenNeededAndKeptAsTheStoreGrows) {
  Put({{"a", "MKTAYIAKQRQ"}, {"b", "MKTAYIAKQRW"}, {"c", "WWWWWWWWWWW"}});
  EXPECT_TRUE(align::Engine().tmat.empty());
  align::PairwiseAlign(0, 3, 0, 3);
  const double ab = D(1, 2);
  const double ac = D(1, 3);
  EXPECT_GT(ab, 0.0);
  EXPECT_GT(ac, ab);
  align::EnsureSlotCapacity(6);
  align::EnsureDistanceMatrix();
  ASSERT_EQ(align::Engine().tmat.size(), static_cast<size_t>(align::Engine().slotCapacity) + 1);
  for (const std::vector<double>& row : align::Engine().tmat) ASSERT_EQ(row.size(), align::Engine().tmat.size());
  EXPECT_EQ(D(1, 2), ab);
  EXPECT_EQ(D(3, 1), ac);
  EXPECT_EQ(D(1, 5), 0.0);
  EXPECT_EQ(D(5, 2), 0.0);
}

// The forward passes of pairs that share their first row run side by side,
// one pair in each lane of a vector: every pair must come out as it does
// when it is aligned alone. Rows of many lengths (shorter and longer than
// the first, one residue, none), gaps, and repeats that make equal scores
// at several cells.
TEST_F(PairwiseTest, PairsAlignedSideBySideGiveWhatEachGivesAlone) {
  const std::string first = "MKVLAAGIAAGLAAGWKKPHHCWAAGAAGSTQ";
  std::vector<std::pair<std::string, std::string>> rows = {{"first", first}};
  unsigned state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  const std::string letters = "AAGGKLWC";
  for (int k = 0; k < 20; ++k) {
    std::string r;
    const unsigned length = k == 0 || k == 3 ? 1 : k == 7 ? 0 : next() % 70;
    for (unsigned i = 0; i < length; ++i) r += k == 11 && i % 9 == 4 ? '-' : letters[next() % letters.size()];
    if (k % 5 == 2) r = first.substr(5, 20) + r;  // a part of the first row inside
    rows.push_back({"r" + std::to_string(k), r});
  }
  Put(rows);
  const int n = static_cast<int>(rows.size());
  align::PairwiseAlign(0, n, 0, n);
  std::vector<double> together;
  for (int j = 2; j <= n; ++j) together.push_back(D(1, j));

  for (int j = 2; j <= n; ++j) {
    SCOPED_TRACE(rows[static_cast<size_t>(j - 1)].first);
    align::ResetAlignmentEngine();
    align::Engine().workFolder = folder_.string();
    align::InitClustalOnce();
    Put({rows[0], rows[static_cast<size_t>(j - 1)]});
    align::PairwiseAlign(0, 2, 0, 2);
    EXPECT_EQ(D(1, 2), together[static_cast<size_t>(j - 2)]);
  }
}

TEST_F(PairwiseTest, NucleotidesWithoutAPositiveLocalScoreAreUnrelated) {
  Put({{"a", "AAAAAAAA"}, {"c", "CCCCCCCC"}});
  ASSERT_TRUE(align::Engine().isNucleic);
  align::PairwiseAlign(0, 2, 0, 2);
  EXPECT_DOUBLE_EQ(D(1, 2), 1.0);
  EXPECT_NE(log_.find("\nSequences (1,2) - Score is 0"), std::string::npos);
}

TEST_F(PairwiseTest, PartialIdentityIsTruncatedInTheLog) {
  // 7 of 12 positions identical along a gap-free alignment: 58.33 percent.
  Put({{"x", "WWWWWWWCCCCC"}, {"y", "WWWWWWWHHHHH"}});
  align::PairwiseAlign(0, 2, 0, 2);
  EXPECT_NEAR(D(1, 2), 1.0 - 7.0 / 12.0, 1e-6);
  EXPECT_NE(log_.find("Score is 58"), std::string::npos);
}

// Enough pairs that the log goes out in several blocks: every pair's line,
// whole, once, in pair order, with its own score.
TEST_F(PairwiseTest, EveryPairIsLoggedInPairOrder) {
  const int n = 72;
  std::vector<std::pair<std::string, std::string>> seqs;
  for (int s = 0; s < n; ++s) {
    std::string row = "MKWVTFISLLFLFSSAYSRGVFRRDAHKSEVAHRFKDLGEENFKALVLIAFAQYLQQC";
    for (int k = 0; k < s % 17; ++k) row[static_cast<size_t>((k * 7 + s) % row.size())] = 'W';
    std::string name = "s";
    name += std::to_string(s + 1);
    seqs.push_back({name, row});
  }
  Put(seqs);
  log_.clear();
  align::PairwiseAlign(0, n, 0, n);
  const std::regex line(R"(\nSequences \((\d+),(\d+)\) - Score is (\d+)(?=\n|$))");
  int i = 1;
  int j = 2;
  int lines = 0;
  for (auto it = std::sregex_iterator(log_.begin(), log_.end(), line); it != std::sregex_iterator(); ++it, ++lines) {
    ASSERT_LE(i, n - 1);
    EXPECT_EQ(std::stoi((*it)[1]), i);
    EXPECT_EQ(std::stoi((*it)[2]), j);
    EXPECT_NEAR(std::stoi((*it)[3]), 100.0 * (1.0 - D(i, j)), 1.0);
    if (++j > n) {
      ++i;
      j = i + 1;
    }
  }
  EXPECT_EQ(lines, n * (n - 1) / 2);
  EXPECT_GT(log_.size(), size_t{1} << 16);
}

class GuideTreeTest : public PairwiseTest {
 protected:
  void SetDistances(const std::vector<std::vector<double>>& d) {
    align::EnsureDistanceMatrix();
    for (size_t i = 0; i < d.size(); ++i)
      for (size_t j = 0; j < d.size(); ++j) align::Engine().tmat[i + 1][j + 1] = d[i][j];
  }
  std::string WriteTree(int first, int n) {
    std::string path = Work("tree.dnd");
    align::WriteGuideTree(std::fopen(path.c_str(), "w"), first, n);
    return align_test::ReadFile(path);
  }
  void Names(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> seqs;
    for (const auto& n : names) seqs.push_back({n, "ACDEFGHIK"});
    Put(seqs);
  }
};

TEST_F(GuideTreeTest, TwoSequencesShareTheirDistance) {
  Names({"A", "B"});
  SetDistances({{0, 0.3}, {0.3, 0}});
  EXPECT_EQ(WriteTree(1, 2), "(A:0.15000,B:0.15000);\n");
}

TEST_F(GuideTreeTest, ThreeSequencesNeedNoJoiningCycle) {
  Names({"A", "B", "C"});
  SetDistances({{0, 0.3, 0.4}, {0.3, 0, 0.5}, {0.4, 0.5, 0}});
  EXPECT_EQ(WriteTree(1, 3), "(\nA:0.10000,\nB:0.20000,\nC:0.30000);\n");
}

TEST_F(GuideTreeTest, NeighbourJoiningRecoversAnAdditiveTree) {
  // ((A:0.1,B:0.2):0.05,C:0.3,D:0.4)
  Names({"A", "B", "C", "D"});
  SetDistances({{0, 0.3, 0.45, 0.55}, {0.3, 0, 0.55, 0.65}, {0.45, 0.55, 0, 0.7}, {0.55, 0.65, 0.7, 0}});
  EXPECT_EQ(WriteTree(1, 4), "(\n(\nA:0.10000,\nB:0.20000)\n:0.05000,\nC:0.30000,\nD:0.40000);\n");
}

TEST_F(GuideTreeTest, EqualDistancesJoinTheFirstPairAndZeroDistancesKeepBothLeaves) {
  Names({"A", "B", "C", "D", "E"});
  std::vector<std::vector<double>> d(5, std::vector<double>(5, 0.4));
  for (int i = 0; i < 5; ++i) d[i][i] = 0;
  SetDistances(d);
  std::string tree = WriteTree(1, 5);
  EXPECT_EQ(tree.rfind("(\n(\n(\nA:", 0), 0u) << tree;

  d.assign(5, std::vector<double>(5, 0.5));
  d[0][1] = d[1][0] = 0.0;  // joined at distance 0: still a joined cluster
  for (int i = 0; i < 5; ++i) d[i][i] = 0;
  SetDistances(d);
  tree = WriteTree(1, 5);
  for (const char* name : {"A:", "B:", "C:", "D:", "E:"}) EXPECT_NE(tree.find(name), std::string::npos) << tree;
}

// Two pairs tie for the first join: A-D (on the first row of the matrix)
// and B-C (whose second member comes first). The pair whose second member
// comes first joins, B-C; had A-D joined first, E would join it and B and C
// would hang from the root apart.
TEST_F(GuideTreeTest, TiedPairsJoinInTheOrderOfTheirSecondMember) {
  Names({"A", "B", "C", "D", "E"});
  SetDistances({{0, 0.25, 0.75, 0.25, 0.25},
                {0.25, 0, 0.75, 0.75, 0.5},
                {0.75, 0.75, 0, 1.0, 0.75},
                {0.25, 0.75, 1.0, 0, 0.5},
                {0.25, 0.5, 0.75, 0.5, 0}});
  const std::string tree = WriteTree(1, 5);
  EXPECT_TRUE(std::regex_search(tree, std::regex(R"(\(\nB:[-0-9.]+,\nC:[-0-9.]+\)\n:)"))) << tree;
  EXPECT_TRUE(std::regex_search(tree, std::regex(R"(\(\nA:[-0-9.]+,\nD:[-0-9.]+\)\n:)"))) << tree;
}

TEST_F(GuideTreeTest, SecondProfileTreeUsesItsOwnSlots) {
  Names({"p1", "p2", "q1", "q2"});
  SetDistances({{0, 0.1, 0.9, 0.9}, {0.1, 0, 0.9, 0.9}, {0.9, 0.9, 0, 0.2}, {0.9, 0.9, 0.2, 0}});
  EXPECT_EQ(WriteTree(3, 2), "(q1:0.10000,q2:0.10000);\n");
}

TEST_F(GuideTreeTest, TwoLeafTreeGivesWeightsAndSimilarity) {
  Names({"a", "b"});
  WriteWork("t.dnd", "(a:0.1,b:0.2);\n");
  ASSERT_EQ(align::ReadGuideTree(Work("t.dnd"), 0, 2), 1);
  EXPECT_TRUE(align::TreeIsRooted());
  std::vector<int> w(3, 0);
  align::ComputeSequenceWeights(0, 2, w);
  EXPECT_EQ(w[0], 33);
  EXPECT_EQ(w[1], 66);
  ASSERT_EQ(align::ComputeTreeSimilarities(2), 1);
  EXPECT_LT(D(1, 2), 70.0);
  EXPECT_GT(D(1, 2), 69.9999);
  align::ClearGuideTree();
}

TEST_F(GuideTreeTest, TreesWithoutLengths) {
  Names({"a", "b", "c"});
  WriteWork("rooted.dnd", "((a,b),c);");
  ASSERT_EQ(align::ReadGuideTree(Work("rooted.dnd"), 0, 3), 1);
  std::vector<int> w(4, 0);
  align::ComputeSequenceWeights(0, 3, w);
  EXPECT_EQ(w, (std::vector<int>{33, 33, 33, 0}));
  align::ComputeTreeSimilarities(3);
  EXPECT_DOUBLE_EQ(D(1, 3), 99.0);

  WriteWork("unrooted.dnd", "(a,b,c);");
  EXPECT_EQ(align::ReadGuideTree(Work("unrooted.dnd"), 0, 3), 0);
  EXPECT_NE(log_.find("input tree is unrooted and has no distances.\nCannot align sequences"), std::string::npos);
}

TEST_F(GuideTreeTest, ReadErrorsAreReported) {
  Names({"a", "b", "c"});
  EXPECT_EQ(align::ReadGuideTree(Work("missing.dnd"), 0, 3), 0);
  EXPECT_NE(log_.find("ERROR: cannot open "), std::string::npos);
  WriteWork("bad.dnd", "  a,b;");
  EXPECT_EQ(align::ReadGuideTree(Work("bad.dnd"), 0, 3), 0);
  EXPECT_NE(log_.find("Wrong format in tree file"), std::string::npos);
  WriteWork("two.dnd", "(a:0.1,b:0.2);");
  EXPECT_EQ(align::ReadGuideTree(Work("two.dnd"), 0, 3), 0);
  EXPECT_NE(log_.find("tree not compatible with alignment\n(3 sequences in alignment and 2 in tree"),
            std::string::npos);
  WriteWork("other.dnd", "((a:0.1,x:0.2):0.1,c:0.3);");
  EXPECT_EQ(align::ReadGuideTree(Work("other.dnd"), 0, 3), 0);
  EXPECT_NE(log_.find("tree not compatible with alignment:\nb not found"), std::string::npos);
}

TEST_F(GuideTreeTest, NamesMatchWithoutCaseAndWithUnderscoresForBlanks) {
  Names({"Alpha", "beta", "Gam"});
  align::Engine().sequenceNames[3] = "Gam ma";  // a blank in the engine's name
  WriteWork("t.dnd", "((ALPHA:0.1,Beta:0.1):0.1,gam_ma:0.2);");
  EXPECT_EQ(align::ReadGuideTree(Work("t.dnd"), 0, 3), 1);
}

TEST_F(GuideTreeTest, DivergentPairsAreReportedAndCut) {
  Names({"a", "b", "c"});
  WriteWork("t.dnd", "((a:0.6,b:0.6):0.0,c:0.45);");
  ASSERT_EQ(align::ReadGuideTree(Work("t.dnd"), 0, 3), 1);
  ASSERT_EQ(align::ComputeTreeSimilarities(3), 1);
  EXPECT_DOUBLE_EQ(D(1, 2), 0.0);  // 1.2
  EXPECT_DOUBLE_EQ(D(1, 3), 0.0);  // 1.05, not reported
  EXPECT_NE(log_.find("The following sequences are too divergent to be aligned:\n"
                      "           b and a (distance 1.200)\n"
                      "(All distances should be between 0.0 and 1.0)\n"),
            std::string::npos);
  EXPECT_EQ(log_.find("c and a"), std::string::npos);
}

TEST_F(GuideTreeTest, GroupsComeInPostOrder) {
  Names({"a", "b", "c", "d", "e"});
  WriteWork("t.dnd", "(((a:0.1,b:0.1):0.1,c:0.2):0.1,(d:0.1,e:0.1):0.2);");
  ASSERT_EQ(align::ReadGuideTree(Work("t.dnd"), 0, 5), 1);
  std::vector<std::vector<int>> groups(6, std::vector<int>(6, 0));
  ASSERT_EQ(align::CreateGroups(0, 5, groups), 4);
  EXPECT_EQ(groups[1], (std::vector<int>{0, 1, 2, 0, 0, 0}));
  EXPECT_EQ(groups[2], (std::vector<int>{0, 1, 1, 2, 0, 0}));
  EXPECT_EQ(groups[3], (std::vector<int>{0, 0, 0, 0, 1, 2}));
  EXPECT_EQ(groups[4], (std::vector<int>{0, 1, 1, 1, 2, 2}));
}

TEST_F(GuideTreeTest, UnrootedNeighbourJoiningTreeIsRootedForGroups) {
  Names({"A", "B", "C", "D"});
  WriteWork("t.dnd", "(\n(\nA:0.10000,\nB:0.20000)\n:0.05000,\nC:0.30000,\nD:0.40000);\n");
  ASSERT_EQ(align::ReadGuideTree(Work("t.dnd"), 0, 4), 1);
  EXPECT_FALSE(align::TreeIsRooted());
  std::vector<std::vector<int>> groups(5, std::vector<int>(5, 0));
  EXPECT_EQ(align::CreateGroups(0, 4, groups), 3);
  for (int k = 1; k <= 4; ++k) EXPECT_NE(groups[3][k], 0) << k;
  // Every leaf keeps its branch: path lengths through the new root are the
  // tree's own distances.
  align::ComputeTreeSimilarities(4);
  EXPECT_NEAR(D(1, 2), 100 - 30.0, 1e-4);
  EXPECT_NEAR(D(3, 4), 100 - 70.0, 1e-4);
  EXPECT_NEAR(D(1, 3), 100 - 45.0, 1e-4);
}

TEST_F(GuideTreeTest, SequencesWithEqualNamesKeepALeafEach) {
  Names({"same", "same", "other"});
  WriteWork("t.dnd", "((same:0.1,same:0.3):0.1,other:0.2);");
  ASSERT_EQ(align::ReadGuideTree(Work("t.dnd"), 0, 3), 1);
  std::vector<std::vector<int>> groups(4, std::vector<int>(4, 0));
  ASSERT_EQ(align::CreateGroups(0, 3, groups), 2);
  EXPECT_EQ(groups[1], (std::vector<int>{0, 1, 2, 0}));
}

}  // namespace

namespace {

class DamagedTreeTest : public GuideTreeTest {};

TEST_F(DamagedTreeTest, DamagedTreeFilesFailWithoutHarm) {
  Names({"a", "b", "c"});
  SetDistances({{0, 0.3, 0.4}, {0.3, 0, 0.5}, {0.4, 0.5, 0}});
  auto& e = align::Engine();
  const std::vector<std::string> names = EngineTest::Names(), rows = Rows();
  const std::vector<std::vector<double>> tmat = e.tmat;
  const std::vector<int> weights = e.sequenceWeights;
  const std::string texts[] = {
      "((a:0.1,b", "(,)", "(a:xyz,b:0.1,c:0.2);", "((((((((((((((((((((a", "(a)", "((a,b),(c,d),(e,f),(g,h));",
      "(a:0.1,b:0.1,c:0.1,d:0.1);", "(a:0.1,b:0.1,c:0.1)x(d:0.1);", "", "a:0.1;", std::string(100000, '(')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    WriteWork("bad.dnd", text);
    log_.clear();
    EXPECT_EQ(align::ReadGuideTree(Work("bad.dnd"), 0, 3), 0);
    EXPECT_NE(log_.find("\n\nERROR: "), std::string::npos);
    // The store, its distances and its weights are as they were.
    EXPECT_EQ(EngineTest::Names(), names);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(e.sequenceCount, 3);
    EXPECT_EQ(e.tmat, tmat);
    EXPECT_EQ(e.sequenceWeights, weights);
    align::ClearGuideTree();
  }
  // A tree of the three sequences with zero lengths is not damaged.
  WriteWork("good.dnd", "((a:0.1,b:0.2):0.0,c:0.3):0.0;");
  EXPECT_EQ(align::ReadGuideTree(Work("good.dnd"), 0, 3), 1);
  align::ClearGuideTree();
}

TEST_F(DamagedTreeTest, BalancedTopIsRootedBesideIt) {
  Names({"a", "b", "c", "d"});
  // Equal mean depths on both sides of the top: the top itself is a candidate.
  WriteWork("t.dnd", "((a:0.1,b:0.1):0.1,(c:0.1,d:0.1):0.1,e:0.0);");
  Names({"a", "b", "c", "d", "e"});
  ASSERT_EQ(align::ReadGuideTree(Work("t.dnd"), 0, 5), 1);
  std::vector<std::vector<int>> groups(6, std::vector<int>(6, 0));
  EXPECT_EQ(align::CreateGroups(0, 5, groups), 4);
}

}  // namespace

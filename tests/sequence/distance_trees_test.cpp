// Scoring matrices and the distance trees: the built-in tables against the
// published ones, the scaling into distances, the mean score of two rows,
// and both clustering procedures on small matrices whose trees are worked
// out by hand.
#include <cmath>
#include <filesystem>

#include "sequence/data_sources.h"
#include "sequence/distance_trees.h"
#include "sequence/scoring_matrix.h"
#include "sequence/workspace_services.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
using seqtest::Shape;
using seqtest::WorkspaceTest;

ScoringMatrix Filled(int32_t code) {
  ScoringMatrix m;
  EXPECT_TRUE(FillScoringMatrix(code, &m));
  return m;
}

float Score(const ScoringMatrix& m, char a, char b) { return m.At(ResidueClass(a), ResidueClass(b)); }

TEST(ScoringMatrices, TablesHoldThePublishedScores) {
  struct Case {
    int32_t code;
    char a, b;
    float value;
  };
  // BLOSUM62 (Henikoff & Henikoff 1992), PAM30 and PAM200 log odds (scaled by
  // 0.01), and the genetic code's 3 minus codon changes.
  const Case cases[] = {
      {kBlosum62Matrix, 'A', 'A', 4},   {kBlosum62Matrix, 'W', 'W', 11}, {kBlosum62Matrix, 'C', 'C', 9},
      {kBlosum62Matrix, 'A', 'V', 0},   {kBlosum62Matrix, 'A', 'T', 0},  {kBlosum62Matrix, 'A', 'N', -2},
      {kBlosum62Matrix, 'I', 'V', 3},   {kBlosum62Matrix, 'H', 'Y', 2},  {kBlosum62Matrix, 'W', 'C', -2},
      {kBlosum62Matrix, 'E', 'Q', 2},   {kBlosum62Matrix, 'A', 'Z', 0},  {kBlosum62Matrix, '-', 'A', 0},
      {kPam30Matrix, 'A', 'A', 0.06f},  {kPam30Matrix, 'W', 'W', 0.13f}, {kPam30Matrix, 'A', '-', -0.17f},
      {kPam30Matrix, '-', '-', 0.01f},  {kPam60Matrix, 'A', 'W', -0.10f}, {kPam200Matrix, 'W', 'W', 0.18f},
      {kPam200Matrix, 'A', '-', -0.09f}, {kGeneticMatrix, 'A', 'A', 3},  {kGeneticMatrix, 'A', 'E', 2},
      {kGeneticMatrix, 'A', 'W', 1},    {kGeneticMatrix, 'F', 'L', 2},   {kGeneticMatrix, 'W', 'N', 0},
      {kGeneticMatrix, 'Z', 'Z', 2},    {kGeneticMatrix, 'X', 'A', 1},   {kGeneticMatrix, 'X', '-', 0},
      {kIdentityMatrix, '-', '-', 1},   {kIdentityMatrix, 'A', 'S', 0},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(Score(Filled(c.code), c.a, c.b), c.value) << std::hex << c.code << " " << c.a << c.b;
  for (int32_t code : {kBlosum62Matrix, kPam30Matrix, kPam60Matrix, kPam200Matrix, kGeneticMatrix}) {
    ScoringMatrix m = Filled(code);
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 24; ++c) EXPECT_EQ(m.At(r, c), m.At(c, r)) << std::hex << code << " " << r << "," << c;
  }
}

TEST(ScoringMatrices, NormalisedDistancesRunFromZeroToOne) {
  ScoringMatrix identity = Filled(kIdentityMatrix);
  NormaliseMatrix(&identity);
  DistanceFromScore(&identity);
  EXPECT_EQ(Score(identity, 'W', 'W'), 0.0f);
  EXPECT_EQ(Score(identity, 'W', 'A'), 1.0f);
  ScoringMatrix pam = Filled(kPam30Matrix);
  NormaliseMatrix(&pam);
  EXPECT_FLOAT_EQ(Score(pam, 'A', 'A'), 23.0f / 30.0f);
  EXPECT_FLOAT_EQ(Score(pam, 'W', 'W'), 1.0f);
  EXPECT_FLOAT_EQ(Score(pam, 'A', '-'), 0.0f);
  // All values equal: nothing to divide by, and no value that is not a number.
  ScoringMatrix flat;
  NormaliseMatrix(&flat);
  EXPECT_EQ(flat.values[5], 0.0f);
}

TEST(ScoringMatrices, CodesWithoutATableAreRefused) {
  platform::win::ResetMessageBoxes();
  for (int32_t code : {0, 0x30001, 0x300FA, 0x40050, 0x50000}) {
    ScoringMatrix m;
    m.values[0] = 7;
    EXPECT_FALSE(FillScoringMatrix(code, &m)) << std::hex << code;
    EXPECT_EQ(m.values[0], 7);
  }
  platform::win::ResetMessageBoxes();
}

TEST(ScoringMatrices, MeanPairScoreCountsTheColumnsItMay) {
  ScoringMatrix m = Filled(kBlosum62Matrix);
  // A-A 4, W-W 11: mean 7.5.
  EXPECT_FLOAT_EQ(MeanPairScore(m, "AW", "AW", 2), 7.5f);
  // Row from the second text, column from the first (the table is symmetric,
  // the identity below is too; the gap entry decides).
  ScoringMatrix pam = Filled(kPam30Matrix);
  EXPECT_FLOAT_EQ(MeanPairScore(pam, "A-", "--", 2), (-0.17f + 0.01f) / 2);
  pam.ignoreGaps = true;
  EXPECT_FLOAT_EQ(MeanPairScore(pam, "A-W", "A-W", 3), (0.06f + 0.13f) / 2);
  EXPECT_TRUE(std::isnan(MeanPairScore(pam, "-", "A", 1)));
  EXPECT_TRUE(std::isnan(MeanPairScore(pam, "", "", 0)));
  // Characters outside the classes (lower case, '?') are not counted.
  EXPECT_FLOAT_EQ(MeanPairScore(m, "a?W", "AAW", 3), 11.0f);
}

class DistanceTrees : public WorkspaceTest {
 protected:
  DataSource_AlignedSet_MSA* Rows(const std::vector<std::string>& labels, const std::string& residues = "A") {
    std::vector<std::pair<Sequence*, std::string>> rows;
    for (const std::string& label : labels) rows.emplace_back(AddSequence(label, residues), residues);
    msa_ = AddMsa("m", rows);
    return new DataSource_AlignedSet_MSA(msa_, 0);
  }
  static DistanceMatrix Matrix(int n, const std::vector<float>& upper) {
    DistanceMatrix m(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(n), 0.0f));
    size_t k = 0;
    for (int i = 0; i < n; ++i) {
      m[static_cast<size_t>(i)][static_cast<size_t>(i)] = static_cast<float>(i);
      for (int j = i + 1; j < n; ++j) m[static_cast<size_t>(i)][static_cast<size_t>(j)] = m[static_cast<size_t>(j)][static_cast<size_t>(i)] = upper[k++];
    }
    return m;
  }
  MSA* msa_ = nullptr;
};

TEST_F(DistanceTrees, NeighbourJoiningTexts) {
  struct Case {
    std::vector<std::string> labels;
    std::vector<float> upper;
    std::string text;
  };
  const Case cases[] = {
      // Three rows: one bracket, each branch half its row sum.
      {{"A", "B", "C"}, {0.2f, 0.4f, 0.6f}, "(A:0.3, B:0.4, C:0.5 );"},
      // The closest pair, rows 1 and 2, joins first and takes the middle place.
      {{"A", "B", "C", "D"}, {0.5f, 0.6f, 0.7f, 0.2f, 0.6f, 0.5f}, "(A:0.625, (B:0.1, C:0.1):0.55, D:0.625 );"},
      // Equal distances everywhere: rows 0 and 1 first.
      {{"A", "B", "C", "D"}, {1, 1, 1, 1, 1, 1}, "((A:0.5, B:0.5):1, C:1, D:1 );"},
      // Names that Newick gives a meaning are quoted, so that they read back.
      {{"a b", "c,d", "e"}, {0.2f, 0.2f, 0.2f}, "('a b':0.2, 'c,d':0.2, e:0.2 );"},
  };
  for (const Case& c : cases) {
    DataSource_AlignedSet_MSA* source = Rows(c.labels);
    int n = static_cast<int>(c.labels.size());
    EXPECT_EQ(BuildDistanceTree(Matrix(n, c.upper), *source), c.text);
  }
}

TEST_F(DistanceTrees, AverageLinkageJoinsTheClosestAndAveragesTheRest) {
  DataSource_AlignedSet_MSA* source = Rows({"A", "B", "C", "D"});
  // A-B 2 joins at height 1; C then meets (A,B) at 6 (height 3); D meets all
  // at the mean of its distances to C and to (A,B): (10 + (8 + 8) / 2) / 2 = 9.
  DistanceMatrix m = Matrix(4, {2, 6, 8, 6, 8, 10});
  ASSERT_TRUE(WriteDistanceMatrix(m, Path("dists.txt")));
  EXPECT_EQ(seqtest::ReadFile(Path("dists.txt")), "0 2 6 8 \n2 1 6 8 \n6 6 2 10 \n8 8 10 3 \n");
  PhyloTree* tree = BuildUpgmaTree(4, Path("dists.txt"), *source);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Shape(tree->root), "(D,(C,(A,B)))");
  auto length = [&](const char* name) { return seqtest::FindNode(tree, name)->branchLength; };
  EXPECT_FLOAT_EQ(length("A"), 1);
  EXPECT_FLOAT_EQ(length("B"), 1);
  EXPECT_FLOAT_EQ(length("C"), 3);
  EXPECT_FLOAT_EQ(length("D"), 4.5f);
  EXPECT_FLOAT_EQ(tree->root->secondChild->branchLength, 1.5f);
  EXPECT_FLOAT_EQ(tree->root->secondChild->secondChild->branchLength, 2);
  delete tree;
}

TEST_F(DistanceTrees, TheCommandLoadsANumberedTreeAndLeavesNoWorkFiles) {
  AddSequence("inactive", "AAAA", false);
  DataSource_AlignedSet_MSA* source = Rows({"p", "q", "r", "s"}, "ACDE");
  msa_->rows[1]->SetResidues("ACDW");
  msa_->rows[2]->SetResidues("WCDW");
  msa_->rows[3]->SetResidues("WWWW");
  Workspace().currentMsa = msa_;
  for (int32_t algorithm : {kNeighborJoiningAlgorithm, kUpgmaAlgorithm}) {
    DistanceTreeOptions options;
    options.algorithm = algorithm;
    options.matrixCode = kIdentityMatrix;
    PhyloTree* tree = BuildTreeFromSource(*source, options);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Workspace().currentTree, tree);
    // Leaves carry the source's rows, whatever the sequence list holds.
    for (const char* name : {"p", "q", "r", "s"}) {
      PhyloNode* leaf = seqtest::FindNode(tree, name);
      ASSERT_NE(leaf, nullptr) << name;
      EXPECT_NE(leaf->row, nullptr) << name;
    }
    EXPECT_EQ(tree->root->fame, 5);
    EXPECT_FALSE(std::filesystem::exists(WorkFilePath("dists.txt")));
    EXPECT_FALSE(std::filesystem::exists(WorkFilePath("name6")));
  }
  // Identity distances: p-q and q-r 1/4 (the first of the tie wins), the rest
  // farther: the average-linkage tree joins p and q first.
  EXPECT_NE(Shape(Workspace().currentTree->root).find("(p,q)"), std::string::npos);
}

TEST_F(DistanceTrees, PairsWithoutCommonColumnsAreFarthestApart) {
  DataSource_AlignedSet_MSA* source = Rows({"a", "b", "c"}, "AA");
  msa_->rows[1]->SetResidues("--");
  DistanceTreeOptions options;
  options.matrixCode = kIdentityMatrix;
  DistanceMatrix m = PairDistances(*source, options);
  EXPECT_EQ(m[0][1], 1.0f);
  EXPECT_EQ(m[0][2], 0.0f);
  EXPECT_EQ(m[2][2], 2.0f);
}

}  // namespace

namespace {

TEST(ScoringMatrices, ShippedTablesAreWhatTheToolMakesFromEmbossData) {
  const std::string source = std::string(QUELMAR_TEST_DATA) + "/../..";
  if (!std::filesystem::exists("/usr/share/EMBOSS/data/EBLOSUM62"))
    GTEST_SKIP() << "emboss-data is not installed (deps/debian.txt lists it)";
  const std::string made = ::testing::TempDir() + "/scoring_tables_" + std::to_string(::getpid()) + ".cpp";
  const std::string command =
      "python3 " + source + "/tools/matrices/make_scoring_tables.py /usr/share/EMBOSS/data > " + made;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string text = seqtest::ReadFile(made);
  std::filesystem::remove(made);
  EXPECT_TRUE(text == seqtest::ReadFile(source + "/sequence/scoring_tables.cpp"))
      << "sequence/scoring_tables.cpp differs from what the tool makes";
}

}  // namespace

// The node numbers of the workspace's trees are the likelihood engine's: the
// engine runs on the tree as the workspace writes it, its branch list is
// compared with the tree's numbers, and its reconstructed sequences attach
// to the nodes it means.
#include <map>
#include <regex>

#include "align/alignment_engine.h"
#include "align/engine_state.h"
#include "mlphylo/engine_state.h"
#include "mlphylo/run_entry.h"
#include "mlphylo/run_report.h"
#include "sequence/sequence_files.h"
#include "sequence/workspace_services.h"
#include "sequence_test_support.h"
#include "../support/engine_reports_recorder.h"

namespace {

using namespace sequence;
using seqtest::FindNode;
using seqtest::WorkspaceTest;

const std::vector<std::pair<std::string, std::string>> kSix = {
    {"alpha", "MKVLAAGIVGLLLAWSPEQRDNLK"},   {"beta", "MKVLAAGIVGLALAWSPEQRDNLK"},
    {"gamma", "MKILAAGLVGLALSWSPEQKDNLK"},   {"delta", "MRILSAGLVGAALTWAPEHKENIK"},
    {"epsilon", "MRILSAGLIGAALTWAPDHKENVK"}, {"zeta", "MRVLSAGLIGAALTWAPDHKENVR"}};

class AncestralNumbering : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    mlphylo::ResetEngineForTests();
    test_support::RecordLikelihoodBoxes([this](const std::string& text, const std::string&) { boxes_.push_back(text); });
    test_support::RecordLikelihoodOutput([](const std::string&) {});
    align::ResetAlignmentEngine();
    test_support::RecordAlignmentBoxes([this](const std::string& text, const std::string&) { boxes_.push_back(text); });
    test_support::RecordAlignmentOutput([](const std::string&) {});
    align::InitClustalOnce();
    BuildSix();
  }
  void BuildSix() {
    DestroyProject();
    std::vector<std::pair<Sequence*, std::string>> rows;
    // The sequences in another order than the alignment's rows, so that
    // list positions and the engine's leaf numbers differ.
    for (int i = 5; i >= 0; --i) AddSequence(kSix[static_cast<size_t>(i)].first, kSix[static_cast<size_t>(i)].second);
    for (const auto& [name, residues] : kSix) rows.emplace_back(FindSequenceByLabel(name.c_str()), residues);
    msa_ = AddMsa("six", rows);
    Workspace().currentMsa = msa_;
  }
  void TearDown() override {
    test_support::RecordLikelihoodBoxes(nullptr);
    test_support::RecordLikelihoodOutput(nullptr);
    align::ResetAlignmentEngine();
    test_support::RecordAlignmentBoxes(nullptr);
    test_support::RecordAlignmentOutput(nullptr);
    WorkspaceTest::TearDown();
  }

  // Runs the engine on the tree as written by the workspace; answers the
  // branch list "parent..child" of its report.
  std::vector<std::pair<int, int>> RunEngine(PhyloTree* tree) {
    EXPECT_TRUE(WriteMsaPhylip(msa_, WorkFilePath("seqinput")));
    EXPECT_TRUE(SaveNewick(tree, WorkFilePath("treeinput")));
    EXPECT_EQ(mlphylo::RunCodeml("seqinput", "treeinput", "out", 0, 2, 0, 2, 0, 2), 0) << mlphylo::LastRunFailure();
    std::string branches = seqtest::ReadFile(WorkFilePath("branches.out"));
    std::vector<std::pair<int, int>> list;
    std::regex line(R"(\nBranch \d+:\s*(\d+)\.\.(\d+))");
    for (auto it = std::sregex_iterator(branches.begin(), branches.end(), line); it != std::sregex_iterator(); ++it)
      list.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    return list;
  }

  // The engine's number of a node: a leaf is its row's place in the
  // alignment file, an inner node its fame.
  int EngineNumber(PhyloNode* node) {
    if (node->HasChildren()) return node->fame;
    for (size_t i = 0; i < kSix.size(); ++i)
      if (kSix[i].first == node->name) return static_cast<int>(i) + 1;
    return -1;
  }

  // The tree's branches in the engine's numbers, the hidden node left out.
  std::vector<std::pair<int, int>> TreeBranches(PhyloTree* tree) {
    std::vector<std::pair<int, int>> list;
    PhyloNode* hidden = tree->HiddenNode();
    for (NodeIterator it(tree); it.Valid(); it.Advance()) {
      PhyloNode* node = it.Node();
      if (node == hidden || node->parent == nullptr) continue;
      PhyloNode* parent = node->parent == hidden ? tree->root : node->parent;
      list.emplace_back(EngineNumber(parent), EngineNumber(node));
    }
    std::sort(list.begin(), list.end());
    return list;
  }

  MSA* msa_ = nullptr;
  std::vector<std::string> boxes_;
};

TEST_F(AncestralNumbering, InnerNodesAreNumberedAsTheEngineNumbersThem) {
  const char* trees[] = {
      "(((alpha:0.05,beta:0.04):0.1,gamma:0.12):0.08,(delta:0.09,(epsilon:0.03,zeta:0.06):0.07):0.08);",
      "(alpha:0.05,beta:0.04,(gamma:0.12,(delta:0.09,(epsilon:0.03,zeta:0.06):0.07):0.1):0.08);",
      "((zeta:0.1,(gamma:0.1,alpha:0.1):0.1):0.1,(beta:0.2,epsilon:0.1):0.1,delta:0.3);",
      "(delta:0.3,((beta:0.1,epsilon:0.1):0.1,((alpha:0.1,zeta:0.1):0.1,gamma:0.1):0.1):0.1);",
  };
  for (const char* text : trees) {
    BuildSix();
    PhyloTree* tree = AddTree(text, msa_);
    NumberNodes(tree);
    std::vector<std::pair<int, int>> engine = RunEngine(tree);
    std::sort(engine.begin(), engine.end());
    EXPECT_EQ(TreeBranches(tree), engine) << text;
    EXPECT_TRUE(boxes_.empty()) << text;
    // The root is the first inner number; leaves keep their list positions.
    EXPECT_EQ(tree->root->fame, 7) << text;
    EXPECT_EQ(FindNode(tree, "alpha")->fame, 6) << text;
    if (tree->HiddenNode()) {
      EXPECT_EQ(tree->HiddenNode()->fame, 7);
    }
  }
}

TEST_F(AncestralNumbering, ReconstructionsAttachToTheNodesTheEngineMeans) {
  for (const char* text : {"(alpha:0.05,beta:0.04,(gamma:0.12,(delta:0.09,(epsilon:0.03,zeta:0.06):0.07):0.1):0.08);",
                           "((alpha:0.05,beta:0.04):0.1,(gamma:0.12,(delta:0.09,(epsilon:0.03,zeta:0.06):0.07):0.1):0.08);"}) {
    BuildSix();
    PhyloTree* tree = AddTree(text, msa_);
    NumberNodes(tree);
    RunEngine(tree);
    // name5 in its own words: node#k and the residues.
    std::map<int, std::string> reconstructed;
    std::istringstream name5(seqtest::ReadFile(WorkFilePath("name5")));
    std::string line;
    while (std::getline(name5, line)) {
      std::smatch m;
      if (std::regex_match(line, m, std::regex(R"(node#(\d+)\s+([A-Z]+))"))) reconstructed[std::stoi(m[1])] = m[2];
    }
    int inner = 0;
    for (NodeIterator it(tree); it.Valid(); it.Advance())
      if (it.Node()->HasChildren() && it.Node() != tree->HiddenNode()) inner += 1;
    ASSERT_EQ(reconstructed.size(), static_cast<size_t>(inner)) << text;
    size_t rowsBefore = msa_->rows.size();
    EXPECT_EQ(AttachAncestralSequences(tree, WorkFilePath("name5")), inner) << text;
    EXPECT_EQ(msa_->rows.size(), rowsBefore + static_cast<size_t>(inner));
    PhyloNode* hidden = tree->HiddenNode();
    for (NodeIterator it(tree); it.Valid(); it.Advance()) {
      PhyloNode* node = it.Node();
      if (!node->HasChildren()) {
        // Leaves keep their own rows, whatever number they carry.
        EXPECT_EQ(node->row, msa_->RowOfSequence(FindSequenceByLabel(node->name.c_str()))) << node->name;
        continue;
      }
      if (node == hidden) {
        EXPECT_EQ(node->row, nullptr);
        continue;
      }
      ASSERT_NE(node->row, nullptr) << node->name;
      EXPECT_EQ(node->row->residues(), reconstructed[node->fame]) << node->name;
      EXPECT_EQ(node->row->baseMsa, msa_);
      EXPECT_EQ(node->row->baseSequence->label, node->name);
    }
  }
}

TEST_F(AncestralNumbering, NumberingOfTheDocumentedShapes) {
  // The rooted tree ((P,Q),(R,S)) and the unrooted (P,Q,(R,S)).
  PhyloTree* rooted = AddTree("((P:1,Q:1):1,(R:1,S:1):1);");
  NumberNodes(rooted);
  EXPECT_EQ(rooted->root->fame, 5);
  EXPECT_EQ(rooted->root->firstChild->fame, 6);
  EXPECT_EQ(rooted->root->secondChild->fame, 7);
  PhyloTree* unrooted = AddTree("(P:1,Q:1,(R:1,S:1):1);");
  NumberNodes(unrooted);
  EXPECT_EQ(unrooted->root->fame, 5);
  EXPECT_EQ(unrooted->HiddenNode()->fame, 5);
  EXPECT_EQ(FindNode(unrooted, "P")->fame, 1 + 4);  // a leaf keeps its own number (the second tree's first leaf)
  EXPECT_EQ(unrooted->HiddenNode()->secondChild->fame, 6);
  // Opening brackets, not levels: the deeper bracket that opens first comes
  // first.
  PhyloTree* ladder = AddTree("(((A:1,B:1):1,C:1):1,(D:1,E:1):1);");
  NumberNodes(ladder);
  EXPECT_EQ(FindNode(ladder, "A")->parent->fame, 8);
  EXPECT_EQ(FindNode(ladder, "D")->parent->fame, 9);
}

TEST_F(AncestralNumbering, NothingAttachesWithoutABaseAlignment) {
  PhyloTree* tree = AddTree("(alpha:1,beta:1);");
  NumberNodes(tree);
  seqtest::WriteFile(Path("name5"), "CLUSTAL\n\nalpha             MK\nnode#3            MK\n\n");
  EXPECT_EQ(AttachAncestralSequences(tree, Path("name5")), 0);
  EXPECT_EQ(tree->root->row, nullptr);
}

}  // namespace

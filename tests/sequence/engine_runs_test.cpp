// The engine runs of the workspace, end to end on four globins of a Pfam
// tutorial alignment: the alignment of the active sequences, the tree of the
// current alignment, the guide tree and the ancestral reconstruction in both
// forms, each leaving its results in the project and its work files where
// they belong.
#include <filesystem>

#include "align/alignment_engine.h"
#include "align/engine_state.h"
#include "mlphylo/engine_state.h"
#include "mlphylo/run_report.h"
#include "sequence/engine_runs.h"
#include "sequence/sequence_files.h"
#include "sequence/workspace_services.h"
#include "sequence_test_support.h"
#include "../support/engine_reports_recorder.h"

namespace {

using namespace sequence;
using seqtest::WorkspaceTest;

// The name is resolved through WorkFilePath, so callers pass bare file names. False means either
// that the file was never written or that it was removed again.
bool WorkFileExists(const char* name) { return std::filesystem::exists(WorkFilePath(name)); }

// Drops only the '-' characters and keeps order, so "MV--L" gives "MVL". This lets an aligned row
// be compared with the sequence it came from.
std::string WithoutGaps(const std::string& row) {
  std::string out;
  for (char c : row)
    if (c != '-') out += c;
  return out;
}

// Both engines keep state between runs, so each test starts from a reset of the two. Boxes raised
// by the engines are gathered in engineBoxes_, apart from those of the workspace, which the tests
// read through Boxes().
class EngineRuns : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    mlphylo::ResetEngineForTests();
    // The recorder captures this fixture, so TearDown has to clear it before the fixture goes
    // away.
    test_support::RecordLikelihoodBoxes([this](const std::string& text, const std::string&) { engineBoxes_.push_back(text); });
    test_support::RecordLikelihoodOutput([](const std::string&) {});
    align::ResetAlignmentEngine();
    test_support::RecordAlignmentBoxes([this](const std::string& text, const std::string&) { engineBoxes_.push_back(text); });
    test_support::RecordAlignmentOutput([](const std::string&) {});
    // The globins, unaligned, as sequences of the workspace.
    MSA globins;
    ASSERT_TRUE(ReadMsaFile(&globins, seqtest::DataPath("sequence/globins4.aln")));
    // Labels and residues are copied out as strings because the project is destroyed next; nothing
    // in residues_ points into the rows just read.
    for (MSAString* row : globins.rows) residues_.emplace_back(row->baseSequence->label, WithoutGaps(row->residues()));
    // Leaves the project empty, so that AddGlobins fills positions 0 to 3 and the guide tree test
    // can start with no sequences at all.
    DestroyProject();
  }
  void TearDown() override {
    test_support::RecordLikelihoodBoxes(nullptr);
    test_support::RecordLikelihoodOutput(nullptr);
    align::ResetAlignmentEngine();
    test_support::RecordAlignmentBoxes(nullptr);
    test_support::RecordAlignmentOutput(nullptr);
    WorkspaceTest::TearDown();
  }
  // Adds in file order to an empty list, so SequenceList().At(i) matches residues_[i]. Tests that
  // select sequences by index depend on this.
  void AddGlobins() {
    for (const auto& [label, residues] : residues_) AddSequence(label, residues);
  }

  // Label and gapless residues of each globin, in the order of the alignment file.
  std::vector<std::pair<std::string, std::string>> residues_;
  std::vector<std::string> engineBoxes_;
};

TEST_F(EngineRuns, AlignmentOfActiveSequencesTakesThemInListOrder) {
  AddGlobins();
  AddSequence("extra", "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMF");
  SequenceList().At(0)->active = false;
  SequenceList().At(2)->active = false;
  // Of the five sequences, indices 0, 2 and 4 are now off, so rows 0 and 1 of the result must be
  // sequences 1 and 3.
  SequenceList().At(4)->active = false;
  CreateMsaFromActiveSequences();
  // If no alignment was made, the first engine box explains why; the check for an empty list keeps
  // front() from being called on nothing.
  ASSERT_EQ(MsaList().Count(), 1) << (engineBoxes_.empty() ? "" : engineBoxes_.front());
  MSA* msa = MsaList().At(0);
  EXPECT_EQ(Workspace().currentMsa, msa);
  EXPECT_EQ(msa->label, "ClustalAlign_1");
  ASSERT_EQ(msa->RowCount(), 2);
  EXPECT_EQ(msa->rows[0]->baseSequence, SequenceList().At(1));
  EXPECT_EQ(msa->rows[1]->baseSequence, SequenceList().At(3));
  for (MSAString* row : msa->rows) {
    EXPECT_EQ(row->length(), msa->width);
    // Aligning may only insert gaps: with them removed, each row must equal its sequence exactly.
    EXPECT_EQ(WithoutGaps(row->residues()), row->baseSequence->residues());
  }
  EXPECT_FALSE(WorkFileExists("tempfile.tmp"));
}

TEST_F(EngineRuns, ProfilesOfTwoAlignmentsAreAlignedIntoANewCurrentAlignment) {
  AddGlobins();
  auto alignPair = [](int a, int b) {
    // Turns every other sequence off as well, so the second call does not align the first pair
    // again.
    for (int i = 0; i < SequenceList().Count(); ++i) SequenceList().At(i)->active = i == a || i == b;
    CreateMsaFromActiveSequences();
    return Workspace().currentMsa;
  };
  MSA* first = alignPair(0, 1);
  MSA* second = alignPair(2, 3);
  // A failed second run would leave the first alignment current, and two failed runs would give
  // null twice; either way the pointers would be equal.
  ASSERT_NE(first, second);
  ASSERT_TRUE(AlignMsaProfiles(first, second)) << align::LastAlignmentError();
  MSA* profile = Workspace().currentMsa;
  ASSERT_EQ(MsaList().Count(), 3);
  EXPECT_EQ(profile, MsaList().At(2));
  ASSERT_EQ(profile->RowCount(), 4);
  for (int i = 0; i < 4; ++i) {
    MSAString* row = profile->rows[static_cast<size_t>(i)];
    EXPECT_EQ(row->length(), profile->width);
    ASSERT_NE(row->baseSequence, nullptr);
    // Rows of the first profile come before those of the second, so row i is globin i for all
    // four.
    EXPECT_EQ(row->baseSequence->label, residues_[static_cast<size_t>(i)].first);
    EXPECT_EQ(WithoutGaps(row->residues()), residues_[static_cast<size_t>(i)].second);
  }
  // Each profile keeps its own alignment: without the columns that are gaps
  // in both of its rows, its rows are the input rows.
  auto keptColumns = [&](int a, int b, const MSA* input) {
    std::string x, y;
    for (int c = 0; c < profile->width; ++c) {
      char p = profile->rows[static_cast<size_t>(a)]->residues()[static_cast<size_t>(c)];
      char q = profile->rows[static_cast<size_t>(b)]->residues()[static_cast<size_t>(c)];
      // A column with gaps in both rows only makes room for the other profile. Rows "A-C" and
      // "A-G" reduce to "AC" and "AG"; a gap in just one row is part of the pair's own alignment
      // and stays.
      if (p == '-' && q == '-') continue;
      x += p;
      y += q;
    }
    std::string u = input->rows[0]->residues(), v = input->rows[1]->residues();
    std::string u2, v2;
    for (size_t c = 0; c < u.size(); ++c) {
      // The input gets the same reduction, so both sides are compared on equal terms.
      if (u[c] == '-' && v[c] == '-') continue;
      u2 += u[c];
      v2 += v[c];
    }
    EXPECT_EQ(x, u2);
    EXPECT_EQ(y, v2);
  };
  keptColumns(0, 1, first);
  keptColumns(2, 3, second);
  for (const char* name : {"tempprofile1.aln", "tempprofile2.aln", "tempprofile.aln", "tempprofile2.dnd"})
    EXPECT_FALSE(WorkFileExists(name)) << name;
}

TEST_F(EngineRuns, AlignmentOfFewerThanTwoActiveSequencesIsRefusedAndSaysWhy) {
  AddGlobins();
  // Active sequences, and the box that refuses them.
  const std::pair<int, const char*> cases[] = {
      {0, "No current sequences to perform MSA with."},
      {1, "Only one sequence is active: activate at least two sequences to align."},
  };
  for (const auto& [active, text] : cases) {
    // Activates the first `active` sequences: none for 0, only index 0 for 1.
    for (int i = 0; i < SequenceList().Count(); ++i) SequenceList().At(i)->active = i < active;
    CreateMsaFromActiveSequences();
    EXPECT_TRUE(MsaList().Empty()) << active;
    ASSERT_FALSE(Boxes().empty()) << active;
    // Boxes accumulate over the cases, so the latest one is the one to compare.
    EXPECT_EQ(Boxes().back().text, text);
  }
}

TEST_F(EngineRuns, TreeOfTheCurrentAlignmentLinksEveryLeaf) {
  AddGlobins();
  CreateMsaFromActiveSequences();
  ASSERT_NE(Workspace().currentMsa, nullptr);
  CreateClustalTree();
  PhyloTree* tree = Workspace().currentTree;
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->baseMsa, Workspace().currentMsa);
  int leaves = 0;
  for (NodeIterator it(tree); it.Valid(); it.Advance()) {
    if (it.Node()->HasChildren()) continue;
    ++leaves;
    ASSERT_NE(it.Node()->row, nullptr) << it.Node()->name;
    EXPECT_EQ(it.Node()->row->baseSequence->label, it.Node()->name);
  }
  // Without this count, a tree in which the loop met no leaves would pass.
  EXPECT_EQ(leaves, 4);
  // The tree run leaves this file behind, while the alignment run removes it.
  EXPECT_TRUE(WorkFileExists("tempfile.tmp"));
  EXPECT_FALSE(WorkFileExists("tempfile.dnd"));
}

TEST_F(EngineRuns, GuideTreeNamesItsLeavesAfterTheSequences) {
  // Run before any sequence exists: an empty list and a list with nothing active are refused with
  // different texts.
  CreateClustalGuideTree();
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().text, "No sequences available.\nLoad sequences first.");
  AddGlobins();
  for (Sequence* s : SequenceList()) s->active = false;
  CreateClustalGuideTree();
  EXPECT_EQ(Boxes().back().text, "No active sequences available.\nActivate sequences first.");
  for (Sequence* s : SequenceList()) s->active = true;
  SequenceList().At(1)->active = false;
  CreateClustalGuideTree();
  PhyloTree* tree = Workspace().currentTree;
  ASSERT_NE(tree, nullptr);
  std::vector<std::string> names;
  for (NodeIterator it(tree); it.Valid(); it.Advance())
    if (!it.Node()->HasChildren()) names.push_back(it.Node()->name);
  // Leaf order follows the shape of the tree, so both lists are sorted and only the set of names
  // counts.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {residues_[0].first, residues_[2].first, residues_[3].first};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(EngineRuns, AncestralRunAttachesReconstructionsToInnerNodes) {
  AddGlobins();
  CreateMsaFromActiveSequences();
  CreateClustalTree();
  PhyloTree* tree = Workspace().currentTree;
  ASSERT_NE(tree, nullptr);
  // Taken before the run, which appends its reconstructions to this same alignment.
  size_t rowsBefore = tree->baseMsa->rows.size();
  ASSERT_TRUE(CreateAncestralSequences(false)) << mlphylo::LastRunFailure();
  int inner = 0;
  for (NodeIterator it(tree); it.Valid(); it.Advance()) {
    PhyloNode* node = it.Node();
    // Leaves already have their sequence rows, and the hidden node gets no reconstruction to
    // count.
    if (!node->HasChildren() || node == tree->HiddenNode()) continue;
    ++inner;
    ASSERT_NE(node->row, nullptr) << "node " << node->fame;
    EXPECT_EQ(node->row->length(), tree->baseMsa->width);
  }
  // One new row for each inner node counted: with two of them, four rows would become six.
  EXPECT_EQ(tree->baseMsa->rows.size(), rowsBefore + static_cast<size_t>(inner));
  for (const char* name : {"name5", "lnf", "rst1", "rub", "treeinput", "seqinput"})
    EXPECT_FALSE(WorkFileExists(name)) << name;
  EXPECT_TRUE(WorkFileExists("ancestor1.out"));
}

TEST_F(EngineRuns, ContextFormKeepsItsWorkFiles) {
  AddGlobins();
  CreateMsaFromActiveSequences();
  CreateClustalTree();
  ASSERT_TRUE(CreateAncestralSequences(true)) << mlphylo::LastRunFailure();
  // Includes name5, which the other form removes after a successful run.
  for (const char* name : {"name1", "name4", "name5", "out"}) EXPECT_TRUE(WorkFileExists(name)) << name;
}

TEST_F(EngineRuns, FailedAncestralRunChangesNothing) {
  CreateAncestralSequences(false);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().text, "No current phylogenetic tree is available.");
  // A tree whose leaves are not in its alignment: the engine refuses it, and
  // neither form attaches what an earlier run left.
  AddGlobins();
  CreateMsaFromActiveSequences();
  CreateClustalTree();
  // A successful run comes first, so that there are earlier results a refused run could wrongly
  // pick up.
  ASSERT_TRUE(CreateAncestralSequences(true));
  // The leaves x, y, z and w match no row label of the globin alignment.
  PhyloTree* wrong = AddTree("((x:0.1,y:0.2):0.1,(z:0.3,w:0.1):0.2);", Workspace().currentMsa);
  Workspace().currentTree = wrong;
  // Counted after the successful run, so rows it added are not taken for changes by the refused
  // ones.
  size_t rows = Workspace().currentMsa->rows.size();
  for (bool context : {false, true}) {
    EXPECT_FALSE(CreateAncestralSequences(context));
    EXPECT_EQ(Workspace().currentMsa->rows.size(), rows);
  }
  // After the refused runs the engine's input files are still there, unlike after a successful run
  // of the plain form.
  EXPECT_TRUE(WorkFileExists("seqinput"));
  EXPECT_TRUE(WorkFileExists("treeinput"));
}

}  // namespace

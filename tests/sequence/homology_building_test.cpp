// Homology model building on a small peptide built in the test: mutations
// keep the backbone, deletions close the chain, insertion runs are built and
// spliced in, every changed place is named; refusals and a failing template
// leave the molecule as it was, and one Undo takes a model back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "building/amino_acid_builder.h"
#include "building/residue_templates.h"
#include "core/named_selections.h"
#include "core/residue_order.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "files/pdb_writer.h"
#include "files/undo_redo.h"
#include "forcefield/forcefield_fixture.h"
#include "platform/files/program_folders.h"
#include "platform/win/message_box.h"
#include "sequence/homology_building.h"

namespace {

using namespace sequence;
namespace win = platform::win;

// Builds on the force-field fixture and adds the process-wide state a model build touches:
// selections, undo slots, the residue template cache, the amino acid builder and the recorded
// message boxes. The static helpers turn the live tree into plain values (names, sets,
// coordinates), so a test can compare the molecule before and after a build.
class HomologyTest : public forcefield_test::ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    ResetSelections();
    InitSelections();
    win::ResetMessageBoxes();
  }
  void TearDown() override {
    // The undo slots, selections and template cache go before the base class takes the system
    // down, so nothing from one test is carried into the next.
    FreeUndoSlots();
    ResetUndoRedo();
    ResetSelections();
    ResetAminoAcidBuilder();
    FreeResidueTemplateCache();
    win::ResetMessageBoxes();
    ForceFieldTest::TearDown();
  }

  // An empty system again, for the next case of a table.
  void FreshSystem() {
    // Follows the same order as TearDown, then starts a new system. The inherited workspace_ has
    // to be set again because EndSystem ended the one it pointed to, and the selections are set up
    // last, on the new system. Message boxes are not reset here, so callers compare counts.
    FreeUndoSlots();
    ResetUndoRedo();
    FreeResidueTemplateCache();
    ResetAminoAcidBuilder();
    test_molecules::EndSystem();
    workspace_ = test_molecules::StartEmptySystem();
    ResetSelections();
    InitSelections();
  }

  // A peptide of the letters, built residue by residue.
  void BuildPeptide(const std::string& letters) {
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with a
    // shorter chain; the streamed letter tells which residue failed.
    for (char c : letters) ASSERT_NE(AddAminoAcidResidue(TemplateNameByLetter(c).c_str()), nullptr) << c;
    ClearSelection();
  }

  // Reads the first molecule under the workspace in sibling order and skips children that are not
  // residues. An empty workspace gives an empty vector. A second molecule does not show up here,
  // which is why tests check CountMolecules as well.
  static std::vector<ResidueNode*> Chain() {
    std::vector<ResidueNode*> chain;
    TreeNode* molecule = GetWorkspace()->firstChild;
    for (TreeNode* n = molecule ? molecule->firstChild : nullptr; n != nullptr; n = n->nextSibling)
      if (n->kind == kResidueNodeType) chain.push_back(static_cast<ResidueNode*>(n));
    return chain;
  }
  static std::string Names(const std::vector<ResidueNode*>& chain) {
    std::string names;
    for (ResidueNode* r : chain) names += std::string(names.empty() ? "" : " ") + GetPooledString(r->nameOffset);
    return names;
  }
  // Named selections are numbered from 1, and the names come back in that order, so a comparison
  // also checks the order of the lists.
  static std::vector<std::string> SelectionNames() {
    std::vector<std::string> names;
    for (int32_t i = 1; i <= CountNamedSelections(); ++i) names.push_back(GetNamedSelectionByIndex(i)->name);
    return names;
  }
  // A missing list and an empty one both give an empty set; SelectionNames tells them apart. Using
  // a set makes atom order irrelevant.
  static std::set<AtomNode*> ListAtoms(const char* name) {
    std::set<AtomNode*> atoms;
    if (NamedSelection* list = FindNamedSelection(name))
      for (int32_t i = 0; i < list->count; ++i) atoms.insert(list->atoms[i]);
    return atoms;
  }
  static std::set<AtomNode*> ResidueAtoms(const std::vector<ResidueNode*>& residues) {
    std::set<AtomNode*> atoms;
    for (ResidueNode* r : residues)
      for (AtomNode* a : test_molecules::AtomsOf(r)) atoms.insert(a);
    return atoms;
  }
  // For each residue, the chain positions of the other residues its atoms
  // are bonded to.
  static std::vector<std::set<int>> Links(const std::vector<ResidueNode*>& chain) {
    // Bonds inside a residue are left out. An unbroken chain of three gives {1}, {0, 2}, {1};
    // closing the gap after a deletion must restore that pattern.
    std::map<const ResidueNode*, int> position;
    for (size_t i = 0; i < chain.size(); ++i) position[chain[i]] = static_cast<int>(i);
    std::vector<std::set<int>> links(chain.size());
    for (size_t i = 0; i < chain.size(); ++i)
      for (AtomNode* a : test_molecules::AtomsOf(chain[i]))
        for (int k = 0; k < a->neighbourCount; ++k) {
          ResidueNode* other = ResidueOf(a->neighbours[k]);
          // -1 stands for a bond to an atom outside the chain or in no residue. No expected set
          // contains it, so such a stray bond fails the comparison.
          if (other != chain[i]) links[i].insert(other != nullptr && position.count(other) ? position[other] : -1);
        }
    return links;
  }
  static const std::vector<win::MessageBoxRequest>& Boxes() { return win::DefaultMessageBoxPresenter().Shown(); }

  // The backbone of every residue as it stands, by residue.
  struct Backbone {
    // A NodeRef rather than a pointer, because the build may delete the residue; the reference
    // then yields null instead of dangling.
    NodeRef residue;
    double n[3], ca[3], c[3];
  };
  static std::vector<Backbone> Backbones() {
    std::vector<Backbone> out;
    for (ResidueNode* r : Chain()) {
      // Each pair holds an atom name and a pointer to the matching array in b, so writing through
      // xyz fills b. All three atoms must exist, since the lookup result is used directly.
      Backbone b{NodeRef(r), {}, {}, {}};
      for (auto [name, xyz] : {std::pair{"N", b.n}, std::pair{"CA", b.ca}, std::pair{"C", b.c}}) {
        AtomNode* a = FindResidueAtom(r, name);
        xyz[0] = a->point.x;
        xyz[1] = a->point.y;
        xyz[2] = a->point.z;
      }
      out.push_back(b);
    }
    return out;
  }
  // Every residue of `before` that is still there has its backbone where it
  // was.
  static void ExpectBackbonesKept(const std::vector<Backbone>& before) {
    // Coordinates are compared exactly, without a tolerance, so a backbone that was moved and
    // fitted back with rounding would fail. Residues whose reference no longer resolves are
    // skipped.
    for (const Backbone& b : before) {
      ResidueNode* r = b.residue.Get<ResidueNode>();
      if (r == nullptr) continue;
      for (auto [name, xyz] : {std::pair{"N", b.n}, std::pair{"CA", b.ca}, std::pair{"C", b.c}}) {
        AtomNode* a = FindResidueAtom(r, name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->point.x, xyz[0]) << name;
        EXPECT_EQ(a->point.y, xyz[1]) << name;
        EXPECT_EQ(a->point.z, xyz[2]) << name;
      }
    }
  }
};

// What a named selection holds: the atoms of residues of the new chain
// ("r1 r2") or single atoms ("C0 N1": the C of residue 0, the N of 1).
struct Case {
  // The rows are read column by column: a dash in the target deletes, a dash in the structure row
  // inserts, two different letters mutate, and a column dashed in both is ignored. The selections
  // are listed in the order they must be numbered.
  const char* peptide;
  const char* structureRow;
  const char* targetRow;
  const char* chain;
  std::vector<std::pair<const char*, const char*>> selections;
};

// Each kind counts from 1. Neighbouring mutations get a list each, while a run of insertions
// shares one loop. In the last row C becomes W (mutate1, r1), G is inserted (loop1, r2) and D is
// dropped, so delete1 names the C of residue 2 and the N of residue 3, the two ends that were
// joined. A deletion at the chain start has one end, hence "N0".
const Case kCases[] = {
    {"ACD", "ACD", "ACD", "ALA CYS ASP", {}},
    {"ACD", "ACD", "AWD", "ALA TRP ASP", {{"mutate1", "r1"}}},
    {"ACD", "acd", "aWd", "ALA TRP ASP", {{"mutate1", "r1"}}},
    {"ACDE", "ACDE", "ACWW", "ALA CYS TRP TRP", {{"mutate1", "r2"}, {"mutate2", "r3"}}},
    {"ACD", "ACD", "A-D", "ALA ASP", {{"delete1", "C0 N1"}}},
    {"ACDE", "ACDE", "-C-E", "CYS GLU", {{"delete1", "N0"}, {"delete2", "C0 N1"}}},
    {"AD", "A--D", "AGGD", "ALA GLY GLY ASP", {{"loop1", "r1 r2"}}},
    {"ACD", "A-C-D", "AGCGD", "ALA GLY CYS GLY ASP", {{"loop1", "r1"}, {"loop2", "r3"}}},
    {"ACD", "--ACD", "GSACD", "GLY SER ALA CYS ASP", {{"loop1", "r0 r1"}}},
    {"ACD", "ACD-", "ACDG", "ALA CYS ASP GLY", {{"loop1", "r3"}}},
    {"ACD", "A-CD", "A-WD", "ALA TRP ASP", {{"mutate1", "r1"}}},
    {"ACDE", "AC-DE", "AWG-E", "ALA TRP GLY GLU", {{"mutate1", "r1"}, {"loop1", "r2"}, {"delete1", "C2 N3"}}},
};

TEST_F(HomologyTest, ColumnsMutateDeleteAndInsertAlongTheRows) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.structureRow) + " / " + c.targetRow);
    FreshSystem();
    BuildPeptide(c.peptide);
    for (ResidueNode* r : Chain()) r->chainId = 'B';
    SetSelectionLevel(kSelectAtoms);
    const std::vector<Backbone> before = Backbones();
    // The presenter keeps the boxes of earlier cases, so the check is that the count does not
    // grow.
    const size_t boxes = Boxes().size();

    BuildHomologyModel(c.structureRow, c.targetRow);

    EXPECT_EQ(Boxes().size(), boxes);
    EXPECT_EQ(CountMolecules(), 1);
    std::vector<ResidueNode*> chain = Chain();
    EXPECT_EQ(Names(chain), c.chain);
    // One chain in order: each residue bonded to its neighbours only, and
    // numbered by its place.
    std::vector<std::set<int>> links = Links(chain);
    // The end residues expect one neighbour and the inner ones two. Sequence numbers start at 1,
    // so chain position 0 carries number 1, also after residues were inserted in front or deleted.
    for (size_t i = 0; i < chain.size(); ++i) {
      std::set<int> expected;
      if (i > 0) expected.insert(static_cast<int>(i) - 1);
      if (i + 1 < chain.size()) expected.insert(static_cast<int>(i) + 1);
      EXPECT_EQ(links[i], expected) << "residue " << i;
      EXPECT_EQ(chain[i]->sequenceNumber, static_cast<int32_t>(i) + 1);
      EXPECT_EQ(chain[i]->chainId, 'B') << "inserted residues continue the chain, residue " << i;
      for (AtomNode* a : ResidueAtoms({chain[i]}))
        EXPECT_FALSE(IsPdbHetAtom(a)) << "a file writes the chain's residues as ATOM records, residue " << i;
      if (i + 1 < chain.size()) {
        EXPECT_EQ(FindFollowingResidue(chain[i]), chain[i + 1]);
      }
    }
    ExpectBackbonesKept(before);
    ExpectConsistent();
    std::vector<std::string> names;
    for (const auto& [name, holds] : c.selections) {
      names.push_back(name);
      std::set<AtomNode*> expected;
      // Reads tokens of a letter and one digit, so positions stop at 9. For "C0 N1" the first
      // token is at 0, the space at 2 moves on to 3, and after the second token at reaches 5, the
      // terminator.
      for (size_t at = 0; holds[at] != '\0';) {
        const char kind = holds[at];
        const int index = holds[at + 1] - '0';
        if (kind == 'r') {
          for (AtomNode* a : ResidueAtoms({chain[static_cast<size_t>(index)]})) expected.insert(a);
        } else {
          expected.insert(FindResidueAtom(chain[static_cast<size_t>(index)], kind == 'C' ? "C" : "N"));
        }
        at += holds[at + 2] == ' ' ? 3 : 2;
      }
      EXPECT_EQ(ListAtoms(name), expected) << name;
    }
    // Comparing the whole list also catches extra selections, such as one made for rows that
    // agree.
    EXPECT_EQ(SelectionNames(), names);
    EXPECT_EQ(GetSelectionLevel(), kSelectAtoms) << "the selection level is restored";
    EXPECT_EQ(CountSelectedAtoms(false), 0);
  }
}

TEST_F(HomologyTest, OneUndoTakesTheModelBack) {
  BuildPeptide("ACD");
  BuildHomologyModel("A--CD", "AGG-D");
  ASSERT_EQ(Names(Chain()), "ALA GLY GLY ASP");
  // Rows that agree leave the undo step alone.
  BuildHomologyModel("AG-GD", "AG-GD");
  // Had the call with agreeing rows saved a step of its own, this undo would give ALA GLY GLY ASP
  // instead of the original peptide.
  UndoEdit();
  // Fetched again so that the fixture does not go on with a root from before the undo.
  workspace_ = GetWorkspace();
  EXPECT_EQ(Names(Chain()), "ALA CYS ASP");
  EXPECT_EQ(CountMolecules(), 1);
  ExpectConsistent();
}

TEST_F(HomologyTest, RefusalsChangeNothing) {
  struct Refused {
    const char* structureRow;
    const char* targetRow;
    bool secondMolecule;
    const char* text;
    const char* caption;
  };
  // Residue numbers in the messages count letters of the structure row, column numbers count gaps
  // too, and both start at 1. X and B are tried in an inserted column, J in a mutated one.
  const Refused cases[] = {
      {"ACD", "AWD", true, "Must only have a single molecule in workspace - try again.", "Warning"},
      {"ACDE", "ACDE", false, "The structure row has 4 residues but the molecule's chain only 3.", "Error"},
      {"AGD", "AWD", false, "The structure row does not match the molecule: its residue 2 is G but the chain has CYS 2.",
       "Error"},
      {"A-CD", "AXCD", false, "The target's X at column 2 names no residue that can be built; nothing was changed.",
       "Error"},
      {"A-CD", "ABCD", false, "The target's B at column 2 names no residue that can be built; nothing was changed.",
       "Error"},
      {"ACD", "AJD", false, "The target's J at column 2 names no residue that can be built; nothing was changed.",
       "Error"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(std::string(c.structureRow) + " / " + c.targetRow);
    FreshSystem();
    BuildPeptide("ACD");
    // One atom in a molecule of its own is enough to make the count 2.
    if (c.secondMolecule) NewAtom(Molecule(), test_molecules::kC);
    SetSelectionLevel(kSelectAtoms);
    const size_t boxes = Boxes().size();
    BuildHomologyModel(c.structureRow, c.targetRow);
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_EQ(Boxes().back().text, c.text);
    EXPECT_EQ(Boxes().back().caption, c.caption);
    EXPECT_EQ(Names(Chain()), "ALA CYS ASP");
    EXPECT_EQ(CountMolecules(), c.secondMolecule ? 2 : 1);
    EXPECT_TRUE(SelectionNames().empty());
    EXPECT_EQ(GetSelectionLevel(), kSelectAtoms);
  }
}

TEST_F(HomologyTest, AResidueWithoutOneLetterCodeAtTheChainStartIsPassedOver) {
  // A sequence taken from the molecule leaves out residues without a
  // one-letter code at the start: the row starts at the first known one.
  BuildPeptide("ACD");
  // Only the name changes; the atoms stay those of the alanine. The row "CD" must therefore line
  // up with chain positions 1 and 2, which makes the mutated residue Chain()[1].
  ResidueNode* first = Chain()[0];
  first->nameOffset = InternString("ACE");
  BuildHomologyModel("CD", "WD");
  EXPECT_EQ(Names(Chain()), "ACE TRP ASP");
  EXPECT_EQ(ListAtoms("mutate1"), ResidueAtoms({Chain()[1]}));
}

TEST_F(HomologyTest, ATemplateThatFailsPartWayLeavesTheMoleculeAsItWas) {
  BuildPeptide("ACD");
  // The user's template file lacks glycine: the insertion after the
  // mutation fails.
  const std::string shipped = platform::DataFilePath("templates/residues.tpl");
  std::string text = forcefield_test::ReadFile(shipped);
  size_t from = text.find("\n[GLY]");
  ASSERT_NE(from, std::string::npos);
  size_t to = text.find("\n[", from + 1);
  // Cuts from the line break before [GLY] up to the one before the next section, whose header
  // still starts a line. If glycine were the last section, to would be npos and erase would stop
  // at the end of the text.
  text.erase(from, to - from);
  std::filesystem::create_directories(folder_ + "/data/quelmar/templates");
  forcefield_test::WriteFile(folder_ + "/data/quelmar/templates/residues.tpl", text);
  // Makes sure the edited copy is the one now found; with the shipped file glycine would build and
  // nothing would fail.
  ASSERT_NE(platform::DataFilePath("templates/residues.tpl"), shipped);
  // BuildPeptide has already used the shipped templates, so cached ones must go before the edited
  // file can take effect.
  FreeResidueTemplateCache();
  SetSelectionLevel(kSelectMolecules);
  std::vector<Backbone> before = Backbones();
  const size_t atoms = test_molecules::AtomsOf(GetWorkspace()).size();

  // Column 2 turns C into W first, then column 3 needs the missing glycine, so the failure comes
  // when the molecule has already been changed and has to be restored.
  BuildHomologyModel("AC-D", "AWGD");

  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().text, "The homology model could not be built; the molecule is as it was.");
  EXPECT_EQ(Names(Chain()), "ALA CYS ASP");
  EXPECT_EQ(CountMolecules(), 1);
  EXPECT_EQ(test_molecules::AtomsOf(GetWorkspace()).size(), atoms);
  EXPECT_TRUE(SelectionNames().empty()) << "no named selection of the failed build stays";
  EXPECT_EQ(GetSelectionLevel(), kSelectMolecules);
  workspace_ = GetWorkspace();
  // The restored residues are copies: their backbones lie where the old
  // ones did.
  std::vector<Backbone> after = Backbones();
  // Matched by chain position, because ExpectBackbonesKept skips references that no longer resolve
  // and could pass without comparing anything.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(after[i].n[k], before[i].n[k]);
      EXPECT_EQ(after[i].c[k], before[i].c[k]);
    }
  ExpectConsistent();
}

}  // namespace

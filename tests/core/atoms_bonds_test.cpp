// Atoms and bonds: bond-order requests, the neighbour limit and valence rules,
// lone atoms and hydrogens on deletion, colours, shown-atom counts and the
// chirality request.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

#include "core/atom_deletion.h"
#include "core/change_mask.h"
#include "core/selections.h"
#include "core/structure_helpers.h"
#include "core/value_buffer.h"
#include "test_molecules.h"
#include "lexory/ids.h"

namespace {

using namespace test_molecules;

class AtomsBonds : public StructureTest {};

constexpr int kNone = -1;  // no bond before

struct OrderCase {
  int before;  // bond order before, or kNone
  int request;
  bool result;
  int after;  // bond order after (kNoBond when none)
};

TEST_F(AtomsBonds, BondOrderRequests) {
  const OrderCase cases[] = {
      {kNone, kRaiseBond, true, kBondSingle},
      {kBondHydrogen, kRaiseBond, true, kBondSingle},
      {kBondSingle, kRaiseBond, true, kBondDouble},
      {kBondDouble, kRaiseBond, true, kBondTriple},
      {kBondTriple, kRaiseBond, false, kBondTriple},
      {kBondAromatic, kRaiseBond, true, kBondDouble},
      {kNone, kLowerBond, true, kNoBond},
      {kBondHydrogen, kLowerBond, true, kNoBond},
      {kBondSingle, kLowerBond, true, kNoBond},
      {kBondDouble, kLowerBond, true, kBondSingle},
      {kBondTriple, kLowerBond, true, kBondDouble},
      {kBondAromatic, kLowerBond, true, kBondSingle},
      {kBondSingle, kNoBond, true, kNoBond},
      {kBondSingle, kBondHydrogen, true, kBondHydrogen},
      {kBondHydrogen, kBondDouble, true, kBondDouble},
      {kBondDouble, kBondDouble, true, kBondDouble},
      {kBondSingle, 7, false, kBondSingle},
      {kNone, -3, false, kNoBond},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE("before " + std::to_string(c.before) + " request " + std::to_string(c.request));
    // Each atom in a molecule of its own until a covalent bond joins them.
    std::vector<AtomNode*> a = {NewAtom(Molecule(), kC), NewAtom(Molecule(), kC)};
    if (c.before != kNone) Bond(a[0], a[1], c.before);
    EXPECT_EQ(SetBondOrder(a[0], a[1], c.request, true, false, false, true), c.result);
    EXPECT_EQ(GetBondOrder(a[0], a[1]), c.after);
    EXPECT_EQ(GetBondOrder(a[1], a[0]), c.after);
    ExpectConsistent();
  }
}

TEST_F(AtomsBonds, ValenceSums) {
  // Benzene carbon with its hydrogen: 1 + (2 aromatic bonds share 3).
  std::vector<AtomNode*> ring = RingOf(6, kBondAromatic);
  AtomNode* h = NewAtom(ring[0]->parent, kH);
  Bond(ring[0], h);
  EXPECT_EQ(GetValenceSum(ring[0]), 4);
  EXPECT_EQ(GetValenceSumWith(ring[0], -1, kBondSingle), 5);
  EXPECT_EQ(GetValenceSumWith(ring[0], 2, kBondDouble), 2 + 3);  // the hydrogen's slot made double

  // A neighbour of element 0 (a lone pair) counts one in the plain sum only.
  std::vector<AtomNode*> n = Chain(2, kN);
  AtomNode* lonePair = NewAtom(n[0]->parent, 0);
  Bond(n[0], lonePair);
  EXPECT_EQ(CountElementZeroNeighbours(n[0]), 1);
  EXPECT_EQ(GetValenceSum(n[0]), 3);
  EXPECT_EQ(GetValenceSumWith(n[0], -1, kBondHydrogen), 2);
}

TEST_F(AtomsBonds, ValenceLimitRefusesNewBondsWithAWarningAndOrderChangesSilently) {
  // Methane carbon: four single bonds use its valence.
  MoleculeNode* m = Molecule();
  AtomNode* c = NewAtom(m, kC);
  for (int i = 0; i < 4; ++i) Bond(c, NewAtom(m, kH));
  AtomNode* extra = NewAtom(Molecule(), kH);

  EXPECT_FALSE(SetBondOrder(c, extra, kBondSingle, false, false, false, false));
  EXPECT_EQ(ShownMessages(), std::vector<int32_t>{kValenceExceededMessage});
  EXPECT_EQ(GetBondOrder(c, extra), kNoBond);

  // Raising an existing bond beyond the valence: false and nothing shown.
  ShownMessages().clear();
  EXPECT_FALSE(SetBondOrder(c, c->neighbours[0], kRaiseBond, false, false, false, false));
  EXPECT_TRUE(ShownMessages().empty());
  EXPECT_EQ(c->bondOrders[0], kBondSingle);

  // A hydrogen bond adds nothing to the sum; ignoring valence makes a fifth bond.
  EXPECT_TRUE(SetBondOrder(c, extra, kBondHydrogen, false, false, false, false));
  EXPECT_TRUE(SetBondOrder(c, NewAtom(m, kH), kBondSingle, true, false, false, false));
  EXPECT_EQ(c->neighbourCount, 6);
  ExpectConsistent();
}

TEST_F(AtomsBonds, AThirteenthNeighbourIsRefused) {
  MoleculeNode* m = Molecule();
  AtomNode* centre = NewAtom(m, kC);
  for (int i = 0; i < kMaxNeighbours; ++i) Bond(centre, NewAtom(m, kH));
  AtomNode* last = NewAtom(m, kH);
  EXPECT_FALSE(SetBondOrder(centre, last, kBondSingle, true, false, false, false));
  EXPECT_EQ(ShownMessages(), std::vector<int32_t>{kTooManyNeighboursMessage});
  EXPECT_EQ(centre->neighbourCount, kMaxNeighbours);
  EXPECT_EQ(last->neighbourCount, 0);
}

TEST_F(AtomsBonds, RemovingTheLastBondDeletesLoneAtomsUnlessKept) {
  std::vector<AtomNode*> kept = Chain(2);
  EXPECT_TRUE(SetBondOrder(kept[0], kept[1], kNoBond, false, false, false, true));
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 2);
  EXPECT_EQ(CountMolecules(), 2);  // split into two one-atom molecules

  std::vector<AtomNode*> ethane = Chain(2);
  EXPECT_TRUE(SetBondOrder(ethane[0], ethane[1], kNoBond, false, false, false, false));
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 2);  // only the kept pair is left
  EXPECT_EQ(CountMolecules(), 2);
  ExpectConsistent();

  // An end atom of a chain goes alone; its partner keeps its other bond.
  std::vector<AtomNode*> propane = Chain(3);
  EXPECT_TRUE(SetBondOrder(propane[0], propane[1], kNoBond, false, false, false, false));
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 4);
  EXPECT_EQ(propane[1]->neighbourCount, 1);
  ExpectConsistent();
}

TEST_F(AtomsBonds, HydrogenBondsNeitherMergeNorSplitMolecules) {
  std::vector<AtomNode*> water1 = Chain(2, kO);
  std::vector<AtomNode*> water2 = Chain(2, kO);
  EXPECT_TRUE(SetBondOrder(water1[0], water2[0], kBondHydrogen, false, false, false, false));
  EXPECT_EQ(CountMolecules(), 2);
  EXPECT_TRUE(SetBondOrder(water1[0], water2[0], kNoBond, false, false, false, true));
  EXPECT_EQ(CountMolecules(), 2);
  ExpectConsistent();
}

TEST_F(AtomsBonds, BondingMergesIntoTheFirstMoleculeAndBreakingSplitsAgain) {
  MoleculeNode* first = Molecule("first");
  std::vector<AtomNode*> a = Atoms(first, 3);
  Bond(a[0], a[1]);
  Bond(a[1], a[2]);
  MoleculeNode* second = Molecule("second");
  std::vector<AtomNode*> b = Atoms(second, 2);
  Bond(b[0], b[1]);

  EXPECT_TRUE(SetBondOrder(a[2], b[0], kBondSingle, false, false, false, false));
  EXPECT_EQ(CountMolecules(), 1);
  EXPECT_EQ(FindAncestorOfType(b[1], kMoleculeNodeType), first);
  EXPECT_EQ(b[1]->number, 4);
  ExpectConsistent();

  EXPECT_TRUE(SetBondOrder(a[2], b[0], kNoBond, false, false, false, false));
  ASSERT_EQ(CountMolecules(), 2);
  auto* split = static_cast<MoleculeNode*>(FindAncestorOfType(b[0], kMoleculeNodeType));
  EXPECT_NE(split, first);
  EXPECT_EQ(split->nameOffset, 0u);
  EXPECT_EQ(b[0]->number, 0);
  EXPECT_EQ(b[1]->number, 1);
  ExpectConsistent();
}

TEST_F(AtomsBonds, BondsNeedTwoAtomsAndOrderOnlyNeverCrossesBondKinds) {
  std::vector<AtomNode*> a = Chain(2);
  EXPECT_FALSE(SetBondOrder(a[0], a[0], kBondSingle, true, false, false, false));
  EXPECT_EQ(a[0]->neighbourCount, 1);

  // Existing bonds only, covalent to covalent.
  EXPECT_TRUE(SetBondOrder(a[0], a[1], kBondDouble, false, false, true, false));
  EXPECT_EQ(GetBondOrder(a[0], a[1]), kBondDouble);
  EXPECT_FALSE(SetBondOrder(a[0], a[1], kNoBond, false, false, true, false));
  EXPECT_FALSE(SetBondOrder(a[0], a[1], kBondHydrogen, false, false, true, false));
  EXPECT_EQ(GetBondOrder(a[1], a[0]), kBondDouble);
  AtomNode* other = NewAtom(Molecule(), kC);
  EXPECT_FALSE(SetBondOrder(a[0], other, kBondSingle, false, false, true, false));
  ExpectConsistent();
}

TEST_F(AtomsBonds, DeletingAnAtomSplitsItsMoleculeAndTakesItsHiddenHydrogens) {
  std::vector<AtomNode*> chain = Chain(5);
  // A hidden united-atom hydrogen on the middle carbon.
  AtomNode* hidden = NewAtom(chain[2]->parent, kH);
  Bond(chain[2], hidden);
  hidden->flags |= kAtomUnited;

  DeleteAtom(chain[2], true);
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 4);
  EXPECT_EQ(CountMolecules(), 2);
  EXPECT_EQ(chain[1]->neighbourCount, 1);
  EXPECT_EQ(chain[3]->neighbourCount, 1);
  ExpectConsistent();
}

TEST_F(AtomsBonds, DeletingEveryAtomOfAMarkedMoleculeLeavesOtherMoleculesSound) {
  std::vector<AtomNode*> doomed = Chain(4, kO);
  std::vector<AtomNode*> partner = Chain(2, kO);
  Bond(doomed[0], partner[0], kBondHydrogen);
  auto* molecule = static_cast<MoleculeNode*>(FindAncestorOfType(doomed[0], kMoleculeNodeType));
  molecule->walkLevel = 1;
  for (AtomNode* atom : doomed) DeleteAtom(atom, false);
  DeleteMolecule(molecule, true);
  EXPECT_EQ(partner[0]->neighbourCount, 1);  // the hydrogen bond went with its atom
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 2);
  EXPECT_EQ(CountMolecules(), 1);
  ExpectConsistent();
}

TEST_F(AtomsBonds, DeletedAtomsLeaveTheSelection) {
  InitSelections();
  auto notices = [] {
    auto& announced = test_support::CoreRoles().announced;
    const auto n = std::count(announced.begin(), announced.end(), kItemSelectedAtomCount);
    announced.clear();
    return n;
  };
  std::vector<AtomNode*> a = Chain(3);
  SelectInCurrentSelection(1, kSelectAtoms, 0, a[0]);
  SelectInCurrentSelection(1, kSelectAtoms, 0, a[1]);
  notices();
  DeleteAtomNode(a[2], false);  // not selected: nothing to do
  EXPECT_EQ(CountSelectedAtoms(false), 2);
  AtomNode* quiet = a[1];
  SetBondOrder(a[0], a[1], kNoBond, true, false, false, true);
  notices();
  DeleteAtom(quiet, false);  // without recompute: removed, no notice yet
  EXPECT_EQ(CountSelectedAtoms(false), 1);
  EXPECT_EQ(notices(), 0);
  DeleteAtom(a[0], true);
  EXPECT_EQ(CountSelectedAtoms(false), 0);
  EXPECT_EQ(notices(), 1);
  ResetSelections();
}

TEST_F(AtomsBonds, JoiningResiduesOfTwoMoleculesReordersAndMarksThem) {
  auto& roles = test_support::CoreRoles();
  MoleculeNode* first = Molecule();
  ResidueNode* r1 = Residue(first, "ALA");
  AtomNode* c = NewAtom(r1, kC);
  MoleculeNode* second = Molecule();
  ResidueNode* r2 = Residue(second, "GLY");
  AtomNode* n = NewAtom(r2, kN);
  r1->flags = r2->flags = 0;

  EXPECT_TRUE(SetBondOrder(c, n, kBondSingle, false, true, false, false));
  EXPECT_EQ(roles.sorted.size(), 1u);
  EXPECT_EQ(roles.renumbered.size(), 1u);
  EXPECT_NE(r1->flags & kResidueModified, 0u);
  EXPECT_NE(r2->flags & kResidueModified, 0u);
  EXPECT_EQ(first->residueCount, 2);
  EXPECT_EQ(r2->number, 1);
  ExpectConsistent();
}

TEST_F(AtomsBonds, EditsInTheCurrentWorkspaceAnnounceTheirChanges) {
  // The bits gathered in the change mask since the last take.
  auto take = [] {
    const uint32_t taken = GetChangeMask();
    ResetChangeMask();
    return taken;
  };

  MoleculeNode* m = Molecule();
  take();
  AtomNode* a = NewAtom(m, kC);
  EXPECT_EQ(take(), 0xC3E0u);
  AtomNode* b = NewAtom(Molecule(), kC);
  take();
  EXPECT_TRUE(SetBondOrder(a, b, kBondSingle, false, false, false, false));
  EXPECT_EQ(take(), 0xBu | 0x400u);  // bonds, and the molecules merged
  DeleteAtom(b, true);
  EXPECT_EQ(take(), 0xBu | 0x200u);
  DeleteMolecule(m, true);
  EXPECT_EQ(take(), 0x400u);

  // Nothing is announced for a workspace that is not the current one.
  WorkspaceNode* other = NewWorkspace();
  AtomNode* elsewhere = NewAtom(NewMolecule(other, nullptr), kC);
  DeleteAtom(elsewhere, true);
  EXPECT_EQ(take(), 0u);
  FreeWorkspace(other);
}

TEST_F(AtomsBonds, AtomVectorSetsHangUnderTheirAtomAndGoWithIt) {
  std::vector<AtomNode*> a = Chain(2);
  EXPECT_EQ(GetFirstAtomVectors(a[0]), nullptr);
  auto* vectors =
      static_cast<AtomVectorSetNode*>(AllocateNode(kAtomVectorSetNodeType, AtomVectorSetBytes(3)));
  LinkNode(vectors, a[0], kLinkAppend);
  EXPECT_EQ(GetFirstAtomVectors(a[0]), vectors);
  EXPECT_EQ(a[1]->number, 1);  // a vector set is no atom: numbers are unchanged
  DeleteAtom(a[0], true);
  EXPECT_EQ(GetNodeCount(kAtomVectorSetNodeType), 0);
}

TEST_F(AtomsBonds, NewAtomTakesTheDisplayAndElementDefaults) {
  auto& display = test_support::CoreRoles();
  display.renderMethod = 4101;
  display.addDots = 1;
  display.defaultLabelMode = 3;
  AtomNode* atom = NewAtom(Molecule(), kO);
  EXPECT_EQ(atom->renderMethod, kRenderSticks);
  EXPECT_EQ(atom->dotSurface, 1);
  EXPECT_EQ(atom->flags & kAtomLabelModeMask, 3u);
  EXPECT_EQ(atom->point.colourWord & kColourIndexMask, kColourByElement);
  EXPECT_NE(atom->point.colourWord & kProjectAgain, 0u);
  EXPECT_DOUBLE_EQ(atom->mass, GetElementRecord(kO)->mass);
  EXPECT_EQ(atom->basisSet, -1);
  for (double s : atom->scale) EXPECT_EQ(s, 1.0);
}

TEST_F(AtomsBonds, AtomColours) {
  struct Case {
    const char* what;
    bool selected;
    uint32_t own;
    int32_t selection, override;
    bool drawing;
    int32_t expected;
  };
  const int32_t carbon = GetElementRecord(kC)->colour;
  const Case cases[] = {
      {"selected, not drawing", true, 127, -1, -1, false, -1},
      {"selected, drawing, no selection colour", true, 127, -1, -1, true, carbon},
      {"selected, drawing, selection colour", true, 2, 4, -1, true, 4},
      {"own colour", false, 2, 4, 6, true, 2},
      {"element override", false, 127, 4, 6, true, 6},
      {"by element", false, 127, -1, -1, false, carbon},
  };
  auto& display = test_support::CoreRoles();
  int32_t& selection = display.selectionColour;
  int32_t& override = display.elementColourOverride;
  AtomNode* atom = NewAtom(Molecule(), kC);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    selection = c.selection;
    override = c.override;
    atom->flags = c.selected ? kAtomSelected : 0;
    atom->point.colourWord = c.own;
    EXPECT_EQ(GetAtomColour(atom, c.drawing), c.expected);
  }
  // An element without a colour is drawn white.
  atom->element = 104 - 1;
  const_cast<ElementRecord*>(GetElementRecord(103))->colour = -1;
  selection = override = -1;
  atom->flags = 0;
  atom->point.colourWord = 127;
  EXPECT_EQ(GetAtomColour(atom, true), 7);
}

TEST_F(AtomsBonds, ShownAtomCounts) {
  bool& showHydrogens = test_support::CoreRoles().showHydrogens;
  bool& showHydrogenBonds = test_support::CoreRoles().showHydrogenBonds;

  MoleculeNode* m = Molecule();
  AtomNode* c = NewAtom(m, kC);
  AtomNode* hidden = NewAtom(m, kC);
  hidden->flags |= kAtomHidden;
  AtomNode* h = NewAtom(m, kH);
  AtomNode* bridge = NewAtom(m, kH);
  AtomNode* united = NewAtom(m, kH);
  united->flags |= kAtomUnited;
  Bond(c, h);
  Bond(c, bridge);
  Bond(hidden, bridge, kBondHydrogen);
  Bond(c, united);

  struct Case {
    bool hydrogens, hydrogenBonds;
    int32_t shown;
  };
  for (const Case& k : {Case{true, false, 3}, Case{false, false, 1}, Case{false, true, 2}}) {
    showHydrogens = k.hydrogens;
    showHydrogenBonds = k.hydrogenBonds;
    EXPECT_EQ(CountShownAtoms(false), k.shown);
    EXPECT_EQ(CountAtoms(false), k.shown);
  }
  EXPECT_EQ(CountShownAtoms(true), 5);
  EXPECT_EQ(CountAtoms(true), 4);
}

TEST_F(AtomsBonds, ChiralityRequests) {
  auto& building = test_support::CoreRoles();
  char& label = building.chirality;
  bool& candidate = building.stereoCentre;
  AtomNode* atom = Chain(4)[1];

  struct Case {
    const char* text;
    char label;
    bool candidate;
    int32_t error;  // 0: no error
    int inversions;
  };
  const Case cases[] = {
      {"r", 'R', true, 0, 0},
      {"S", 'R', true, 0, 1},
      {"s", 'S', false, 0, 0},
      {"A", ' ', false, 0, 0},
      {"?", '?', true, 0, 0},
      {"A", 'R', true, 0, 1},
      {"x", 'R', true, kBadChiralityTextError, 0},
      {"RS", 'R', true, kBadChiralityTextError, 0},
      {"\"\"", 'R', true, kBadChiralityTextError, 0},  // an empty text
      {"", 'R', true, 13000, 0},                       // no value at all
      {"S", 'R', false, kNoChiralCentreError, 0},
      {"R", '?', true, kNoStereoLabelError, 0},
      {"S", ' ', true, kNoStereoLabelError, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" on " + c.label);
    label = c.label;
    candidate = c.candidate;
    building.inverted.clear();
    ShownMessages().clear();
    int32_t raised = 0;
    char text[16];
    std::snprintf(text, sizeof text, "%s", c.text);
    ValueBuffer* buffer = WrapTextAsValueBuffer(text);
    ErrorFrame frame;
    try {
      SetAtomChiralityFromText(atom, 24655, buffer, 13000);
    } catch (const NumberedError& e) {
      raised = e.id;
    }
    PopErrorFrame(1);
    FreeValueBufferHeader(buffer);
    EXPECT_EQ(raised, c.error);
    EXPECT_EQ(static_cast<int>(building.inverted.size()), c.inversions);
  }
  // No value to read raises the caller's error.
  int32_t raised = 0;
  ErrorFrame frame;
  try {
    SetAtomChiralityFromText(atom, 24655, nullptr, 13000);
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  EXPECT_EQ(raised, 13000);
}



// Deleting atoms together must leave what deleting them one after another
// leaves: the same molecules with the same atoms, numbers, residues, bonds
// and named-selection memberships, the pieces of a broken molecule in the
// same order. The system holds a two-residue chain with
// a branch, a hidden hydrogen, a water held by a hydrogen bond, a lone atom
// and a named list; each case deletes a different mix of whole and partial
// molecules (repeats and hydrogens that go with their atom included).
class DeleteTogether : public StructureTest {
 protected:
  // Atoms are known by their x coordinate.
  std::vector<AtomNode*> Build() {
    InitSelections();
    std::vector<AtomNode*> atoms;
    auto add = [&atoms](TreeNode* parent, int element) {
      AtomNode* atom = NewAtom(parent, element);
      atom->point.x = static_cast<double>(atoms.size());
      atoms.push_back(atom);
      return atom;
    };
    MoleculeNode* chain = Molecule("chain");
    for (int r = 0; r < 2; ++r) {
      ResidueNode* residue = Residue(chain, r == 0 ? "ALA" : "SER");
      for (int k = 0; k < 4; ++k) add(residue, k == 0 ? kN : kC);
    }
    for (int i = 0; i + 1 < 8; ++i) Bond(atoms[i], atoms[i + 1]);
    AtomNode* branch = add(atoms[2]->parent, kO);  // 8, on atom 2
    Bond(atoms[2], branch);
    AtomNode* hidden = add(atoms[5]->parent, kH);  // 9, folded into atom 5
    Bond(atoms[5], hidden);
    hidden->flags |= kAtomUnited;
    MoleculeNode* water = Molecule("water");
    AtomNode* o = add(water, kO);  // 10-12
    Bond(o, add(water, kH));
    Bond(o, add(water, kH));
    Bond(o, branch, kBondHydrogen);
    add(Molecule("lone"), kC);  // 13
    NamedSelection* named = NewNamedSelection("site");
    for (int i : {1, 3, 6, 11}) SelectAtomInList(named, 1, kSelectAtoms, 0, atoms[static_cast<size_t>(i)]);
    return atoms;
  }

  // Each molecule in order: its atoms in pre-order by x, with number,
  // residue, named-list count and bonded partners.
  std::string Describe() {
    std::string text;
    for (MoleculeNode* molecule : MoleculesOf(workspace_)) {
      text += "[" + std::to_string(molecule->residueCount) + "]";
      for (AtomNode* atom : AtomsOf(molecule)) {
        text += " " + std::to_string(static_cast<int>(atom->point.x)) + "#" + std::to_string(atom->number);
        if (atom->parent->kind == kResidueNodeType)
          text += "r" + std::to_string(static_cast<const ResidueNode*>(atom->parent)->number);
        text += "l" + std::to_string(static_cast<int>(atom->listCount)) + "(";
        std::vector<int> partners;
        for (int i = 0; i < atom->neighbourCount; ++i)
          partners.push_back(static_cast<int>(atom->neighbours[i]->point.x) * 10 + atom->bondOrders[i]);
        std::sort(partners.begin(), partners.end());
        for (int p : partners) text += std::to_string(p) + ",";
        text += ")";
      }
      text += "\n";
    }
    return text;
  }

  void Restart() {
    EndSystem();
    workspace_ = StartEmptySystem();
  }
};

TEST_F(DeleteTogether, LeavesWhatDeletingOneByOneLeaves) {
  const std::vector<std::vector<int>> cases = {
      {},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},  // everything
      {10, 11, 12, 13},                                // whole molecules only
      {3, 10, 11, 12},                                 // a split chain and a whole water
      {2, 5, 9, 11},                                   // a branch point, a hidden hydrogen after its atom
      {6, 6, 1, 13},                                   // a repeat
      {4, 5, 6, 7, 9},                                 // the second residue
      {7, 2, 5, 0},                                    // a chain cut in several places, out of order
      {2, 4, 6},                                       // cuts in the fragments earlier cuts made
      {10, 11, 12},                                    // a whole molecule between two that stay
      {13, 3, 10, 11, 12},                             // whole molecules listed against their order
  };
  for (const std::vector<int>& chosen : cases) {
    std::vector<AtomNode*> atoms = Build();
    std::vector<NodeRef> refs;
    for (int i : chosen) refs.emplace_back(atoms[static_cast<size_t>(i)]);
    for (const NodeRef& ref : refs)
      if (auto* atom = ref.Get<AtomNode>()) DeleteAtom(atom, false);
    const std::string expected = Describe();
    ResetSelections();
    Restart();

    atoms = Build();
    std::vector<AtomNode*> listed;
    for (int i : chosen) listed.push_back(atoms[static_cast<size_t>(i)]);
    std::vector<int32_t> counts;
    const int32_t deleted = DeleteAtoms(listed, [&counts](int32_t n) { counts.push_back(n); });
    EXPECT_EQ(Describe(), expected) << "case of " << chosen.size() << " atoms";
    ExpectConsistent();
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.empty() ? 0 : counts.back(), deleted);
    ResetSelections();
    Restart();
  }
}

}  // namespace

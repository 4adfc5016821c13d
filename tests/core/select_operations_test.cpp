// Selections built from the structure: everything and the complement, a
// residue by number, spheres, rectangles and shortest paths, the ring and the
// side of a bond, backbones with disulfide bridges, and the sp3 extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/memory_blocks.h"
#include "core/structure_helpers.h"
#include "core/string_pool.h"
#include "core/view_matrix.h"
#include "select_test_fixture.h"
#include "lexory/ids.h"

namespace {

using namespace select_test;

// Builds small molecules, runs one selection operation on them and compares the selected atoms,
// mostly in exact order, since the order of a selection is part of the result. The operations work
// on the shared current selection or on a scratch list that the test frees again. Several tests
// also check what an operation must leave behind: bond orders as they were, no temporary lists,
// and an unchanged selection after a failure. Failures arrive in two ways, as a numbered error
// that is caught inside an error frame or as a message that is looked up among those shown.
class SelectOperations : public SelectionTest {
 protected:
  AtomNode* NamedAtom(TreeNode* parent, int element, const char* name) {
    AtomNode* atom = NewAtom(parent, element);
    atom->nameOffset = InternString(name);
    return atom;
  }

  // Used where the set of atoms matters and the order in which a search finds them does not.
  std::set<AtomNode*> SelectedSet() {
    std::vector<AtomNode*> s = Selected();
    return {s.begin(), s.end()};
  }

  bool Shown(int32_t id) {
    const std::vector<int32_t>& shown = ShownMessages();
    return std::find(shown.begin(), shown.end(), id) != shown.end();
  }

  // Adds `count` hydrogens to the atom; answers them.
  std::vector<AtomNode*> Hydrogens(AtomNode* atom, int count) {
    // The hydrogens join the atom's own parent, so they belong to the same residue or molecule as
    // the atom they are bonded to.
    std::vector<AtomNode*> hs;
    for (int i = 0; i < count; ++i) {
      hs.push_back(NewAtom(atom->parent, kH));
      Bond(atom, hs.back());
    }
    return hs;
  }
};

TEST_F(SelectOperations, SelectAllAndComplement) {
  std::vector<AtomNode*> a = Chain(4);
  // The same flag sits on a carbon and on its hydrogen, but it hides just the hydrogen: a[3] still
  // takes part in the complement below.
  a[3]->flags |= kAtomUnited;
  AtomNode* hidden = NewAtom(a[3]->parent, kH);
  hidden->flags |= kAtomUnited;
  Bond(a[3], hidden);

  SelectAllAtoms();
  // Selecting everything includes the hidden hydrogen, whereas the complement leaves it out.
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{a[0], a[1], a[2], a[3], hidden}));
  ExpectListsConsistent();

  ClearSelection();
  Select({a[0], a[2]});
  ComplementSelection();
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{a[1], a[3]}));
  ComplementSelection();
  // Complementing twice restores the starting selection, which would fail if the hidden hydrogen
  // had slipped in on the way.
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{a[0], a[2]}));
  // Two redraws on record for the whole test match one for each complement.
  EXPECT_EQ(Record().redraws, 2);
  ExpectListsConsistent();
}

TEST_F(SelectOperations, ResidueByNumberOrSequenceNumber) {
  MoleculeNode* m = Molecule();
  ResidueNode* r1 = Residue(m, "ALA");
  ResidueNode* r2 = Residue(m, "GLY");
  r1->sequenceNumber = 10;
  r2->sequenceNumber = 11;
  std::vector<AtomNode*> first = Atoms(r1, 2);
  std::vector<AtomNode*> second = Atoms(r2, 2);
  Bond(first[1], second[0]);

  // The last argument chooses how the number is read: true means the sequence number, so 11 finds
  // r2, and false means the position in the molecule, so 1 finds r1. The argument before it
  // selects with 1 and deselects with 0.
  SelectResidueByNumber("select-residue", 11, 1, 1, true);
  EXPECT_EQ(Selected(), second);
  SelectResidueByNumber("select-residue-number", 1, 1, 1, false);
  EXPECT_EQ(Selected(), first);  // Multiple Selections off: replaced
  SetMultipleSelection(true);
  SelectResidueByNumber("select-residue", 11, 1, 1, true);
  // With Multiple Selections on, r2 was added to r1, so taking r1 away leaves r2 alone.
  SelectResidueByNumber("deselect-residue", 10, 1, 0, true);
  EXPECT_EQ(Selected(), second);

  struct Case {
    int32_t n, molecule, error;
  };
  // Molecules count from 1, so both 2 and 0 are refused here. The numbers 3 and 12 are looked up
  // as sequence numbers, because the call passes c.n > 2, and neither exists among 10 and 11.
  for (const Case& c : {Case{1, 2, kNoSuchMoleculeError}, Case{3, 1, kNoSuchResidueError},
                        Case{12, 1, kNoSuchResidueError}, Case{1, 0, kNoSuchMoleculeError}}) {
    int32_t raised = 0;
    ErrorFrame frame;
    try {
      SelectResidueByNumber("select-residue", c.n, c.molecule, 1, c.n > 2);
    } catch (const NumberedError& error) {
      raised = error.id;
    }
    PopErrorFrame(1);
    EXPECT_EQ(raised, c.error) << c.n << " in " << c.molecule;
  }
  // None of the refused calls may have cleared or changed the selection.
  EXPECT_EQ(Selected(), second);
}

TEST_F(SelectOperations, SphereTakesShownAtomsAndWholeResiduesOnce) {
  MoleculeNode* m = Molecule();
  ResidueNode* r1 = Residue(m, "ALA");
  ResidueNode* r2 = Residue(m, "GLY");
  std::vector<AtomNode*> first = Atoms(r1, 3);
  std::vector<AtomNode*> second = Atoms(r2, 2);
  for (int i = 0; i < 3; ++i) Place(first[static_cast<size_t>(i)], 10.0 + i, 0, 0);
  Place(second[0], 0.5, 0, 0);
  // At a distance of 0.5 this atom lies well inside the first sphere, so its flag alone keeps it
  // out.
  Place(second[1], 0, 0.5, 0);
  second[1]->flags |= kAtomHidden;

  SelectAtomsInSphere(1, kSelectAtoms, {0, 0, 0}, 1.0);
  EXPECT_EQ(Selected(), std::vector<AtomNode*>{second[0]});  // the hidden atom is skipped
  ClearSelection();
  // A sphere touching one atom of a residue takes the residue whole, once.
  SelectAtomsInSphere(1, kSelectResidues, {11, 0, 0}, 1.0);
  // The atoms at 10, 11 and 12 all lie within 1 of the centre, so the residue is met three times
  // and must still be entered once.
  EXPECT_EQ(Selected(), first);
  // The stamp that marks residues already taken has to be back at zero when the pass ends.
  EXPECT_EQ(GetSelectionPassStamp(), 0u);
  SelectAtomsInSphere(0, kSelectAtoms, {12, 0, 0}, 0.0);  // the edge counts
  // A radius of 0 still matches the atom exactly at the centre, so first[2] is deselected and the
  // other two stay.
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{first[0], first[1]}));
  ExpectListsConsistent();
}

TEST_F(SelectOperations, RectangleIncludesEdgesInEitherCornerOrder) {
  std::vector<AtomNode*> a = Chain(3);
  Place(a[0], -1, 0, 0);
  Place(a[1], 0, 1, 0);
  Place(a[2], 3, 0, 0);
  // The screen coordinates read below are valid only after projection.
  for (AtomNode* atom : a) ProjectIfNeeded(&atom->point);
  // If all atoms fell on one screen column, the rectangle could not tell the third atom from the
  // others.
  ASSERT_NE(a[0]->point.screenX, a[2]->point.screenX);
  // The rectangle spanned by the first two atoms' screen points, given from
  // its far corner: both sit on its edges.
  const int32_t x1 = a[0]->point.screenX, y1 = a[0]->point.screenY;
  const int32_t x2 = a[1]->point.screenX, y2 = a[1]->point.screenY;
  SelectAtomsInRectangle(1, kSelectAtoms, std::max(x1, x2), std::max(y1, y2), std::min(x1, x2), std::min(y1, y2));
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{a[0], a[1]}));
  SelectAtomsInRectangle(0, kSelectAtoms, x2, y2, x2, y2);
  // A rectangle shrunk to a single point still contains that point, so a[1] is deselected.
  EXPECT_EQ(Selected(), std::vector<AtomNode*>{a[0]});
}

TEST_F(SelectOperations, ShortestPathTakesTheFirstOfEqualPaths) {
  std::vector<AtomNode*> ring = RingOf(6);
  SelectShortestPath(1, kSelectAtoms, ring[0], ring[3]);
  // Both ways round take three bonds, 0-1-2-3 and 0-5-4-3; the one through the neighbour bonded
  // first is chosen.
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{ring[0], ring[1], ring[2], ring[3]}));
  ClearSelection();
  SelectShortestPath(1, kSelectAtoms, ring[4], ring[0]);
  // The way over atom 5 takes two bonds against four, and the result is listed from the start atom
  // to the end atom.
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{ring[4], ring[5], ring[0]}));

  // Another molecule, even one joined by a hydrogen bond, gives nothing.
  ClearSelection();
  std::vector<AtomNode*> other = Chain(2);
  Bond(ring[2], other[0], kBondHydrogen);
  SelectShortestPath(1, kSelectAtoms, ring[0], other[1]);
  EXPECT_TRUE(Selected().empty());

  // One molecule whose two halves only a hydrogen bond joins.
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> halves = Atoms(m, 4);
  Bond(halves[0], halves[1]);
  Bond(halves[2], halves[3]);
  Bond(halves[1], halves[2], kBondHydrogen);
  // Makes sure that the empty result comes from not following the hydrogen bond, and not from the
  // atoms being in different molecules.
  ASSERT_EQ(MoleculeOf(halves[0]), MoleculeOf(halves[3]));
  SelectShortestPath(1, kSelectAtoms, halves[0], halves[3]);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(SelectOperations, BondSideAndRingThroughBond) {
  std::vector<AtomNode*> a = Graph(7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {2, 5}, {5, 6}});
  NamedSelection* scratch = NewScratchSelection();
  // The bond 2-5 is in no ring: atom 2 and the side of 5.
  EXPECT_EQ(SelectBondSide(scratch, 1, kSelectAtoms, a[5], a[2]), 1);
  // The walk starts at the first atom given, a[5], and must not cross the bond back to a[2]; a[2]
  // is listed as the fixed end, without the ring behind it.
  EXPECT_EQ(Members(scratch), (std::vector<AtomNode*>{a[2], a[5], a[6]}));
  EXPECT_EQ(GetBondOrder(a[2], a[5]), kBondSingle);
  ClearAtomList(scratch);

  NamedSelection* ring = FindRingThroughBond(a[1], a[2]);
  ASSERT_NE(ring, nullptr);
  // The ring is walked from a[2] the long way round to a[1], which is why the two ends of the bond
  // stand first and last.
  EXPECT_EQ(Members(ring), (std::vector<AtomNode*>{a[2], a[3], a[4], a[0], a[1]}));
  EXPECT_EQ(GetBondOrder(a[1], a[2]), kBondSingle);
  ClearAtomList(ring);
  EXPECT_EQ(FindRingThroughBond(a[5], a[6]), nullptr);
  // A search that finds no ring must free its own list too.
  EXPECT_EQ(CountNamedSelections(), 0);
}

TEST_F(SelectOperations, BondSideGivesTheBondBackWhenAnErrorUnwinds) {
  std::vector<AtomNode*> a = Chain(20);
  // In a chain the second neighbour of atom 9 is atom 10, and the first neighbour of atom 10 is
  // atom 9, hence the indices 1 and 0.
  a[9]->bondOrders[1] = kBondDouble;  // 9-10, written on both ends
  a[10]->bondOrders[0] = kBondDouble;
  // Building the chain may already have set this flag, so it is cleared to show the effect of the
  // call alone.
  Record().modified = false;
  NamedSelection* scratch = NewScratchSelection();
  // The side of atom 10 runs from 10 to 19, ten atoms, so the walk fails partway, while the bond
  // is still set aside.
  SetMemoryBlockLimit(64);  // room for 8 entries: the side of 10 does not fit
  int32_t raised = 0;
  {
    ErrorFrame frame;
    try {
      SelectBondSide(scratch, 1, kSelectAtoms, a[10], a[9]);
    } catch (const NumberedError& error) {
      raised = error.id;
    }
    PopErrorFrame(1);
  }
  // The limit is lifted before the checks so that later work is not caught by it.
  ResetMemoryBlocks();
  EXPECT_NE(raised, 0);
  // The order is stored at both ends, so each direction is checked; a double bond also shows that
  // the old order returns and not just a default single one.
  EXPECT_EQ(GetBondOrder(a[9], a[10]), kBondDouble);
  EXPECT_EQ(GetBondOrder(a[10], a[9]), kBondDouble);
  EXPECT_FALSE(Record().modified);
  ClearAtomList(scratch);
  ExpectListsConsistent();
}

TEST_F(SelectOperations, ExtendRingFromOneAtomOrABond) {
  std::vector<AtomNode*> n = Naphthalene();
  // The fused atom 4 lies in two rings: the one through its first neighbour (3) wins.
  Select({n[4]});
  ExtendRingSelection();
  // The list starts with the selected atom and goes round through atom 3, ending at atom 9, the
  // other fused atom.
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{n[4], n[3], n[2], n[1], n[0], n[9]}));
  EXPECT_EQ(CountNamedSelections(), 0);

  ClearSelection();
  Select({n[5], n[6]});
  ExtendRingSelection();
  // The bond 5-6 lies in one ring only, so there is no choice to make; just the members are
  // compared.
  EXPECT_EQ(SelectedSet(), (std::set<AtomNode*>{n[4], n[5], n[6], n[7], n[8], n[9]}));

  // Not one atom or a bonded pair: the message, and nothing changes.
  ClearSelection();
  Select({n[0], n[2]});
  ExtendRingSelection();
  EXPECT_TRUE(Shown(kExtendRingError));
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{n[0], n[2]}));
  // An atom in no ring.
  ShownMessages().clear();
  ClearSelection();
  std::vector<AtomNode*> chain = Chain(3);
  Select({chain[1]});
  ExtendRingSelection();
  EXPECT_TRUE(Shown(kExtendRingError));
  EXPECT_EQ(Selected(), std::vector<AtomNode*>{chain[1]});
  EXPECT_EQ(CountNamedSelections(), 0);
  // The failed search is reported as a message and must not leave an error waiting for the next
  // command.
  EXPECT_FALSE(IsErrorPending());
}

TEST_F(SelectOperations, ExtendSideChain) {
  std::vector<AtomNode*> benzene = RingOf(6, kBondAromatic);
  Select({benzene[0], benzene[1]});
  ExtendSideChainSelection();
  // A ring bond has no side: with it taken out, its two atoms are still joined the other way
  // round.
  EXPECT_TRUE(Shown(kExtendSideChainError));
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{benzene[0], benzene[1]}));
  // The refusal comes after the bond was tried, so its aromatic order must be back in place.
  EXPECT_EQ(GetBondOrder(benzene[0], benzene[1]), kBondAromatic);

  MoleculeNode* m = Molecule();
  ResidueNode* r = Residue(m, "SER");
  AtomNode* nitrogen = NamedAtom(r, kN, "N");
  AtomNode* ca = NamedAtom(r, kC, "CA");
  AtomNode* c = NamedAtom(r, kC, "C");
  AtomNode* cb = NamedAtom(r, kC, "CB");
  AtomNode* og = NamedAtom(r, kO, "OG");
  Bond(nitrogen, ca);
  Bond(ca, c);
  Bond(ca, cb);
  Bond(cb, og);
  std::vector<AtomNode*> hs = Hydrogens(og, 1);
  ShownMessages().clear();
  ClearSelection();
  Select({ca, cb});
  ExtendSideChainSelection();
  EXPECT_FALSE(Shown(kExtendSideChainError));
  // The order of picking gives the direction: the first atom stays as the root and everything
  // beyond the second is added, so N and C of the residue are left out.
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{ca, cb, og, hs[0]}));

  // Two atoms that are not bonded.
  ClearSelection();
  Select({nitrogen, og});
  ExtendSideChainSelection();
  EXPECT_TRUE(Shown(kExtendSideChainError));
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{nitrogen, og}));
  EXPECT_EQ(CountNamedSelections(), 0);
}

TEST_F(SelectOperations, BackboneWithDisulfideBridges) {
  MoleculeNode* m = Molecule("protein");
  struct Residue2 {
    AtomNode *n, *ca, *c, *o, *cb, *sg;
  };
  std::vector<Residue2> residues;
  for (int i = 0; i < 3; ++i) {
    ResidueNode* r = Residue(m, "CYS");
    Residue2 x{NamedAtom(r, kN, "N"),  NamedAtom(r, kC, "CA"), NamedAtom(r, kC, "C"),
               NamedAtom(r, kO, "O"),  NamedAtom(r, kC, "CB"), NamedAtom(r, 16, "SG")};
    Bond(x.n, x.ca);
    Bond(x.ca, x.c);
    Bond(x.c, x.o, kBondDouble);
    Bond(x.ca, x.cb);
    Bond(x.cb, x.sg);
    if (!residues.empty()) Bond(residues.back().c, x.n);
    residues.push_back(x);
  }
  // Residues 0 and 2 are bridged and residue 1 is not, so the sulfur and CB of residue 1 must not
  // appear in the result.
  Bond(residues[0].sg, residues[2].sg);
  SetSelectionLevel(kSelectResidues);
  SetMultipleSelection(true);
  Select({residues[1].o});
  SelectBackbone();
  std::vector<AtomNode*> expected{residues[1].o};
  for (const Residue2& x : residues) {
    expected.insert(expected.end(), {x.n, x.ca, x.c});
  }
  // The bridge atoms follow after all the backbone atoms, first both sulfurs and then both CB
  // atoms. The carbonyl oxygens are not part of the backbone here.
  expected.insert(expected.end(), {residues[0].sg, residues[2].sg, residues[0].cb, residues[2].cb});
  EXPECT_EQ(Selected(), expected);
  // The backbone is picked atom by atom even at residue level, and the level must be the same
  // afterwards.
  EXPECT_EQ(GetSelectionLevel(), kSelectResidues);

  SetMultipleSelection(false);
  SelectBackbone();
  // With Multiple Selections off, the oxygen selected beforehand is replaced, so it drops out of
  // the expected list.
  expected.erase(expected.begin());
  EXPECT_EQ(Selected(), expected);
  ExpectListsConsistent();
}

TEST_F(SelectOperations, ExtendToSp3StopsBeyondSaturatedNeighbours) {
  // Propanone: the methyl carbons are saturated but bonded to the unsaturated
  // carbonyl carbon; hydrogens are never saturated.
  std::vector<AtomNode*> propanone = Graph(4, {{0, 1}, {1, 2}, {1, 3, kBondDouble}});
  propanone[3]->element = kO;
  std::vector<AtomNode*> h1 = Hydrogens(propanone[0], 3);
  std::vector<AtomNode*> h2 = Hydrogens(propanone[2], 3);
  Select({propanone[1]});
  ExtendSelectionToSp3();
  std::set<AtomNode*> all(propanone.begin(), propanone.end());
  all.insert(h1.begin(), h1.end());
  all.insert(h2.begin(), h2.end());
  // Starting at the carbonyl carbon, the extension takes the oxygen and both methyl carbons, and
  // from each of these its three hydrogens.
  EXPECT_EQ(SelectedSet(), all);

  // Butanone: the ethyl group's second carbon and its hydrogens stay out.
  ClearSelection();
  std::vector<AtomNode*> butanone = Graph(5, {{0, 1}, {1, 2}, {1, 4, kBondDouble}, {2, 3}});
  butanone[4]->element = kO;
  std::vector<AtomNode*> hEnd = Hydrogens(butanone[3], 3);
  std::vector<AtomNode*> hMid = Hydrogens(butanone[2], 2);
  Select({butanone[1]});
  ExtendSelectionToSp3();
  std::set<AtomNode*> selected = SelectedSet();
  EXPECT_TRUE(selected.count(butanone[0]) && selected.count(butanone[2]) && selected.count(butanone[4]));
  EXPECT_TRUE(selected.count(hMid[0]) && selected.count(hMid[1]));
  // Atom 2 is saturated and so is atom 3, and the extension does not pass from one saturated atom
  // to another. It stops there, while the hydrogens on atom 2 still come in.
  EXPECT_FALSE(selected.count(butanone[3]));
  EXPECT_FALSE(selected.count(hEnd[0]));
  EXPECT_TRUE(IsSaturatedAtom(butanone[3]));
  EXPECT_FALSE(IsSaturatedAtom(butanone[1]));
  EXPECT_FALSE(IsSaturatedAtom(hEnd[0]));
}

}  // namespace

// Molecule and residue operations: counts, centres and masses, deleting with
// the renumbering it implies, moving molecules between workspaces, rebuilding
// molecules from the bonds, and the split and merge invariants under a run of
// bond edits.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/selections.h"
#include "test_molecules.h"
#include "lexory/ids.h"

namespace {

using namespace test_molecules;

// Builds small trees of molecules, residues and atoms in a workspace, then measures, edits and
// regroups them. Counts, centres and edges read the tree, while deletes, moves and bond edits
// change it along with its numbers, bonds and selections. The central rule is that a molecule is
// one connected set of bonded atoms: RebuildMolecules restores it from the bonds, and single bond
// edits and atom deletions keep it. Tests that select atoms call InitSelections first and
// ResetSelections last, and ExpectConsistent checks the tree after the larger changes.
class MoleculeOps : public StructureTest {};

TEST_F(MoleculeOps, CountsSkipEmptyMolecules) {
  MoleculeNode* protein = Molecule("protein");
  ResidueNode* r1 = Residue(protein, "ALA");
  ResidueNode* r2 = Residue(protein, "GLY");
  Atoms(r1, 5);
  Atoms(r2, 4);
  AtomNode* loose = NewAtom(protein, kO);
  MoleculeNode* empty = Molecule("empty");
  Chain(3);

  // The empty molecule is left out here, but its node still exists and is counted below.
  EXPECT_EQ(CountMolecules(), 2);
  EXPECT_EQ(GetNodeCount(kMoleculeNodeType), 3);
  struct Case {
    const TreeNode* node;
    int32_t atoms;
  };
  // The protein has 5 + 4 + 1 = 10 atoms, and the chain's 3 make 13 for the workspace. An atom
  // counts as itself, and null as 0.
  const Case cases[] = {{workspace_, 13}, {protein, 10}, {r1, 5},
                        {loose, 1},       {empty, 0},    {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(CountAtomsInNode(c.node), c.atoms);
  EXPECT_EQ(GetResidueCount(protein), 2);
  EXPECT_EQ(CountResiduesNamed(InternString("GLY")), 1);
  EXPECT_EQ(CountResiduesNamed(InternString("SER")), 0);
  EXPECT_EQ(GetNextResidue(r1), r2);
  EXPECT_EQ(GetNextResidue(r2), nullptr);  // the loose atom after it is skipped
  // Siblings are nodes of either kind, so the loose atom's predecessor is a residue, while
  // GetNextResidue passes over atoms.
  EXPECT_EQ(GetPreviousSibling(loose), r2);
  EXPECT_EQ(GetPreviousSibling(r1), nullptr);
  EXPECT_EQ(GetAdjacentResidue(r2, false), r1);
  // The reversed form looks the other way: with the same false, r2 leads back to r1 above and r1
  // leads on to r2 here.
  EXPECT_EQ(GetAdjacentResidueReversed(r1, false), r2);
}

TEST_F(MoleculeOps, CentresOfMassAreMassWeighted) {
  MoleculeNode* m = Molecule();
  ResidueNode* r = Residue(m, "CO");
  AtomNode* c = NewAtom(r, kC);
  AtomNode* o = NewAtom(r, kO);
  Place(c, 0, 0, 0);
  Place(o, 1.2, 0, 0);
  c->mass = 12.0;
  o->mass = 16.0;
  ResidueNode* hidden = Residue(m, "UH");
  AtomNode* h = NewAtom(hidden, kH);
  // A united hydrogen is left out of the centres, so this residue ends with no mass and the atom's
  // position at 5, 5, 5 has no effect.
  h->flags |= kAtomUnited;
  Place(h, 5, 5, 5);

  UpdateAllCentresOfMass();
  EXPECT_DOUBLE_EQ(r->mass, 28.0);
  // The carbon at 0 adds nothing to the sum, so x is 19.2 / 28, about 0.686.
  EXPECT_DOUBLE_EQ(r->point.x, 16.0 * 1.2 / 28.0);
  // Only hidden hydrogens: no mass and the origin.
  EXPECT_DOUBLE_EQ(hidden->mass, 0.0);
  EXPECT_DOUBLE_EQ(hidden->point.x, 0.0);
  EXPECT_DOUBLE_EQ(m->mass, 28.0);
  EXPECT_DOUBLE_EQ(m->point.x, r->point.x);
  EXPECT_DOUBLE_EQ(workspace_->point.x, r->point.x);

  // Moving an atom and recomputing upwards from it reaches the workspace.
  Place(o, 2.4, 0, 0);
  // The call starts at the atom, and with true the new centre is carried up through residue and
  // molecule. The workspace x becomes 38.4 / 28, about 1.371.
  UpdateCentreOfMass(o, true);
  EXPECT_DOUBLE_EQ(workspace_->point.x, 16.0 * 2.4 / 28.0);
  // Unlike the centres, the plain sum of masses includes the united hydrogen.
  EXPECT_DOUBLE_EQ(SumMasses(m), 12.0 + 16.0 + GetElementRecord(kH)->mass);
  c->charge = -0.5;
  o->charge = 0.25;
  EXPECT_DOUBLE_EQ(SumCharges(workspace_), -0.25);
}

TEST_F(MoleculeOps, CentresHandedOverAreTakenAsTheyAre) {
  // Residues under the molecules from the one named on are taken as up to
  // date; those before it, the molecules and the workspace are centred.
  MoleculeNode* before = Molecule();
  ResidueNode* r1 = Residue(before, "CO");
  Place(NewAtom(r1, kC), 2, 0, 0);
  MoleculeNode* handed = Molecule();
  ResidueNode* r2 = Residue(handed, "CO");
  Place(NewAtom(r2, kC), 4, 0, 0);
  UpdateAllCentresOfMass();
  // Moving the atom does not touch the residue's stored centre, so r1 is out of date at 2 until
  // the next update.
  Place(static_cast<AtomNode*>(r1->firstChild), 6, 0, 0);
  r2->point.x = 10;  // as a reader would leave it: the centre is taken, not computed
  UpdateAllCentresOfMass(handed);
  EXPECT_DOUBLE_EQ(r1->point.x, 6.0);
  EXPECT_DOUBLE_EQ(r2->point.x, 10.0);
  EXPECT_DOUBLE_EQ(before->point.x, 6.0);
  EXPECT_DOUBLE_EQ(handed->point.x, 10.0);
  // Each residue holds one carbon, so the weights are equal and the centre is the plain mean: (6 +
  // 10) / 2 = 8 here, and (6 + 4) / 2 = 5 once r2 is centred again.
  EXPECT_DOUBLE_EQ(workspace_->point.x, 8.0);
  // Without one, every residue is centred.
  UpdateAllCentresOfMass(nullptr);
  EXPECT_DOUBLE_EQ(r2->point.x, 4.0);
  EXPECT_DOUBLE_EQ(workspace_->point.x, 5.0);
}

TEST_F(MoleculeOps, DeletingTheOnlyResidueDeletesTheMolecule) {
  MoleculeNode* m = Molecule();
  ResidueNode* r = Residue(m, "HOH");
  Atoms(r, 3, kO);
  Chain(2);
  // The residue is all its molecule holds, so the molecule goes too, and what remains is the
  // chain's one molecule with 2 atoms.
  DeleteResidue(r, true);
  EXPECT_EQ(GetNodeCount(kMoleculeNodeType), 1);
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 2);
  DeleteLastMolecule();
  EXPECT_EQ(GetNodeCount(kMoleculeNodeType), 0);
  DeleteLastMolecule();  // nothing left: nothing happens
}

TEST_F(MoleculeOps, DeletingTheWholeWorkspaceLeavesNoCurrentWorkspace) {
  Chain(3);
  DeleteMolecule(workspace_, true);
  // The workspace node itself is deleted, so the current workspace is null, and the counts below
  // must still answer 0 without one.
  EXPECT_EQ(GetWorkspace(), nullptr);
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 0);
  EXPECT_EQ(CountMolecules(), 0);
}

TEST_F(MoleculeOps, DeletingAResidueUnbondsItsNeighboursAndLeavesTheSelection) {
  InitSelections();
  MoleculeNode* m = Molecule();
  std::vector<ResidueNode*> residues;
  std::vector<AtomNode*> atoms;
  for (int i = 0; i < 3; ++i) {
    residues.push_back(Residue(m, "GLY"));
    for (AtomNode* a : Atoms(residues.back(), 2)) atoms.push_back(a);
  }
  // Six atoms, two to a residue, are bonded in one line. The middle residue owns atoms 2 and 3, so
  // its removal cuts the bonds 1-2 and 3-4 to its neighbours.
  for (size_t i = 0; i + 1 < atoms.size(); ++i) Bond(atoms[i], atoms[i + 1]);
  SelectInCurrentSelection(1, kSelectAtoms, 0, atoms[2]);
  SelectInCurrentSelection(1, kSelectAtoms, 0, atoms[0]);
  DeleteResidue(residues[1], true);
  EXPECT_EQ(CountSelectedAtoms(false), 1);  // the atom of the deleted residue left it
  EXPECT_EQ(atoms[1]->neighbourCount, 1);  // its peptide-like bond went with the residue
  EXPECT_EQ(atoms[4]->neighbourCount, 1);
  // Deleting renumbers the atoms that follow: of the four ahead of this one two are left, and its
  // number is 2.
  EXPECT_EQ(atoms[4]->number, 2);
  ResetSelections();
}

TEST_F(MoleculeOps, PlaceBesideOtherMolecules) {
  std::vector<AtomNode*> a = Chain(2);
  // Alone in the workspace: nothing to place beside.
  EXPECT_FALSE(PlaceBesideOtherMolecules(a[0]->parent, 1.0));
  EXPECT_DOUBLE_EQ(a[0]->point.x, 0.0);

  // This atom becomes the rightmost of the first molecule and sets the edge that the second one is
  // placed against.
  Place(a[1], 3.0, 0, 0);
  std::vector<AtomNode*> b = Chain(2, kO);
  Place(b[0], -4.0, 1.0, 0);
  Place(b[1], -2.0, 1.0, 0);
  const double radiusC = GetElementRecord(kC)->radius;
  const double radiusO = GetElementRecord(kO)->radius;
  EXPECT_TRUE(PlaceBesideOtherMolecules(b[0]->parent, 0.5));
  // The gap is measured between the atoms' radii, not their centres. The leftmost oxygen ends with
  // its left edge 0.5 beyond the right edge of the carbon at 3.
  EXPECT_NEAR(b[0]->point.x - radiusO, 3.0 + radiusC + 0.5, 1e-12);
  // The molecule shifts as a rigid whole along x, so the spacing of 2 between -4 and -2 survives,
  // and y stays at 1.
  EXPECT_NEAR(b[1]->point.x - b[0]->point.x, 2.0, 1e-12);
  EXPECT_DOUBLE_EQ(b[0]->point.y, 1.0);
  EXPECT_NE(b[0]->point.colourWord & kProjectAgain, 0u);
  EXPECT_FALSE(PlaceBesideOtherMolecules(Molecule(), 0.5));  // no children
}

TEST_F(MoleculeOps, MoleculeIndexOutsideTheWorkspaceIsTheCount) {
  Chain(2);
  std::vector<AtomNode*> second = Chain(2);
  WorkspaceNode* other = NewWorkspace();
  MoleculeNode* outside = NewMolecule(other, nullptr);
  NewAtom(outside, kC);
  // The index counts from 0. A molecule that is not in the current workspace gives 2, the number
  // of molecules and one past the last valid index, so a caller must compare the result with the
  // count before using it.
  EXPECT_EQ(GetMoleculeIndex(static_cast<MoleculeNode*>(second[0]->parent)), 1);
  EXPECT_EQ(GetMoleculeIndex(outside), 2);
  FreeWorkspace(other);
}

TEST_F(MoleculeOps, AppendingMoleculesMovesThemAndSelectsMarkedAtoms) {
  InitSelections();
  auto& announced = test_support::CoreRoles().announced;

  Chain(2);
  WorkspaceNode* source = NewWorkspace();
  MoleculeNode* read = NewMolecule(source, "read");
  std::vector<AtomNode*> atoms = Atoms(read, 3);
  Bond(atoms[0], atoms[1]);
  Bond(atoms[1], atoms[2]);
  NewMolecule(source, "empty");
  SetAtomMarks(read, true);
  // The marks decide what is selected after the move. Clearing the middle one leaves atoms 0 and 2
  // to be selected.
  atoms[1]->flags &= ~kAtomMark;
  atoms[2]->number = 9;

  announced.clear();
  AppendMoleculesFrom(workspace_, source);
  EXPECT_EQ(CountMolecules(), 2);
  // The molecule is moved, not copied: the same node is now number 2 here, so pointers to it and
  // its atoms stay good after the source workspace is freed.
  EXPECT_EQ(GetMoleculeByNumber(2, workspace_), read);
  EXPECT_EQ(source->childCount, 1);  // the empty molecule stays behind
  NamedSelection* selection = GetCurrentSelection();
  EXPECT_EQ(std::vector<AtomNode*>(selection->atoms, selection->atoms + selection->count),
            (std::vector<AtomNode*>{atoms[0], atoms[2]}));
  // The new count is announced once for the whole move, not once for each selected atom.
  EXPECT_EQ(std::count(announced.begin(), announced.end(), kItemSelectedAtomCount), 1);
  // The marks are used up by the move, so they cannot select the same atoms again later.
  for (AtomNode* atom : atoms) EXPECT_EQ(atom->flags & kAtomMark, 0u);
  ExpectConsistent();
  FreeWorkspace(source);
  ResetSelections();
}

TEST_F(MoleculeOps, WholeSelectedMoleculesAreCountedOnlyWithoutABoundary) {
  InitSelections();
  std::vector<AtomNode*> a = Chain(2);
  std::vector<AtomNode*> b = Chain(2);
  std::vector<AtomNode*> c = Chain(2);
  // The atoms of b go in backwards, so the count may not depend on the order of selection.
  for (AtomNode* atom : {a[0], a[1], b[1], b[0]}) SelectInCurrentSelection(1, kSelectAtoms, 0, atom);
  NotifySelectionChanged(0);
  EXPECT_EQ(CountWholeSelectedMolecules(), 2);
  // One atom of a third molecule: the selection has a boundary now.
  SelectInCurrentSelection(1, kSelectAtoms, 0, c[0]);
  NotifySelectionChanged(0);
  ASSERT_GT(GetSelectionBoundary()->count, 0);
  // The selected c[0] is bonded to the unselected c[1], and that crossing bond is the boundary.
  // Both a and b are still wholly selected, yet the count drops from 2 to 0.
  EXPECT_EQ(CountWholeSelectedMolecules(), 0);
  ResetSelections();
}

TEST_F(MoleculeOps, RebuildSplitsEveryMoleculeIntoItsFragmentsInOrder) {
  // One molecule holding two fragments (as a file might leave it), then a
  // connected one.
  MoleculeNode* mixed = Molecule("mixed");
  ResidueNode* r1 = Residue(mixed, "AAA");
  ResidueNode* r2 = Residue(mixed, "BBB");
  std::vector<AtomNode*> x = Atoms(r1, 3);
  std::vector<AtomNode*> y = Atoms(r2, 2);
  AtomNode* z = NewAtom(mixed, kO);
  Bond(x[0], x[1]);
  Bond(x[1], x[2]);
  Bond(y[0], y[1]);
  // This bond ties the loose atom to r2, so the molecule holds two fragments: x[0] to x[2], and
  // y[0], y[1] with z. The chain below makes the third.
  Bond(y[1], z);
  std::vector<AtomNode*> after = Chain(3);
  auto& statuses = test_support::CoreRoles().statuses;
  // Cleared after the tree is built, so the count below covers the rebuild alone.
  statuses.clear();

  RebuildMolecules(workspace_);
  ASSERT_EQ(CountMolecules(), 3);
  // The first fragment keeps the original node. The second gets a molecule directly after it,
  // ahead of the chain, which moves from number 2 to 3.
  EXPECT_EQ(GetMoleculeByNumber(1, workspace_), mixed);
  EXPECT_EQ(FindAncestorOfType(y[0], kMoleculeNodeType), GetMoleculeByNumber(2, workspace_));
  EXPECT_EQ(FindAncestorOfType(z, kMoleculeNodeType), GetMoleculeByNumber(2, workspace_));
  EXPECT_EQ(r2->parent, GetMoleculeByNumber(2, workspace_));  // whole residue moved
  EXPECT_EQ(FindAncestorOfType(after[0], kMoleculeNodeType), GetMoleculeByNumber(3, workspace_));
  EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                          [](const auto& s) { return s.first == kFragmentStatusMessage; }),
            1);
  EXPECT_EQ(GetNodeCount(kWorkspaceNodeType), 1);  // scratch spaces freed
  ExpectConsistent();
}

TEST_F(MoleculeOps, ARebuildThatFailsKeepsEveryMolecule) {
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> a = Atoms(m, 4);
  Bond(a[0], a[1]);
  Bond(a[2], a[3]);
  Chain(2);
  // The rebuild shows a status as it works, so raising from there makes it fail partway through.
  test_support::CoreRoles().raiseOnStatus = 12496;
  int32_t raised = 0;
  ErrorFrame frame;
  try {
    RebuildMolecules(workspace_);
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  EXPECT_EQ(raised, 12496);
  // All 4 + 2 atoms are still in the workspace after the failure, and the scratch workspaces are
  // gone as well.
  EXPECT_EQ(CountAtomsInNode(workspace_), 6);
  EXPECT_EQ(GetNodeCount(kWorkspaceNodeType), 1);
}

TEST_F(MoleculeOps, ForEachAtomStopsAtTheFirstShownAtom) {
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> a = Atoms(m, 4);
  a[0]->flags |= kAtomHidden;
  a[1]->element = kH;
  a[1]->flags |= kAtomUnited;
  int visited = 0;
  auto count = [](ProjectedPoint*, void* n) { ++*static_cast<int*>(n); };
  EXPECT_TRUE(ForEachAtomUntilShown(m, count, &visited));
  // The callback also runs for atoms that are not shown and for the one that ends the walk: the
  // hidden a[0], the united hydrogen a[1] and then a[2] make 3.
  EXPECT_EQ(visited, 3);
  a[2]->flags |= kAtomHidden;
  a[3]->flags |= kAtomHidden;
  visited = 0;
  // With no atom shown the walk covers all four and returns false.
  EXPECT_FALSE(ForEachAtomUntilShown(m, count, &visited));
  EXPECT_EQ(visited, 4);
}

TEST_F(MoleculeOps, RightAndLeftEdges) {
  AtomNode* atom = NewAtom(Molecule(), kC);
  Place(atom, 2.0, 0, 0);
  AtomNode* other = NewAtom(Molecule(), kO);
  Place(other, 5.0, 0, 0);
  const double rc = GetElementRecord(kC)->radius;
  const double ro = GetElementRecord(kO)->radius;
  double right = -100;
  bool first = true;
  MaxAtomRightEdge(other, &right, &first);
  // The rightmost atom went in first, so this call has to leave the result alone. For the left
  // edge below the second call must lower it instead, from the oxygen's edge to the carbon's.
  MaxAtomRightEdge(atom, &right, &first);
  EXPECT_FALSE(first);
  EXPECT_DOUBLE_EQ(right, 5.0 + ro);
  double left = 100;
  // The flag marks the start of a run and is cleared by the calls, so it has to be set again
  // before another edge is collected.
  first = true;
  MinAtomLeftEdge(other, &left, &first);
  MinAtomLeftEdge(atom, &left, &first);
  EXPECT_DOUBLE_EQ(left, 2.0 - rc);
}

// A run of bond edits, atom deletions and new atoms: after every step the
// molecules are exactly the connected fragments and the numbering is sound.
TEST_F(MoleculeOps, SplitAndMergeKeepMoleculesEqualToFragments) {
  constexpr int kAtoms = 16;
  std::vector<AtomNode*> atoms;
  auto add = [&](int i) {
    MoleculeNode* m = Molecule();
    // Every third atom sits in a residue and the others directly under their molecule, so splits
    // and merges meet both shapes.
    atoms.push_back(NewAtom(i % 3 == 0 ? static_cast<TreeNode*>(Residue(m, "RES")) : m, kC));
  };
  for (int i = 0; i < kAtoms; ++i) add(i);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    // With a fixed seed and unsigned wraparound the sequence is the same on every run, so a
    // failing step can be repeated. The upper bits are used because the low bits of such a
    // generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const int requests[] = {kBondSingle, kBondDouble, kBondHydrogen, kNoBond, kRaiseBond, kLowerBond};
  for (int step = 0; step < 600; ++step) {
    // Of the 20 values, 0 deletes an atom, 1 adds one and the other 18 edit a bond. With two atoms
    // or fewer a 0 falls through to a bond edit, so the list does not run empty by deletion here.
    const uint32_t what = next(20);
    std::string done;
    if (what == 0 && atoms.size() > 2) {
      const size_t k = next(static_cast<uint32_t>(atoms.size()));
      DeleteAtom(atoms[k], true);
      atoms.erase(atoms.begin() + static_cast<std::ptrdiff_t>(k));
      done = "delete";
    } else if (what == 1) {
      add(step);
      done = "add";
    } else {
      AtomNode* a = atoms[next(static_cast<uint32_t>(atoms.size()))];
      // Both picks come from the same list, so a and b can be the same atom, and such a request
      // must leave the tree sound too.
      AtomNode* b = atoms[next(static_cast<uint32_t>(atoms.size()))];
      const int request = requests[next(6)];
      // About one call in four passes false, and an atom that loses its last bond may then be
      // deleted. The list drops such entries before the next step, testing the pointer before it
      // reads the kind.
      const bool keepLone = next(4) != 0;
      SetBondOrder(a, b, request, true, true, false, keepLone);
      done = "bond request " + std::to_string(request);
      // Atoms left without bonds may have been deleted.
      std::erase_if(atoms,
                    [](AtomNode* x) { return !IsObjectPointer(x) || x->kind != kAtomNodeType; });
    }
    ExpectConsistent();
    EXPECT_EQ(GetNodeCount(kAtomNodeType), static_cast<int32_t>(atoms.size()));
    // Stopping at the first broken step names the edit that caused it; later steps would only work
    // on a damaged tree.
    if (HasFailure()) {
      ADD_FAILURE() << "after step " << step << ": " << done;
      return;
    }
  }
  // Every atom is in exactly one molecule, and each is found by its numbers.
  int32_t total = 0;
  // Molecule and atom numbers both start at 1 and run up to the count. Together with the total
  // below this shows that no atom is lost or counted twice.
  for (int32_t n = 1; n <= CountMolecules(); ++n) {
    MoleculeNode* molecule = GetMoleculeByNumber(n, workspace_);
    const int32_t count = CountAtomsInNode(molecule);
    total += count;
    for (int32_t k = 1; k <= count; ++k) {
      int32_t status = -1;
      AtomNode* atom = FindAtomByNumbers(n, k, workspace_, &status);
      ASSERT_NE(atom, nullptr);
      EXPECT_EQ(FindAncestorOfType(atom, kMoleculeNodeType), molecule);
    }
  }
  EXPECT_EQ(total, static_cast<int32_t>(atoms.size()));
}

}  // namespace

namespace {

// The child before a node, asked in every order a caller may ask it in, with
// the list changed between the questions: always the list's own answer.
TEST_F(MoleculeOps, PreviousSiblingIsRightInAnyOrderOfQuestionsAndChanges) {
  MoleculeNode* m = Molecule("chain");
  std::vector<ResidueNode*> r;
  for (const char* name : {"ALA", "GLY", "SER", "CYS", "LYS"}) r.push_back(Residue(m, name));
  const auto expected = [](TreeNode* node) {
    TreeNode* previous = nullptr;
    // The reference walks from the first child every time and remembers nothing, so its answer
    // cannot depend on earlier questions.
    for (TreeNode* n = node->parent->firstChild; n != node; n = n->nextSibling) previous = n;
    return previous;
  };
  const auto ask = [&](std::initializer_list<int> order, const char* how) {
    SCOPED_TRACE(how);
    for (int i : order) EXPECT_EQ(GetPreviousSibling(r[static_cast<size_t>(i)]), expected(r[static_cast<size_t>(i)])) << i;
  };
  ask({0, 1, 2, 3, 4}, "forward");
  ask({4, 3, 2, 1, 0}, "backward");
  ask({2, 2, 4, 1, 3, 3}, "scattered and repeated");
  // A residue taken out between questions about its neighbours, and one put
  // back in another place.
  ask({1, 2}, "before a removal");
  LinkNode(r[2], nullptr, kLinkDetach);
  // A detached residue is no longer among its parent's children, so the reference walk could not
  // find it, and it leaves r as well.
  r.erase(r.begin() + 2);
  // Index 2 now names CYS, whose predecessor has changed from SER to GLY.
  ask({2, 1, 2}, "after a removal");
  ResidueNode* moved = r[0];
  ask({1}, "before a move");
  LinkNode(moved, r[2], kLinkAfter);
  // The tree now runs GLY, CYS, ALA, LYS, while r still holds ALA, GLY, CYS, LYS. The indices only
  // name nodes; the expected place is read from the tree.
  ask({1, 3, 0, 2}, "after a move");
  ResidueNode* fresh = Residue(m, "TRP");
  r.push_back(fresh);
  ask({3, 4}, "after an append");
  EXPECT_EQ(GetPreviousSibling(m), nullptr) << "the workspace's first child";
}

}  // namespace

// The list family: the current selection, the boundary list and named lists;
// adding and removing atoms at the three selection levels, carrying hidden
// hydrogens, membership counts, copying and moving lists, notification, and
// the queries over the selection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory_blocks.h"
#include "select_test_fixture.h"
#include "lexory/ids.h"

namespace {

using namespace select_test;

class SelectLists : public SelectionTest {
 protected:
  // A carbon united atom carrying three hidden hydrogens; answers {C, H, H, H}.
  std::vector<AtomNode*> UnitedMethyl(TreeNode* parent) {
    AtomNode* c = NewAtom(parent, kC);
    c->flags |= kAtomUnited;
    std::vector<AtomNode*> atoms{c};
    for (int i = 0; i < 3; ++i) {
      AtomNode* h = NewAtom(parent, kH);
      h->flags |= kAtomUnited;
      Bond(c, h);
      atoms.push_back(h);
    }
    return atoms;
  }
};

TEST_F(SelectLists, FamilyIsMadeAndSurvivesEmptying) {
  NamedSelection* current = GetCurrentSelection();
  NamedSelection* boundary = GetSelectionBoundary();
  ASSERT_NE(current, nullptr);
  ASSERT_NE(boundary, nullptr);
  EXPECT_EQ(current->parent, nullptr);
  EXPECT_EQ(current->firstChild, boundary);
  EXPECT_STREQ(current->name, boundary->name);
  EXPECT_STRNE(current->name, "");
  EXPECT_EQ(current->restraintFlags, 1u);

  std::vector<AtomNode*> atoms = Chain(3);
  Select(atoms);
  NotifySelectionChanged(0);
  ClearSelection();
  ClearAtomList(boundary);
  EXPECT_EQ(GetCurrentSelection(), current);
  EXPECT_EQ(GetSelectionBoundary(), boundary);
  EXPECT_EQ(current->count, 0);
  EXPECT_EQ(current->atoms, nullptr);
  EXPECT_EQ(current->firstChild, boundary);
}

TEST_F(SelectLists, AddAndRemoveAnswerWhetherTheAtomWasThere) {
  std::vector<AtomNode*> a = Chain(4);
  NamedSelection* named = Named("keep", {a[3]});  // keeps the named list alive while others come and go
  for (NamedSelection* list : {GetCurrentSelection(), named}) {
    struct Step {
      int select;
      int atom;
      int32_t answer;
    };
    const Step steps[] = {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 2, 0}, {0, 1, 1}, {0, 1, 0}};
    for (const Step& s : steps) {
      EXPECT_EQ(SelectAtomInList(list, s.select, kSelectAtoms, 0, a[s.atom]), s.answer)
          << list->name << " select " << s.select << " atom " << s.atom;
    }
    // Removing from the middle keeps the order of the rest.
    std::vector<AtomNode*> expected{a[0], a[2]};
    if (list == named) expected.insert(expected.begin(), a[3]);
    EXPECT_EQ(Members(list), expected) << list->name;
  }
  ExpectListsConsistent();
}

TEST_F(SelectLists, RemovingTheLastAtomDeletesANamedSelectionOnly) {
  std::vector<AtomNode*> a = Chain(2);
  NamedSelection* list = Named("pair", a);
  EXPECT_EQ(CountNamedSelections(), 1);  // the boundary list does not count
  EXPECT_EQ(FindNamedSelection("pair"), list);
  SelectAtomInList(list, 0, kSelectAtoms, 0, a[0]);
  SelectAtomInList(list, 0, kSelectAtoms, 0, a[1]);
  EXPECT_EQ(FindNamedSelection("pair"), nullptr);
  EXPECT_EQ(CountNamedSelections(), 0);
  EXPECT_EQ(GetNodeCount(kNamedSelectionNodeType), 2);  // the current selection and the boundary list

  Select(a);
  SelectInCurrentSelection(0, kSelectAtoms, 0, a[0]);
  SelectInCurrentSelection(0, kSelectAtoms, 0, a[1]);
  EXPECT_NE(GetCurrentSelection(), nullptr);
  EXPECT_EQ(GetSelectionListLength(), 0);
  ExpectListsConsistent();
}

TEST_F(SelectLists, LevelsTakeWholeResiduesAndMoleculesOncePerPass) {
  MoleculeNode* m = Molecule("pep");
  ResidueNode* r1 = Residue(m, "ALA");
  ResidueNode* r2 = Residue(m, "GLY");
  std::vector<AtomNode*> first = Atoms(r1, 3);
  std::vector<AtomNode*> second = Atoms(r2, 2);
  Bond(first[2], second[0]);
  std::vector<AtomNode*> other = Chain(2);

  struct Case {
    int32_t level;
    std::vector<AtomNode*> hits;
    std::vector<AtomNode*> expected;
  };
  const std::vector<Case> cases = {
      {kSelectAtoms, {first[1], first[0]}, {first[1], first[0]}},
      {kSelectResidues, {first[0], first[1], first[2]}, first},
      {kSelectResidues, {second[1], first[2]}, {second[0], second[1], first[0], first[1], first[2]}},
      {kSelectMolecules, {second[0], other[1]}, {first[0], first[1], first[2], second[0], second[1], other[0], other[1]}},
  };
  for (const Case& c : cases) {
    ClearSelection();
    SetSelectionPassStamp(NewWalkStamp());
    for (AtomNode* atom : c.hits) EXPECT_EQ(SelectInCurrentSelection(1, c.level, 1, atom), 0);
    SetSelectionPassStamp(0);
    EXPECT_EQ(Selected(), c.expected) << "level " << c.level;
  }

  // Removing at residue level takes the whole residue out.
  SelectInCurrentSelection(0, kSelectResidues, 1, first[1]);
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{second[0], second[1], other[0], other[1]}));
  ExpectListsConsistent();
}

TEST_F(SelectLists, PassStampSkipsAPartAlreadyTakenInThePass) {
  MoleculeNode* m = Molecule();
  ResidueNode* r = Residue(m, "SER");
  std::vector<AtomNode*> atoms = Atoms(r, 3);
  SetSelectionPassStamp(NewWalkStamp());
  SelectInCurrentSelection(1, kSelectResidues, 1, atoms[0]);
  // Within the pass a later hit on the same residue does nothing, even a removal.
  SelectInCurrentSelection(0, kSelectResidues, 1, atoms[2]);
  EXPECT_EQ(GetSelectionListLength(), 3);
  SetSelectionPassStamp(0);
  SelectInCurrentSelection(0, kSelectResidues, 1, atoms[2]);
  EXPECT_EQ(GetSelectionListLength(), 0);
}

TEST_F(SelectLists, UnitedAtomsCarryHiddenHydrogensIntoNamedListsOnly) {
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> methyl = UnitedMethyl(m);
  AtomNode* c = methyl[0];

  SelectInCurrentSelection(1, kSelectAtoms, 1, c);
  EXPECT_EQ(Selected(), std::vector<AtomNode*>{c});

  NamedSelection* list = NewNamedSelection("methyl");
  SelectAtomInList(list, 1, kSelectAtoms, 1, c);
  EXPECT_EQ(Members(list), methyl);
  EXPECT_EQ(CountListAtoms(list, false), 4);
  EXPECT_EQ(CountListAtoms(list, true), 1);
  EXPECT_EQ(CountListHydrogens(list, false), 3);
  EXPECT_EQ(CountListHydrogens(list, true), 0);
  ExpectListsConsistent();

  // Taking the united atom out takes its hydrogens along; the emptied list is
  // freed part way and the carrying stops there.
  SelectAtomInList(list, 0, kSelectAtoms, 1, c);
  EXPECT_EQ(FindNamedSelection("methyl"), nullptr);
  for (AtomNode* atom : methyl) EXPECT_EQ(GetAtomListCount(atom), 0);
}

TEST_F(SelectLists, MembershipCountDoesNotWrapPastTheByte) {
  std::vector<AtomNode*> a = Chain(2);
  AtomNode* atom = a[0];
  std::vector<NamedSelection*> lists;
  for (int i = 0; i < 300; ++i) lists.push_back(Named(("list" + std::to_string(i)).c_str(), {a[1], atom}));
  EXPECT_EQ(GetAtomListCount(atom), 300);
  EXPECT_EQ(atom->listCount, 255);
  // Every list still finds the atom, however many hold it.
  EXPECT_TRUE(IsAtomInList(lists[0], atom));
  EXPECT_TRUE(IsAtomInList(lists[299], atom));
  for (int i = 0; i < 300; ++i) {
    SelectAtomInList(lists[static_cast<size_t>(i)], 0, kSelectAtoms, 0, atom);
    ASSERT_EQ(GetAtomListCount(atom), 299 - i);
    if (i < 299) {
      ASSERT_GT(atom->listCount, 0) << "count says no list holds the atom while " << 299 - i << " do";
      ASSERT_TRUE(IsAtomInList(lists[299], atom));
    }
  }
  EXPECT_EQ(atom->listCount, 0);
  ExpectListsConsistent();
}

TEST_F(SelectLists, DeletedAtomsLeaveEveryList) {
  std::vector<AtomNode*> a = Chain(4);
  Select({a[1], a[2]});
  NamedSelection* both = Named("both", {a[2], a[3]});
  Named("alone", {a[2]});
  NotifySelectionChanged(0);
  DeleteAtom(a[2], true);
  EXPECT_EQ(Selected(), std::vector<AtomNode*>{a[1]});
  EXPECT_EQ(Members(both), std::vector<AtomNode*>{a[3]});
  EXPECT_EQ(FindNamedSelection("alone"), nullptr);
  EXPECT_EQ(Members(GetSelectionBoundary()), std::vector<AtomNode*>{a[1]});
  ExpectListsConsistent();
}

TEST_F(SelectLists, BoundaryHoldsSelectedAtomsWithUnselectedBondedNeighbours) {
  std::vector<AtomNode*> a = Chain(5);
  std::vector<AtomNode*> partner = Chain(1);
  Bond(a[2], partner[0], kBondHydrogen);  // hydrogen bonds do not make a boundary
  Select({a[2], a[1], a[3]});
  NotifySelectionChanged(0);
  EXPECT_EQ(Members(GetSelectionBoundary()), (std::vector<AtomNode*>{a[1], a[3]}));
  EXPECT_TRUE(IsSelectionBoundaryAtom(a[1]));
  EXPECT_FALSE(IsSelectionBoundaryAtom(a[2]));
  EXPECT_TRUE(IsAtomBesideSelection(a[0]));
  EXPECT_FALSE(IsAtomBesideSelection(partner[0]));
  Select({a[0], a[4]});
  NotifySelectionChanged(0);
  EXPECT_TRUE(Members(GetSelectionBoundary()).empty());
  ExpectListsConsistent();
}

// A run of single selections, each announced, with nobody asking for the
// boundary in between: the list asked for afterwards is the boundary of the
// selection as it ends, in selection order, and stays so when asked again.
TEST_F(SelectLists, BoundaryAfterARunOfAnnouncedSingleSelections) {
  std::vector<AtomNode*> a = Chain(7);
  SetMultipleSelection(true);
  for (int i : {1, 3, 5, 2}) SelectNode(a[static_cast<size_t>(i)], 1);
  EXPECT_EQ(Members(GetSelectionBoundary()), (std::vector<AtomNode*>{a[1], a[3], a[5]}));
  SelectNode(a[4], 1);
  SelectNode(a[1], 0);
  EXPECT_EQ(Members(GetSelectionBoundary()), (std::vector<AtomNode*>{a[5], a[2]}));
  EXPECT_EQ(Members(GetSelectionBoundary()), (std::vector<AtomNode*>{a[5], a[2]}));
  SetMultipleSelection(false);
  ExpectListsConsistent();
}

TEST_F(SelectLists, NotificationUpdatesCentreAndDependents) {
  std::vector<AtomNode*> a = Chain(2);
  Place(a[0], 0, 0, 0);
  Place(a[1], 2, 0, 0);
  Select(a);
  Record().structureChanges = 0;  // building the chain marked the structure too
  NotifySelectionChanged(0);
  EXPECT_EQ(GetStoredSelectionCentre().x, 1.0);
  EXPECT_EQ(Record().invalidations, 1);
  EXPECT_EQ(Record().structureChanges, 1);
  EXPECT_EQ(Record().gridStale, 1);
  EXPECT_EQ(Record().markersStale, 1);
  EXPECT_TRUE(Record().statuses.empty());
  NotifySelectionChanged(1);
  EXPECT_EQ(LastStatus().first, kStatusDistance);

  // SelectNode replaces the selection with Multiple Selections off, and adds
  // with it on; each call notifies and redraws.
  SelectNode(a[0], 1);
  EXPECT_EQ(Selected(), std::vector<AtomNode*>{a[0]});
  SetMultipleSelection(true);
  SelectNode(a[1], 1);
  EXPECT_EQ(Selected(), a);
  EXPECT_EQ(Record().redraws, 2);
  EXPECT_EQ(Record().invalidations, 4);
}

TEST_F(SelectLists, CopyMoveAndCopyIntoKeepOrderAndCounts) {
  std::vector<AtomNode*> a = Chain(5);
  a[1]->element = kN;
  Select({a[3], a[1], a[4]});
  NamedSelection* nitrogen = NewNamedSelection("nitrogen");
  CopyAtomList(GetCurrentSelection(), nitrogen, 1, [](AtomNode* atom) { return atom->element == kN; });
  EXPECT_EQ(Members(nitrogen), std::vector<AtomNode*>{a[1]});

  NamedSelection* copy = NewNamedSelection("copy");
  ResizeAtomList(copy, GetSelectionListLength());
  CopySelectionInto(copy);
  EXPECT_EQ(Members(copy), (std::vector<AtomNode*>{a[3], a[1], a[4]}));

  NamedSelection* target = Named("target", {a[0], a[3]});
  MoveListAtoms(target, copy);
  EXPECT_EQ(Members(target), (std::vector<AtomNode*>{a[0], a[3], a[1], a[4]}));
  EXPECT_EQ(FindNamedSelection("copy"), nullptr);
  ExpectListsConsistent();

  ClearListAndRedraw(target);
  EXPECT_EQ(FindNamedSelection("target"), nullptr);
  EXPECT_EQ(Record().redraws, 1);
  ExpectListsConsistent();
}

TEST_F(SelectLists, ResizeGrowsWithNullEntriesAndShrinks) {
  NamedSelection* list = NewNamedSelection("sized");
  ResizeAtomList(list, 5000);
  ASSERT_EQ(list->count, 5000);
  for (int32_t i = 0; i < list->count; ++i) ASSERT_EQ(list->atoms[i], nullptr);
  std::vector<AtomNode*> a = Chain(2);
  list->atoms[4999] = a[0];
  ResizeAtomList(list, 3);
  EXPECT_EQ(list->count, 3);
  ResizeAtomList(list, 6000);
  for (int32_t i = 0; i < list->count; ++i) ASSERT_EQ(list->atoms[i], nullptr);
  ResizeAtomList(list, 0);
  EXPECT_EQ(FindNamedSelection("sized"), nullptr);
}

TEST_F(SelectLists, GrowthFailureKeepsTheList) {
  std::vector<AtomNode*> a = Chain(20);
  NamedSelection* list = Named("grow", {a[0], a[1]});
  SetMemoryBlockLimit(64);
  int32_t caught = 0;
  {
    ErrorFrame frame;
    try {
      for (AtomNode* atom : a) SelectAtomInList(list, 1, kSelectAtoms, 0, atom);
    } catch (const NumberedError& error) {
      caught = error.id;
    }
    PopErrorFrame(1);
  }
  ResetMemoryBlocks();
  EXPECT_NE(caught, 0);
  // What was added before the failure is intact and counted.
  ASSERT_GE(list->count, 2);
  EXPECT_EQ(list->atoms[0], a[0]);
  EXPECT_EQ(list->atoms[1], a[1]);
  ExpectListsConsistent();
}

TEST_F(SelectLists, RebuildFromFlagsFollowsTreeOrder) {
  std::vector<AtomNode*> a = Chain(4);
  Select({a[3], a[0]});
  SaveSelectionCountForUndo();
  EXPECT_EQ(GetUndoSelectionCount(), 2);
  ResizeCurrentSelection(0);  // as after restoring a copy: the flags stay, the array is gone
  a[3]->flags |= kAtomSelected;
  a[0]->flags |= kAtomSelected;
  a[2]->flags |= kAtomSelected;
  RebuildSelectionFromFlags(GetUndoSelectionCount());
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{a[0], a[2], a[3]}));
  SaveSelectionCountForRedo();
  EXPECT_EQ(GetRedoSelectionCount(), 3);
  ExpectListsConsistent();
}

TEST_F(SelectLists, FixedMechanicalAndUntypedMarks) {
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> methyl = UnitedMethyl(m);
  AtomNode* o = NewAtom(m, kO);
  o->typeIndex = 4;
  Select({methyl[0], methyl[1], o});  // a hidden hydrogen picked directly is not counted
  NamedSelection* fixed = FindNamedSelectionById(kFixedAtomsSelectionString);
  EXPECT_EQ(fixed, nullptr);
  fixed = Named("FIXEDATOMS", {methyl[0], o});
  MarkFixedAtoms(fixed);
  EXPECT_EQ(GetFixedAtomCount(), 2);
  EXPECT_EQ(methyl[0]->flags2 & kAtomFixed, kAtomFixed);
  EXPECT_EQ(methyl[1]->flags2 & kAtomFixed, 0u);
  MarkMechanicalAtoms(fixed);
  EXPECT_EQ(o->flags2, kAtomFixed | kAtomMechanical);
  ClearFixedAtoms(fixed);
  ClearMechanicalAtoms(fixed);
  EXPECT_EQ(o->flags2, 0u);
  EXPECT_EQ(GetFixedAtomCount(), 0);
  EXPECT_EQ(GetMechanicalAtomCount(), 0);
  EXPECT_EQ(MarkUntypedAtoms(m), 4);
  EXPECT_EQ(o->flags & kAtomMark, 0u);
  EXPECT_EQ(methyl[2]->flags & kAtomMark, kAtomMark);
}

TEST_F(SelectLists, SelectionQueries) {
  MoleculeNode* m = Molecule();
  ResidueNode* r1 = Residue(m, "ALA");
  ResidueNode* r2 = Residue(m, "GLY");
  std::vector<AtomNode*> first = Atoms(r1, 2);
  std::vector<AtomNode*> second = Atoms(r2, 2);
  EXPECT_FALSE(IsAnythingSelected());
  EXPECT_EQ(GetSelectedResidue(), nullptr);

  Select(second);
  EXPECT_TRUE(IsAnythingSelected());
  EXPECT_EQ(GetSelectedResidue(), r2);
  // As many atoms as the first atom's residue, but one from elsewhere.
  ClearSelection();
  Select({first[0], second[0]});
  EXPECT_EQ(GetSelectedResidue(), nullptr);
  Select({first[1], second[1]});
  EXPECT_FALSE(IsAnythingSelected());  // everything is selected
}

TEST_F(SelectLists, CentresAreMassWeighted) {
  std::vector<AtomNode*> a = Chain(3);
  Place(a[0], 0, 0, 0);
  Place(a[1], 4, 0, 0);
  Place(a[2], 0, 8, 0);
  a[0]->mass = 1;
  a[1]->mass = 3;
  a[2]->mass = 4;
  Vector3 c{9, 9, 9};
  EXPECT_FALSE(GetSelectionCentreIfAny(&c));
  GetSelectionCentre(&c);
  EXPECT_EQ(c.x, 0);
  Select({a[0], a[1]});
  ASSERT_TRUE(GetSelectionCentreIfAny(&c));
  EXPECT_DOUBLE_EQ(c.x, 3.0);
  a[2]->flags2 |= kAtomMechanical;
  GetWorkspaceCentreOfMass(&c);
  EXPECT_DOUBLE_EQ(c.x, 3.0);
  EXPECT_DOUBLE_EQ(c.y, 0.0);
  a[0]->mass = 0;
  a[1]->mass = 0;
  GetSelectionCentre(&c);
  EXPECT_EQ(c.x, 0.0);
}

TEST_F(SelectLists, ReinitialisingAfterAHeapResetStartsEmpty) {
  std::vector<AtomNode*> a = Chain(3);
  Select(a);
  Named("old", a);
  SetWorkspace(nullptr);
  ResetObjectHeap();
  ClearAtomCache();
  EXPECT_EQ(GetCurrentSelection(), nullptr);
  EXPECT_EQ(GetSelectionBoundary(), nullptr);
  InitSelections();
  ASSERT_NE(GetCurrentSelection(), nullptr);
  EXPECT_EQ(GetSelectionListLength(), 0);
  EXPECT_EQ(CountNamedSelections(), 0);
  workspace_ = NewWorkspace();
  SetWorkspace(workspace_);
}

}  // namespace

namespace {

// A run of announced single selections as clicks or a script make them, with
// the selection changed in every other way between the announcements: the
// atom count of the status text and the stored centre must always be those
// of the selection as it is, never of an earlier state.
TEST_F(SelectLists, StatusCountAndCentreFollowEveryChangeBetweenAnnouncements) {
  std::vector<AtomNode*> a = Chain(9);
  for (size_t i = 0; i < a.size(); ++i) Place(a[i], static_cast<double>(i), 0, 0);
  SetMultipleSelection(true);
  auto expectCount = [&](int shown, const char* step) {
    SCOPED_TRACE(step);
    NotifySelectionChanged(1);
    EXPECT_EQ(LastStatus(), (std::pair<int32_t, std::string>{kStatusAtoms, std::to_string(shown) + " atoms selected"}));
    Vector3 centre;
    GetSelectionCentre(&centre);
    EXPECT_EQ(GetStoredSelectionCentre().x, centre.x);
  };
  for (size_t i = 0; i < 6; ++i) SelectNode(a[i], 1);
  expectCount(6, "six added one at a time");
  SelectNode(a[2], 0);
  expectCount(5, "one taken out of the middle");
  SelectNode(a[6], 1);
  expectCount(6, "one added after a removal");
  // Hidden as a united hydrogen with the change recorded, as the editing
  // commands record theirs.
  a[4]->element = kH;
  a[4]->flags |= kAtomUnited;
  AddTreeChangeFlags(kChangeElements, 0);
  expectCount(5, "one hidden");
  a[4]->element = kC;
  a[4]->flags &= ~kAtomUnited;
  AddTreeChangeFlags(kChangeElements, 0);
  ResizeCurrentSelection(3);
  RebuildSelectionFromFlags(0);
  expectCount(6, "rebuilt from the flags");
  ClearSelection();
  for (size_t i : {8u, 7u, 0u, 1u, 3u}) SelectNode(a[i], 1);
  expectCount(5, "cleared and selected again");
  EXPECT_DOUBLE_EQ(GetStoredSelectionCentre().x, (8.0 + 7 + 0 + 1 + 3) / 5);

  // A centre set after the announcement stays as given until the next one.
  NotifySelectionChanged(0);
  SetStoredSelectionCentre({-1, 0, 0});
  EXPECT_EQ(GetStoredSelectionCentre().x, -1.0);
  SelectNode(a[5], 1);
  EXPECT_DOUBLE_EQ(GetStoredSelectionCentre().x, (8.0 + 7 + 0 + 1 + 3 + 5) / 6);
  SetMultipleSelection(false);
  ExpectListsConsistent();
}

}  // namespace

// Constraint records: canonical atom order, per-atom priority lists at their
// limits, covering, deletion and the temporary sweep.
#include <algorithm>
#include <vector>

#include "building/constraints.h"
#include "build_fixture.h"
#include "core/atoms_bonds.h"
#include "core/object_heap.h"
#include "core/tree_walker.h"

namespace {

using namespace build_test;

class Constraints : public BuildTest {
 protected:
  ConstraintRecord* Bond(AtomNode* a, AtomNode* b, int32_t level, double value, uint32_t flags = 0) {
    return CreateConstraint(level, 3, kBondConstraint, flags, RealConstraintValue(value), a, b);
  }

  // The records listed on an atom, in list order.
  std::vector<ConstraintRecord*> Listed(AtomNode* atom) {
    std::vector<ConstraintRecord*> records;
    if (AtomConstraintList* list = FindAtomConstraintList(atom))
      records.assign(list->entries, list->entries + list->count);
    return records;
  }

  int32_t RecordsUnderRoot() { return GetConstraintRoot()->childCount; }
};

TEST_F(Constraints, KeysAndLevels) {
  EXPECT_EQ(ConstraintPriorityKey(1, 3, kGeometryConstraint), 256 + 48 + 2);
  EXPECT_EQ(ConstraintPriorityKey(2, 3, kTorsionConstraint), 561);
  EXPECT_EQ(ConstraintLevel(ConstraintPriorityKey(5, 5, kChiralityConstraint)), 5);
  // Only the low 24 bits of the level survive the 32-bit key.
  EXPECT_EQ(ConstraintLevel(ConstraintPriorityKey(0x1000000 + 3, 0, 1)), 3);
}

TEST_F(Constraints, EquivalentAtomOrdersFindTheSameRecord) {
  std::vector<AtomNode*> a = Chain(4);
  ConstraintRecord* bond = Bond(a[1], a[0], 5, 1.5);
  ConstraintRecord* angle =
      CreateConstraint(5, 3, kAngleConstraint, 0, RealConstraintValue(1.9), a[2], a[1], a[0]);
  ConstraintRecord* torsion =
      CreateConstraint(5, 3, kTorsionConstraint, 0, RealConstraintValue(1.0), a[3], a[2], a[1], a[0]);
  struct Case {
    uint32_t type;
    std::vector<AtomNode*> atoms;
    ConstraintRecord* expected;
  } cases[] = {
      {kBondConstraint, {a[0], a[1]}, bond},
      {kBondConstraint, {a[1], a[0]}, bond},
      {kAngleConstraint, {a[0], a[1], a[2]}, angle},
      {kAngleConstraint, {a[2], a[1], a[0]}, angle},
      {kAngleConstraint, {a[1], a[0], a[2]}, nullptr},
      {kTorsionConstraint, {a[0], a[1], a[2], a[3]}, torsion},
      {kTorsionConstraint, {a[3], a[2], a[1], a[0]}, torsion},
      {kTorsionConstraint, {a[0], a[2], a[1], a[3]}, nullptr},
      {kBondConstraint, {a[1], a[2]}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<AtomNode*> atoms = c.atoms;
    atoms.resize(4, nullptr);
    EXPECT_EQ(FindConstraint(c.type, atoms[0], atoms[1], atoms[2], atoms[3]), c.expected);
  }
  // Stored in identity order: the earlier-made atom first.
  EXPECT_EQ(bond->atoms[0], a[0]);
  EXPECT_EQ(torsion->atoms[0], a[0]);
  EXPECT_EQ(angle->atoms[1], a[1]);
  // A torsion and an angle are listed on their end atoms only.
  EXPECT_EQ(Listed(a[1]).size(), 1u);  // the bond
  EXPECT_EQ(Listed(a[3]).size(), 1u);  // the torsion
}

TEST_F(Constraints, GeometryTakesTheNeighboursAndChiralityNeedsThree) {
  std::vector<AtomNode*> star = Graph(4, {{0, 1}, {0, 2}, {0, 3}});
  ConstraintRecord* geometry =
      CreateConstraint(1, 3, kGeometryConstraint, kConstraintTemporary, CodeConstraintValue(3), star[0]);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->count, 4);
  EXPECT_EQ(geometry->atoms[3], star[3]);
  EXPECT_EQ(FindConstraint(kGeometryConstraint, star[0]), geometry);

  std::vector<AtomNode*> chain = Chain(3);
  EXPECT_EQ(CreateConstraint(5, 5, kChiralityConstraint, 0, CodeConstraintValue(1), chain[1], chain[0], chain[2]),
            nullptr);
  EXPECT_EQ(FindConstraint(kChiralityConstraint, chain[1]), nullptr);
  ConstraintRecord* chiral = CreateConstraint(5, 5, kChiralityConstraint, 0, CodeConstraintValue(1), star[0],
                                              star[1], star[2], star[3]);
  ASSERT_NE(chiral, nullptr);
  EXPECT_EQ(chiral->count, 4);
}

TEST_F(Constraints, AUserLengthDisplacesTheBuilderLengthWhichCannotComeBack) {
  std::vector<AtomNode*> a = Chain(2);
  ConstraintRecord* ideal = Bond(a[0], a[1], 1, 1.54, kConstraintTemporary);
  ConstraintRecord* user = Bond(a[0], a[1], 5, 1.5);
  for (AtomNode* atom : a) {
    EXPECT_EQ(Listed(atom), std::vector<ConstraintRecord*>{user});
    EXPECT_EQ(FindAtomConstraintList(atom)->topKey, user->key);
  }
  EXPECT_EQ(RecordsUnderRoot(), 2);  // the displaced record stays under the root
  ConstraintRecord* late = Bond(a[0], a[1], 1, 1.54, kConstraintTemporary);
  EXPECT_EQ(Listed(a[0]), std::vector<ConstraintRecord*>{user});
  DeleteTemporaryConstraints();
  EXPECT_EQ(RecordsUnderRoot(), 1);
  EXPECT_EQ(FindConstraint(kBondConstraint, a[0], a[1]), user);
  (void)ideal;
  (void)late;
}

TEST_F(Constraints, ALevelThreeRecordNeverDisplacesAnotherLevel) {
  std::vector<AtomNode*> a = Chain(2);
  ConstraintRecord* low = Bond(a[0], a[1], 1, 1.54);
  ConstraintRecord* measured = Bond(a[0], a[1], 3, 1.50);
  EXPECT_EQ(Listed(a[0]), (std::vector<ConstraintRecord*>{measured, low}));
  // A second level-3 record covers the first.
  ConstraintRecord* again = Bond(a[0], a[1], 3, 1.49);
  EXPECT_EQ(Listed(a[0]), (std::vector<ConstraintRecord*>{again, low}));
}

TEST_F(Constraints, ReplacingInPlaceKeepsTheCountAndTheTopKey) {
  std::vector<AtomNode*> a = Chain(3);
  ConstraintRecord* first = Bond(a[0], a[1], 2, 1.5);
  ConstraintRecord* second = Bond(a[1], a[2], 1, 1.5);
  ASSERT_EQ(Listed(a[1]), (std::vector<ConstraintRecord*>{first, second}));
  ConstraintRecord* cover = CreateConstraint(2, 5, kBondConstraint, 0, RealConstraintValue(1.4), a[0], a[1]);
  AtomConstraintList* list = FindAtomConstraintList(a[1]);
  EXPECT_EQ(list->count, 2);  // replaced in place: no stale entry behind
  EXPECT_EQ(Listed(a[1]), (std::vector<ConstraintRecord*>{cover, second}));
  EXPECT_EQ(list->topKey, cover->key);
}

TEST_F(Constraints, AFullListDropsItsLastEntryForHigherKeysOnly) {
  MoleculeNode* molecule = Molecule();
  AtomNode* hub = NewAtom(molecule, kC);
  std::vector<ConstraintRecord*> made;
  for (int i = 0; i < kMaxAtomConstraints; ++i) {
    AtomNode* other = NewAtom(molecule, kH);
    made.push_back(CreateConstraint(2, 1, kBondConstraint, 0, RealConstraintValue(1.0), hub, other));
  }
  ASSERT_EQ(FindAtomConstraintList(hub)->count, kMaxAtomConstraints);
  AtomNode* lowAtom = NewAtom(molecule, kH);
  ConstraintRecord* lower = CreateConstraint(1, 1, kBondConstraint, 0, RealConstraintValue(1.0), hub, lowAtom);
  EXPECT_EQ(FindAtomConstraintList(hub)->count, kMaxAtomConstraints);
  EXPECT_EQ(FindConstraint(kBondConstraint, hub, lowAtom), lower);  // listed on its other atom only
  EXPECT_EQ(Listed(lowAtom), std::vector<ConstraintRecord*>{lower});
  std::vector<ConstraintRecord*> hubEntries = Listed(hub);
  EXPECT_EQ(std::count(hubEntries.begin(), hubEntries.end(), lower), 0);

  ConstraintRecord* lastBefore = hubEntries.back();
  AtomNode* highAtom = NewAtom(molecule, kH);
  ConstraintRecord* higher = CreateConstraint(3, 1, kBondConstraint, 0, RealConstraintValue(1.0), hub, highAtom);
  hubEntries = Listed(hub);
  EXPECT_EQ(hubEntries.size(), static_cast<size_t>(kMaxAtomConstraints));
  EXPECT_EQ(hubEntries.front(), higher);
  EXPECT_EQ(std::count(hubEntries.begin(), hubEntries.end(), lastBefore), 0);
  // The entry that left this list stays in its other atom's list.
  EXPECT_EQ(Listed(lastBefore->atoms[1]), std::vector<ConstraintRecord*>{lastBefore});
}

TEST_F(Constraints, RemovingTheLastEntryFreesTheList) {
  std::vector<AtomNode*> a = Chain(2);
  ConstraintRecord* record = Bond(a[0], a[1], 5, 1.5);
  ASSERT_NE(FindAtomConstraintList(a[0]), nullptr);
  DeleteConstraint(record);
  EXPECT_EQ(FindAtomConstraintList(a[0]), nullptr);
  EXPECT_EQ(FindAtomConstraintList(a[1]), nullptr);
  EXPECT_EQ(RecordsUnderRoot(), 0);
}

TEST_F(Constraints, TemporaryRecordsAreNotListedOnKeptAtomsAndAllGoAfterABuild) {
  std::vector<AtomNode*> a = Chain(3);
  a[0]->flags |= kAtomKeepPosition;
  ConstraintRecord* temporary = Bond(a[0], a[1], 1, 1.54, kConstraintTemporary);
  EXPECT_EQ(FindAtomConstraintList(a[0]), nullptr);
  EXPECT_EQ(Listed(a[1]), std::vector<ConstraintRecord*>{temporary});
  ConstraintRecord* user = Bond(a[1], a[2], 5, 1.5);
  Bond(a[1], a[2], 1, 1.54, kConstraintTemporary);
  DeleteTemporaryConstraints();
  EXPECT_EQ(RecordsUnderRoot(), 1);
  for (TreeNode* n = GetConstraintRoot()->firstChild; n != nullptr; n = n->nextSibling)
    EXPECT_EQ(static_cast<ConstraintRecord*>(n)->flags & kConstraintTemporary, 0u);
  EXPECT_EQ(FindConstraint(kBondConstraint, a[2], a[1]), user);
}

TEST_F(Constraints, DeletingAnAtomTakesEveryRecordThatNamesIt) {
  std::vector<AtomNode*> a = Chain(4);
  CreateConstraint(5, 3, kTorsionConstraint, 0, RealConstraintValue(1.0), a[0], a[1], a[2], a[3]);
  CreateConstraint(5, 3, kAngleConstraint, 0, RealConstraintValue(1.9), a[0], a[1], a[2]);
  ConstraintRecord* kept = Bond(a[2], a[3], 5, 1.5);
  // a[1] is a middle atom of both: neither is listed on it.
  EXPECT_EQ(FindAtomConstraintList(a[1]), nullptr);
  DeleteAtom(a[1], true);
  EXPECT_EQ(RecordsUnderRoot(), 1);
  EXPECT_EQ(FindConstraint(kBondConstraint, a[2], a[3]), kept);
  // No list keeps a pointer to the freed records.
  EXPECT_EQ(Listed(a[0]).size(), 0u);
  DeleteTemporaryConstraints();
}

TEST_F(Constraints, ARootLostWithTheHeapIsMadeAgain) {
  std::vector<AtomNode*> a = Chain(2);
  Bond(a[0], a[1], 5, 1.5);
  HolderNode* before = GetConstraintRoot();
  ResetObjectHeap();
  SetWorkspace(NewWorkspace());
  HolderNode* after = GetConstraintRoot();
  EXPECT_TRUE(IsObjectPointer(after));
  EXPECT_EQ(after->childCount, 0);
  (void)before;
}

TEST_F(Constraints, GeometryNamesAreTheWordsOfTheirList) {
  EXPECT_STREQ(GetGeometryName(0), "computed");
  EXPECT_STREQ(GetGeometryName(3), "tetrahedral");
  EXPECT_STREQ(GetGeometryName(4), "square-planar");
  EXPECT_STREQ(GetGeometryName(6), "octahedral");
}

}  // namespace

// Rings: the smallest ring through an atom on known ring systems, and the
// aromatic ring records that bonds and atoms drop when they change.
#include "core/rings.h"

#include "core/atom_deletion.h"
#include "core/object_heap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "test_molecules.h"

namespace {

using namespace test_molecules;

class Rings : public StructureTest {
 protected:
  AromaticRingNode* RingRecord(const std::vector<AtomNode*>& atoms) {
    AromaticRingNode* ring = NewAromaticRing();
    ring->atomCount = static_cast<int32_t>(atoms.size());
    for (size_t i = 0; i < atoms.size(); ++i) ring->atoms[i] = atoms[i];
    LinkNode(ring, workspace_, kLinkAppend);
    return ring;
  }
  int RingRecordCount() { return GetNodeCount(kAromaticRingNodeType); }
};

struct RingCase {
  const char* molecule;
  int atom;
  int size;
};

TEST_F(Rings, SmallestRingThroughAnAtomOfKnownMolecules) {
  const RingCase cases[] = {
      {"cyclohexane", 0, 6},
      {"cyclohexane", 3, 6},
      {"naphthalene", 0, 6},
      {"naphthalene", 4, 6},  // fused atom
      {"naphthalene", 7, 6},
      {"norbornane", 0, 5},  // bridgehead
      {"norbornane", 1, 5},  // two-carbon bridge
      {"norbornane", 6, 5},  // one-carbon bridge
      {"cubane", 0, 4},
      {"cubane", 6, 4},
      {"hexane", 2, 0},  // a chain has no ring
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(std::string(c.molecule) + " atom " + std::to_string(c.atom));
    const std::string name = c.molecule;
    std::vector<AtomNode*> atoms = name == "cyclohexane"   ? Cyclohexane()
                                   : name == "naphthalene" ? Naphthalene()
                                   : name == "norbornane"  ? Norbornane()
                                   : name == "cubane"      ? Cubane()
                                                           : Chain(6);
    AtomNode* ring[16] = {};
    const int32_t size = FindSmallestRing(atoms[c.atom], ring, 16);
    ASSERT_EQ(size, c.size);
    if (size == 0) continue;
    // The ring ends at the start atom, its atoms are distinct and each is
    // bonded to the next, the last closing back to the first.
    EXPECT_EQ(ring[size - 1], atoms[c.atom]);
    EXPECT_EQ(std::set<AtomNode*>(ring, ring + size).size(), static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
      EXPECT_NE(GetBondOrder(ring[i], ring[(i + 1) % size]), kNoBond) << "ring step " << i;
    }
  }
}

TEST_F(Rings, RingRecordsAnswerForTheirBondsAndGoWithThem) {
  std::vector<AtomNode*> a = Naphthalene();
  RingRecord({a[0], a[1], a[2], a[3], a[4], a[9]});
  RingRecord({a[4], a[5], a[6], a[7], a[8], a[9]});

  EXPECT_TRUE(IsBondInRing(a[4], a[9]));   // fused bond: in both records
  EXPECT_TRUE(IsBondInRing(a[0], a[3]));   // same record, not bonded: still "in a ring"
  EXPECT_FALSE(IsBondInRing(a[0], a[6]));  // never in one record
  EXPECT_TRUE(IsBondInRing(a[0], a[0]));   // an atom of a record

  DeleteRingsWithBond(a[0], a[1]);
  EXPECT_EQ(RingRecordCount(), 1);
  DeleteRingsOfAtom(a[5]);
  EXPECT_EQ(RingRecordCount(), 0);
}

TEST_F(Rings, LeavingTheAromaticOrderDropsTheRingRecords) {
  struct Case {
    const char* what;
    int request;
    uint8_t order;
  };
  const Case cases[] = {
      {"lower", kLowerBond, kBondSingle},
      {"raise", kRaiseBond, kBondDouble},
      {"set single", kBondSingle, kBondSingle},
      {"remove", kNoBond, kNoBond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AtomNode*> a = RingOf(6, kBondAromatic);
    RingRecord(a);
    const int before = RingRecordCount();
    ASSERT_TRUE(SetBondOrder(a[0], a[1], c.request, true, false, false, true));
    EXPECT_EQ(GetBondOrder(a[0], a[1]), c.order);
    EXPECT_EQ(RingRecordCount(), before - 1);
  }
  // Setting the aromatic order it already has keeps the record.
  std::vector<AtomNode*> a = RingOf(6, kBondAromatic);
  RingRecord(a);
  const int before = RingRecordCount();
  EXPECT_TRUE(SetBondOrder(a[0], a[1], kBondAromatic, true, false, false, true));
  EXPECT_EQ(RingRecordCount(), before);
}

TEST_F(Rings, DeletingAnAtomOrItsMoleculeDropsItsRingRecords) {
  std::vector<AtomNode*> first = RingOf(6, kBondAromatic);
  RingRecord(first);
  std::vector<AtomNode*> second = RingOf(6, kBondAromatic);
  RingRecord(second);
  DeleteAtom(first[2], true);
  EXPECT_EQ(RingRecordCount(), 1);
  DeleteMolecule(FindAncestorOfType(second[0], kMoleculeNodeType), true);
  EXPECT_EQ(RingRecordCount(), 0);
}

// Deleting atoms together drops exactly the ring records one-by-one deletion
// drops: those of whole molecules and of single atoms deleted, and no other.
TEST_F(Rings, DeletingAtomsTogetherDropsTheRingRecordsOfEveryDeletedAtom) {
  struct Case {
    const char* what;
    bool wholeFirst;    // every atom of the first ring's molecule
    int secondAtom;     // one atom of the second ring (-1: none)
    bool inOtherRing;   // the first molecule's atom 0 is also in a ring of two molecules' atoms
    int recordsLeft;    // of the three rings' records and the one across molecules
  };
  const Case cases[] = {
      {"whole molecule", true, -1, false, 2},
      {"one atom", false, 3, false, 2},
      {"whole molecule and one atom", true, 0, false, 1},
      {"a record across molecules", true, -1, true, 2},
      {"nothing of a ring", false, -1, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EndSystem();
    workspace_ = StartEmptySystem();
    std::vector<AtomNode*> first = RingOf(6, kBondAromatic);
    std::vector<AtomNode*> second = RingOf(6, kBondAromatic);
    std::vector<AtomNode*> third = RingOf(6, kBondAromatic);
    RingRecord(first);
    AromaticRingNode* kept = RingRecord(second);
    AromaticRingNode* last = RingRecord(third);
    if (c.inOtherRing) RingRecord({first[0], third[1]});
    std::vector<AtomNode*> listed;
    if (c.wholeFirst) listed = first;
    if (c.secondAtom >= 0) listed.push_back(second[static_cast<size_t>(c.secondAtom)]);
    DeleteAtoms(listed);
    EXPECT_EQ(RingRecordCount(), c.recordsLeft);
    // The third ring is never deleted; its own record stays whatever else goes.
    EXPECT_TRUE(IsObjectPointer(last));
    EXPECT_EQ(IsObjectPointer(kept), c.secondAtom < 0);
    // The per-atom and per-molecule ring deletions work again afterwards.
    DeleteAtom(third[3], true);
    EXPECT_FALSE(IsObjectPointer(last));
  }
}

TEST_F(Rings, RingColourComesFromTheLastAtomTheSettingOrTheLowestElement) {
  std::vector<AtomNode*> a = RingOf(6, kBondAromatic);
  a[5]->element = kN;  // pyridine-like: the lowest element is carbon
  AromaticRingNode* ring = RingRecord(a);

  EXPECT_EQ(GetRingColour(ring), GetElementRecord(kC)->colour);

  test_support::CoreRoles().ringColour = 3;
  EXPECT_EQ(GetRingColour(ring), 3);

  a[5]->point.colourWord = (a[5]->point.colourWord & kProjectAgain) | 5;
  EXPECT_EQ(GetRingColour(ring), 5);

  ring->atomCount = 0;  // a record without atoms takes the setting
  EXPECT_EQ(GetRingColour(ring), 3);
}

}  // namespace

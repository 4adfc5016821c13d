// Restraints on named selections: the commands that set them (checking every
// number before anything changes), the counts per kind and the records the
// computation server is sent.
#include <gtest/gtest.h>

#include <cstring>

#include "command/command_table_fixture.h"
#include "compute/restraints/restraints.h"
#include "core/named_selections.h"
#include "core/selections.h"
#include "core/test_molecules.h"
#include "lexory/ids.h"

namespace {

using cmdtable_test::Assign;
using cmdtable_test::CommandTableTest;

// Builds named selections over a small system of five carbon atoms, sets restraints on them
// through command assignments, and checks both the state left on the selections and the bytes
// collected for sending. The fixture sets up the system and registers the restraint items; its
// helpers then make selections from atom indices and read typed values out of a record. One test
// runs accepted and refused commands in sequence against the same selections, the other follows a
// restraint from creation through counting and collection to being switched off.
class RestraintsTest : public CommandTableTest {
 protected:
  void SetUp() override {
    CommandTableTest::SetUp();
    test_molecules::StartEmptySystem();
    InitSelections();
    RegisterRestraints();
    MoleculeNode* molecule = NewMolecule(GetWorkspace(), nullptr);
    // Atom i sits at (i, i % 2, 0), so its x coordinate equals its index; the computed tether
    // check relies on this.
    for (int i = 0; i < 5; ++i) {
      atoms_.push_back(NewAtom(molecule, test_molecules::kC));
      test_molecules::Place(atoms_.back(), i, i % 2, 0);
    }
  }
  void TearDown() override {
    // The system ends before the base fixture is torn down, the reverse of the order in SetUp.
    test_molecules::EndSystem();
    CommandTableTest::TearDown();
  }

  NamedSelection* Named(const char* name, std::initializer_list<int> members) {
    NamedSelection* s = NewNamedSelection(name);
    for (int i : members) SelectAtomInList(s, 1, kSelectAtoms, 0, atoms_[static_cast<size_t>(i)]);
    return s;
  }

  // Copies the bytes out, so the offset need not be aligned for T. There is no bounds check:
  // callers must assert the size of the record first.
  template <typename T>
  static T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }

  std::vector<AtomNode*> atoms_;
};

TEST_F(RestraintsTest, TheCommandsCheckEveryNumberBeforeAnythingChanges) {
  NamedSelection* bond = Named("bond", {0, 1});
  NamedSelection* angle = Named("angle", {0, 1, 2});
  NamedSelection* torsion = Named("torsion", {0, 1, 2, 3});
  NamedSelection* tether = Named("tether", {4});
  struct Case {
    const char* what;
    int32_t item;
    const char* arguments;
    int32_t error;
  };
  // The order matters, because the cases share their selections: the first gives bond 1.5 and 300,
  // which the later refusals must leave alone.
  const Case cases[] = {
      {"a distance", kItemRestraint, "bond 1.5 300", 0},
      {"a distance of 0", kItemRestraint, "bond 0 300", 12339},
      {"a force constant of 1,000,000", kItemRestraint, "bond 1.5 1000000", 12337},
      {"an angle above 180", kItemRestraint, "angle 180.5 50", 12336},
      {"a torsion of -180", kItemRestraint, "torsion -180 20", 0},
      {"a torsion below -180", kItemRestraint, "torsion -180.5 20", 12336},
      {"a selection that does not exist", kItemRestraint, "nothing 1 1", kErrNoSuchNamedSelection},
      {"one atom is no distance", kItemRestraint, "tether 1 1", kErrRestraintAtomCount},
      {"two atoms are no tether", kItemRestraintTether, "bond 1 2 3 7", kErrTetherAtomCount},
      {"a tether point out of reach", kItemRestraintTether, "tether 1 2 1000000 7", 12339},
      {"a tether to the atom's place", kItemRestraintTether, "tether computed 9", 0},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, since an accepted command may change bond between one refusal and
    // the next.
    const uint32_t flags = bond->restraintFlags;
    const double value = bond->restraintValue;
    EXPECT_EQ(Assign(c.item, c.arguments), c.error) << c.what;
    if (c.error != 0 && c.item == kItemRestraint) {
      EXPECT_EQ(bond->restraintFlags, flags) << c.what << ": nothing half-applied";
      EXPECT_EQ(bond->restraintValue, value) << c.what;
    }
  }
  EXPECT_EQ(bond->restraintFlags, kRestraintDefined);
  EXPECT_EQ(bond->restraintValue, 1.5);
  EXPECT_EQ(bond->forceConstant, 300);
  // The accepted -180 is still there after -180.5 was refused, so the lower limit itself is
  // allowed.
  EXPECT_EQ(torsion->restraintValue, -180);
  EXPECT_EQ(angle->restraintFlags, kRestraintOff) << "refused, still as made";
  EXPECT_EQ(tether->restraintFlags, kRestraintDefined | kRestraintTether | kRestraintTetherComputed);
  // Atom 4 was placed at x = 4; the refused command with the point 1 2 1000000 would have left 1
  // here had it been half applied.
  EXPECT_EQ(tether->tetherPoint[0], 4);
  EXPECT_EQ(tether->forceConstant, 9);
}

TEST_F(RestraintsTest, ActiveRestraintsAreCountedAndSentAsRecords) {
  NamedSelection* bond = Named("bond", {1, 2});
  Named("angle", {0, 1, 2});
  NamedSelection* tether = Named("tether", {3});
  Named("five", {0, 1, 2, 3, 4});
  // The selections of two, three and one atoms count; the one of five atoms fits no kind of
  // restraint.
  EXPECT_EQ(CountRestraintCandidates(), 3);
  int32_t counts[4];
  CountRestraints(counts);
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 4), std::vector<int32_t>({0, 0, 0, 0})) << "new ones are off";
  EXPECT_FALSE(HasActiveRestraints());
  ASSERT_EQ(Assign(kItemRestraint, "bond 1.25 40"), 0);
  ASSERT_EQ(Assign(kItemRestraint, "angle 90 60"), 0);
  ASSERT_EQ(Assign(kItemRestraintTether, "tether 1 2 3 5"), 0);
  CountRestraints(counts);
  // Slot 0 counts tethers, slot 1 distances and slot 2 angles; no selection here has four atoms,
  // so the last slot stays 0.
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 4), std::vector<int32_t>({1, 1, 1, 0}));
  EXPECT_TRUE(HasActiveRestraints());

  const std::vector<uint8_t> distance = CollectRestraints(1);
  ASSERT_EQ(distance.size(), kRestraintRecordBytes);
  EXPECT_EQ(At<int32_t>(distance, 0), 1);
  // Atoms are sent by index from 0: bond holds atoms 1 and 2, and the place after them is 0. The
  // force constant follows at offset 24 and the target value at 32.
  EXPECT_EQ(At<int32_t>(distance, 4), 1);
  EXPECT_EQ(At<int32_t>(distance, 8), 2);
  EXPECT_EQ(At<int32_t>(distance, 12), 0);
  EXPECT_EQ(At<double>(distance, 24), 40);
  EXPECT_EQ(At<double>(distance, 32), 1.25);
  const std::vector<uint8_t> angle = CollectRestraints(2);
  ASSERT_EQ(angle.size(), kRestraintRecordBytes);
  EXPECT_DOUBLE_EQ(At<double>(angle, 32), 3.141592653589793 / 2) << "angles travel in radians";
  const std::vector<uint8_t> point = CollectRestraints(0);
  ASSERT_EQ(point.size(), kRestraintRecordBytes);
  EXPECT_EQ(At<int32_t>(point, 4), 3);
  // A tether has a point in place of a single value, so x, y and z take offsets 32, 40 and 48.
  EXPECT_EQ(std::vector<double>({At<double>(point, 32), At<double>(point, 40), At<double>(point, 48)}),
            std::vector<double>({1, 2, 3}));
  // A restraint switched off is neither counted nor sent, but keeps its values.
  bond->restraintFlags |= kRestraintOff;
  EXPECT_TRUE(CollectRestraints(1).empty());
  EXPECT_EQ(bond->restraintValue, 1.25);
  tether->restraintFlags |= kRestraintOff;
  CountRestraints(counts);
  // With bond and tether off, just the angle in slot 2 is left.
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 4), std::vector<int32_t>({0, 0, 1, 0}));
}

}  // namespace

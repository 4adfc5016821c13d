// Undo and redo keep the user's constraints: a chirality constraint asks for
// the same 3-D sense after Undo, other user constraints come back on the same
// atoms, and the builder's temporary ones are not kept.
#include <cmath>

#include "building/build_services.h"
#include "building/chirality_constraints.h"
#include "building/constraints.h"
#include "file_commands_fixture.h"

namespace files_test {
namespace {

class UndoConstraints : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    ResetBuildServices();
    InstallBuildServices();
  }
  void TearDown() override {
    ResetBuildServices();
    FileTest::TearDown();
  }

  // A tetrahedral carbon made after its neighbours and moved before them.
  std::vector<AtomNode*> Halomethane() {
    MoleculeNode* m = NewMolecule(GetWorkspace(), nullptr);
    const double s = 1.1 / std::sqrt(3.0);
    const double corners[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    const int elements[4] = {1, 9, 35, 17};
    std::vector<AtomNode*> atoms;
    for (int i = 0; i < 4; ++i) {
      atoms.push_back(NewAtom(m, elements[i]));
      test_molecules::Place(atoms.back(), s * corners[i][0], s * corners[i][1], s * corners[i][2]);
    }
    AtomNode* carbon = NewAtom(m, 6);
    LinkNode(carbon, atoms[0], kLinkBefore);
    LinkNode(atoms[1], atoms[0], kLinkBefore);  // fluorine before hydrogen
    RenumberMolecule(m);
    for (AtomNode* n : atoms) SetBondOrder(carbon, n, kBondSingle, true, false, false, true);
    atoms.insert(atoms.begin(), carbon);
    return atoms;
  }

  static AtomNode* Carbon() {
    for (AtomNode* atom : AllAtoms())
      if (atom->element == 6) return atom;
    return nullptr;
  }
};

TEST_F(UndoConstraints, UndoKeepsTheUsersConstraintsAndTheirSense) {
  std::vector<AtomNode*> atoms = Halomethane();
  ASSERT_TRUE(SetChiralityConstraint(atoms[0], true, false, true));
  CreateConstraint(5, 3, kBondConstraint, 0, RealConstraintValue(1.5), atoms[0], atoms[2]);
  CreateConstraint(1, 3, kBondConstraint, kConstraintTemporary, RealConstraintValue(1.1), atoms[0], atoms[1]);
  SaveUndoSnapshot();
  RemoveChiralityConstraint(atoms[0]);
  DeleteTemporaryConstraints();

  UndoEdit();
  AtomNode* carbon = Carbon();
  ASSERT_NE(carbon, nullptr);
  ConstraintRecord* chirality = FindChiralityConstraint(carbon);
  ASSERT_NE(chirality, nullptr);
  EXPECT_FALSE(ChiralityAgreesIn3D(chirality));  // still demands the inverted centre
  ConstraintRecord* bond = nullptr;
  for (int i = 0; i < carbon->neighbourCount; ++i)
    if (carbon->neighbours[i]->element == 9) bond = FindConstraint(kBondConstraint, carbon, carbon->neighbours[i]);
  ASSERT_NE(bond, nullptr);
  EXPECT_DOUBLE_EQ(bond->value.real, 1.5);
  int32_t records = 0;
  for (TreeNode* n = GetConstraintRoot()->firstChild; n != nullptr; n = n->nextSibling) ++records;
  EXPECT_EQ(records, 2);  // the temporary one is not kept

  // Redo returns to the state without the chirality constraint.
  RedoEdit();
  EXPECT_EQ(FindChiralityConstraint(Carbon()), nullptr);
}

}  // namespace
}  // namespace files_test

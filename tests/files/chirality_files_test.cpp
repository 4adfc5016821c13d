// Chirality constraints in the native text: written with the molecules, read
// back with the same sense, also when reading makes the atoms in another
// order than they were made; damaged records are refused.
#include <cmath>
#include <string>

#include "building/build_services.h"
#include "building/chirality_constraints.h"
#include "building/constraints.h"
#include "building/stereochemistry.h"
#include "core/atom_numbering.h"
#include "core/object_heap.h"
#include "kvn_fixture.h"
#include "lexory/ids.h"

namespace kvn_test {
namespace {

class ChiralityKvn : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    ResetBuildServices();
    InstallBuildServices();
  }
  void TearDown() override {
    ResetBuildServices();
    KvnTest::TearDown();
  }

  // The system is emptied whole, its constraints with it.
  void NewDocument() {
    DeleteAllConstraints();
    KvnTest::NewDocument();
  }

  // A bromochlorofluoromethane whose carbon was made last but stands first
  // and whose fluorine stands before the hydrogen made before it, so that
  // reading it back makes its atoms in another order.
  AtomNode* Halomethane() {
    MoleculeNode* m = NewMolecule(workspace_, nullptr);
    const double s = 1.1 / std::sqrt(3.0);
    const double corners[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    const int elements[4] = {1, 9, 35, 17};
    AtomNode* neighbours[4];
    for (int i = 0; i < 4; ++i) {
      neighbours[i] = NewAtom(m, elements[i]);
      Place(neighbours[i], s * corners[i][0], s * corners[i][1], s * corners[i][2]);
    }
    AtomNode* carbon = NewAtom(m, 6);
    Place(carbon, 0, 0, 0);
    LinkNode(carbon, neighbours[0], kLinkBefore);
    LinkNode(neighbours[1], neighbours[0], kLinkBefore);  // fluorine before hydrogen
    RenumberMolecule(m);
    for (AtomNode* n : neighbours) Bond(carbon, n);
    return carbon;
  }

  static AtomNode* OnlyCentre() {
    for (AtomNode* atom : AtomsOf(GetWorkspace()))
      if (atom->element == 6) return atom;
    return nullptr;
  }
};

TEST_F(ChiralityKvn, ConstraintsKeepTheirSenseThroughTheText) {
  for (bool opposite : {false, true}) {
    NewDocument();
    AtomNode* carbon = Halomethane();
    ASSERT_TRUE(SetChiralityConstraint(carbon, opposite, false, true));
    ASSERT_EQ(ChiralityAgreesIn3D(FindChiralityConstraint(carbon)), !opposite);
    const char label = IdentityOrderHandedness(carbon, false);
    const std::string text = Write();
    EXPECT_NE(text.find("\nchirality "), std::string::npos) << text;

    NewDocument();
    ASSERT_EQ(Read(text), 0);
    AtomNode* read = OnlyCentre();
    ASSERT_NE(read, nullptr);
    ConstraintRecord* record = FindChiralityConstraint(read);
    ASSERT_NE(record, nullptr);
    // The atoms were made in file order: the identity order changed ...
    EXPECT_NE(IdentityOrderHandedness(read, false), label);
    // ... and the constraint still asks for the same 3-D sense.
    EXPECT_EQ(ChiralityAgreesIn3D(record), !opposite) << "opposite " << opposite;
    EXPECT_EQ(record->atoms[1]->element, 1);  // the reference is the same atom
    // Written again, the text is the same.
    EXPECT_EQ(Write(), text);
  }
}

TEST_F(ChiralityKvn, ASelectionCarriesOnlyWholeConstraints) {
  AtomNode* carbon = Halomethane();
  SetChiralityConstraint(carbon, false, false, true);
  EXPECT_NE(Write(SelectionOf(AtomsOf(workspace_))).find("chirality"), std::string::npos);
  EXPECT_EQ(Write(SelectionOf({carbon, carbon->neighbours[0]})).find("chirality"), std::string::npos);
}

TEST_F(ChiralityKvn, DamagedRecordsAreRefusedAndWrongAtomsLeftOut) {
  const std::string molecule =
      "mol 1\n"
      "atom 1 - C ** - 0 0 0 0 4 2 s 3 s 4 s 5 s\n"
      "atom 2 - H ** - 0 0.6 0.6 0.6 1 1 s\n"
      "atom 3 - F ** - 0 0.6 -0.6 -0.6 1 1 s\n"
      "atom 4 - Br ** - 0 -0.6 0.6 -0.6 1 1 s\n"
      "atom 5 - Cl ** - 0 -0.6 -0.6 0.6 1 1 s\n"
      "endmol 1\n";
  struct Case {
    const char* record;
    int32_t error;
    bool made;
  } cases[] = {
      {"chirality 1 5 1 1 1 2 1 3 1 4 1 5", 0, true},
      {"chirality 1 5 1 1 1 2 1 3 1 4 1 9", kKvnBadChiralityRecord, false},  // no atom 9
      {"chirality 1 5 1 1 1 2 1 3 1 4", kKvnBadChiralityRecord, false},      // a pair short
      {"chirality 3 5 1 1 1 2 1 3 1 4 1 5", kKvnBadChiralityRecord, false},  // no such sense
      {"chirality 1 7 1 1 1 2 1 3 1 4 1 5", kKvnBadChiralityRecord, false},  // too many atoms
      {"chirality 1", kKvnTooFewFields, false},
      {"chirality 1 5 1 2 1 1 1 3 1 4 1 5", 0, false},  // the hydrogen is no centre
      {"chirality 1 5 1 1 1 2 1 2 1 4 1 5", 0, false},  // an atom twice
  };
  for (const Case& c : cases) {
    NewDocument();
    EXPECT_EQ(Read(molecule + c.record + "\n"), c.error) << c.record;
    int32_t records = 0;
    for (TreeNode* n = GetConstraintRoot()->firstChild; n != nullptr; n = n->nextSibling) ++records;
    EXPECT_EQ(records, c.made ? 1 : 0) << c.record;
  }
}

}  // namespace
}  // namespace kvn_test

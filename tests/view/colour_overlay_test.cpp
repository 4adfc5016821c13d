// Colouring atoms and residues by name, index and dialog, and the
// three-plus-three-atom overlay of one molecule onto another.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "command/menu_dispatcher.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/string_pool.h"
#include "lexory/ids.h"
#include "view/colour_commands.h"
#include "view/molecule_overlay.h"
#include "view/tool_fixture.h"

namespace {

using test_molecules::Bond;
using test_molecules::Place;
namespace win = platform::win;

uint32_t Colour(const AtomNode* atom) { return atom->point.colourWord & kColourIndexMask; }

int32_t RaisedBy(void (*f)()) {
  int32_t id = 0;
  ErrorFrame frame;
  try {
    f();
  } catch (const NumberedError& e) {
    id = e.id;
  }
  PopErrorFrame(1);
  return id;
}

class ColourTest : public tool_test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    m_ = Molecule();
    r1_ = Residue(m_, "ALA");
    r2_ = Residue(m_, "GLY");
    a_ = Atoms(r1_, 2);
    b_ = Atoms(r2_, 2);
    for (AtomNode* atom : {a_[0], a_[1], b_[0], b_[1]}) atom->point.colourWord = 127;
    r1_->point.colourWord = r2_->point.colourWord = 127;
  }
  MoleculeNode* m_ = nullptr;
  ResidueNode* r1_ = nullptr;
  ResidueNode* r2_ = nullptr;
  std::vector<AtomNode*> a_, b_;
};

TEST_F(ColourTest, ColorSelectionTakesNamesWithoutLetterCaseAndRefusesOthers) {
  SelectAtomInCurrentSelection(a_[1]);
  a_[1]->point.colourWord |= kProjectAgain;
  ASSERT_EQ(Assign(kItemColorSelection, "ReD"), 0);
  EXPECT_EQ(Colour(a_[1]), 4u);
  EXPECT_NE(a_[1]->point.colourWord & kProjectAgain, 0u);  // the re-project mark stays
  EXPECT_EQ(Colour(a_[0]), 127u);
  EXPECT_TRUE(view_test::WasAnnounced(kItemAtomColor));

  EXPECT_EQ(Assign(kItemColorSelection, "mauve"), kErrColourName);
  EXPECT_EQ(Colour(a_[1]), 4u);
  ASSERT_EQ(Assign(kItemColorSelection, "by-element"), 0);
  EXPECT_EQ(Colour(a_[1]), 127u);

  // Nothing selected: every atom.
  ClearSelection();
  ColorAtomsByIndex(9);
  for (AtomNode* atom : {a_[0], a_[1], b_[0], b_[1]}) EXPECT_EQ(Colour(atom), 9u);
}

TEST_F(ColourTest, SecondaryColouringOfEveryResidueWithDefaultSetsTheByElementSwitches) {
  ASSERT_EQ(Assign(kItemColorSecondarySelection, "red"), 0);
  EXPECT_EQ(r1_->point.colourWord & kColourIndexMask, 4u);
  EXPECT_FALSE(IsByElementColouring());
  EXPECT_TRUE(IsSecondaryColourSwitchOn());
  ASSERT_EQ(Assign(kItemColorSecondarySelection, "DEFAULT"), 0);
  EXPECT_TRUE(IsByElementColouring());
  EXPECT_EQ(r2_->point.colourWord & kColourIndexMask, 127u);

  // Only the residues of the selection, each once.
  SelectAtomInCurrentSelection(b_[0]);
  SelectAtomInCurrentSelection(b_[1]);
  ColorResiduesByIndex(2, false);
  EXPECT_EQ(r2_->point.colourWord & kColourIndexMask, 2u);
  EXPECT_EQ(r1_->point.colourWord & kColourIndexMask, 127u);
  EXPECT_FALSE(IsByElementColouring());
}

TEST_F(ColourTest, ColourDialogsColourAtomsAndResidues) {
  SelectAtomInCurrentSelection(a_[0]);
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    ASSERT_EQ(number, kAtomColorDialog);
    EXPECT_EQ(win::IsDlgButtonChecked(dialog, kAtomColorFirst), win::BST_CHECKED);
    win::ClickDialogItem(dialog, kAtomColorFirst + 4);  // Cyan, 3
    win::ClickDialogItem(dialog, win::IDOK);
  });
  DispatchMenuCommand(kMenuDisplayColorAtoms);
  EXPECT_EQ(Colour(a_[0]), 3u);
  EXPECT_EQ(Colour(a_[1]), 127u);

  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    ASSERT_EQ(number, kSecondaryColorDialog);
    win::DoubleClickDialogItem(dialog, kResidueColorFirst + 12);  // User4 (11), a double click is OK
  });
  DispatchMenuCommand(kMenuDisplayColorSecondaryStructure);
  EXPECT_EQ(r1_->point.colourWord & kColourIndexMask, 11u);
  EXPECT_EQ(r2_->point.colourWord & kColourIndexMask, 127u);
  EXPECT_TRUE(IsSecondaryColourSwitchOn());
}

class MoleculeOverlayTest : public tool_test::ToolTest {
 protected:
  // A bent four-atom molecule and a copy turned and moved.
  void SetUp() override {
    ToolTest::SetUp();
    first_ = MakeCopy({{0, 0, 0}, {1.5, 0, 0}, {2.0, 1.4, 0}, {3.4, 1.6, 0.8}});
    AffineMatrix motion;
    SetIdentityMatrix(&motion);
    RotateMatrixAboutAxis(0.7, 0, &motion);
    RotateMatrixAboutAxis(-1.9, 2, &motion);
    TranslateMatrix(5, -3, 2, &motion);
    std::vector<Vector3> moved;
    for (AtomNode* atom : first_) {
      Vector3 p{atom->point.x, atom->point.y, atom->point.z};
      TransformPoint(&p, motion);
      moved.push_back(p);
    }
    second_ = MakeCopy(moved);
    // The first molecule in the system's order is the one that moves.
  }
  std::vector<AtomNode*> MakeCopy(const std::vector<Vector3>& points) {
    MoleculeNode* m = Molecule();
    std::vector<AtomNode*> atoms = Atoms(m, 4);
    for (int i = 0; i < 4; ++i) Place(atoms[i], points[i].x, points[i].y, points[i].z);
    for (int i = 0; i < 3; ++i) Bond(atoms[i], atoms[i + 1]);
    UpdateCentreOfMass(m, true);
    return atoms;
  }
  void SelectTriples(const std::vector<int>& firstIndexes, const std::vector<int>& secondIndexes) {
    ClearSelection();
    for (int i : firstIndexes) SelectAtomInCurrentSelection(first_[i]);
    for (int i : secondIndexes) SelectAtomInCurrentSelection(second_[i]);
    NotifySelectionChanged(0);
  }
  std::vector<AtomNode*> first_, second_;
};

TEST_F(MoleculeOverlayTest, OverlayOfATurnedCopyPutsItBackWithinAMillionthOfAnAngstrom) {
  // Selected out of bonded order (the same in both): each triple is put into it.
  SelectTriples({2, 0, 1}, {2, 0, 1});
  AtomNode* six[6];
  ASSERT_TRUE(IsOverlaySelection(six));
  EXPECT_EQ(six[1], first_[1]);
  ASSERT_EQ(RaisedBy(OverlaySelection), 0);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(first_[i]->point.x, second_[i]->point.x, 1e-6);
    EXPECT_NEAR(first_[i]->point.y, second_[i]->point.y, 1e-6);
    EXPECT_NEAR(first_[i]->point.z, second_[i]->point.z, 1e-6);
  }
}

TEST_F(MoleculeOverlayTest, SelectionsThatAreNotTwoTriplesAreRefused) {
  SelectTriples({0, 1, 2, 3}, {0, 1});
  EXPECT_EQ(RaisedBy(OverlaySelection), kErrOverlaySelection);
  SelectTriples({0, 1, 2}, {0, 1});
  EXPECT_EQ(RaisedBy(OverlaySelection), kErrOverlaySelection);
}

TEST_F(MoleculeOverlayTest, CoincidentOrCollinearTriplesMoveNothing) {
  struct Case {
    const char* what;
    Vector3 point;  // the new place of the first copy's atom 2
  };
  const Case cases[] = {{"coincident", {1.5, 0, 0}}, {"collinear", {3.0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place(first_[2], c.point.x, c.point.y, c.point.z);
    const Vector3 before{first_[3]->point.x, first_[3]->point.y, first_[3]->point.z};
    SelectTriples({0, 1, 2}, {0, 1, 2});
    const int32_t beeps = Roles().beeps;
    EXPECT_EQ(RaisedBy(OverlaySelection), 0);
    EXPECT_EQ(LastStatusId(), kStatusOverlayDegenerate);
    EXPECT_EQ(Roles().beeps, beeps + 1);
    EXPECT_EQ(first_[3]->point.x, before.x);
    EXPECT_TRUE(std::isfinite(first_[3]->point.y));
  }
}

}  // namespace

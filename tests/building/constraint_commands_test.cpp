// The constraint dialogs and commands: what they open with, what they leave
// on the atoms, and what they refuse.
#include <gtest/gtest.h>

#include <cmath>

#include "building/build_menu_fixture.h"
#include "building/constraint_commands.h"
#include "building/constraints.h"
#include "lexory/ids.h"

namespace build_test {
namespace {

using build_geometry::kDegree;

class ConstraintCommandsTest : public BuildMenuTest {
 protected:
  void SetUp() override {
    BuildMenuTest::SetUp();
    chain_ = Chain(4);
    for (size_t i = 0; i < chain_.size(); ++i) test_molecules::Place(chain_[i], 1.3 * i, i % 2 ? 0.8 : 0.0, 0.1 * i);
  }

  ConstraintRecord* Angle() { return FindConstraint(kAngleConstraint, chain_[0], chain_[1], chain_[2]); }
  ConstraintRecord* Torsion() {
    return FindConstraint(kTorsionConstraint, chain_[0], chain_[1], chain_[2], chain_[3]);
  }

  std::vector<AtomNode*> chain_;
};

TEST_F(ConstraintCommandsTest, AngleDialogOpensOnTheButtonOfTheExistingValue) {
  struct Case {
    double degrees;
    int button;
  } cases[] = {{120.0, kConstrainComputed + 2}, {180.0, kConstrainComputed + 1}, {90.0, kConstrainComputed + 4},
               {100.0, kConstrainOther}};
  Select({chain_[0], chain_[1], chain_[2]});
  for (const Case& c : cases) {
    EXPECT_EQ(Assign(kItemConstrainBondAngle, std::to_string(c.degrees).c_str()), 0);
    Run(kMenuBuildConstrainBondAngle, kConstrainAngleDialog, [&](win::WindowHandle d) {
      EXPECT_EQ(win::IsDlgButtonChecked(d, c.button), win::BST_CHECKED) << c.degrees;
      if (c.button == kConstrainOther) {
        EXPECT_EQ(win::GetDlgItemText(d, kConstrainValueField), "100");
      }
      EXPECT_EQ(win::IsWindowEnabled(win::GetDlgItem(d, kConstrainValueField)), c.button == kConstrainOther);
      win::ClickDialogItem(d, win::IDCANCEL);
    });
  }
  // Computed removes the constraint and makes none.
  Run(kMenuBuildConstrainBondAngle, kConstrainAngleDialog, [](win::WindowHandle d) {
    win::DoubleClickDialogItem(d, kConstrainComputed);
  });
  EXPECT_EQ(Angle(), nullptr);
}

TEST_F(ConstraintCommandsTest, TorsionDialogSetsExactUserConstraintsThatReplaceEachOther) {
  Select({chain_[0], chain_[1], chain_[2], chain_[3]});
  Run(kMenuBuildConstrainBondTorsion, kConstrainTorsionDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::IsDlgButtonChecked(d, kConstrainComputed), win::BST_CHECKED);
    win::ClickDialogItem(d, kConstrainComputed + 4);  // Gauche-
    EXPECT_EQ(win::GetDlgItemText(d, kConstrainValueField), "-60");
    win::ClickDialogItem(d, win::IDOK);
  });
  ASSERT_NE(Torsion(), nullptr);
  EXPECT_NEAR(Torsion()->value.real, -60 * kDegree, 1e-12);
  EXPECT_EQ(ConstraintLevel(Torsion()->key), kExactLevel);
  EXPECT_EQ(Torsion()->flags & kConstraintTemporary, 0u);
  Run(kMenuBuildConstrainBondTorsion, kConstrainTorsionDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::IsDlgButtonChecked(d, kConstrainComputed + 4), win::BST_CHECKED);
    win::ClickDialogItem(d, kConstrainOther);
    win::TypeDialogItemText(d, kConstrainValueField, "400");  // out of range: stays open
    win::ClickDialogItem(d, win::IDOK);
    EXPECT_TRUE(win::IsWindow(d));
    win::TypeDialogItemText(d, kConstrainValueField, "75");
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_NEAR(Torsion()->value.real, 75 * kDegree, 1e-12);
  // The remembered Other value comes back on a new opening without a constraint.
  EXPECT_EQ(Assign(kItemUnconstrainBondTorsion, ""), 0);
  EXPECT_EQ(Torsion(), nullptr);
  EXPECT_EQ(Assign(kItemUnconstrainBondTorsion, ""), 0);  // none: nothing happens
  Run(kMenuBuildConstrainBondTorsion, kConstrainTorsionDialog, [](win::WindowHandle d) {
    win::ClickDialogItem(d, kConstrainOther);
    EXPECT_EQ(win::GetDlgItemText(d, kConstrainValueField), "75");
    win::ClickDialogItem(d, win::IDCANCEL);
  });
}

TEST_F(ConstraintCommandsTest, LengthDialogStartsFromTheMeasuredDistance) {
  Select({chain_[1], chain_[2]});
  Run(kMenuBuildConstrainBondLength, kConstrainLengthDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::IsDlgButtonChecked(d, kConstrainComputed), win::BST_CHECKED);
    EXPECT_EQ(win::GetDlgItemText(d, kConstrainLengthField), "");
    win::ClickDialogItem(d, kConstrainLengthOther);
    EXPECT_NEAR(std::stod(win::GetDlgItemText(d, kConstrainLengthField)), std::sqrt(1.69 + 0.64 + 0.01), 1e-6);
    win::TypeDialogItemText(d, kConstrainLengthField, "0");  // above 0 only
    win::ClickDialogItem(d, win::IDOK);
    EXPECT_TRUE(win::IsWindow(d));
    win::TypeDialogItemText(d, kConstrainLengthField, "100");
    win::ClickDialogItem(d, win::IDOK);
  });
  const ConstraintRecord* bond = FindConstraint(kBondConstraint, chain_[1], chain_[2]);
  ASSERT_NE(bond, nullptr);
  EXPECT_DOUBLE_EQ(bond->value.real, 100.0);
}

TEST_F(ConstraintCommandsTest, SelectionsThatDoNotFitAreRefused) {
  struct Case {
    std::vector<int> atoms;
    int32_t menu;
    int32_t error;
  } cases[] = {
      {{0, 2}, kMenuBuildConstrainBondLength, kErrConstrainLengthSelection},
      {{0, 1}, kMenuBuildConstrainBondAngle, kErrConstrainAngleSelection},
      {{0, 1, 3}, kMenuBuildConstrainBondAngle, kErrConstrainAngleSelection},
      {{0, 1, 2}, kMenuBuildConstrainBondTorsion, kErrConstrainTorsionSelection},
      {{0, 1}, kMenuBuildConstrainGeometry, kErrSelectAtomsForProperty},
  };
  for (const Case& c : cases) {
    ClearSelection();
    for (int i : c.atoms) SelectInCurrentSelection(1, kSelectAtoms, 0, chain_[static_cast<size_t>(i)]);
    EXPECT_EQ(Run(c.menu, 0, [](win::WindowHandle) {}), c.error) << c.menu;
  }
  Select({chain_[0], chain_[2]});
  EXPECT_EQ(Assign(kItemConstrainBondLength, "1.5"), kErrLengthConstraintSelection);
  EXPECT_EQ(Assign(kItemUnconstrainBondAngle, ""), kErrAngleConstraintSelection);
  EXPECT_EQ(FindConstraint(kBondConstraint, chain_[0], chain_[2]), nullptr);
}

TEST_F(ConstraintCommandsTest, GeometryByNameAndByDialog) {
  Select({chain_[1], chain_[2]});
  EXPECT_EQ(Assign(kItemConstrainGeometry, "TetraHedral"), 0);
  for (AtomNode* atom : {chain_[1], chain_[2]}) {
    const ConstraintRecord* g = FindConstraint(kGeometryConstraint, atom);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->value.words[0], kGeometryTetrahedral);
  }
  EXPECT_EQ(Assign(kItemConstrainGeometry, "pyramid"), kErrUnknownGeometryName);
  EXPECT_EQ(Assign(kItemConstrainGeometry, "computed"), 0);
  EXPECT_EQ(FindConstraint(kGeometryConstraint, chain_[1]), nullptr);
  ClearSelection();
  EXPECT_EQ(Assign(kItemConstrainGeometry, "linear"), kErrNoAtomSelectedForCommand);

  Select({chain_[1]});
  Run(kMenuBuildConstrainGeometry, kConstrainGeometryDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::IsDlgButtonChecked(d, kConstrainComputed), win::BST_CHECKED);
    win::DoubleClickDialogItem(d, kConstrainComputed + kGeometryTrigonal);
  });
  ASSERT_NE(FindConstraint(kGeometryConstraint, chain_[1]), nullptr);
  Run(kMenuBuildConstrainGeometry, kConstrainGeometryDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::IsDlgButtonChecked(d, kConstrainComputed + kGeometryTrigonal), win::BST_CHECKED);
    win::ClickDialogItem(d, win::IDCANCEL);
  });
}

}  // namespace
}  // namespace build_test

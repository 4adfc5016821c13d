// Set Bond Length, Angle and Torsion: the value becomes the one asked for
// and the fixed side of the structure does not move.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "building/bond_geometry.h"
#include "building/build_menu_fixture.h"
#include "lexory/ids.h"

namespace build_test {
namespace {

using build_geometry::kDegree;

class BondGeometryTest : public BuildMenuTest {
 protected:
  // Butane's carbons in a zigzag with one hydrogen on each end carbon.
  void SetUp() override {
    BuildMenuTest::SetUp();
    MoleculeNode* m = Molecule();
    c_[0] = At(m, kC, 0.0, 0.0, 0.0);
    c_[1] = At(m, kC, 1.0, 1.2, 0.0);
    c_[2] = At(m, kC, 2.5, 1.2, 0.3);
    c_[3] = At(m, kC, 3.3, 2.4, 0.9);
    h_[0] = At(m, kH, -1.0, 0.2, 0.1);
    h_[1] = At(m, kH, 4.3, 2.4, 1.2);
    for (int i = 0; i < 3; ++i) test_molecules::Bond(c_[i], c_[i + 1]);
    test_molecules::Bond(c_[0], h_[0]);
    test_molecules::Bond(c_[3], h_[1]);
  }

  std::vector<Vector3> Positions() const {
    std::vector<Vector3> out;
    for (AtomNode* a : test_molecules::AtomsOf(workspace_)) out.push_back(PositionOf(a));
    return out;
  }

  // The atoms that moved since `before`.
  std::set<AtomNode*> Moved(const std::vector<Vector3>& before) const {
    std::set<AtomNode*> moved;
    std::vector<AtomNode*> atoms = test_molecules::AtomsOf(workspace_);
    for (size_t i = 0; i < atoms.size(); ++i)
      if (Distance(PositionOf(atoms[i]), before[i]) > 1e-9) moved.insert(atoms[i]);
    return moved;
  }

  static double Dist(AtomNode* a, AtomNode* b) { return Distance(PositionOf(a), PositionOf(b)); }
  static double Angle(AtomNode* a, AtomNode* b, AtomNode* c) {
    return BondAngle(PositionOf(a), PositionOf(b), PositionOf(c));
  }
  static double Torsion(AtomNode* a, AtomNode* b, AtomNode* c, AtomNode* d) {
    return TorsionAngle(PositionOf(a), PositionOf(b), PositionOf(c), PositionOf(d));
  }

  AtomNode* c_[4] = {};
  AtomNode* h_[2] = {};
};

TEST_F(BondGeometryTest, LengthMovesTheFirstAtomsSideAlongTheBond) {
  Select({c_[1], c_[2]});
  const std::vector<Vector3> before = Positions();
  const double d03 = Dist(c_[0], c_[1]);
  EXPECT_TRUE(SetBondLength(1.54));
  EXPECT_NEAR(Dist(c_[1], c_[2]), 1.54, 1e-9);
  EXPECT_EQ(Moved(before), (std::set<AtomNode*>{c_[0], c_[1], h_[0]}));
  EXPECT_NEAR(Dist(c_[0], c_[1]), d03, 1e-9);  // the moving side is rigid
}

TEST_F(BondGeometryTest, LengthBetweenMoleculesMovesTheFirstAtomsWholeMolecule) {
  AtomNode* lone = At(Molecule(), kO, 3.0, -2.0, 0.0);
  Select({c_[3], lone});
  const std::vector<Vector3> before = Positions();
  EXPECT_TRUE(SetBondLength(5.0));
  EXPECT_NEAR(Dist(c_[3], lone), 5.0, 1e-9);
  EXPECT_EQ(Moved(before), (std::set<AtomNode*>{c_[0], c_[1], c_[2], c_[3], h_[0], h_[1]}));
  EXPECT_NEAR(Dist(c_[0], c_[3]), Distance(before[0], before[3]), 1e-9);
}

TEST_F(BondGeometryTest, AngleTurnsTheFirstEndsSideAboutTheCentre) {
  Select({c_[0], c_[1], c_[2]});
  const std::vector<Vector3> before = Positions();
  EXPECT_TRUE(SetBondAngle(109.5 * kDegree));
  EXPECT_NEAR(Angle(c_[0], c_[1], c_[2]), 109.5 * kDegree, 1e-9);
  EXPECT_EQ(Moved(before), (std::set<AtomNode*>{c_[0], h_[0]}));
  EXPECT_NEAR(Dist(c_[0], c_[1]), Distance(before[0], before[1]), 1e-9);
}

TEST_F(BondGeometryTest, TorsionTurnsTheFarSideAboutTheMiddleBond) {
  for (double target : {180.0, 60.0, -60.0, 0.0, -179.0}) {
    Select({c_[0], c_[1], c_[2], c_[3]});
    const std::vector<Vector3> before = Positions();
    EXPECT_TRUE(SetBondTorsion(target * kDegree));
    EXPECT_NEAR(std::remainder(Torsion(c_[0], c_[1], c_[2], c_[3]) - target * kDegree, 2 * build_geometry::kPi),
                0.0, 1e-9)
        << target;
    for (AtomNode* moved : Moved(before)) EXPECT_TRUE(moved == c_[3] || moved == h_[1]) << target;
    EXPECT_NEAR(Dist(c_[2], c_[3]), 1.5620499351813308, 1e-9);
  }
}

TEST_F(BondGeometryTest, LinearAngleOpensAboutAShiftedArm) {
  MoleculeNode* m = Molecule();
  AtomNode* a = At(m, kC, -1.2, 0, 0);
  AtomNode* b = At(m, kC, 0, 0, 0);
  AtomNode* c = At(m, kC, 1.2, 0, 0);
  test_molecules::Bond(a, b);
  test_molecules::Bond(b, c);
  Select({a, b, c});
  EXPECT_TRUE(SetBondAngle(120 * kDegree));
  EXPECT_NEAR(Angle(a, b, c), 120 * kDegree, 1e-9);
}

TEST_F(BondGeometryTest, RingsAndWrongSelectionsAreRefusedAndNothingMoves) {
  std::vector<AtomNode*> ring = RingOf(6);
  for (size_t i = 0; i < ring.size(); ++i)
    test_molecules::Place(ring[i], std::cos(i * 60 * kDegree) * 1.4, std::sin(i * 60 * kDegree) * 1.4, 0);
  const std::vector<Vector3> before = Positions();
  Select({ring[0], ring[1]});
  EXPECT_FALSE(SetBondLength(1.3));
  Select({ring[0], ring[1], ring[2], ring[3]});
  EXPECT_FALSE(SetBondTorsion(10 * kDegree));
  Select({ring[0], ring[1], ring[2]});
  EXPECT_FALSE(SetBondAngle(100 * kDegree));
  Select({c_[0], c_[2]});  // unbonded in one molecule
  EXPECT_FALSE(SetBondLength(2.0));
  Select({c_[0]});
  EXPECT_FALSE(SetBondLength(2.0));
  EXPECT_TRUE(Moved(before).empty());
  // The errors were shown.
  std::vector<int32_t>& shown = test_molecules::ShownMessages();
  EXPECT_NE(std::find(shown.begin(), shown.end(), kErrSetBondTorsion), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), kErrSetBondAngle), shown.end());
}

TEST_F(BondGeometryTest, AnAngleWithOneRingArmMovesTheOtherArm) {
  std::vector<AtomNode*> ring = RingOf(6);
  for (size_t i = 0; i < ring.size(); ++i)
    test_molecules::Place(ring[i], std::cos(i * 60 * kDegree) * 1.4, std::sin(i * 60 * kDegree) * 1.4, 0);
  AtomNode* methyl = At(ring[0]->parent, kC, 2.9, 0.1, 0.2);
  test_molecules::Bond(ring[0], methyl);
  Select({ring[1], ring[0], methyl});
  EXPECT_TRUE(SetBondAngle(100 * kDegree));
  EXPECT_NEAR(Angle(ring[1], ring[0], methyl), 100 * kDegree, 1e-9);
  EXPECT_NEAR(ring[1]->point.x, std::cos(60 * kDegree) * 1.4, 1e-12);
}

TEST_F(BondGeometryTest, DialogsAndCommandsSetTheValue) {
  Select({c_[1], c_[2]});
  Run(kMenuEditSetBondLength, kSetBondLengthDialog, [](win::WindowHandle d) {
    EXPECT_NEAR(std::stod(win::GetDlgItemText(d, kBondValueField)), 1.5297059, 1e-6);
    win::TypeDialogItemText(d, kBondValueField, "0");  // above 0 only
    win::ClickDialogItem(d, win::IDOK);
    EXPECT_TRUE(win::IsWindow(d));
    win::TypeDialogItemText(d, kBondValueField, "1.4");
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_NEAR(Dist(c_[1], c_[2]), 1.4, 1e-9);
  EXPECT_EQ(Run(kMenuEditSetBondAngle, 0, [](win::WindowHandle) {}), kErrSetBondAngle);

  Select({c_[0], c_[1], c_[2]});
  Run(kMenuEditSetBondAngle, kSetBondAngleDialog, [](win::WindowHandle d) {
    win::TypeDialogItemText(d, kBondValueField, "115");
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_NEAR(Angle(c_[0], c_[1], c_[2]), 115 * kDegree, 1e-9);

  Select({c_[0], c_[1], c_[2], c_[3]});
  const double shown = Torsion(c_[0], c_[1], c_[2], c_[3]) / kDegree;
  Run(kMenuEditSetBondTorsion, kSetBondTorsionDialog, [shown](win::WindowHandle d) {
    EXPECT_NEAR(std::stod(win::GetDlgItemText(d, kBondValueField)), shown, 1e-4);  // seven digits
    win::TypeDialogItemText(d, kBondValueField, "-361");  // out of range: stays open
    win::ClickDialogItem(d, win::IDOK);
    EXPECT_TRUE(win::IsWindow(d));
    win::TypeDialogItemText(d, kBondValueField, "170");
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_NEAR(Torsion(c_[0], c_[1], c_[2], c_[3]), 170 * kDegree, 1e-9);

  Select({c_[0], c_[1], c_[2]});
  EXPECT_EQ(Assign(kItemSetBondAngle, "100"), 0);
  EXPECT_NEAR(Angle(c_[0], c_[1], c_[2]), 100 * kDegree, 1e-9);
  Select({c_[0], c_[1], c_[2], c_[3]});
  EXPECT_EQ(Assign(kItemSetBondTorsion, "-75"), 0);
  EXPECT_NEAR(Torsion(c_[0], c_[1], c_[2], c_[3]), -75 * kDegree, 1e-9);
  Select({c_[2], c_[3]});
  EXPECT_EQ(Assign(kItemSetBondLength, "1.1"), 0);
  EXPECT_NEAR(Dist(c_[2], c_[3]), 1.1, 1e-9);
  EXPECT_NE(Assign(kItemSetBondLength, "0"), 0);  // the item's range
}

TEST_F(BondGeometryTest, EachSetValueHasTheViewRecomputeItsAxesAndTurnsItsRingCircles) {
  struct Case {
    const char* value;
    int first, count;  // the carbons selected
    std::function<bool()> set;
    bool turned;
  };
  const Case cases[] = {
      {"bond length", 1, 2, [] { return SetBondLength(1.54); }, false},
      {"bond angle", 0, 3, [] { return SetBondAngle(100 * kDegree); }, true},
      {"torsion", 0, 4, [] { return SetBondTorsion(60 * kDegree); }, true},
  };
  RecordingBuildView view;
  BuildViewRole().Install(&view);
  for (const Case& c : cases) {
    ClearSelection();
    for (int i = c.first; i < c.first + c.count; ++i) SelectInCurrentSelection(1, kSelectAtoms, 0, c_[i]);
    NotifySelectionChanged(0);
    view.moved = view.turned = 0;
    EXPECT_TRUE(c.set()) << c.value;
    EXPECT_GT(view.moved, 0) << c.value;
    EXPECT_EQ(view.turned > 0, c.turned) << c.value;
  }
  BuildViewRole().Install(nullptr);
}

}  // namespace
}  // namespace build_test

// The colour and style rules every renderer uses.
#include <gtest/gtest.h>

#include <cmath>

#include "view/view_fixture.h"

using namespace test_molecules;

namespace {
class AppearanceRules : public view_test::ViewTest {};
}  // namespace

TEST_F(AppearanceRules, AtomColourBySelectionOwnColourSettingAndElement) {
  MoleculeNode* m = Molecule("m");
  AtomNode* a = NewAtom(m, kO);
  a->point.colourWord = kColourByElement;
  EXPECT_EQ(GetAtomColorIndex(a), GetElementRecord(kO)->colour);
  GetRenderingSettings().atomColor = 3;
  EXPECT_EQ(GetAtomColorIndex(a), 3);
  a->point.colourWord = 5;
  EXPECT_EQ(GetAtomColorIndex(a), 5);
  a->flags |= kAtomSelected;
  EXPECT_EQ(GetAtomColorIndex(a), 2);  // the default selection colour
  GetRenderingSettings().selectionColor = -1;
  EXPECT_EQ(GetAtomColorIndex(a), 5);
}

TEST_F(AppearanceRules, BondColoursOfSelectedPairs) {
  MoleculeNode* m = Molecule("m");
  auto atoms = Atoms(m, 2, kC);
  atoms[0]->point.colourWord = 4;
  atoms[1]->point.colourWord = 1;
  BondColorPair pair = GetBondColorPair(atoms[0], atoms[1]);
  EXPECT_EQ(pair.first, 4);
  EXPECT_EQ(pair.second, 1);
  atoms[0]->flags |= kAtomSelected;
  pair = GetBondColorPair(atoms[0], atoms[1]);
  EXPECT_EQ(pair.first, 4);  // one selected end keeps its colour
  atoms[1]->flags |= kAtomSelected;
  pair = GetBondColorPair(atoms[0], atoms[1]);
  EXPECT_EQ(pair.first, 2);
  EXPECT_EQ(pair.second, 2);
  GetRenderingSettings().selectionColor = -1;
  pair = GetBondColorPair(atoms[0], atoms[1]);
  EXPECT_EQ(pair.first, 4 | 0x20);  // thick pens
  EXPECT_EQ(pair.second, 1 | 0x20);
}

TEST_F(AppearanceRules, AtomAndBondStylesByDisplayStyle) {
  MoleculeNode* m = Molecule("m");
  auto atoms = Atoms(m, 2, kC);
  struct Case {
    int32_t a, b;
    int kind;
    double radius;
  } cases[] = {
      {kMethodSticks, kMethodBalls, 1, 1.0},
      {kMethodBallsAndCylinders, kMethodBallsAndCylinders, 3, 0.125},
      {kMethodOverlappingSpheres, kMethodOverlappingSpheres, 0, 1.7},
      {kMethodOverlappingSpheres, kMethodTubes, 5, 0.25},
      {kMethodOverlappingSpheres, kMethodBalls, 3, 1.0},
      {kMethodTubes, kMethodTubes, 5, 0.25},
      {kMethodBalls, kMethodBalls, 1, 1.0},
  };
  for (const Case& c : cases) {
    atoms[0]->renderMethod = c.a;
    atoms[1]->renderMethod = c.b;
    AtomStyle s = GetBondStyle(atoms[0], atoms[1]);
    EXPECT_EQ(s.kind, c.kind) << c.a << " " << c.b;
    EXPECT_NEAR(s.radius, c.radius, 1e-9) << c.a << " " << c.b;
  }
  // An atom drawn as dots (or sticks and dots) has no body of its own: its
  // dots are its picture, and no drawer is handed a kind it does not know.
  for (int32_t dotted : {kMethodDots, kMethodSticksAndDots}) {
    atoms[0]->renderMethod = dotted;
    EXPECT_EQ(GetAtomStyle(atoms[0]).kind, 0) << dotted;
  }
  atoms[0]->renderMethod = kMethodTubes;
  EXPECT_EQ(GetAtomStyle(atoms[0]).kind, 2);
  EXPECT_DOUBLE_EQ(GetAtomRadiusScale(kMethodBallsAndCylinders, atoms[0]), 0.35);
}

TEST_F(AppearanceRules, MultipleBondOffsetLiesInTheMoleculePlane) {
  MoleculeNode* m = Molecule("m");
  auto atoms = Atoms(m, 3, kC);
  Place(atoms[0], 0, 0, 0);
  Place(atoms[1], 1.4, 0, 0);
  Place(atoms[2], 2.1, 1.2, 0);
  Bond(atoms[0], atoms[1], kBondDouble);
  Bond(atoms[1], atoms[2]);
  Vector3 o = ComputeMultipleBondOffsetVector(atoms[0], atoms[1]);
  EXPECT_NEAR(o.z, 0, 1e-12);
  EXPECT_NEAR(o.x, 0, 1e-12);
  EXPECT_NEAR(std::fabs(o.y), 0.1, 1e-12);  // min(0.1, 0.07143 x 1.4)
  // A lone bond along z falls back to the x axis; short bonds shrink the offset.
  MoleculeNode* n = Molecule("n");
  auto pair = Atoms(n, 2, kC);
  Place(pair[0], 0, 0, 0);
  Place(pair[1], 0, 0, 1.0);
  Bond(pair[0], pair[1], kBondTriple);
  o = ComputeMultipleBondOffsetVector(pair[0], pair[1]);
  EXPECT_NEAR(o.x, 0.07143, 1e-12);
  EXPECT_NEAR(o.y, 0, 1e-12);
}

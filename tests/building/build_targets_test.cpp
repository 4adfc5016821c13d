// Build targets: build classes, ideal bond lengths, default geometry codes,
// and the targets that exact constraints fix.
#include <cmath>

#include "building/build_targets.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "build_fixture.h"
#include "core/atoms_bonds.h"
#include "core/tree_walker.h"

namespace {

using namespace build_test;
using build_geometry::kPi;

class Targets : public BuildTest {
 protected:
  // An atom of `element` with `neighbours` hydrogens bonded singly.
  AtomNode* WithHydrogens(MoleculeNode* molecule, int element, int hydrogens) {
    AtomNode* atom = NewAtom(molecule, element);
    for (int i = 0; i < hydrogens; ++i) test_molecules::Bond(atom, NewAtom(molecule, kH));
    return atom;
  }
};

TEST_F(Targets, BuildClasses) {
  struct Case {
    int element, neighbours, expected;
  } cases[] = {{kH, 1, 1}, {kC, 4, 2}, {kC, 3, 3}, {kC, 2, 4}, {kC, 1, 5}, {kC, 0, 0}, {kN, 3, 6},
               {kN, 2, 7}, {kN, 1, 8}, {kN, 4, 0}, {kO, 2, 9}, {kO, 1, 10}, {kF, 1, 11}, {kS, 2, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(AtomBuildClass(c.element, c.neighbours), c.expected) << c.element << " " << c.neighbours;
}

TEST_F(Targets, IdealBondLengths) {
  MoleculeNode* m = Molecule();
  // Methane-like carbon and a hydrogen: 1.09.
  AtomNode* c4 = WithHydrogens(m, kC, 3);
  AtomNode* h = NewAtom(m, kH);
  test_molecules::Bond(c4, h);
  EXPECT_DOUBLE_EQ(IdealBondLength(c4, h), 1.09);
  EXPECT_DOUBLE_EQ(IdealBondLength(h, c4), 1.09);
  // Carbonyl: a carbon with three neighbours double bonded to an oxygen with one.
  AtomNode* c3 = WithHydrogens(m, kC, 2);
  AtomNode* o = NewAtom(m, kO);
  test_molecules::Bond(c3, o, kBondDouble);
  EXPECT_DOUBLE_EQ(IdealBondLength(c3, o), 1.22);
  // Aromatic C (three neighbours) - N (two neighbours): 1.34.
  AtomNode* ca = WithHydrogens(m, kC, 2);
  AtomNode* n = WithHydrogens(m, kN, 1);
  test_molecules::Bond(ca, n, kBondAromatic);
  EXPECT_DOUBLE_EQ(IdealBondLength(n, ca), 1.34);
  // Sulfur is unclassified: the covalent radii.
  AtomNode* s = NewAtom(m, kS);
  AtomNode* c = WithHydrogens(m, kC, 3);
  test_molecules::Bond(s, c);
  const double radii = GetElementRecord(kS)->covalentRadius + GetElementRecord(kC)->covalentRadius;
  EXPECT_DOUBLE_EQ(IdealBondLength(s, c), radii);
  // A hydrogen bond between classified atoms is 2.0; with an unclassified atom the radii.
  AtomNode* donor = WithHydrogens(m, kO, 1);
  AtomNode* acceptor = WithHydrogens(m, kN, 2);
  test_molecules::Bond(donor, acceptor, kBondHydrogen);
  EXPECT_DOUBLE_EQ(IdealBondLength(donor, acceptor), 2.0);
  test_molecules::Bond(s, acceptor, kBondHydrogen);
  EXPECT_DOUBLE_EQ(IdealBondLength(s, acceptor),
                   GetElementRecord(kS)->covalentRadius + GetElementRecord(kN)->covalentRadius);
}

// Hypervalent and charged groups: the bond order and the formal charges give
// the length, not the covalent radii of single bonds.
TEST_F(Targets, HypervalentAndChargedGroupsTakeTheirBondsLengths) {
  constexpr int kP = 15;
  struct End {
    int element, hydrogens, charge;
  };
  struct Case {
    const char* group;
    End centre;
    std::vector<std::pair<End, int>> others;  // partner and bond order; the first is measured
    double expected;
  } cases[] = {
      {"nitro N=O", {kN, 0, 1}, {{{kO, 0, 0}, kBondDouble}, {{kO, 0, -1}, kBondSingle}, {{kC, 3, 0}, kBondSingle}}, 1.23},
      {"nitro N-O-", {kN, 0, 1}, {{{kO, 0, -1}, kBondSingle}, {{kO, 0, 0}, kBondDouble}, {{kC, 3, 0}, kBondSingle}}, 1.23},
      {"sulfone S=O", {kS, 0, 0}, {{{kO, 0, 0}, kBondDouble}, {{kO, 0, 0}, kBondDouble}, {{kC, 3, 0}, kBondSingle},
                                   {{kC, 3, 0}, kBondSingle}}, 1.44},
      {"phosphate P=O", {kP, 0, 0}, {{{kO, 0, 0}, kBondDouble}, {{kO, 1, 0}, kBondSingle}, {{kO, 1, 0}, kBondSingle},
                                     {{kO, 1, 0}, kBondSingle}}, 1.49},
      {"phosphate P-O-", {kP, 0, 0}, {{{kO, 0, -1}, kBondSingle}, {{kO, 0, 0}, kBondDouble}, {{kO, 1, 0}, kBondSingle},
                                      {{kO, 1, 0}, kBondSingle}}, 1.51},
      {"carboxylate C-O-", {kC, 0, 0}, {{{kO, 0, -1}, kBondSingle}, {{kO, 0, 0}, kBondDouble}, {{kC, 3, 0}, kBondSingle}}, 1.25},
      {"carboxylate C=O", {kC, 0, 0}, {{{kO, 0, 0}, kBondDouble}, {{kO, 0, -1}, kBondSingle}, {{kC, 3, 0}, kBondSingle}}, 1.25},
      {"ammonium N-H", {kN, 0, 1}, {{{kH, 0, 0}, kBondSingle}, {{kH, 0, 0}, kBondSingle}, {{kH, 0, 0}, kBondSingle},
                                    {{kC, 3, 0}, kBondSingle}}, 1.03},
      // Not charged: an acid keeps the lengths of its single and double bonds.
      {"acid C-OH", {kC, 0, 0}, {{{kO, 1, 0}, kBondSingle}, {{kO, 0, 0}, kBondDouble}, {{kC, 3, 0}, kBondSingle}}, 1.36},
      {"acid C=O", {kC, 0, 0}, {{{kO, 0, 0}, kBondDouble}, {{kO, 1, 0}, kBondSingle}, {{kC, 3, 0}, kBondSingle}}, 1.22},
  };
  for (const Case& c : cases) {
    MoleculeNode* m = Molecule();
    AtomNode* centre = WithHydrogens(m, c.centre.element, c.centre.hydrogens);
    centre->formalCharge = c.centre.charge;
    AtomNode* first = nullptr;
    for (const auto& [end, order] : c.others) {
      AtomNode* partner = WithHydrogens(m, end.element, end.hydrogens);
      partner->formalCharge = end.charge;
      test_molecules::Bond(centre, partner, order);
      if (first == nullptr) first = partner;
    }
    EXPECT_NEAR(IdealBondLength(centre, first), c.expected, 1e-9) << c.group;
    EXPECT_NEAR(IdealBondLength(first, centre), c.expected, 1e-9) << c.group;
  }
}

TEST_F(Targets, DefaultGeometryCodes) {
  MoleculeNode* m = Molecule();
  AtomNode* methane = WithHydrogens(m, kC, 4);
  EXPECT_EQ(DefaultAtomGeometry(methane), kGeometryTetrahedral);
  // An amide nitrogen bonded to a carbonyl carbon: trigonal.
  AtomNode* carbonyl = WithHydrogens(m, kC, 1);
  AtomNode* oxygen = NewAtom(m, kO);
  test_molecules::Bond(carbonyl, oxygen, kBondDouble);
  AtomNode* amide = WithHydrogens(m, kN, 2);
  test_molecules::Bond(carbonyl, amide);
  EXPECT_EQ(DefaultAtomGeometry(amide), kGeometryTrigonal);
  EXPECT_EQ(DefaultAtomGeometry(carbonyl), kGeometryTrigonal);
  // An amine nitrogen: tetrahedral (a lone pair).
  AtomNode* amine = WithHydrogens(m, kN, 3);
  EXPECT_EQ(DefaultAtomGeometry(amine), kGeometryTetrahedral);
  // Six fluorines on sulfur, no lone pair left: octahedral.
  AtomNode* sulfur = NewAtom(m, kS);
  for (int i = 0; i < 6; ++i) test_molecules::Bond(sulfur, NewAtom(m, kF));
  EXPECT_EQ(DefaultAtomGeometry(sulfur), kGeometryOctahedral);
  // Acetylene carbons: linear. One neighbour: none.
  AtomNode* c1 = WithHydrogens(m, kC, 1);
  AtomNode* c2 = WithHydrogens(m, kC, 1);
  test_molecules::Bond(c1, c2, kBondTriple);
  EXPECT_EQ(DefaultAtomGeometry(c1), kGeometryLinear);
  AtomNode* hydroxyl = WithHydrogens(m, kO, 1);
  EXPECT_EQ(DefaultAtomGeometry(hydroxyl), 0);
  AddAtomGeometryConstraint(hydroxyl);
  EXPECT_EQ(FindConstraint(kGeometryConstraint, hydroxyl), nullptr);
  AddAtomGeometryConstraint(methane);
  ConstraintRecord* made = FindConstraint(kGeometryConstraint, methane);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->value.words[0], kGeometryTetrahedral);
  EXPECT_EQ(made->flags & kConstraintTemporary, kConstraintTemporary);
  EXPECT_NEAR(GeometryCodeAngle(kGeometryTetrahedral), 109.471 * kPi / 180.0, 1e-12);
}

TEST_F(Targets, ExactConstraintsFixTheTargets) {
  std::vector<AtomNode*> a = Chain(4);
  EXPECT_DOUBLE_EQ(BondLengthTarget(a[0], a[1]), IdealBondLength(a[0], a[1]));
  CreateConstraint(5, 3, kBondConstraint, 0, RealConstraintValue(1.5), a[0], a[1]);
  EXPECT_DOUBLE_EQ(BondLengthTarget(a[1], a[0]), -1.5);
  // A builder (level-1) length does not make a target exact.
  CreateConstraint(1, 3, kBondConstraint, kConstraintTemporary, RealConstraintValue(1.3), a[1], a[2]);
  EXPECT_GT(BondLengthTarget(a[1], a[2]), 0.0);

  CreateConstraint(5, 3, kAngleConstraint, 0, RealConstraintValue(1.8), a[0], a[1], a[2]);
  EXPECT_DOUBLE_EQ(AngleTarget(a[2], a[1], a[0]), -1.8);
  EXPECT_DOUBLE_EQ(IdealAngle(a[0], a[1], a[2]), 1.8);

  // A single bond in the middle: 60 degrees; across a double bond: 0; an
  // exact torsion: its value.
  EXPECT_DOUBLE_EQ(TorsionTarget(a[0], a[1], a[2], a[3]), kPi / 3.0);
  ASSERT_TRUE(SetBondOrder(a[1], a[2], kBondDouble, true, false, false, true));
  EXPECT_DOUBLE_EQ(TorsionTarget(a[0], a[1], a[2], a[3]), 0.0);
  CreateConstraint(5, 3, kTorsionConstraint, 0, RealConstraintValue(2.5), a[3], a[2], a[1], a[0]);
  EXPECT_DOUBLE_EQ(TorsionTarget(a[0], a[1], a[2], a[3]), 2.5);
}

TEST_F(Targets, CrowdedCentresHaveNoAngleTarget) {
  MoleculeNode* m = Molecule();
  AtomNode* sulfur = NewAtom(m, kS);
  std::vector<AtomNode*> f;
  for (int i = 0; i < 6; ++i) {
    f.push_back(NewAtom(m, kF));
    test_molecules::Bond(sulfur, f.back());
  }
  EXPECT_DOUBLE_EQ(AngleTarget(f[0], sulfur, f[1]), 100.0);
  CreateConstraint(5, 3, kGeometryConstraint, 0, CodeConstraintValue(kGeometryOctahedral), sulfur);
  EXPECT_DOUBLE_EQ(AngleTarget(f[0], sulfur, f[1]), -100.0);
  // An exact square-planar geometry gives its angle, negated.
  std::vector<AtomNode*> chain = Chain(3);
  CreateConstraint(5, 3, kGeometryConstraint, 0, CodeConstraintValue(kGeometrySquarePlanar), chain[1]);
  EXPECT_DOUBLE_EQ(AngleTarget(chain[0], chain[1], chain[2]), -kPi / 2.0);
}

TEST_F(Targets, PlacedMarks) {
  MoleculeNode* m = Molecule();
  AtomNode* carbon = NewAtom(m, kC);
  AtomNode* hidden = NewAtom(m, kH);
  test_molecules::Bond(carbon, hidden);
  const uint32_t stamp = NewWalkStamp();
  EXPECT_FALSE(IsAtomPlaced(carbon, stamp));
  carbon->walkStamp = stamp;
  EXPECT_TRUE(IsAtomPlaced(carbon, stamp));
  hidden->flags |= kAtomUnited | kAtomKeepPosition;
  hidden->walkStamp = stamp;
  EXPECT_FALSE(IsAtomPlaced(hidden, stamp));  // a hidden united-atom hydrogen never counts
  ConstraintRecord* bond =
      CreateConstraint(1, 3, kBondConstraint, 0, RealConstraintValue(1.09), carbon, hidden);
  bool flags[kMaxConstraintAtoms];
  EXPECT_EQ(CountPlacedConstraintAtoms(bond, flags, stamp), 1);
  EXPECT_TRUE(flags[0] != flags[1]);
}

}  // namespace

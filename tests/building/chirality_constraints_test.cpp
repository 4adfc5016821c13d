// Chirality constraints: setting from the 3-D sense and from wedge marks, the
// wedge-click cycle, toggling, inversion in place, and the updates after bond
// changes.
#include <string>
#include <vector>

#include "building/chirality_constraints.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "building/stereochemistry.h"
#include "build_fixture.h"
#include "core/atoms_bonds.h"
#include "core/structure_helpers.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"

namespace {

using namespace build_test;
using namespace build_geometry;
using test_molecules::Bond;

ScreenProjection FrontView() {
  ScreenProjection p;
  SetIdentityMatrix(&p.view);
  // Screen y grows downwards, depth away from the viewer.
  p.view.m[1][1] = -1.0;
  p.view.m[2][2] = -1.0;
  return p;
}

class Chirality : public BuildTest {
 protected:
  // Ethane in 3-D: carbons 0 and 1 on the x axis, three hydrogens on each,
  // staggered.
  std::vector<AtomNode*> Ethane() {
    MoleculeNode* m = Molecule();
    AtomNode* c1 = At(m, kC, 0, 0, 0);
    AtomNode* c2 = At(m, kC, 1.54, 0, 0);
    Bond(c1, c2);
    std::vector<AtomNode*> atoms{c1, c2};
    for (int side = 0; side < 2; ++side) {
      AtomNode* c = atoms[static_cast<size_t>(side)];
      const double dx = side == 0 ? -0.36 : 0.36;
      for (int k = 0; k < 3; ++k) {
        const double angle = (side == 0 ? 0.0 : kPi / 3.0) + k * 2.0 * kPi / 3.0;
        AtomNode* h = At(m, kH, c->point.x + dx, std::cos(angle), std::sin(angle));
        Bond(c, h);
        atoms.push_back(h);
      }
    }
    return atoms;
  }

  // The mark on bond a-b: "", "solid a", "hashed a", "solid b", "hashed b".
  std::string Mark(AtomNode* a, AtomNode* b) {
    for (auto [centre, other, name] : {std::tuple{a, b, "a"}, std::tuple{b, a, "b"}}) {
      ConstraintRecord* record = FindChiralityConstraint(centre);
      if (record == nullptr || record->atoms[1] != other) continue;
      return std::string(ChiralityConstraintHolds(record, centre, other, FrontView()) ? "solid " : "hashed ") + name;
    }
    return "";
  }

  int32_t ChiralityRecords() {
    int32_t n = 0;
    for (TreeNode* r = GetConstraintRoot()->firstChild; r != nullptr; r = r->nextSibling)
      if (static_cast<ConstraintRecord*>(r)->type == kChiralityConstraint) ++n;
    return n;
  }
};

TEST_F(Chirality, ClicksOnABondBetweenTwoCentresCycleItsMark) {
  std::vector<AtomNode*> e = Ethane();
  AtomNode *low = e[0], *high = e[1];
  const std::vector<std::string> expected = {"solid a", "hashed a", "solid b", "hashed b", ""};
  for (const std::string& mark : expected) {
    ASSERT_TRUE(ApplyBondChiralityMark(low, high, FrontView()));
    EXPECT_EQ(Mark(low, high), mark);
    EXPECT_LE(ChiralityRecords(), 1);
  }
  // Clicked from the other end the cycle starts at the lower number too.
  ASSERT_TRUE(ApplyBondChiralityMark(high, low, FrontView()));
  EXPECT_EQ(Mark(low, high), "solid a");
}

TEST_F(Chirality, ABondToAHydrogenCyclesSolidHashedNone) {
  std::vector<AtomNode*> e = Ethane();
  AtomNode *carbon = e[0], *hydrogen = e[2];
  for (const char* mark : {"solid a", "hashed a", ""}) {
    ASSERT_TRUE(ApplyBondChiralityMark(carbon, hydrogen, FrontView()));
    EXPECT_EQ(Mark(carbon, hydrogen), mark);
  }
  ASSERT_TRUE(ApplyBondChiralityMark(hydrogen, carbon, FrontView()));
  EXPECT_EQ(Mark(carbon, hydrogen), "solid a");
  // Neither end of an H-H bond can carry a mark.
  MoleculeNode* m = Molecule();
  AtomNode* h1 = At(m, kH, 5, 0, 0);
  AtomNode* h2 = At(m, kH, 5.7, 0, 0);
  Bond(h1, h2);
  EXPECT_FALSE(ApplyBondChiralityMark(h1, h2, FrontView()));
}

TEST_F(Chirality, ANewMarkFromOneEndRemovesTheMarkOfTheOtherEnd) {
  std::vector<AtomNode*> e = Ethane();
  SetChiralityFromBond(e[1], e[0], true, FrontView());
  ASSERT_EQ(Mark(e[0], e[1]), "solid b");
  SetChiralityFromBond(e[0], e[1], false, FrontView());
  EXPECT_EQ(Mark(e[0], e[1]), "hashed a");
  EXPECT_EQ(ChiralityRecords(), 1);
  EXPECT_EQ(LastStatusLine().empty(), false);
  EXPECT_EQ(RaisedBy([&] { SetChiralityFromBond(e[0], e[5], true, FrontView()); }), kErrChiralityNotBonded);
}

TEST_F(Chirality, AWedgeDrawnLikeThe3DStructureAgreesWithIt) {
  // The reference neighbour points at the viewer (+z): a solid wedge there
  // describes the structure as it is.
  for (int mirror = 0; mirror < 2; ++mirror) {
    std::vector<AtomNode*> a = Tetrahedron(kC, {kH, kF, kBr, kCl});
    if (mirror == 1) Mirror();
    AtomNode* towardViewer = nullptr;
    for (size_t i = 1; i < a.size(); ++i)
      if (a[i]->point.z > 0 && (towardViewer == nullptr || a[i]->point.z > towardViewer->point.z))
        towardViewer = a[i];
    ASSERT_NE(towardViewer, nullptr);
    SetChiralityFromBond(a[0], towardViewer, true, FrontView());
    ConstraintRecord* record = FindChiralityConstraint(a[0]);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(ChiralityAgreesIn3D(record)) << "mirror " << mirror;
    EXPECT_EQ(LastStatusLine(), Message(kStatusChiralityFromBondSolid, a[0]->number + 1, towardViewer->number + 1));
    SetChiralityFromBond(a[0], towardViewer, false, FrontView());
    EXPECT_FALSE(ChiralityAgreesIn3D(FindChiralityConstraint(a[0])));
    EXPECT_EQ(LastStatusLine(),
              Message(kStatusChiralityFromBondHashedDisagrees, a[0]->number + 1, towardViewer->number + 1));
  }
}

TEST_F(Chirality, KeepingAndInvertingTheCurrentSense) {
  std::vector<AtomNode*> a = Tetrahedron(kC, {kH, kF, kBr, kCl});
  ASSERT_TRUE(SetChiralityConstraint(a[0], false, false, true));
  EXPECT_TRUE(ChiralityAgreesIn3D(FindChiralityConstraint(a[0])));
  EXPECT_EQ(LastStatusLine(), Message(kStatusChiralitySet, 1, FindChiralityConstraint(a[0])->value.words[0] ? '+' : '-'));
  // A second setter replaces the first.
  ASSERT_TRUE(SetChiralityConstraint(a[0], true, false, true));
  EXPECT_EQ(ChiralityRecords(), 1);
  EXPECT_FALSE(ChiralityAgreesIn3D(FindChiralityConstraint(a[0])));
  RemoveChiralityConstraint(a[0]);
  EXPECT_EQ(ChiralityRecords(), 0);
  EXPECT_EQ(LastStatusLine(), Message(kStatusChiralityRemoved, 1));
}

TEST_F(Chirality, SettersRefuseCentresThatCannotCarryAConstraint) {
  std::vector<AtomNode*> two = Tetrahedron(kC, {kH, kF});
  EXPECT_EQ(RaisedBy([&] { SetChiralityConstraint(two[0], false, false, true); }), kErrChiralityTooFewNeighbours);
  EXPECT_FALSE(SetChiralityConstraint(two[0], false, true, false));  // silent during a build
  std::vector<AtomNode*> five = Tetrahedron(kC, {kH, kF, kCl, kBr});
  Bond(five[0], At(MoleculeOf(five[0]), kO, 0, 0, 3));
  EXPECT_EQ(RaisedBy([&] { SetChiralityConstraint(five[0], false, false, true); }), kErrChiralityTooManyNeighbours);
  MoleculeNode* m = Molecule();
  AtomNode* flat = At(m, kN, 0, 0, 0);
  Bond(flat, At(m, kC, 1, 0, 0));
  Bond(flat, At(m, kO, -0.5, 0.8, 0));
  Bond(flat, At(m, kF, -0.5, -0.8, 0));
  EXPECT_EQ(RaisedBy([&] { SetChiralityConstraint(flat, false, false, true); }), kErrChiralityNoSense);
  // Without raising: a message on the status line and false.
  EXPECT_FALSE(SetChiralityConstraint(flat, false, false, false));
  EXPECT_EQ(LastStatusLine(), Message(kErrChiralityNoSense, flat->number + 1));
  EXPECT_EQ(ChiralityRecords(), 0);
}

TEST_F(Chirality, TogglingAlternatesBetweenNoneAndTheInvertedCentre) {
  std::vector<AtomNode*> a = Tetrahedron(kC, {kH, kF, kBr, kCl});
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ToggleChiralityConstraint(a[0], true));
    ASSERT_NE(FindChiralityConstraint(a[0]), nullptr);
    EXPECT_FALSE(ChiralityAgreesIn3D(FindChiralityConstraint(a[0])));
    ASSERT_TRUE(ToggleChiralityConstraint(a[0], true));
    EXPECT_EQ(FindChiralityConstraint(a[0]), nullptr);
  }
}

TEST_F(Chirality, InvertingARingCarbonSwapsItsSubstituents) {
  // Methylcyclohexane: ring carbon 0 with a methyl and a hydrogen.
  std::vector<AtomNode*> a = Tetrahedron(kC, {kC, kC, kC, kH});
  AtomNode *r2 = a[1], *r6 = a[2], *methyl = a[3], *h = a[4];
  MoleculeNode* m = MoleculeOf(a[0]);
  AtomNode* r = r2;
  for (int i = 0; i < 3; ++i) {
    AtomNode* next = At(m, kC, 3, i, 0);
    Bond(r, next);
    r = next;
  }
  Bond(r, r6);
  for (int i = 0; i < 3; ++i) Bond(methyl, At(m, kH, -2, -2, i));
  SetChiralityConstraint(a[0], false, false, true);
  const Vector3 methylBefore = PositionOf(methyl), hydrogenBefore = PositionOf(h);
  const char before = IdentityOrderHandedness(a[0], false);
  ASSERT_TRUE(InvertStereoCentre(a[0], true));
  EXPECT_NEAR(Length(Unit(PositionOf(h)) - Unit(methylBefore)), 0.0, 1e-9);
  EXPECT_NEAR(Length(Unit(PositionOf(methyl)) - Unit(hydrogenBefore)), 0.0, 1e-9);
  EXPECT_NEAR(Length(PositionOf(h)), Length(hydrogenBefore), 1e-9);  // bond lengths kept
  EXPECT_NE(IdentityOrderHandedness(a[0], false), before);
  // The constraint follows the inverted centre.
  EXPECT_TRUE(ChiralityAgreesIn3D(FindChiralityConstraint(a[0])));
  EXPECT_EQ(LastStatusLine(), Message(kStatusStereoCentreInverted, 1));
}

TEST_F(Chirality, ACentreWithThreeRingBondsOrAFlatOneCannotBeInverted) {
  // Bridgehead of a bicyclic system: three ring bonds.
  std::vector<AtomNode*> a = Tetrahedron(kC, {kC, kC, kC, kH});
  MoleculeNode* m = MoleculeOf(a[0]);
  AtomNode* far = At(m, kC, 3, 0, 0);
  for (int i = 1; i <= 3; ++i) {
    AtomNode* bridge = At(m, kC, 2, i, 0);
    Bond(a[static_cast<size_t>(i)], bridge);
    Bond(bridge, far);
  }
  EXPECT_EQ(RaisedBy([&] { InvertStereoCentre(a[0], true); }), kErrInvertRingCentre);
  EXPECT_FALSE(InvertStereoCentre(a[0], false));
  MoleculeNode* flatMolecule = Molecule();
  AtomNode* flat = At(flatMolecule, kN, 0, 0, 0);
  Bond(flat, At(flatMolecule, kC, 1, 0, 0));
  Bond(flat, At(flatMolecule, kO, -0.5, 0.8, 0));
  Bond(flat, At(flatMolecule, kF, -0.5, -0.8, 0));
  EXPECT_EQ(RaisedBy([&] { InvertStereoCentre(flat, true); }), kErrInvertPlanarCentre);
}

TEST_F(Chirality, RemovingANeighbourRemakesTheConstraintWithTheSameDrawnSense) {
  std::vector<AtomNode*> a = Tetrahedron(kC, {kH, kF, kBr, kCl});
  ScreenProjection front = FrontView();
  SetChiralityFromBond(a[0], a[1], true, front);
  ASSERT_EQ(FindChiralityConstraint(a[0])->count, 5);
  // The view of the test is the current view of the program.
  SetViewMatrix(front.view);
  const bool heldBefore = ChiralityConstraintHolds(FindChiralityConstraint(a[0]), a[0], a[1], front);
  ASSERT_TRUE(SetBondOrder(a[0], a[3], kNoBond, true, false, false, false));  // the bromine goes
  ConstraintRecord* record = FindChiralityConstraint(a[0]);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->count, 4);
  EXPECT_EQ(record->atoms[1], a[1]);
  EXPECT_EQ(ChiralityConstraintHolds(record, a[0], a[1], front), heldBefore);
}

TEST_F(Chirality, ACentreThatGainsADoubleBondLosesItsConstraint) {
  std::vector<AtomNode*> a = Tetrahedron(kC, {kH, kF, kO, kCl});
  SetChiralityConstraint(a[0], false, false, true);
  ASSERT_NE(FindChiralityConstraint(a[0]), nullptr);
  ASSERT_TRUE(SetBondOrder(a[0], a[3], kBondDouble, true, false, false, false));
  EXPECT_EQ(FindChiralityConstraint(a[0]), nullptr);
}

TEST_F(Chirality, ANewHydrogenIsPlacedAlongTheFlatDrawnReference) {
  // A flat sketch: the centre and three neighbours in the z = 0 plane.
  MoleculeNode* m = Molecule();
  AtomNode* c = At(m, kC, 0, 0, 0);
  AtomNode* n1 = At(m, kF, 0, 1.4, 0);
  AtomNode* n2 = At(m, kCl, 1.2, -0.7, 0);
  AtomNode* n3 = At(m, kBr, -1.2, -0.7, 0);
  for (AtomNode* n : {n1, n2, n3}) Bond(c, n);
  SetChiralityFromBond(c, n1, true, FrontView());
  AtomNode* h = At(m, kH, 0, 0, 0);
  Bond(h, c);
  ASSERT_TRUE(PlaceAtomForChirality(h, 0));
  EXPECT_NEAR(h->point.y, 1.09, 1e-9);  // along the reference at the C-H length
  EXPECT_NEAR(h->point.x, 0.0, 1e-9);
}

TEST_F(Chirality, DetachingChiralNeighboursKeepsTheAtom) {
  std::vector<AtomNode*> a = Tetrahedron(kC, {kH, kF, kBr, kCl});
  SetChiralityConstraint(a[0], false, false, true);
  EXPECT_TRUE(DetachChiralNeighbours(a[1]));
  EXPECT_EQ(a[1]->neighbourCount, 0);
  EXPECT_FALSE(DetachChiralNeighbours(a[2]));  // its neighbour lost the constraint with the bond
}

TEST_F(Chirality, StereoCentreCandidates) {
  std::vector<AtomNode*> a = Tetrahedron(kC, {kH, kF, kBr, kCl});
  EXPECT_TRUE(IsStereoCentreCandidate(a[0]));
  EXPECT_TRUE(IsTetrahedralCentre(a[0]));
  EXPECT_FALSE(IsStereoCentreCandidate(a[1]));
  EXPECT_FALSE(IsTetrahedralCentre(a[1]));
  EXPECT_TRUE(NearZeroOrPi(3.1, 0.1));
  EXPECT_FALSE(NearZeroOrPi(1.0, 0.1));
}

}  // namespace

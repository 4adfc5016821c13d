// Stereo centres whose fourth place is a lone pair (phosphines, sulfoxides,
// sulfinates, sulfonium ions): which atoms are such centres, the keep-sense
// constraint over their three neighbours through a build, and a wedge mark
// drawn on one of their bonds.
#include <cmath>
#include <string>
#include <vector>

#include "building/chirality_constraints.h"
#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "building/stereochemistry.h"
#include "build_fixture.h"
#include "core/atoms_bonds.h"
#include "core/view_matrix.h"

namespace {

using namespace build_test;
using namespace build_geometry;
using test_molecules::Bond;

constexpr int kLonePairP = 15;

ScreenProjection LonePairFrontView() {
  ScreenProjection p;
  SetIdentityMatrix(&p.view);
  // Screen y grows downwards, depth away from the viewer.
  p.view.m[1][1] = -1.0;
  p.view.m[2][2] = -1.0;
  return p;
}

// The sign of the triple product of the three neighbours seen from the
// centre: which of the two hands they stand in.
int Hand(const AtomNode* centre, const AtomNode* a, const AtomNode* b, const AtomNode* c) {
  const Vector3 o = PositionOf(centre);
  return Dot(PositionOf(a) - o, Cross(PositionOf(b) - o, PositionOf(c) - o)) > 0.0 ? 1 : -1;
}

// How far the centre stands out of the plane of its three neighbours.
double Pyramid(const AtomNode* centre, const AtomNode* a, const AtomNode* b, const AtomNode* c) {
  const Vector3 normal = Unit(Cross(PositionOf(b) - PositionOf(a), PositionOf(c) - PositionOf(a)));
  return std::fabs(Dot(PositionOf(centre) - PositionOf(a), normal));
}

// A centre's three substituents, each a chain of heavy atoms: the first
// element is bonded to the centre with the given order, the rest follow in
// a line.
struct Arm {
  std::vector<int> elements;
  int order = kBondSingle;
};

struct Case {
  const char* name;
  int centre;
  int charge;
  Arm arms[3];
};

const Case kLonePairCases[] = {
    {"ethyl methyl sulfoxide", kS, 0, {{{kC}}, {{kO}, kBondDouble}, {{kC, kC}}}},
    {"methyl methanesulfinate", kS, 0, {{{kC}}, {{kO}, kBondDouble}, {{kO, kC}}}},
    {"ethylmethylpropylsulfonium", kS, 1, {{{kC}}, {{kC, kC}}, {{kC, kC, kC}}}},
    {"ethylmethylpropylphosphine", kLonePairP, 0, {{{kC}}, {{kC, kC}}, {{kC, kC, kC}}}},
};

class LonePairChirality : public BuildTest {
 protected:
  // The centre at the origin, its arms along three corners of a
  // tetrahedron (the fourth, the lone pair's, left empty); the centre and
  // the first atom of each arm.
  std::vector<AtomNode*> Make(const Case& c) {
    static const double corners[3][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}};
    MoleculeNode* m = Molecule();
    AtomNode* centre = At(m, c.centre, 0, 0, 0);
    centre->formalCharge = c.charge;
    std::vector<AtomNode*> atoms{centre};
    for (int k = 0; k < 3; ++k) {
      AtomNode* previous = centre;
      const Arm& arm = c.arms[k];
      for (size_t i = 0; i < arm.elements.size(); ++i) {
        const double s = 1.5 * static_cast<double>(i + 1) / std::sqrt(3.0);
        AtomNode* atom = At(m, arm.elements[i], s * corners[k][0], s * corners[k][1], s * corners[k][2]);
        Bond(previous, atom, i == 0 ? arm.order : kBondSingle);
        if (i == 0) atoms.push_back(atom);
        previous = atom;
      }
    }
    return atoms;
  }

  // The system emptied for the next case.
  void ClearSystem() {
    TearDown();
    SetUp();
  }

  // Hydrogens completed as Model Build does, then the molecule built.
  static void Build(AtomNode* atom) {
    auto* molecule = FindAncestorAs<MoleculeNode>(atom, kMoleculeNodeType);
    CompleteHydrogensForBuild(false, molecule);
    ClearBuilderAddedMarks(molecule);
    BuildMoleculeModel(molecule);
  }
};

TEST_F(LonePairChirality, PhosphorusAndSulfurWithALonePairAreCentresAndAnAmineIsNot) {
  struct Row {
    const char* name;
    int centre;
    std::vector<int> neighbours;
    std::vector<int> orders;
    int charge;
    bool centreExpected;
  } rows[] = {
      {"a sulfoxide", kS, {kC, kO, kC}, {kBondSingle, kBondDouble, kBondSingle}, 0, true},
      {"a sulfonium ion", kS, {kC, kC, kC}, {kBondSingle, kBondSingle, kBondSingle}, 1, true},
      {"a phosphine", kLonePairP, {kC, kC, kC}, {kBondSingle, kBondSingle, kBondSingle}, 0, true},
      {"a sulfide", kS, {kC, kC}, {kBondSingle, kBondSingle}, 0, false},
      {"a sulfone", kS, {kC, kO, kO, kC}, {kBondSingle, kBondDouble, kBondDouble, kBondSingle}, 0, false},
      {"a phosphine oxide", kLonePairP, {kC, kO, kC, kC}, {kBondSingle, kBondDouble, kBondSingle, kBondSingle}, 0, false},
      {"an amine", kN, {kC, kC, kC}, {kBondSingle, kBondSingle, kBondSingle}, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearSystem();
    std::vector<AtomNode*> atoms = Tetrahedron(row.centre, row.neighbours);
    atoms[0]->formalCharge = row.charge;
    for (size_t i = 0; i < row.orders.size(); ++i) {
      if (row.orders[i] != kBondSingle) SetBondOrder(atoms[0], atoms[i + 1], row.orders[i], true, true, false, false);
    }
    EXPECT_EQ(IsLonePairCentre(atoms[0]), row.centreExpected);
    if (row.centreExpected) {
      EXPECT_TRUE(IsTetrahedralCentre(atoms[0]));
    }
  }
}

// The hand a centre has when its constraint is set comes back in a build
// started from the mirror image; the opposite one is built when asked for.
TEST_F(LonePairChirality, AThreeNeighbourCentreIsBuiltInTheHandItsConstraintAsks) {
  for (const Case& c : kLonePairCases) {
    for (bool opposite : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (opposite ? ", the opposite hand" : ", the hand it has"));
      std::vector<AtomNode*> a = Make(c);
      ASSERT_TRUE(IsLonePairCentre(a[0]));
      const int drawn = Hand(a[0], a[1], a[2], a[3]);
      ASSERT_TRUE(SetChiralityConstraint(a[0], opposite, false, true));
      ConstraintRecord* record = FindChiralityConstraint(a[0]);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->count, 4) << "the centre and its three neighbours";
      Mirror();
      Build(a[0]);
      EXPECT_EQ(a[0]->neighbourCount, 3) << "the lone pair gets no hydrogen";
      EXPECT_EQ(Hand(a[0], a[1], a[2], a[3]), opposite ? -drawn : drawn);
      EXPECT_GT(Pyramid(a[0], a[1], a[2], a[3]), 0.4) << "the centre stands out of its neighbours' plane";
      EXPECT_TRUE(ChiralityAgreesIn3D(FindChiralityConstraint(a[0])));
      ClearSystem();
    }
  }
}

// With every neighbour kept, only the centre moves: it goes to the side of
// its neighbours' plane that its constraint asks for.
TEST_F(LonePairChirality, ACentrePlacedAfterItsNeighboursTakesTheSideItsConstraintAsks) {
  for (const Case& c : kLonePairCases) {
    SCOPED_TRACE(c.name);
    std::vector<AtomNode*> a = Make(c);
    auto* molecule = FindAncestorAs<MoleculeNode>(a[0], kMoleculeNodeType);
    CompleteHydrogensForBuild(false, molecule);
    ClearBuilderAddedMarks(molecule);
    const int drawn = Hand(a[0], a[1], a[2], a[3]);
    ASSERT_TRUE(SetChiralityConstraint(a[0], false, false, true));
    // The centre pushed through its neighbours' plane to the other side.
    const Vector3 middle = (PositionOf(a[1]) + PositionOf(a[2]) + PositionOf(a[3])) * (1.0 / 3.0);
    SetPosition(a[0], middle + (middle - PositionOf(a[0])));
    ASSERT_EQ(Hand(a[0], a[1], a[2], a[3]), -drawn);
    for (AtomNode* atom : test_molecules::AtomsOf(molecule))
      if (atom != a[0]) atom->flags |= kAtomKeepPosition;
    BuildMoleculeModel(molecule);
    EXPECT_EQ(Hand(a[0], a[1], a[2], a[3]), drawn);
    ClearSystem();
  }
}

// A flat drawing of a sulfoxide: clicks on the bond from sulfur to its
// methyl cycle solid, hashed and no mark (the methyl of the drawing cannot
// carry one), and the build gives the hand the wedge shows.
TEST_F(LonePairChirality, AWedgeOnASulfoxideBondCyclesAndIsBuiltAsDrawn) {
  MoleculeNode* m = Molecule();
  AtomNode* sulfur = At(m, kS, 0, 0, 0);
  AtomNode* methyl = At(m, kC, 0.75, -1.3, 0);
  AtomNode* oxygen = At(m, kO, 0.75, 1.3, 0);
  AtomNode* ethyl = At(m, kC, -1.5, 0, 0);
  AtomNode* end = At(m, kC, -2.25, 1.3, 0);
  Bond(sulfur, methyl);
  Bond(sulfur, oxygen, kBondDouble);
  Bond(sulfur, ethyl);
  Bond(ethyl, end);
  const ScreenProjection view = LonePairFrontView();
  // The methyl toward the viewer (solid) or away (hashed): the hand of the
  // drawing read with the methyl lifted out of the page.
  auto drawnHand = [&](double lift) {
    const Vector3 flat = PositionOf(methyl);
    SetPosition(methyl, {flat.x, flat.y, lift});
    const int hand = Hand(sulfur, methyl, oxygen, ethyl);
    SetPosition(methyl, flat);
    return hand;
  };
  const std::vector<Vector3> flat = [&] {
    std::vector<Vector3> p;
    for (AtomNode* atom : {sulfur, methyl, oxygen, ethyl, end}) p.push_back(PositionOf(atom));
    return p;
  }();
  for (const auto& [clicks, lift] : {std::pair{1, 1.0}, std::pair{2, -1.0}}) {
    SCOPED_TRACE(clicks == 1 ? "solid" : "hashed");
    DeleteAllConstraints();
    int i = 0;
    for (AtomNode* atom : {sulfur, methyl, oxygen, ethyl, end}) SetPosition(atom, flat[static_cast<size_t>(i++)]);
    for (int k = 0; k < clicks; ++k) ASSERT_TRUE(ApplyBondChiralityMark(sulfur, methyl, view));
    ConstraintRecord* record = FindChiralityConstraint(sulfur);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->atoms[1], methyl);
    EXPECT_EQ(ChiralityConstraintHolds(record, sulfur, methyl, view), clicks == 1);
    const int wanted = drawnHand(lift);
    Build(sulfur);
    EXPECT_EQ(Hand(sulfur, methyl, oxygen, ethyl), wanted);
    EXPECT_GT(Pyramid(sulfur, methyl, oxygen, ethyl), 0.4);
    for (AtomNode* atom : test_molecules::AtomsOf(m))
      if (atom->element == kH) DeleteAtom(atom, true);
  }
  DeleteAllConstraints();
  ASSERT_TRUE(ApplyBondChiralityMark(sulfur, methyl, view));
  ASSERT_TRUE(ApplyBondChiralityMark(sulfur, methyl, view));
  ASSERT_TRUE(ApplyBondChiralityMark(sulfur, methyl, view));
  EXPECT_EQ(FindChiralityConstraint(sulfur), nullptr) << "the third click takes the mark away";
}

}  // namespace

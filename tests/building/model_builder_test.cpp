// The model builder from drawings: molecules made of atoms and bonds with no
// useful coordinates are built, and the result is checked by its properties
// (bond lengths near their targets, angles, ring shapes, no clashes, the
// sense of stereo centres, hydrogen counts) rather than by fixed coordinates.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "building/angle_rules.h"
#include "building/build_targets.h"
#include "building/chirality_constraints.h"
#include "building/cleanup_minimisation.h"
#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "building/stereochemistry.h"
#include "build_fixture.h"
#include "core/atoms_bonds.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "lexory/ids.h"

namespace {

using namespace build_test;
using namespace build_geometry;
using test_molecules::AtomsOf;
using test_molecules::Bond;

// Radians in one degree. The geometry helpers return angles in radians, so the tests divide by
// this to compare, and to report failures, in degrees: an angle of kPi / 2 becomes 90.
constexpr double kBuilderDeg = kPi / 180.0;

// Looks only in a's list, where neighbours[i] and bondOrders[i] describe the same link. An entry
// whose order is 0 does not count as a bond, so finding b in the list is not enough by itself.
bool Bonded(const AtomNode* a, const AtomNode* b) {
  for (int32_t i = 0; i < a->neighbourCount; ++i)
    if (a->neighbours[i] == b && a->bondOrders[i] != 0) return true;
  return false;
}

// True when the two atoms are a bond angle apart: some neighbour of a is bonded to b. An atom with
// a bonded neighbour also shares it with itself, so callers pass two different atoms.
bool ShareNeighbour(const AtomNode* a, const AtomNode* b) {
  for (int32_t i = 0; i < a->neighbourCount; ++i)
    if (Bonded(a->neighbours[i], b)) return true;
  return false;
}

// Most tests here follow one path: make a molecule from a graph, Flatten it so that its
// coordinates hold no answer, Build it, then judge it with the Expect helpers. Tests that loop
// over cases call ClearSystem at the end of each one, so that atoms and constraints of one case
// cannot reach the next.
class ModelBuilder : public ModelBuildTest {
 protected:
  // Every atom of the molecule drawn flat: on a small circle in the x-y
  // plane, as a sketch leaves them.
  static void Flatten(TreeNode* node) {
    std::vector<AtomNode*> atoms = AtomsOf(node);
    for (size_t i = 0; i < atoms.size(); ++i) {
      // The atoms are spaced evenly in listing order, so no two coincide. The radius does not grow
      // with the count: six atoms end up 1.5 apart, but eighteen only about 0.52, far closer than
      // a sound model allows. With no atoms the loop does not run, so nothing is divided by zero.
      const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(atoms.size());
      test_molecules::Place(atoms[i], 1.5 * std::cos(t), 1.5 * std::sin(t), 0.0);
    }
  }

  // Hydrogens completed as Model Build does, then the molecule built.
  int32_t Build(MoleculeNode* molecule) {
    // Hydrogens come first because the builder places the atoms the molecule already has; its
    // return value is later compared with a count that includes them. The marks are cleared
    // between the two steps, before the builder runs.
    CompleteHydrogensForBuild(false, molecule);
    ClearBuilderAddedMarks(molecule);
    return BuildMoleculeModel(molecule);
  }

  // The system emptied for the next case.
  void ClearSystem() {
    // The test framework itself calls SetUp before a test and TearDown after it. Running the pair
    // in this order inside a test keeps the calls alternating. Atom and molecule pointers from
    // before the call belong to the old system, so each case must fetch its own.
    TearDown();
    SetUp();
  }

  static MoleculeNode* MoleculeOf(AtomNode* atom) {
    return FindAncestorAs<MoleculeNode>(atom, kMoleculeNodeType);
  }

  // The checks every built molecule must pass.
  static void ExpectSoundGeometry(TreeNode* node, const std::string& name) {
    std::vector<AtomNode*> atoms = AtomsOf(node);
    for (AtomNode* a : atoms) {
      for (int32_t i = 0; i < a->neighbourCount; ++i) {
        AtomNode* b = a->neighbours[i];
        // Each bond is listed at both of its atoms. Taking only the direction in which a comes
        // first in identity order measures and reports it once.
        if (!PrecedesInIdentityOrder(a, b)) continue;
        const double d = Distance(PositionOf(a), PositionOf(b));
        EXPECT_NEAR(d, IdealBondLength(a, b), 0.12) << name << ": bond " << a->number << "-" << b->number;
      }
    }
    for (size_t i = 0; i < atoms.size(); ++i) {
      for (size_t j = i + 1; j < atoms.size(); ++j) {
        // Pairs one or two bonds apart are skipped, because bond lengths and angles settle their
        // distance. The first pairs tested for a clash are therefore those three bonds apart,
        // along with atoms not connected at all.
        if (Bonded(atoms[i], atoms[j]) || ShareNeighbour(atoms[i], atoms[j])) continue;
        EXPECT_GT(Distance(PositionOf(atoms[i]), PositionOf(atoms[j])), 1.6)
            << name << ": atoms " << atoms[i]->number << " and " << atoms[j]->number << " clash";
      }
    }
  }

  // Every angle at an atom of geometry code 3 (tetrahedral) or 2 (trigonal)
  // near the code's angle, or the angle rules' where they give one (a
  // (Z)-alkene's C=C-C opened to 128 degrees, an ester's C-C(=O)-O 110).
  static void ExpectIdealAngles(TreeNode* node, const std::string& name, double tolerance) {
    for (AtomNode* q : AtomsOf(node)) {
      const int32_t code = DefaultAtomGeometry(q);
      // Other geometry codes, such as that of a linear atom, are passed over here, so a molecule
      // can go through this check with some of its angles untested.
      if (code != 2 && code != 3) continue;
      for (int32_t i = 0; i < q->neighbourCount; ++i)
        for (int32_t j = i + 1; j < q->neighbourCount; ++j) {
          // A result of zero or less means the rules have nothing for this triple, and the general
          // angle of the geometry code is used instead. The tolerance is in degrees, as both sides
          // are converted before they are compared.
          const double rule = RuleAngle(q->neighbours[i], q, q->neighbours[j]);
          const double ideal = rule > 0.0 ? rule : GeometryCodeAngle(code);
          const double angle = BondAngle(PositionOf(q->neighbours[i]), PositionOf(q), PositionOf(q->neighbours[j]));
          EXPECT_NEAR(angle / kBuilderDeg, ideal / kBuilderDeg, tolerance) << name << ": angle at atom " << q->number;
        }
    }
  }

  static int32_t CountElement(TreeNode* node, int element) {
    int32_t n = 0;
    for (AtomNode* atom : AtomsOf(node))
      if (atom->element == element) ++n;
    return n;
  }
};

TEST_F(ModelBuilder, ChainsAndBranchesGetIdealLengthsAndAngles) {
  // The bonds refer to atoms by their index in elements, and a bond written with two numbers takes
  // the default order of GraphBond. The hydrogens are the total for the finished molecule: propyne
  // has three on its methyl and one on the end of the triple bond, so 4.
  struct Case {
    const char* name;
    std::vector<int> elements;
    std::vector<StructureTest::GraphBond> bonds;
    int hydrogens;
  } cases[] = {
      {"ethane", {kC, kC}, {{0, 1}}, 6},
      {"hexane", {kC, kC, kC, kC, kC, kC}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, 14},
      {"neopentane", {kC, kC, kC, kC, kC}, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, 12},
      {"ethanol", {kC, kC, kO}, {{0, 1}, {1, 2}}, 6},
      {"methylamine", {kC, kN}, {{0, 1}}, 5},
      {"acetone", {kC, kC, kC, kO}, {{0, 1}, {1, 2}, {1, 3, kBondDouble}}, 6},
      {"propyne", {kC, kC, kC}, {{0, 1}, {1, 2, kBondTriple}}, 4},
  };
  for (const Case& c : cases) {
    MoleculeNode* m = Molecule();
    std::vector<AtomNode*> atoms;
    for (int e : c.elements) atoms.push_back(NewAtom(m, e));
    for (const auto& b : c.bonds) Bond(atoms[static_cast<size_t>(b.a)], atoms[static_cast<size_t>(b.b)], b.order);
    // Only the listed atoms exist at this point, so only they lie on the circle. The hydrogens are
    // added inside Build.
    Flatten(m);
    const int32_t placed = Build(m);
    EXPECT_EQ(CountElement(m, kH), c.hydrogens) << c.name;
    // The builder reports how many atoms it placed. Equality with the whole molecule, hydrogens
    // included, shows that none was passed over.
    EXPECT_EQ(placed, CountAtomsInNode(m)) << c.name;
    ExpectSoundGeometry(m, c.name);
    ExpectIdealAngles(m, c.name, 6.0);
    // The builder may use constraints of its own while it works. These molecules were given none,
    // so anything left under the root would have come from the build.
    EXPECT_EQ(GetConstraintRoot()->firstChild, nullptr) << c.name << ": temporary constraints remain";
    ClearSystem();
  }
}

TEST_F(ModelBuilder, RingsOfThreeToSixCloseWithTheirBondLengths) {
  // Ideal angles are not asked for here, since a small ring cannot have them: the angles inside a
  // three-membered ring are 60 degrees, far from tetrahedral. Lengths and clashes are still
  // checked.
  for (int size = 3; size <= 6; ++size) {
    std::vector<AtomNode*> ring = RingOf(size);
    MoleculeNode* m = MoleculeOf(ring[0]);
    Flatten(m);
    Build(m);
    const std::string name = "ring of " + std::to_string(size);
    // Each atom of a saturated carbon ring spends two bonds on the ring and has two left for
    // hydrogens, so three atoms give 6 and six give 12.
    EXPECT_EQ(CountElement(m, kH), 2 * size) << name;
    ExpectSoundGeometry(m, name);
    ClearSystem();
  }
}

// The far sides of seven- and eight-membered rings (and their hydrogens)
// stay apart.
TEST_F(ModelBuilder, RingsOfSevenAndEightHaveNoClashes) {
  for (int size = 7; size <= 8; ++size) {
    std::vector<AtomNode*> ring = RingOf(size);
    MoleculeNode* m = MoleculeOf(ring[0]);
    Flatten(m);
    Build(m);
    ExpectSoundGeometry(m, "ring of " + std::to_string(size));
    ClearSystem();
  }
}

// Cyclohexane and decalin drawn flat come out as chairs, not flat.
TEST_F(ModelBuilder, SixRingsTakeChairsAndFusedRingsStayTrans) {
  // Cyclohexane: a chair, every ring torsion near 60 degrees in size and
  // alternating in sign.
  std::vector<AtomNode*> ring = Cyclohexane();
  Flatten(MoleculeOf(ring[0]));
  Build(MoleculeOf(ring[0]));
  ExpectSoundGeometry(MoleculeOf(ring[0]), "cyclohexane");
  ExpectIdealAngles(MoleculeOf(ring[0]), "cyclohexane", 6.0);
  for (int i = 0; i < 6; ++i) {
    // Torsion i runs over atoms i to i + 3, wrapped round the ring: for i = 5 it is 5, 0, 1, 2,
    // and the next one is 0, 1, 2, 3. The alternation is thus also checked across the point where
    // the numbering closes.
    const double t = TorsionAngle(PositionOf(ring[i]), PositionOf(ring[(i + 1) % 6]), PositionOf(ring[(i + 2) % 6]),
                                  PositionOf(ring[(i + 3) % 6]));
    const double next = TorsionAngle(PositionOf(ring[(i + 1) % 6]), PositionOf(ring[(i + 2) % 6]),
                                     PositionOf(ring[(i + 3) % 6]), PositionOf(ring[(i + 4) % 6]));
    EXPECT_NEAR(std::fabs(t) / kBuilderDeg, 57.0, 8.0) << "torsion " << i;
    // A negative product means opposite signs. Size and sign are both needed: a flat ring fails on
    // size, as its torsions are near 0, and a boat fails because some of its torsions are near 0
    // and neighbouring ones can share a sign.
    EXPECT_LT(t * next, 0.0) << "torsions " << i << " and " << i + 1 << " alternate";
  }
  ClearSystem();

  // trans-Decalin: two chairs fused trans, whatever order the atoms come in
  // (as drawn here, and as a file numbers them walking around the rings).
  struct Order {
    // One skeleton under different numberings. For the check across the fusion to work, the first
    // ring must not list fusedB just before fusedA, and the second must not list fusedA just
    // before fusedB; otherwise the step back would land on the shared bond itself.
    const char* name;
    std::vector<GraphBond> bonds;
    int fusedA, fusedB;                  // the shared bond
    std::vector<int> first, second;      // each ring in ring order
  } orders[] = {
      {"drawn", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 9}, {9, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}, 4, 9,
       {0, 1, 2, 3, 4, 9}, {4, 5, 6, 7, 8, 9}},
      {"walked", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 3}, {8, 9}, {9, 0}}, 3, 8,
       {0, 1, 2, 3, 8, 9}, {3, 4, 5, 6, 7, 8}},
      {"numbered", {{0, 1}, {1, 2}, {3, 2}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {8, 7}, {8, 9}, {9, 0}, {8, 3}}, 3, 8,
       {0, 1, 2, 3, 8, 9}, {3, 4, 5, 6, 7, 8}},
  };
  for (const Order& o : orders) {
    std::vector<AtomNode*> decalin = Graph(10, o.bonds);
    Flatten(MoleculeOf(decalin[0]));
    Build(MoleculeOf(decalin[0]));
    ExpectSoundGeometry(MoleculeOf(decalin[0]), std::string("decalin ") + o.name);
    for (const std::vector<int>* ring : {&o.first, &o.second})
      for (int i = 0; i < 6; ++i) {
        // Position of the ring atom k steps on from atom i, wrapping at six. The ring holds atom
        // indices, so there are two lookups: place in the ring, then atom in the molecule.
        auto at = [&](int k) { return PositionOf(decalin[static_cast<size_t>((*ring)[static_cast<size_t>((i + k) % 6)])]); };
        const double t = TorsionAngle(at(0), at(1), at(2), at(3));
        const double next = TorsionAngle(at(1), at(2), at(3), at(4));
        EXPECT_NEAR(std::fabs(t) / kBuilderDeg, 57.0, 10.0) << o.name << " ring torsion " << i;
        EXPECT_LT(t * next, 0.0) << o.name << " ring torsions " << i << " and " << i + 1 << " alternate: a chair";
      }
    // The ring atoms beside the shared bond, one from each ring, are anti.
    const int a = o.first[(std::find(o.first.begin(), o.first.end(), o.fusedA) - o.first.begin() + 5) % 6];
    const int b = o.second[(std::find(o.second.begin(), o.second.end(), o.fusedB) - o.second.begin() + 5) % 6];
    const double across = TorsionAngle(PositionOf(decalin[static_cast<size_t>(a)]), PositionOf(decalin[static_cast<size_t>(o.fusedA)]),
                                       PositionOf(decalin[static_cast<size_t>(o.fusedB)]), PositionOf(decalin[static_cast<size_t>(b)]));
    // The absolute value is taken because an anti torsion may come out just under 180 or just
    // above -180.
    EXPECT_NEAR(std::fabs(across) / kBuilderDeg, 180.0, 20.0) << o.name << ": the fusion is trans";
    ClearSystem();
  }
}

// Saturated rings whose atoms carry chirality constraints are still built as
// chairs, and the constraints hold: the fusion of decalin turns cis when one
// shared atom is inverted, and a substituted cyclohexane keeps its cis or
// trans substituents.
TEST_F(ModelBuilder, ChairsKeepTheChiralityOfTheirRingAtoms) {
  // Turning both shared atoms of trans-decalin gives its mirror image, still trans, while turning
  // only one gives cis; the cis field follows from the inverted list in this way. Cases without a
  // shared bond fill across with -1, which skips the fusion check.
  struct Case {
    const char* name;
    int count;
    std::vector<GraphBond> bonds;
    std::vector<std::vector<int>> rings;  // each in ring order
    std::vector<int> inverted;             // centres whose sense is turned
    std::vector<int> centres;              // every constrained centre
    int across[4];                         // the ring torsions about the shared bond
    bool cis;
  } cases[] = {
      {"trans-decalin kept", 10,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 9}, {9, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}},
       {{0, 1, 2, 3, 4, 9}, {4, 5, 6, 7, 8, 9}}, {}, {4, 9}, {3, 5, 0, 8}, false},
      {"trans-decalin mirrored", 10,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 9}, {9, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}},
       {{0, 1, 2, 3, 4, 9}, {4, 5, 6, 7, 8, 9}}, {4, 9}, {4, 9}, {3, 5, 0, 8}, false},
      {"cis-decalin", 10,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 9}, {9, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}},
       {{0, 1, 2, 3, 4, 9}, {4, 5, 6, 7, 8, 9}}, {9}, {4, 9}, {3, 5, 0, 8}, true},
      {"cis-decalin walked", 10,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 3}, {8, 9}, {9, 0}},
       {{0, 1, 2, 3, 8, 9}, {3, 4, 5, 6, 7, 8}}, {3}, {3, 8}, {2, 4, 9, 7}, true},
      {"1,4-dimethylcyclohexane turned", 8, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {3, 7}},
       {{0, 1, 2, 3, 4, 5}}, {3}, {0, 3}, {-1, -1, -1, -1}, false},
      {"1,2-dimethylcyclohexane turned", 8, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {1, 7}},
       {{0, 1, 2, 3, 4, 5}}, {1}, {0, 1}, {-1, -1, -1, -1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AtomNode*> atoms = Graph(c.count, c.bonds);
    MoleculeNode* m = MoleculeOf(atoms[0]);
    Flatten(m);
    Build(m);
    // The constraints from the built molecule, some asking for the other
    // sense; then the molecule drawn flat again and rebuilt.
    for (int centre : c.centres) {
      // The first build supplies a real shape from which each centre's sense can be read. Centres
      // in the inverted list are then asked for the opposite of what was built, the others for the
      // same.
      const bool invert = std::find(c.inverted.begin(), c.inverted.end(), centre) != c.inverted.end();
      ASSERT_TRUE(SetChiralityConstraint(atoms[static_cast<size_t>(centre)], invert, false, true)) << centre;
    }
    // The flat drawing wipes out the shape of the first build, so the senses can now come only
    // from the constraints. This time the circle also holds the hydrogens that the first build
    // completed.
    Flatten(m);
    Build(m);
    ExpectSoundGeometry(m, c.name);
    // The constraints set above are meant to last, unlike the builder's temporary ones, so they
    // must still be found after the rebuild and must agree with the new coordinates.
    for (int centre : c.centres)
      EXPECT_TRUE(ChiralityAgreesIn3D(FindChiralityConstraint(atoms[static_cast<size_t>(centre)]))) << centre;
    auto at = [&](int k) { return PositionOf(atoms[static_cast<size_t>(k)]); };
    for (const std::vector<int>& ring : c.rings)
      for (int i = 0; i < 6; ++i) {
        const double t = TorsionAngle(at(ring[i]), at(ring[(i + 1) % 6]), at(ring[(i + 2) % 6]), at(ring[(i + 3) % 6]));
        const double next =
            TorsionAngle(at(ring[(i + 1) % 6]), at(ring[(i + 2) % 6]), at(ring[(i + 3) % 6]), at(ring[(i + 4) % 6]));
        EXPECT_NEAR(std::fabs(t) / kBuilderDeg, 57.0, 10.0) << "ring torsion " << i;
        EXPECT_LT(t * next, 0.0) << "ring torsions " << i << " and " << i + 1 << " alternate: a chair";
      }
    if (c.across[0] >= 0) {
      // About the shared bond (c.across: the first ring's atom, the second
      // ring's atom beside one shared atom, then those beside the other):
      // both rings turn the same way when cis, opposite ways when trans.
      const int x = c.rings[0][static_cast<size_t>((std::find(c.rings[0].begin(), c.rings[0].end(), c.across[0]) -
                                                    c.rings[0].begin() + 1) % 6)];
      // The shared atoms are x, one step after across[0] in the first ring, and y, one step before
      // across[2]. For {3, 5, 0, 8} in the ring 0, 1, 2, 3, 4, 9, x is atom 4 and y is atom 9, so
      // the torsions compared are 3-4-9-0 and 5-4-9-8.
      const int y = c.rings[0][static_cast<size_t>((std::find(c.rings[0].begin(), c.rings[0].end(), c.across[2]) -
                                                    c.rings[0].begin() + 5) % 6)];
      const double first = TorsionAngle(at(c.across[0]), at(x), at(y), at(c.across[2]));
      const double second = TorsionAngle(at(c.across[1]), at(x), at(y), at(c.across[3]));
      EXPECT_EQ(first * second > 0, c.cis) << first / kBuilderDeg << " and " << second / kBuilderDeg;
    }
    ClearSystem();
  }
}

TEST_F(ModelBuilder, AromaticRingsAreFlat) {
  // Benzene and naphthalene.
  for (bool fused : {false, true}) {
    // Both molecules are given with aromatic bonds or as the fixture makes them, and each ring
    // carbon not shared by two rings should get one hydrogen: 6 for benzene, 8 for naphthalene,
    // whose two shared carbons have none.
    std::vector<AtomNode*> atoms = fused ? Naphthalene() : RingOf(6, kBondAromatic);
    MoleculeNode* m = MoleculeOf(atoms[0]);
    Flatten(m);
    Build(m);
    const std::string name = fused ? "naphthalene" : "benzene";
    EXPECT_EQ(CountElement(m, kH), fused ? 8 : 6) << name;
    ExpectSoundGeometry(m, name);
    ExpectIdealAngles(m, name, 6.0);
    // Walks every chain a-b-c-d that starts at one of the fixture's atoms. The neighbour lists
    // include the added hydrogens, so these must lie in the plane too. Stepping straight back, or
    // closing on a, is skipped because four different atoms are needed for a torsion.
    for (AtomNode* a : atoms)
      for (int32_t i = 0; i < a->neighbourCount; ++i) {
        AtomNode* b = a->neighbours[i];
        for (int32_t j = 0; j < b->neighbourCount; ++j) {
          AtomNode* c = b->neighbours[j];
          if (c == a) continue;
          for (int32_t k = 0; k < c->neighbourCount; ++k) {
            AtomNode* d = c->neighbours[k];
            if (d == b || d == a) continue;
            const double t = TorsionAngle(PositionOf(a), PositionOf(b), PositionOf(c), PositionOf(d));
            // The sine is near zero both at 0 and at 180 degrees, and a flat ring has torsions of
            // both kinds. The limit of 0.1 allows about 5.7 degrees out of plane.
            EXPECT_LT(std::fabs(std::sin(t)), 0.1) << name << ": torsion not planar";
          }
        }
      }
    ClearSystem();
  }

}

TEST_F(ModelBuilder, BridgedAndCagedSystemsAreEmbedded) {
  struct Case {
    const char* name;
    int hydrogens;
  } cases[] = {
      {"norbornane", 12},
      {"cubane", 8},
  };
  for (const Case& c : cases) {
    // The hydrogen count also selects the molecule: 12 means norbornane and anything else cubane.
    // A further case in the table needs a change here as well.
    std::vector<AtomNode*> atoms = c.hydrogens == 12 ? Norbornane() : Cubane();
    MoleculeNode* m = MoleculeOf(atoms[0]);
    Flatten(m);
    Build(m);
    EXPECT_EQ(CountElement(m, kH), c.hydrogens) << c.name;
    for (AtomNode* a : atoms)
      for (int32_t i = 0; i < a->neighbourCount; ++i) {
        AtomNode* b = a->neighbours[i];
        // These cages are strained, so the allowance is 0.15 instead of the usual 0.12, and ideal
        // angles are not asked for: the corners of a cube are at 90 degrees.
        EXPECT_NEAR(Distance(PositionOf(a), PositionOf(b)), IdealBondLength(a, b), 0.15) << c.name;
      }
    ClearSystem();
  }
}

TEST_F(ModelBuilder, DoubleBondsAreFlatAndChargedGroupsGetTheirHydrogens) {
  // 2-Butene: the four carbons in one plane.
  std::vector<AtomNode*> butene = Graph(4, {{0, 1}, {1, 2, kBondDouble}, {2, 3}});
  Flatten(MoleculeOf(butene[0]));
  Build(MoleculeOf(butene[0]));
  ExpectSoundGeometry(MoleculeOf(butene[0]), "butene");
  ExpectIdealAngles(MoleculeOf(butene[0]), "butene", 6.0);
  const double t = TorsionAngle(PositionOf(butene[0]), PositionOf(butene[1]), PositionOf(butene[2]),
                                PositionOf(butene[3]));
  // Either arrangement passes, since the sine is near zero for cis and for trans. Only planarity
  // is tested here; keeping a drawn arrangement has its own test.
  EXPECT_LT(std::fabs(std::sin(t)), 0.1);
  ClearSystem();

  // Formal charges change how many hydrogens an atom takes.
  struct Charged {
    const char* name;
    int element;
    int charge;
    int heavyNeighbours;
    int hydrogens;
  } cases[] = {
      {"methylammonium N+", kN, 1, 1, 3}, {"methoxide O-", kO, -1, 1, 0}, {"carbanion C-", kC, -1, 1, 2},
      {"carbocation C+", kC, 1, 1, 2},    {"methylamine N", kN, 0, 1, 2},
  };
  for (const Charged& c : cases) {
    MoleculeNode* m = Molecule();
    AtomNode* centre = NewAtom(m, c.element);
    // The charge has to be set before Build, which completes the hydrogens as its first step.
    centre->formalCharge = c.charge;
    AtomNode* methyl = NewAtom(m, kC);
    Bond(centre, methyl);
    Flatten(m);
    Build(m);
    // Counted at the centre alone, because a count over the molecule would include the methyl's
    // own three. A nitrogen with one carbon takes 2 when neutral and 3 with a charge of +1.
    int32_t hydrogens = 0;
    for (int32_t i = 0; i < centre->neighbourCount; ++i)
      if (centre->neighbours[i]->element == kH) ++hydrogens;
    EXPECT_EQ(hydrogens, c.hydrogens) << c.name;
    ExpectSoundGeometry(m, c.name);
    ClearSystem();
  }
}

TEST_F(ModelBuilder, DoubleBondsKeepTheArrangementTheyWereDrawnIn) {
  // X-C=C-Y drawn flat, cis or trans; with a three-ring at each end the two
  // rings are built as fragments first and joined across the double bond.
  struct Case {
    const char* name;
    bool rings;
    bool cis;
  };
  const Case cases[] = {
      {"Z-2-butene", false, true},
      {"E-2-butene", false, false},
      {"Z-1,2-dicyclopropylethene", true, true},
      {"E-1,2-dicyclopropylethene", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoleculeNode* m = Molecule();
    // Flatten is not used in this test, since the drawing itself is the input. The double bond
    // lies along the x axis, 1.34 long, with x above its left end; s is above the right end for
    // cis and below it for trans.
    AtomNode* a = At(m, kC, -0.67, 0, 0);
    AtomNode* e = At(m, kC, 0.67, 0, 0);
    Bond(a, e, kBondDouble);
    AtomNode* x = At(m, kC, -1.4, 1.2, 0);
    AtomNode* s = At(m, kC, 1.4, c.cis ? 1.2 : -1.2, 0);
    Bond(a, x);
    Bond(e, s);
    if (c.rings) {
      for (AtomNode* end : {x, s}) {
        // Each ring grows away from the double bond, to the left of x and to the right of s. From
        // x at (-1.4, 1.2) the new atoms are at (-2.7, 1.2) and (-2.05, 2.3), a nearly equilateral
        // triangle with sides of about 1.3.
        const double side = end->point.x > 0 ? 1.0 : -1.0;
        AtomNode* r1 = At(m, kC, end->point.x + side * 1.3, end->point.y, 0);
        AtomNode* r2 = At(m, kC, end->point.x + side * 0.65, end->point.y + 1.1, 0);
        Bond(end, r1);
        Bond(r1, r2);
        Bond(r2, end);
      }
    }
    Build(m);
    const double t = TorsionAngle(PositionOf(x), PositionOf(a), PositionOf(e), PositionOf(s));
    EXPECT_NEAR(std::fabs(t) / kBuilderDeg, c.cis ? 0.0 : 180.0, 15.0);
    ClearSystem();
  }
}

TEST_F(ModelBuilder, StereoCentresKeepOrTakeTheSenseTheirConstraintsAsk) {
  for (bool opposite : {false, true}) {
    std::vector<AtomNode*> t = Tetrahedron(kC, {kH, kF, kCl, kBr});
    const char before = GetAtomChirality(t[0]);
    // The centre must have a definite sense to begin with, or comparing the letters before and
    // after would prove nothing.
    ASSERT_TRUE(before == 'R' || before == 'S');
    // The constraint is made while the centre is still tetrahedral, because the flat drawing that
    // follows has no sense to read.
    ASSERT_TRUE(SetChiralityConstraint(t[0], opposite, false, true));
    Flatten(MoleculeOf(t[0]));
    Build(MoleculeOf(t[0]));
    ExpectSoundGeometry(MoleculeOf(t[0]), "halomethane");
    const char after = GetAtomChirality(t[0]);
    EXPECT_EQ(after == before, !opposite) << "opposite " << opposite;
    EXPECT_TRUE(ChiralityAgreesIn3D(FindChiralityConstraint(t[0])));
    ClearSystem();
  }
  // build-option keeps an unconstrained centre's sense when it is on; with
  // the atoms only slightly off, a rebuild does not invert it.
  std::vector<AtomNode*> t = Tetrahedron(kC, {kH, kF, kCl, kBr});
  const char before = GetAtomChirality(t[0]);
  // No Flatten this time: the sense to be kept exists only in the present coordinates.
  Build(MoleculeOf(t[0]));
  EXPECT_EQ(GetAtomChirality(t[0]), before);
  EXPECT_EQ(FindChiralityConstraint(t[0]), nullptr) << "the kept sense is a temporary constraint";
}

TEST_F(ModelBuilder, KeptAtomsStayAndTheMoleculeKeepsItsCentre) {
  std::vector<AtomNode*> chain = Chain(5);
  MoleculeNode* m = MoleculeOf(chain[0]);
  Flatten(m);
  CompleteHydrogensForBuild(false, m);
  ClearBuilderAddedMarks(m);
  // The steps of Build are written out here so that the centre can be measured after the hydrogens
  // are added and before the builder moves anything. Measured earlier, it would be the centre of a
  // different set of atoms.
  UpdateCentreOfMass(m, false);
  const Vector3 centre{m->point.x, m->point.y, m->point.z};
  BuildMoleculeModel(m);
  UpdateCentreOfMass(m, false);
  EXPECT_NEAR(m->point.x, centre.x, 1e-6);
  EXPECT_NEAR(m->point.y, centre.y, 1e-6);
  EXPECT_NEAR(m->point.z, centre.z, 1e-6);

  // Atoms that keep their position do not move.
  const Vector3 kept0 = PositionOf(chain[0]), kept1 = PositionOf(chain[1]);
  // All keep marks are cleared first so that exactly two atoms are held. The end carbon is then
  // pulled 3.0 aside, which breaks its bond length and gives the builder something to repair.
  for (AtomNode* atom : AtomsOf(m)) atom->flags &= ~kAtomKeepPosition;
  chain[0]->flags |= kAtomKeepPosition;
  chain[1]->flags |= kAtomKeepPosition;
  chain[4]->point.x += 3.0;
  BuildMoleculeModel(m);
  // The comparison is exact, without a tolerance. Moving the whole molecule back to its old
  // centre, as the first half of this test expects, would fail here, so kept atoms must take
  // precedence over the centre.
  EXPECT_EQ(Distance(PositionOf(chain[0]), kept0), 0.0);
  EXPECT_EQ(Distance(PositionOf(chain[1]), kept1), 0.0);
  ExpectSoundGeometry(m, "pentane rebuilt around two kept atoms");
}

TEST_F(ModelBuilder, AMoleculeOfOneAtomStaysWhereItIs) {
  MoleculeNode* m = Molecule();
  AtomNode* argon = At(m, 18, 1.0, 2.0, 3.0);
  // The builder is called directly, so no hydrogens are completed first. The lone atom still
  // counts as placed, and its coordinates must be unchanged to the last bit.
  EXPECT_EQ(BuildMoleculeModel(m), 1);
  EXPECT_EQ(argon->point.x, 1.0);
  EXPECT_EQ(argon->point.y, 2.0);
  EXPECT_EQ(argon->point.z, 3.0);
}

TEST_F(ModelBuilder, AddedHydrogensArePlacedAndLeaveNoConstraint) {
  std::vector<AtomNode*> chain = Chain(3);
  MoleculeNode* m = MoleculeOf(chain[0]);
  Flatten(m);
  Build(m);
  // Take two hydrogens off the middle carbon, add them back.
  std::vector<AtomNode*> hydrogens;
  for (int32_t i = 0; i < chain[1]->neighbourCount; ++i)
    if (chain[1]->neighbours[i]->element == kH) hydrogens.push_back(chain[1]->neighbours[i]);
  ASSERT_EQ(hydrogens.size(), 2u);
  for (AtomNode* h : hydrogens) DeleteAtom(h, true);
  // Recorded after the two hydrogens are deleted, so the list holds just the atoms that must stay
  // still while new ones are added.
  std::vector<Vector3> before;
  for (AtomNode* atom : AtomsOf(m)) before.push_back(PositionOf(atom));
  int32_t count = 0;
  // Every atom present is marked as kept, which leaves only the new hydrogens free to move. The
  // marks are taken off again afterwards so that they do not hold atoms in later work.
  for (AtomNode* atom : AtomsOf(m)) atom->flags |= kAtomKeepPosition;
  AddHydrogensToMolecule(m, &count, false);
  for (AtomNode* atom : AtomsOf(m)) atom->flags &= ~kAtomKeepPosition;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(LastStatusLine(), Message(kStatusHydrogensAdded, 2, 's'));
  // Positions are compared by index, which relies on AtomsOf giving the old atoms first and in
  // their old order. The two new hydrogens lie beyond before.size() and are judged by the geometry
  // check instead.
  std::vector<AtomNode*> after = AtomsOf(m);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Distance(PositionOf(after[i]), before[i]), 0.0);
  ExpectSoundGeometry(m, "propane with two hydrogens added back");
  EXPECT_EQ(GetConstraintRoot()->firstChild, nullptr);

  // With the molecule complete again, a second call must add nothing and say so with its own
  // status message.
  count = 0;
  AddHydrogensToMolecule(m, &count, false);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(LastStatusLine(), Message(kStatusNoHydrogensMissing));
}

TEST_F(ModelBuilder, AFailedBuildLeavesTheStructureAsItWas) {
  // A ring whose atoms are only partly selected cannot be built: the build
  // is refused and nothing it did stays, the hydrogens it added included.
  std::vector<AtomNode*> ring = Cyclohexane();
  std::vector<AtomNode*> chain = Chain(3);
  Flatten(workspace_);
  std::vector<Vector3> before;
  for (AtomNode* atom : AtomsOf(workspace_)) before.push_back(PositionOf(atom));
  const int32_t atomsBefore = CountAtomsInNode(workspace_);
  // Two of the six ring atoms are selected, and the chain not at all. The ring would have to be
  // partly built and partly kept, which is what the expected error reports.
  SelectInCurrentSelection(1, kSelectAtoms, 0, ring[0]);
  SelectInCurrentSelection(1, kSelectAtoms, 0, ring[1]);
  EXPECT_EQ(RaisedBy([] { ModelBuildCommand(); }), kErrFragmentPartlyKept);
  EXPECT_EQ(CountAtomsInNode(workspace_), atomsBefore);
  std::vector<AtomNode*> after = AtomsOf(workspace_);
  // The sizes must match before the positions are compared by index. A leftover hydrogen would
  // stop the test here.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Distance(PositionOf(after[i]), before[i]), 0.0);
  for (AtomNode* atom : after) EXPECT_EQ(atom->flags & (kAtomKeepPosition | kAtomBuilderAdded), 0u);
  EXPECT_EQ(GetConstraintRoot()->firstChild, nullptr);
}

TEST_F(ModelBuilder, CleanUpRefusesFragmentsAboveItsLimitBeforeMovingAnything) {
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> atoms;
  // The loop runs up to and including the limit, so it makes one atom more than is allowed, the
  // smallest fragment that must be refused. All atoms are at the origin, so any shift along x
  // would show below.
  for (int32_t i = 0; i <= kMaxCleanUpAtoms; ++i) atoms.push_back(At(m, kC, i * 0.0, 0.0, 0.0));
  EXPECT_EQ(RaisedBy([&atoms] { CleanUpFragment(atoms, true); }), kErrCleanUpTooManyAtoms);
  for (AtomNode* atom : atoms) EXPECT_EQ(atom->point.x, 0.0);
}

TEST_F(ModelBuilder, BondOrdersFromDistances) {
  constexpr int kSi = 14, kP = 15, kNe = 10, kAr = 18;
  // Many cases pair similar distances with different answers, since the limits depend on the
  // elements: 1.10 is a triple bond for N-N but none for H-H, and 1.34 is double for C-C while
  // 1.35 is single for C-F. Neon and argon do not bond even at 1.0.
  struct Case {
    int z1, z2;
    double d;
    int order;
  } cases[] = {
      {kC, kC, 1.20, kBondTriple},  {kC, kC, 1.34, kBondDouble},   {kC, kC, 1.40, kBondAromatic},
      {kC, kC, 1.54, kBondSingle},  {kC, kC, 1.75, kNoBond},        {kC, kO, 1.22, kBondDouble},
      {kC, kO, 1.43, kBondSingle},  {kH, kH, 0.74, kBondSingle},    {kH, kH, 1.10, kNoBond},
      {kS, kS, 2.05, kBondSingle},  {kS, kS, 1.95, kBondDouble},    {kC, kSi, 1.90, kBondSingle},
      {kSi, kSi, 2.35, kBondSingle}, {kC, kH, 1.09, kBondSingle},   {kC, kH, 1.70, kNoBond},
      {kP, kO, 1.60, kBondSingle},  {kNe, kAr, 1.0, kNoBond},       {kC, kF, 1.35, kBondSingle},
      {kC, kCl, 1.78, kBondSingle}, {kCl, kBr, 2.3, kBondSingle},   {kN, kN, 1.10, kBondTriple},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BondOrderFromDistance(c.z1, c.z2, c.d), c.order) << c.z1 << "-" << c.z2 << " at " << c.d;
    EXPECT_EQ(BondOrderFromDistance(c.z2, c.z1, c.d), c.order) << "either atom first";
  }
}

TEST_F(ModelBuilder, BondPerceptionFindsTheBondsOfABuiltMoleculeAgain) {
  std::vector<AtomNode*> atoms = Graph(4, {{0, 1}, {1, 2}, {2, 3}});
  MoleculeNode* m = MoleculeOf(atoms[0]);
  Flatten(m);
  Build(m);
  const int32_t count = CountAtomsInNode(m);
  // A second molecule near enough to bond to nothing.
  std::vector<AtomNode*> far = Chain(2);
  for (AtomNode* atom : far) atom->point.x += 50.0;
  // The two carbons are set 1.54 apart, a single bond's length, and about 50 from the first
  // molecule, so perception should join them to each other and to nothing else.
  test_molecules::Place(far[0], 50.0, 0, 0);
  test_molecules::Place(far[1], 51.54, 0, 0);
  // Bonds are stored as pairs of serials, once from each end, so a link recorded at only one of
  // its atoms would show up as a difference. Bond orders are not part of the comparison.
  std::set<std::pair<uint64_t, uint64_t>> bondsBefore;
  for (AtomNode* a : AtomsOf(workspace_))
    for (int32_t i = 0; i < a->neighbourCount; ++i) bondsBefore.insert({a->serial, a->neighbours[i]->serial});
  // Every bond removed first: the distances alone bring them back.
  PerceiveBondsFromDistances();
  std::set<std::pair<uint64_t, uint64_t>> bondsAfter;
  for (AtomNode* a : AtomsOf(workspace_))
    for (int32_t i = 0; i < a->neighbourCount; ++i) bondsAfter.insert({a->serial, a->neighbours[i]->serial});
  // Equal sets rule out both a lost bond and an extra one. The checks that follow make sure the
  // atoms are still grouped as two molecules, the first with all its hydrogens.
  EXPECT_EQ(bondsAfter, bondsBefore);
  EXPECT_EQ(test_molecules::MoleculesOf(workspace_).size(), 2u);
  EXPECT_EQ(CountAtomsInNode(test_molecules::MoleculesOf(workspace_)[0]), count);
  ExpectConsistent();
}

}  // namespace

// Model Build on fused and bridged ring systems drawn flat: the built
// molecule has bonds near their ideal lengths and no atoms on top of each
// other, and its drawn stereo centres keep their sense; where the build still
// cannot place every atom soundly, the user is told which atoms are wrong and
// the built coordinates stay.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "building/angle_rules.h"
#include "building/build_targets.h"
#include "building/chirality_constraints.h"
#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "building/stereochemistry.h"
#include "build_fixture.h"
#include "command/message_sink.h"
#include "core/error_frames.h"
#include "core/atoms_bonds.h"
#include "core/selections.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace {

using namespace build_test;
using namespace build_geometry;
using test_molecules::AtomsOf;

bool RingBonded(const AtomNode* a, const AtomNode* b) {
  for (int32_t i = 0; i < a->neighbourCount; ++i)
    if (a->neighbours[i] == b) return true;
  return false;
}

class RingBuild : public ModelBuildTest {
 protected:
  // The skeleton drawn as a sketch leaves it: every atom on a small circle
  // in the x-y plane.
  static void Flatten(const std::vector<AtomNode*>& atoms) {
    for (size_t i = 0; i < atoms.size(); ++i) {
      const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(atoms.size());
      test_molecules::Place(atoms[i], 1.5 * std::cos(t), 1.5 * std::sin(t), 0.0);
    }
  }

  // The worst bond-length error and the closest pair of heavy atoms that no
  // bond joins, over the whole molecule.
  static void Measure(TreeNode* molecule, double* worstBond, double* closestHeavy) {
    *worstBond = 0.0;
    *closestHeavy = 1e9;
    std::vector<AtomNode*> atoms = AtomsOf(molecule);
    for (size_t i = 0; i < atoms.size(); ++i)
      for (size_t j = i + 1; j < atoms.size(); ++j) {
        const double d = Distance(PositionOf(atoms[i]), PositionOf(atoms[j]));
        if (RingBonded(atoms[i], atoms[j])) {
          *worstBond = std::max(*worstBond, std::fabs(d - IdealBondLength(atoms[i], atoms[j])));
        } else if (atoms[i]->element > kH && atoms[j]->element > kH) {
          *closestHeavy = std::min(*closestHeavy, d);
        }
      }
  }
};

// Carbon skeletons by their bonds (atom indices from 0).
struct RingCase {
  const char* name;
  int atoms;
  std::vector<std::pair<int, int>> bonds;
  // Constrained centres: atom index, and 1 where the sense asked is the
  // other one than a first build gave.
  std::vector<std::pair<int, int>> senses;
};

// Steroid nucleus, carbons 1-17 as atoms 0-16.
const std::vector<std::pair<int, int>> kGonane = {
    {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 9}, {9, 0},  // ring A
    {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9},          // ring B
    {7, 13}, {13, 12}, {12, 11}, {11, 10}, {10, 8},  // ring C
    {12, 16}, {16, 15}, {15, 14}, {14, 13}};         // ring D

// Bicyclo[2.2.2]octane: bridgeheads 0 and 3, bridges 1-2, 4-5 and 6-7.
const std::vector<std::pair<int, int>> kBicyclooctane = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5},
                                                          {5, 0}, {0, 6}, {6, 7}, {7, 3}};

std::vector<RingCase> MendedCases() {
  return {
      {"trans-decalin", 10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}},
       {{4, 0}, {5, 0}}},
      {"cis-hydrindane", 9, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {6, 7}, {7, 8}, {8, 5}},
       {{0, 1}, {5, 0}}},
      {"adamantane", 10,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {6, 7}, {7, 0}, {6, 8}, {8, 2}, {6, 9}, {9, 4}}, {}},
      {"steroid nucleus, C/D fusion turned", 17, kGonane, {{7, 0}, {8, 0}, {9, 0}, {12, 0}, {13, 1}}},
      {"steroid nucleus as first built", 17, kGonane, {{4, 0}, {7, 0}, {8, 0}, {9, 0}, {12, 0}, {13, 0}}},
      {"norbornane", 7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 5}, {5, 6}, {6, 3}}, {}},
      {"bicyclo[2.2.2]octane", 8, kBicyclooctane, {}},
      {"cubane", 8, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}, {}},
      {"twistane", 10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 0}, {6, 7}, {7, 8}, {8, 2}, {8, 9}, {9, 4}}, {}},
  };
}

// Every mended ring system comes out with every bond within 0.05 A of its
// length and no two heavy atoms closer than across a strained angle, its drawn centres keep their sense, and the
// build reports success.
TEST_F(RingBuild, FusedAndBridgedRingSystemsBuildSoundly) {
  for (const RingCase& c : MendedCases()) {
    SCOPED_TRACE(c.name);
    std::vector<GraphBond> bonds;
    for (auto [a, b] : c.bonds) bonds.push_back({a, b});
    std::vector<AtomNode*> atoms = Graph(c.atoms, bonds);
    Flatten(atoms);
    ModelBuildCommand();
    // Senses taken from that build (some asked the other way round), then
    // the skeleton drawn flat again and built.
    for (auto [index, invert] : c.senses)
      ASSERT_TRUE(SetChiralityConstraint(atoms[static_cast<size_t>(index)], invert != 0, false, true)) << index;
    Flatten(atoms);
    ModelBuildCommand();
    double worstBond = 0.0, closestHeavy = 0.0;
    Measure(atoms[0]->parent, &worstBond, &closestHeavy);
    EXPECT_LT(worstBond, 0.05);
    EXPECT_GT(closestHeavy, 2.1);
    EXPECT_EQ(LastStatusLine().rfind("Model build done", 0), 0u) << LastStatusLine();
    EXPECT_EQ(LastStatusLine().find("badly"), std::string::npos) << LastStatusLine();
    for (auto [index, invert] : c.senses)
      EXPECT_TRUE(ChiralityAgreesIn3D(FindChiralityConstraint(atoms[static_cast<size_t>(index)])))
          << "centre " << index << " inverted";
    TearDown();
    SetUp();
  }
}

// Bicyclo[2.2.2]octane with one bridgehead's sense turned (one hydrogen
// pointing into the cage) cannot be built with sound bonds at all: the
// build keeps what it built, says how many atoms are wrong instead of
// reporting success, and names them.
TEST_F(RingBuild, ASystemNotPlacedSoundlyIsReportedAndKept) {
  static std::string warning;
  warning.clear();
  test_support::RecordErrorReports([](MessageKind kind, int32_t, const char* text) {
    if (kind == MessageKind::Warning) warning = text;
  });
  std::vector<GraphBond> bonds;
  for (auto [a, b] : kBicyclooctane) bonds.push_back({a, b});
  std::vector<AtomNode*> atoms = Graph(8, bonds);
  Flatten(atoms);
  ModelBuildCommand();
  // The bridgeheads as built, one of them turned the other way round.
  for (auto [index, invert] : std::vector<std::pair<int, bool>>{{0, false}, {3, true}})
    ASSERT_TRUE(SetChiralityConstraint(atoms[static_cast<size_t>(index)], invert, false, true)) << index;
  Flatten(atoms);
  ModelBuildCommand();
  MoleculeNode* molecule = FindAncestorAs<MoleculeNode>(atoms[0], kMoleculeNodeType);
  std::vector<AtomNode*> all = AtomsOf(molecule);
  ASSERT_EQ(all.size(), 22u) << "the hydrogens the build added stay";
  std::vector<BuiltGeometryFault> faults = FindBuiltGeometryFaults(all);
  ASSERT_FALSE(faults.empty()) << "a cage with a hydrogen inside it cannot be sound";
  // Pairs left crowded count among the faulty atoms.
  const std::vector<BuiltGeometryFault> crowded = FindCrowdedContacts(all);
  faults.insert(faults.end(), crowded.begin(), crowded.end());
  EXPECT_EQ(LastStatusLine(), Message(kStatusModelBuiltWithFaults, 22, CountFaultyAtoms(faults)));
  test_support::RecordErrorReports(nullptr);
  EXPECT_EQ(warning.rfind("Model Build could not place every atom soundly: ", 0), 0u) << warning;
  EXPECT_NE(warning.find("The built coordinates are kept"), std::string::npos) << warning;
  EXPECT_LE(warning.size(), kMaxReportedText) << "the warning would be cut where it is shown";
  const BuiltGeometryFault& first = faults[0];
  EXPECT_NE(warning.find(std::to_string(first.a->number + 1)), std::string::npos) << warning;
  double height = 0.0;
  for (AtomNode* atom : atoms) height = std::max(height, std::fabs(atom->point.z));
  EXPECT_GT(height, 0.5) << "the built coordinates, not the flat drawing";
}

// Bonds apart of every atom from `from` (breadth first over the bonds).
std::vector<int> BondsApart(const std::vector<AtomNode*>& atoms, const AtomNode* from) {
  std::vector<int> apart(atoms.size(), -1);
  std::vector<const AtomNode*> frontier{from};
  for (int depth = 0; !frontier.empty(); ++depth) {
    std::vector<const AtomNode*> next;
    for (const AtomNode* atom : frontier) {
      const size_t k = static_cast<size_t>(std::find(atoms.begin(), atoms.end(), atom) - atoms.begin());
      if (k == atoms.size() || apart[k] >= 0) continue;
      apart[k] = depth;
      for (int32_t i = 0; i < atom->neighbourCount; ++i) next.push_back(atom->neighbours[i]);
    }
    frontier = std::move(next);
  }
  return apart;
}

// Molecules drawn flat whose rings sit on top of each other's hydrogens
// when built in the plane of the drawing: two phenyl rings cis on a double
// bond, and 2,2'-dimethylbiphenyl. Built, the rings turn out of each other's
// way: no two hydrogens three or more bonds apart are closer than 1.8 A, no
// two carbons closer than 2.2 A, the angles at the ring carbons stay near
// 120 degrees, the double bond stays cis and flat, and the build reports
// success.
TEST_F(RingBuild, RingsCrowdedInTheirDrawingTurnApart) {
  struct Case {
    const char* name;
    size_t atoms;  // hydrogens included
    std::vector<std::pair<double, double>> drawn;
    std::vector<GraphBond> bonds;
    std::vector<int> cis;          // a torsion across the double bond, or none
  };
  constexpr int kAr = kBondAromatic;
  const std::vector<Case> cases = {
      {"(Z)-stilbene",
       26,
       {{-0.75, -0.3712}, {-1.5, -1.6702}, {-3.0, -1.6702}, {-3.75, -0.3712}, {-3.0, 0.9279}, {-1.5, 0.9279},
        {-0.75, 2.2269}, {0.75, 2.2269}, {1.5, 0.9279}, {0.75, -0.3712}, {1.5, -1.6702}, {3.0, -1.6702},
        {3.75, -0.3712}, {3.0, 0.9279}},
       {{0, 1, kAr}, {1, 2, kAr}, {2, 3, kAr}, {3, 4, kAr}, {4, 5, kAr}, {5, 6}, {6, 7, kBondDouble}, {7, 8},
        {8, 9, kAr}, {9, 10, kAr}, {10, 11, kAr}, {11, 12, kAr}, {12, 13, kAr}, {5, 0, kAr}, {13, 8, kAr}},
       {5, 6, 7, 8}},
      {"2,2'-dimethylbiphenyl",
       28,
       {{-0.9549, -2.53}, {-1.5989, -1.1752}, {-3.0941, -1.0555}, {-3.738, 0.2992}, {-2.8868, 1.5343},
        {-1.3916, 1.4146}, {-0.7476, 0.0598}, {0.7476, -0.0598}, {1.3916, -1.4146}, {2.8868, -1.5343},
        {3.738, -0.2992}, {3.0941, 1.0555}, {1.5989, 1.1752}, {0.9549, 2.53}},
       {{0, 1}, {1, 2, kAr}, {2, 3, kAr}, {3, 4, kAr}, {4, 5, kAr}, {5, 6, kAr}, {6, 7}, {7, 8, kAr}, {8, 9, kAr},
        {9, 10, kAr}, {10, 11, kAr}, {11, 12, kAr}, {12, 13}, {6, 1, kAr}, {12, 7, kAr}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AtomNode*> drawn = Graph(static_cast<int>(c.drawn.size()), c.bonds);
    for (size_t i = 0; i < drawn.size(); ++i) test_molecules::Place(drawn[i], c.drawn[i].first, c.drawn[i].second, 0.0);
    ModelBuildCommand();
    EXPECT_EQ(LastStatusLine().find("badly"), std::string::npos) << LastStatusLine();
    const std::vector<AtomNode*> atoms = AtomsOf(drawn[0]->parent);
    ASSERT_EQ(atoms.size(), c.atoms);
    for (size_t i = 0; i < atoms.size(); ++i) {
      const std::vector<int> apart = BondsApart(atoms, atoms[i]);
      for (size_t j = i + 1; j < atoms.size(); ++j) {
        if (apart[j] < 3 || (atoms[i]->element == kH) != (atoms[j]->element == kH)) continue;
        const double d = Distance(PositionOf(atoms[i]), PositionOf(atoms[j]));
        EXPECT_GE(d, atoms[i]->element == kH ? 1.8 : 2.2) << "atoms " << i + 1 << " and " << j + 1;
      }
    }
    // Turned, not bent: a clean-up of the whole molecule started in the
    // plane can only relieve the contacts there, by bending the rings'
    // angles (2,2'-dimethylbiphenyl's C-C-CH3 at 109 and 131 degrees).
    for (const GraphBond& b : c.bonds) {
      if (b.order != kAr) continue;
      for (const GraphBond& other : c.bonds) {
        if (&other == &b) continue;
        for (auto [centre, end] : {std::pair{b.a, b.b}, std::pair{b.b, b.a}}) {
          const int far = other.a == centre ? other.b : other.b == centre ? other.a : -1;
          if (far < 0 || far == end) continue;
          const double angle = BondAngle(PositionOf(drawn[static_cast<size_t>(end)]),
                                         PositionOf(drawn[static_cast<size_t>(centre)]),
                                         PositionOf(drawn[static_cast<size_t>(far)]));
          EXPECT_NEAR(angle / kDegree, 120.0, 6.0) << "angle " << end + 1 << "-" << centre + 1 << "-" << far + 1;
        }
      }
    }
    if (!c.cis.empty()) {
      const double torsion = TorsionAngle(PositionOf(drawn[static_cast<size_t>(c.cis[0])]),
                                          PositionOf(drawn[static_cast<size_t>(c.cis[1])]),
                                          PositionOf(drawn[static_cast<size_t>(c.cis[2])]),
                                          PositionOf(drawn[static_cast<size_t>(c.cis[3])]));
      EXPECT_LT(std::fabs(torsion), 15.0 * kDegree) << "the double bond turned";
    }
    TearDown();
    SetUp();
  }
}

// A medium ring drawn flat, built: its far sides must not fold onto each
// other. No two hydrogens three or more bonds apart closer than 1.8 A, no
// carbon and hydrogen closer than 1.8 A, no two carbons closer than 2.5 A,
// every bond within 0.05 A of its length, the double bond still cis, and the
// build reports success.
TEST_F(RingBuild, AMediumRingDrawnFlatKeepsItsFarSidesApart) {
  struct Case {
    const char* name;
    size_t atoms;  // hydrogens included
    std::vector<std::pair<double, double>> drawn;
    std::vector<GraphBond> bonds;
    std::vector<int> cis;  // a torsion across the double bond
  };
  const std::vector<Case> cases = {
      {"cis-cyclodecene",
       28,
       {{2.4271, 0.0}, {1.9635, -1.4266}, {0.75, -2.3083}, {-0.75, -2.3083}, {-1.9635, -1.4266}, {-2.4271, 0.0},
        {-1.9635, 1.4266}, {-0.75, 2.3083}, {0.75, 2.3083}, {1.9635, 1.4266}},
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5, kBondDouble}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 0}},
       {3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AtomNode*> drawn = Graph(static_cast<int>(c.drawn.size()), c.bonds);
    for (size_t i = 0; i < drawn.size(); ++i) test_molecules::Place(drawn[i], c.drawn[i].first, c.drawn[i].second, 0.0);
    ModelBuildCommand();
    EXPECT_EQ(LastStatusLine().find("badly"), std::string::npos) << LastStatusLine();
    const std::vector<AtomNode*> atoms = AtomsOf(drawn[0]->parent);
    ASSERT_EQ(atoms.size(), c.atoms);
    for (size_t i = 0; i < atoms.size(); ++i) {
      const std::vector<int> apart = BondsApart(atoms, atoms[i]);
      for (size_t j = i + 1; j < atoms.size(); ++j) {
        const double d = Distance(PositionOf(atoms[i]), PositionOf(atoms[j]));
        if (apart[j] == 1) EXPECT_NEAR(d, IdealBondLength(atoms[i], atoms[j]), 0.05) << "bond " << i + 1 << "-" << j + 1;
        if (apart[j] < 3) continue;
        const bool heavy = atoms[i]->element != kH && atoms[j]->element != kH;
        EXPECT_GE(d, heavy ? 2.5 : 1.8) << "atoms " << i + 1 << " and " << j + 1;
      }
    }
    const double torsion = TorsionAngle(PositionOf(drawn[static_cast<size_t>(c.cis[0])]),
                                        PositionOf(drawn[static_cast<size_t>(c.cis[1])]),
                                        PositionOf(drawn[static_cast<size_t>(c.cis[2])]),
                                        PositionOf(drawn[static_cast<size_t>(c.cis[3])]));
    EXPECT_LT(std::fabs(torsion), 15.0 * kDegree) << "the double bond turned";
    TearDown();
    SetUp();
  }
}

// A ring of seven to sixteen atoms drawn flat, hydrogens and all, comes
// out with its ring bonds at their lengths and its ring angles opened as
// MMFF94's minima have them: 115 degrees at a saturated carbon, 126 at a
// double bond's carbon. The clean-up held each torsion once per pair of
// substituents, nine times over a bond between two CH2 groups, and traded
// bond lengths and angles for them (cis-cyclooctene came out with 1.59 A
// bonds and its C=C-C at 113 degrees); rings of seven and of twelve or more
// were given the tetrahedral angle. The clean-up's torsion terms pushed the
// two middle atoms of each torsion the wrong way, so that it stopped far
// from a minimum: cis-cyclononene came out with C=C-C at 101-117 degrees
// and ring bonds of 1.58 A.
TEST_F(RingBuild, AMediumRingKeepsItsBondLengthsAndOpensItsAngles) {
  struct Case {
    const char* name;
    int size;
    int doubleBond;  // the ring bond from this atom to the next is double; -1 none
  };
  const std::vector<Case> cases = {
      {"cis-cyclooctene", 8, 3}, {"cyclooctane", 8, -1},      {"cycloheptane", 7, -1},
      {"cyclododecane", 12, -1}, {"cyclohexadecane", 16, -1}, {"cis-cyclononene", 9, 3},
  };
  constexpr double kSaturated = 115.0, kDoubleBonded = 126.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GraphBond> bonds;
    for (int i = 0; i < c.size; ++i) {
      if (i == c.doubleBond) bonds.push_back({i, (i + 1) % c.size, kBondDouble});
      else bonds.push_back({i, (i + 1) % c.size});
    }
    std::vector<AtomNode*> ring = Graph(c.size, bonds);
    const double radius = 1.5 / (2.0 * std::sin(kPi / c.size));
    for (int i = 0; i < c.size; ++i) {
      const double t = 2.0 * kPi * i / c.size;
      test_molecules::Place(ring[static_cast<size_t>(i)], radius * std::cos(t), radius * std::sin(t), 0.0);
    }
    ModelBuildCommand();
    EXPECT_EQ(LastStatusLine().find("badly"), std::string::npos) << LastStatusLine();
    for (int i = 0; i < c.size; ++i) {
      AtomNode* before = ring[static_cast<size_t>((i + c.size - 1) % c.size)];
      AtomNode* centre = ring[static_cast<size_t>(i)];
      AtomNode* after = ring[static_cast<size_t>((i + 1) % c.size)];
      EXPECT_NEAR(Distance(PositionOf(centre), PositionOf(after)), IdealBondLength(centre, after), 0.03)
          << "bond " << i + 1 << "-" << (i + 1) % c.size + 1;
      const bool trigonal = c.doubleBond >= 0 && (i == c.doubleBond || i == (c.doubleBond + 1) % c.size);
      EXPECT_NEAR(BondAngle(PositionOf(before), PositionOf(centre), PositionOf(after)) / kDegree,
                  trigonal ? kDoubleBonded : kSaturated, 3.0)
          << "angle at " << i + 1;
    }
    TearDown();
    SetUp();
  }
}

// A cis double bond in a ring of ten, twelve or fourteen, which the
// embedding lays out trans, is turned back to cis by the clean-up of the
// ring rather than after the build: the ring comes out with its bonds at
// their lengths and the double bond's C=C-C opened wide as in MMFF94's
// minima (124-134 degrees), not closed again over a half-turned ring
// (1.57-1.68 A bonds, C=C-C 113). The clean-up's hold on the drawn side had
// let go at the right angle, where rings of twelve and fourteen stopped; the
// build then flattened their double bonds trans.
TEST_F(RingBuild, ARingDoubleBondLaidOutTheOtherWayIsTurnedBeforeTheBuild) {
  for (const int size : {10, 12, 14}) {
    SCOPED_TRACE(size);
    constexpr int kDouble = 4;
    std::vector<GraphBond> bonds;
    for (int i = 0; i < size; ++i) bonds.push_back({i, (i + 1) % size, i == kDouble ? kBondDouble : kBondSingle});
    std::vector<AtomNode*> ring = Graph(size, bonds);
    Flatten(ring);
    ModelBuildCommand();
    EXPECT_EQ(LastStatusLine().find("badly"), std::string::npos) << LastStatusLine();
    auto at = [&ring, size](int i) { return ring[static_cast<size_t>((i + size) % size)]; };
    for (int i = 0; i < size; ++i)
      EXPECT_NEAR(Distance(PositionOf(at(i)), PositionOf(at(i + 1))), IdealBondLength(at(i), at(i + 1)), 0.03)
          << "bond " << i + 1 << "-" << (i + 1) % size + 1;
    for (int centre : {kDouble, kDouble + 1}) {
      const double angle = BondAngle(PositionOf(at(centre - 1)), PositionOf(at(centre)), PositionOf(at(centre + 1)));
      EXPECT_GT(angle / kDegree, 121.0) << "C=C-C at " << centre + 1;
    }
    const double torsion = TorsionAngle(PositionOf(at(kDouble - 1)), PositionOf(at(kDouble)),
                                        PositionOf(at(kDouble + 1)), PositionOf(at(kDouble + 2)));
    EXPECT_LT(std::fabs(torsion), 30.0 * kDegree) << "the double bond is not cis";
    TearDown();
    SetUp();
  }
}

// Saturated six-membered rings with a ring nitrogen or oxygen, which are
// embedded rather than set from the chair template, open their ring angles
// toward the 111-112 degrees of MMFF94's chairs (their mean had stayed at
// the tetrahedral angle, 2-3 degrees under piperidine's and morpholine's); a cage whose six-membered rings share
// more than a bond keeps its own angles, near the tetrahedral one. (A
// bridged cage was held as if its rings were fused trans: once the
// clean-up's torsion gradients were right, adamantane came out with angles
// of 106.6 and 112.7 degrees.)
TEST_F(RingBuild, SixMemberedRingsTakeTheAnglesOfTheirConformation) {
  struct Case {
    const char* name;
    int atoms;
    std::vector<GraphBond> bonds;
    std::vector<std::pair<int, int>> elements;  // atom index, element other than carbon
    bool cage;  // every ring angle near 109.5 rather than opened
  };
  const std::vector<GraphBond> hexagon = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}};
  const std::vector<Case> cases = {
      {"piperidine", 6, hexagon, {{3, kN}}, false},
      {"oxane", 6, hexagon, {{3, kO}}, false},
      {"morpholine", 6, hexagon, {{0, kO}, {3, kN}}, false},
      {"adamantane", 10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {6, 7}, {7, 0}, {6, 8}, {8, 2}, {6, 9}, {9, 4}},
       {}, true},
      {"bicyclo[2.2.2]octane", 8, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {6, 7}, {7, 3}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AtomNode*> atoms = Graph(c.atoms, c.bonds);
    for (auto [index, element] : c.elements) atoms[static_cast<size_t>(index)]->element = element;
    Flatten(atoms);
    ModelBuildCommand();
    EXPECT_EQ(LastStatusLine().find("badly"), std::string::npos) << LastStatusLine();
    double sum = 0.0;
    int count = 0;
    for (AtomNode* centre : atoms) {
      std::vector<AtomNode*> ring;
      for (AtomNode* n : atoms)
        if (RingBonded(centre, n)) ring.push_back(n);
      for (size_t i = 0; i < ring.size(); ++i)
        for (size_t j = i + 1; j < ring.size(); ++j) {
          const double angle = BondAngle(PositionOf(ring[i]), PositionOf(centre), PositionOf(ring[j])) / kDegree;
          sum += angle;
          ++count;
          if (c.cage) EXPECT_NEAR(angle, 109.5, 2.0) << "at atom " << centre->number + 1;
          else EXPECT_NEAR(angle, 111.0, 2.0) << "at atom " << centre->number + 1;
        }
    }
    // The chair as a whole opened, not one angle at the others' cost.
    if (!c.cage) EXPECT_GT(sum / count, 110.2);
    TearDown();
    SetUp();
  }
}

// Five-membered rings pucker only as far as their angles allow: MMFF94's
// minima hold a saturated carbon's ring angle at 101-106 degrees, a ring
// oxygen's at 106-109, a trigonal carbon's at 110-112, and the ring's single
// bonds from a saturated carbon shorter than an open chain's (1.51-1.53 A,
// 1.49-1.50 to a trigonal carbon). The clean-up had held every ring angle
// at 104 degrees, a trigonal carbon's too, and its torsions as hard as an
// open chain's: cyclopentane came out with angles of 99 degrees,
// tetrahydrofuran's C-O-C at 101 and cyclopentene's C=C-C at 104.
TEST_F(RingBuild, FiveMemberedRingsPuckerAsFarAsTheirAnglesAllow) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> elements;  // atom index, element other than carbon
    int doubleBond;                             // the ring bond from this atom to the next is double; -1 none
  };
  const std::vector<Case> cases = {
      {"cyclopentane", {}, -1},
      {"tetrahydrofuran", {{3, kO}}, -1},
      {"pyrrolidine", {{3, kN}}, -1},
      {"cyclopentene", {}, 2},
  };
  struct Range {
    double low, high;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GraphBond> bonds;
    for (int i = 0; i < 5; ++i) bonds.push_back({i, (i + 1) % 5, i == c.doubleBond ? kBondDouble : kBondSingle});
    std::vector<AtomNode*> ring = Graph(5, bonds);
    for (auto [index, element] : c.elements) ring[static_cast<size_t>(index)]->element = element;
    Flatten(ring);
    ModelBuildCommand();
    EXPECT_EQ(LastStatusLine().find("badly"), std::string::npos) << LastStatusLine();
    auto at = [&ring](int i) { return ring[static_cast<size_t>((i + 5) % 5)]; };
    auto trigonal = [&c](int i) { return c.doubleBond >= 0 && (i == c.doubleBond || i == (c.doubleBond + 1) % 5); };
    for (int i = 0; i < 5; ++i) {
      const double angle = BondAngle(PositionOf(at(i - 1)), PositionOf(at(i)), PositionOf(at(i + 1))) / kDegree;
      const Range wanted = trigonal(i)                  ? Range{109.0, 114.0}
                           : at(i)->element == kO      ? Range{105.0, 111.0}
                           : at(i)->element == kN      ? Range{102.0, 108.0}
                                                        : Range{100.5, 108.0};
      EXPECT_GE(angle, wanted.low) << "angle at " << i + 1;
      EXPECT_LE(angle, wanted.high) << "angle at " << i + 1;
      if (at(i)->element != kC || at(i + 1)->element != kC || (trigonal(i) && trigonal(i + 1))) continue;
      const double length = Distance(PositionOf(at(i)), PositionOf(at(i + 1)));
      EXPECT_LE(length, trigonal(i) || trigonal(i + 1) ? 1.515 : 1.538) << "bond " << i + 1 << "-" << (i + 1) % 5 + 1;
    }
    TearDown();
    SetUp();
  }
}

// A lone chair is built with its heavy substituents equatorial, as a chemist
// draws it: the chair template's sense and the order of placement had put
// methylcyclohexane's methyl and tert-butylcyclohexane's tert-butyl axial.
// The other chair is reached by a turn that keeps every centre's hand: a
// cis-1,3-dimethylcyclohexane whose centres the user has fixed comes out
// with both methyls equatorial and its centres as fixed.
TEST_F(RingBuild, ALoneChairPutsItsHeavySubstituentsEquatorial) {
  struct Case {
    const char* name;
    int atoms;
    std::vector<std::pair<int, int>> extra;  // bonds beyond the ring of atoms 0-5
    std::vector<int> substituents;           // atoms bonded to the ring, judged equatorial
    std::vector<int> centres;                // centres whose sense the user fixes, cis to each other
  };
  const std::vector<Case> cases = {
      {"methylcyclohexane", 7, {{0, 6}}, {6}, {}},
      {"tert-butylcyclohexane", 10, {{0, 6}, {6, 7}, {6, 8}, {6, 9}}, {6}, {}},
      {"cis-1,3-dimethylcyclohexane", 8, {{0, 6}, {2, 7}}, {6, 7}, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GraphBond> bonds = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}};
    for (auto [a, b] : c.extra) bonds.push_back({a, b});
    std::vector<AtomNode*> atoms = Graph(c.atoms, bonds);
    auto ringNormal = [&atoms]() {
      Vector3 centre{0, 0, 0}, normal{0, 0, 0};
      for (int i = 0; i < 6; ++i) centre = centre + PositionOf(atoms[static_cast<size_t>(i)]) * (1.0 / 6.0);
      for (int i = 0; i < 6; ++i)
        normal = normal + Cross(PositionOf(atoms[static_cast<size_t>(i)]) - centre,
                                PositionOf(atoms[static_cast<size_t>((i + 1) % 6)]) - centre);
      return Unit(normal);
    };
    // The substituent's bond against the ring's normal: near 1 axial, near
    // 1/3 equatorial.
    auto axiality = [&](int substituent) {
      const AtomNode* s = atoms[static_cast<size_t>(substituent)];
      const AtomNode* on = s->neighbours[0];
      return Dot(Unit(PositionOf(s) - PositionOf(on)), ringNormal());
    };
    Flatten(atoms);
    ModelBuildCommand();
    if (!c.centres.empty()) {
      // The senses of that build, the second turned where the two methyls
      // lie on opposite sides of the ring.
      const bool cis = axiality(c.substituents[0]) * axiality(c.substituents[1]) > 0.0;
      ASSERT_TRUE(SetChiralityConstraint(atoms[static_cast<size_t>(c.centres[0])], false, false, true));
      ASSERT_TRUE(SetChiralityConstraint(atoms[static_cast<size_t>(c.centres[1])], !cis, false, true));
      Flatten(atoms);
      ModelBuildCommand();
    }
    EXPECT_EQ(LastStatusLine().find("badly"), std::string::npos) << LastStatusLine();
    for (int s : c.substituents) EXPECT_LT(std::fabs(axiality(s)), 0.5) << "atom " << s + 1 << " axial";
    for (int centre : c.centres)
      EXPECT_TRUE(ChiralityAgreesIn3D(FindChiralityConstraint(atoms[static_cast<size_t>(centre)])))
          << "centre " << centre + 1 << " inverted";
    TearDown();
    SetUp();
  }
}

// A saturated carbon of a ring of seven to sixteen atoms takes a wider
// angle than the tetrahedral one (116 degrees in a ring of ten, 115 in the
// others); the ten atoms around a decalin are no such ring, and the angle
// at a fusion atom between its two rings keeps the centre's own (it had
// been opened to 116 degrees, where MMFF94's cis-decalin has 111.7).
TEST_F(RingBuild, TheRimOfFusedRingsIsNoMediumRing) {
  struct Case {
    const char* name;
    int atoms;
    std::vector<GraphBond> bonds;
    int a, centre, c;
    double degrees;  // 0: no rule
  };
  std::vector<GraphBond> decalin = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0},
                                    {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}};
  auto ringOf = [](int size) {
    std::vector<GraphBond> bonds;
    for (int i = 0; i < size; ++i) bonds.push_back({i, (i + 1) % size});
    return bonds;
  };
  const std::vector<Case> cases = {
      {"decalin, across the fusion", 10, decalin, 3, 4, 6, 0.0},
      {"decalin, in one ring", 10, decalin, 3, 4, 5, 0.0},
      {"cyclodecane", 10, ringOf(10), 9, 0, 1, 116.0},
      {"cyclooctane", 8, ringOf(8), 7, 0, 1, 115.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AtomNode*> atoms = Graph(c.atoms, c.bonds);
    Flatten(atoms);
    ModelBuildCommand();  // completes the hydrogens: saturated carbons of four neighbours
    const double rule = RuleAngle(atoms[static_cast<size_t>(c.a)], atoms[static_cast<size_t>(c.centre)],
                                  atoms[static_cast<size_t>(c.c)]);
    EXPECT_NEAR(rule / kDegree, c.degrees, 1e-6);
    TearDown();
    SetUp();
  }
}

// What the check calls a fault: a bond stretched or squeezed by more than
// 0.2 A, and atoms that no bond joins closer than the floor of their kind.
TEST_F(RingBuild, TheCheckFindsStretchedBondsAndAtomsOnTopOfEachOther) {
  struct Case {
    const char* name;
    int second;      // element of the second atom
    double bond;     // the C-X bond as placed
    int third;       // element of a third, unbonded atom (0: none)
    double apart;    // its distance from the first atom along y
    int bonds, contacts;
  } cases[] = {
      {"sound C-C", kC, 1.54, 0, 0.0, 0, 0},
      {"C-C stretched", kC, 1.80, 0, 0.0, 1, 0},
      {"C-C squeezed", kC, 1.30, 0, 0.0, 1, 0},
      {"C-H at its length, a carbon 1.8 A off", kH, 1.09, kC, 1.8, 0, 0},
      {"a carbon 1.6 A off", kC, 1.54, kC, 1.6, 0, 1},
      {"a hydrogen 1.3 A off", kC, 1.54, kH, 1.3, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoleculeNode* molecule = Molecule();
    std::vector<AtomNode*> atoms{At(molecule, kC, 0, 0, 0), At(molecule, c.second, c.bond, 0, 0)};
    test_molecules::Bond(atoms[0], atoms[1], kBondSingle);
    if (c.third != 0) atoms.push_back(At(molecule, c.third, 0, -c.apart, 0));
    int bondFaults = 0, contactFaults = 0;
    for (const BuiltGeometryFault& f : FindBuiltGeometryFaults(atoms)) ++(f.bonded ? bondFaults : contactFaults);
    EXPECT_EQ(bondFaults, c.bonds);
    EXPECT_EQ(contactFaults, c.contacts);
    TearDown();
    SetUp();
  }
}

// What the check calls a close contact left by the build: the ends of a
// chain of three bonds nearer than a real conformer puts them, by more than
// 0.1 A. Hydrogens 1.8 A apart, a hydrogen on carbon 2.0 A from an oxygen,
// a hydrogen on oxygen 1.6 A from one (a hydrogen bond), carbons 2.5 A.
TEST_F(RingBuild, TheCheckNamesContactsNoRealConformerHas) {
  struct Case {
    const char* name;
    int chain[4];  // elements along the chain; the ends meet
    double apart;  // the ends' distance
    size_t contacts;
  } cases[] = {
      {"H-C-C-H 1.60 A", {kH, kC, kC, kH}, 1.60, 1},
      {"H-C-C-H 1.75 A", {kH, kC, kC, kH}, 1.75, 0},
      {"H-C-C-O 1.85 A", {kH, kC, kC, kO}, 1.85, 1},
      {"H-O-C-O 1.85 A", {kH, kO, kC, kO}, 1.85, 0},
      {"H-O-C-O 1.45 A", {kH, kO, kC, kO}, 1.45, 1},
      {"C-C-C-C 2.30 A", {kC, kC, kC, kC}, 2.30, 1},
      {"C-C-C-C 2.45 A", {kC, kC, kC, kC}, 2.45, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoleculeNode* molecule = Molecule();
    const std::vector<AtomNode*> atoms{At(molecule, c.chain[0], 0, 0, 0), At(molecule, c.chain[1], 0, 1.5, 0),
                                       At(molecule, c.chain[2], c.apart, 1.5, 0),
                                       At(molecule, c.chain[3], c.apart, 0, 0)};
    for (size_t i = 0; i + 1 < atoms.size(); ++i) test_molecules::Bond(atoms[i], atoms[i + 1], kBondSingle);
    const std::vector<BuiltGeometryFault> contacts = FindCrowdedContacts(atoms);
    ASSERT_EQ(contacts.size(), c.contacts);
    for (const BuiltGeometryFault& f : contacts) {
      EXPECT_FALSE(f.bonded);
      EXPECT_NEAR(f.distance, c.apart, 1e-9);
      EXPECT_TRUE((f.a == atoms[0] && f.b == atoms[3]) || (f.a == atoms[3] && f.b == atoms[0]));
    }
    TearDown();
    SetUp();
  }
}

}  // namespace

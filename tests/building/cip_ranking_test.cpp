// Ranking of a centre's neighbours: each branch is followed as the tree of
// its paths, so that a ring closing back on a path counts as a duplicate
// atom, and at each sphere the branch through the higher-ranked atom decides
// before the others (a flat list of a sphere's atoms gets both wrong).
// Branches alike in their atoms are told apart by the centres in them.
#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "building/stereochemistry.h"
#include "build_fixture.h"
#include "core/atoms_bonds.h"

namespace {

using namespace build_test;
using test_molecules::Bond;

class Ranking : public BuildTest {
 public:
  using BuildTest::Tetrahedron;
  MoleculeNode* MoleculeOf(AtomNode* atom) {
    return static_cast<MoleculeNode*>(FindAncestorOfType(atom, kMoleculeNodeType));
  }
  AtomNode* Far(AtomNode* bondedTo, int element, int order = kBondSingle) {
    AtomNode* atom = At(MoleculeOf(bondedTo), element, 5, 5, 5);
    Bond(bondedTo, atom, order);
    return atom;
  }
  void Hydrogens(AtomNode* atom, int count) {
    for (int i = 0; i < count; ++i) Far(atom, kH);
  }
  // New atoms of the given elements bonded to `atom` on the other three
  // corners of a tetrahedron whose first corner points at `towards`.
  std::vector<AtomNode*> Sprout(AtomNode* atom, AtomNode* towards, std::vector<int> elements) {
    using namespace build_geometry;
    const Vector3 at = PositionOf(atom);
    const Vector3 u = Unit(PositionOf(towards) - at);
    const Vector3 p = Unit(Cross(u, std::fabs(u.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0}));
    const Vector3 q = Cross(u, p);
    std::vector<AtomNode*> atoms;
    for (size_t k = 0; k < elements.size(); ++k) {
      const double turn = 2.0 * M_PI * static_cast<double>(k) / 3.0;
      const Vector3 d = u * (-1.0 / 3.0) + (p * std::cos(turn) + q * std::sin(turn)) * (2.0 * std::sqrt(2.0) / 3.0);
      const Vector3 place = at + d * 1.5;
      AtomNode* made = At(MoleculeOf(atom), elements[k], place.x, place.y, place.z);
      Bond(atom, made);
      atoms.push_back(made);
    }
    return atoms;
  }
  // Exchanges the places of two atoms (inverts a centre they both surround).
  static void Exchange(AtomNode* a, AtomNode* b) {
    std::swap(a->point.x, b->point.x);
    std::swap(a->point.y, b->point.y);
    std::swap(a->point.z, b->point.z);
  }
  // A CH(OH) centre hung on `atom` away from `towards`: its oxygen, its next
  // atom (of `next` element) and hydrogens; answers {oxygen, next}.
  std::vector<AtomNode*> Carbinol(AtomNode* atom, AtomNode* towards, int next) {
    std::vector<AtomNode*> made = Sprout(atom, towards, {kO, next, kH});
    Hydrogens(made[0], 1);
    return {made[0], made[1]};
  }
};

struct RankingCase {
  std::string name;
  // Hangs the first branch on `first` and the second on `second` (both
  // carbons bonded to a centre that also holds F and H).
  std::function<void(Ranking*, AtomNode* first, AtomNode* second)> grow;
};

// In every case the first branch ranks above the second.
std::vector<RankingCase> Cases() {
  return {
      {"cyclopropyl above isopropyl: the ring closure duplicates a carbon",
       [](Ranking* t, AtomNode* first, AtomNode* second) {
         AtomNode *p = t->Far(first, kC), *q = t->Far(first, kC);
         Bond(p, q);
         t->Hydrogens(first, 1);
         t->Hydrogens(p, 2);
         t->Hydrogens(q, 2);
         t->Hydrogens(second, 1);
         t->Hydrogens(t->Far(second, kC), 3);
         t->Hydrogens(t->Far(second, kC), 3);
       }},
      {"the oxygen's own set decides before the carbon's (a sugar's ring carbon)",
       [](Ranking* t, AtomNode* first, AtomNode* second) {
         // first: C(H)(O-CH3)(CH2-OH); second: C(H)(O-H)(CH(OH)CH3).
         t->Hydrogens(first, 1);
         t->Hydrogens(t->Far(t->Far(first, kO), kC), 3);
         AtomNode* methylene = t->Far(first, kC);
         t->Hydrogens(methylene, 2);
         t->Hydrogens(t->Far(methylene, kO), 1);
         t->Hydrogens(second, 1);
         t->Hydrogens(t->Far(second, kO), 1);
         AtomNode* carbinol = t->Far(second, kC);
         t->Hydrogens(carbinol, 1);
         t->Hydrogens(t->Far(carbinol, kO), 1);
         t->Hydrogens(t->Far(carbinol, kC), 3);
       }},
      {"a double bond's duplicate outranks a hydrogen (vinyl above ethyl)",
       [](Ranking* t, AtomNode* first, AtomNode* second) {
         t->Hydrogens(first, 1);
         t->Hydrogens(t->Far(first, kC, kBondDouble), 2);
         t->Hydrogens(second, 2);
         t->Hydrogens(t->Far(second, kC), 3);
       }},
  };
}

class RankingCases : public Ranking, public ::testing::WithParamInterface<int> {};

TEST_P(RankingCases, TheFirstBranchRanksAboveTheSecond) {
  const RankingCase c = Cases()[static_cast<size_t>(GetParam())];
  std::vector<AtomNode*> a = Tetrahedron(kC, {kC, kF, kC, kH});
  c.grow(this, a[1], a[3]);
  EXPECT_EQ(ComparePriority(a[0], a[1], a[3]), 1) << c.name;
  EXPECT_EQ(ComparePriority(a[0], a[3], a[1]), -1) << c.name;
  EXPECT_NE(GetAtomChirality(a[0]), ' ') << c.name;
}

INSTANTIATE_TEST_SUITE_P(Branches, RankingCases, ::testing::Range(0, static_cast<int>(Cases().size())));

TEST_F(Ranking, BranchesAlikeAroundARingTie) {
  // Methylcyclohexane's ring carbon: both ring branches lead round the same
  // ring, so the carbon is no stereo centre.
  std::vector<AtomNode*> a = Tetrahedron(kC, {kC, kC, kC, kH});
  AtomNode* ring[6] = {a[0], a[2], nullptr, nullptr, nullptr, a[3]};
  ring[2] = Far(ring[1], kC);
  ring[3] = Far(ring[2], kC);
  ring[4] = Far(ring[3], kC);
  Bond(ring[4], ring[5]);
  for (int i = 1; i < 6; ++i) Hydrogens(ring[i], 2);
  Hydrogens(a[1], 3);
  EXPECT_EQ(ComparePriority(a[0], a[2], a[3]), 0);
  EXPECT_EQ(GetAtomChirality(a[0]), ' ');
}

// Centres whose neighbours differ only by the configuration of the centres
// in them.
struct CentresCase {
  std::string name;
  // Builds the molecule; answers the centre followed by its three highest
  // neighbours, highest first, or the centre alone when it is no stereo
  // centre.
  std::function<std::vector<AtomNode*>(Ranking*)> build;
  // The branches are mirror images of each other: the label is r or s and
  // stays in the mirror image.
  bool mirrorBranches = false;
};

// The R/S label of a carbinol carbon read from its neighbours' ranks.
char CarbinolLabel(AtomNode* centre, AtomNode* oxygen, AtomNode* second, AtomNode* third) {
  return ExpectedLabel(centre, oxygen, second, third);
}

std::vector<CentresCase> CentresCases() {
  // Pentane-2,3,4-triol, its C3 at the centre; C4 inverted from C2 (meso)
  // or alike (the chiral pair).
  auto triol = [](Ranking* t, bool meso) {
    std::vector<AtomNode*> a = t->Tetrahedron(kC, {kC, kO, kC, kH});
    AtomNode *c3 = a[0], *c2 = a[1], *o3 = a[2], *c4 = a[3];
    t->Hydrogens(o3, 1);
    const std::vector<AtomNode*> two = t->Carbinol(c2, c3, kC), four = t->Carbinol(c4, c3, kC);
    t->Hydrogens(two[1], 3);
    t->Hydrogens(four[1], 3);
    // Ranks at each: O, C3, CH3, H.
    const char l2 = CarbinolLabel(c2, two[0], c3, two[1]);
    if ((CarbinolLabel(c4, four[0], c3, four[1]) == l2) == meso) t->Exchange(four[0], four[1]);
    if (!meso) return std::vector<AtomNode*>{c3};
    return l2 == 'R' ? std::vector<AtomNode*>{c3, o3, c2, c4} : std::vector<AtomNode*>{c3, o3, c4, c2};
  };
  return {
      {"meso pentane-2,3,4-triol: the R branch above the S branch", [=](Ranking* t) { return triol(t, true); },
       true},
      {"chiral pentane-2,3,4-triol: two alike branches, no centre", [=](Ranking* t) { return triol(t, false); }},
      {"a like pair of centres above an unlike pair",
       [](Ranking* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kF, kC, kC, kH});
         AtomNode* root = a[0];
         std::vector<AtomNode*> branches{a[2], a[3]};
         for (size_t i = 0; i < 2; ++i) {
           // CH(OH)-CH(OH)-CH3: ranks O, root, next, H at the first; O,
           // first, CH3, H at the second.
           AtomNode* first = branches[i];
           const std::vector<AtomNode*> one = t->Carbinol(first, root, kC);
           const std::vector<AtomNode*> two = t->Carbinol(one[1], first, kC);
           t->Hydrogens(two[1], 3);
           const bool like = CarbinolLabel(first, one[0], root, one[1]) == CarbinolLabel(one[1], two[0], first, two[1]);
           if (like != (i == 0)) t->Exchange(two[0], two[1]);
         }
         return std::vector<AtomNode*>{root, a[1], branches[0], branches[1]};
       }},
      {"1,4-dimethylcyclohexane: the ring path that reaches the other centre itself ranks above a duplicate",
       [](Ranking* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kC, kH, kC, kC});
         AtomNode *c1 = a[0], *c2 = a[3], *c6 = a[4];
         t->Hydrogens(a[1], 3);
         const std::vector<AtomNode*> from2 = t->Sprout(c2, c1, {kC, kH, kH});
         AtomNode* c3 = from2[0];
         const std::vector<AtomNode*> from3 = t->Sprout(c3, c2, {kC, kH, kH});
         AtomNode* c4 = from3[0];
         const std::vector<AtomNode*> from4 = t->Sprout(c4, c3, {kC, kC, kH});
         AtomNode *c5 = from4[0], *methyl = from4[1];
         t->Hydrogens(methyl, 3);
         t->Hydrogens(c5, 2);
         t->Hydrogens(c6, 2);
         Bond(c5, c6);
         // C4 seen within each branch: the path back first, then the ring
         // onward, the methyl, the hydrogen.
         const bool viaC2IsR = ExpectedLabel(c4, c3, c5, methyl) == 'R';
         return viaC2IsR ? std::vector<AtomNode*>{c1, c2, c6, a[1]} : std::vector<AtomNode*>{c1, c6, c2, a[1]};
       },
       true},
  };
}

class CentresInBranches : public Ranking, public ::testing::WithParamInterface<int> {};

TEST_P(CentresInBranches, LabelAndMirrorImage) {
  const CentresCase c = CentresCases()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(c.name);
  const std::vector<AtomNode*> atoms = c.build(this);
  AtomNode* centre = atoms[0];
  if (atoms.size() == 1) {
    EXPECT_EQ(GetAtomChirality(centre), ' ');
    Mirror();
    EXPECT_EQ(GetAtomChirality(centre), ' ');
    return;
  }
  EXPECT_EQ(ComparePriority(centre, atoms[1], atoms[2]), 1);
  EXPECT_EQ(ComparePriority(centre, atoms[2], atoms[3]), 1);
  EXPECT_EQ(ComparePriority(centre, atoms[3], atoms[2]), -1);
  const char upper = ExpectedLabel(centre, atoms[1], atoms[2], atoms[3]);
  const char expected = c.mirrorBranches ? static_cast<char>(std::tolower(upper)) : upper;
  EXPECT_EQ(GetAtomChirality(centre), expected);
  Mirror();
  const char mirrored = c.mirrorBranches ? expected : (expected == 'R' ? 'S' : 'R');
  EXPECT_EQ(GetAtomChirality(centre), mirrored);
}

INSTANTIATE_TEST_SUITE_P(BranchesWithCentres, CentresInBranches,
                         ::testing::Range(0, static_cast<int>(CentresCases().size())));

}  // namespace

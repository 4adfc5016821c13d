// Ranking of a centre's neighbours: each branch is followed as the tree of
// its paths, so that a ring closing back on a path counts as a duplicate
// atom, and at each sphere the branch through the higher-ranked atom decides
// before the others (a flat list of a sphere's atoms gets both wrong).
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

}  // namespace

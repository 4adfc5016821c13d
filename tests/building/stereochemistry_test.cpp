// Stereochemistry: R/S labels of molecules built through the object model,
// checked against the triple-product rule, their mirror images, ties, flat
// and crowded centres; the handedness primitive and identity order.
#include <functional>
#include <string>
#include <vector>

#include "building/stereochemistry.h"
#include "build_fixture.h"
#include "core/atoms_bonds.h"
#include "lexory/ids.h"

namespace {

using namespace build_test;
using test_molecules::Bond;

constexpr int kP = 15;

class Stereo : public BuildTest {
 public:
  using BuildTest::At;
  using BuildTest::Molecule;
  using BuildTest::Tetrahedron;
  // Hangs `count` hydrogens on an atom (positions do not matter for ranking).
  void Hydrogens(AtomNode* atom, int count) {
    MoleculeNode* m = MoleculeOf(atom);
    for (int i = 0; i < count; ++i) Bond(atom, At(m, kH, 9, 9, 9));
  }
  static MoleculeNode* MoleculeOf(AtomNode* atom) {
    return static_cast<MoleculeNode*>(FindAncestorOfType(atom, kMoleculeNodeType));
  }
  AtomNode* Far(AtomNode* bondedTo, int element, int order = kBondSingle) {
    AtomNode* atom = At(MoleculeOf(bondedTo), element, 5, 5, 5);
    Bond(bondedTo, atom, order);
    return atom;
  }
};

struct Centre {
  std::string name;
  // Builds the molecule; answers the centre and its neighbours from the
  // highest rank down (the oracle's order), or an expected blank/'?'.
  std::function<std::vector<AtomNode*>(Stereo*)> build;
  char fixed = 0;  // ' ' or '?' when the answer is not R or S
};

class StereoLabels : public Stereo, public ::testing::WithParamInterface<int> {};

std::vector<Centre> Centres() {
  return {
      {"bromochlorofluoromethane",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kH, kF, kBr, kCl});
         return std::vector<AtomNode*>{a[0], a[3], a[4], a[2]};
       }},
      {"alanine",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kC, kN, kH, kC});
         AtomNode *methyl = a[1], *amine = a[2], *carboxyl = a[4];
         t->Hydrogens(methyl, 3);
         t->Hydrogens(amine, 2);
         t->Far(carboxyl, kO, kBondDouble);
         t->Hydrogens(t->Far(carboxyl, kO), 1);
         return std::vector<AtomNode*>{a[0], amine, carboxyl, methyl};
       }},
      {"glyceraldehyde: a doubly bonded oxygen counts twice",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kC, kO, kC, kH});
         AtomNode *aldehyde = a[1], *hydroxyl = a[2], *hydroxymethyl = a[3];
         t->Far(aldehyde, kO, kBondDouble);
         t->Hydrogens(aldehyde, 1);
         t->Hydrogens(hydroxyl, 1);
         t->Hydrogens(t->Far(hydroxymethyl, kO), 1);
         t->Hydrogens(hydroxymethyl, 2);
         return std::vector<AtomNode*>{a[0], hydroxyl, aldehyde, hydroxymethyl};
       }},
      {"ring centre of 2-methylcyclohexanone",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kC, kH, kC, kC});
         AtomNode *carbonyl = a[1], *ring3 = a[3], *methyl = a[4];
         t->Far(carbonyl, kO, kBondDouble);
         AtomNode* r4 = t->Far(ring3, kC);
         AtomNode* r5 = t->Far(r4, kC);
         AtomNode* r6 = t->Far(r5, kC);
         Bond(r6, carbonyl);
         t->Hydrogens(methyl, 3);
         for (AtomNode* r : {ring3, r4, r5, r6}) t->Hydrogens(r, 2);
         return std::vector<AtomNode*>{a[0], carbonyl, ring3, methyl};
       }},
      {"sulfoxide: the lone pair ranks lowest",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kS, {kC, kO, kC});
         AtomNode *methyl = a[1], *oxygen = a[2], *ethyl = a[3];
         a[0]->bondOrders[1] = kBondDouble;
         oxygen->bondOrders[0] = kBondDouble;
         t->Hydrogens(methyl, 3);
         t->Hydrogens(ethyl, 2);
         t->Hydrogens(t->Far(ethyl, kC), 3);
         return std::vector<AtomNode*>{a[0], oxygen, ethyl, methyl};
       }},
      {"phosphine with three carbon substituents and its lone pair",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kP, {kC, kC, kC});
         AtomNode *ethyl = a[1], *methyl = a[2], *isopropyl = a[3];
         t->Hydrogens(methyl, 3);
         t->Hydrogens(ethyl, 2);
         t->Hydrogens(t->Far(ethyl, kC), 3);
         t->Hydrogens(isopropyl, 1);
         t->Hydrogens(t->Far(isopropyl, kC), 3);
         t->Hydrogens(t->Far(isopropyl, kC), 3);
         return std::vector<AtomNode*>{a[0], isopropyl, ethyl, methyl};
       }},
      {"pyramidal nitrogen with three substituents: it inverts, no centre",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kN, {kC, kC, kC});
         AtomNode *methyl = a[1], *ethyl = a[2], *propyl = a[3];
         t->Hydrogens(methyl, 3);
         t->Hydrogens(ethyl, 2);
         t->Hydrogens(t->Far(ethyl, kC), 3);
         t->Hydrogens(propyl, 2);
         AtomNode* p2 = t->Far(propyl, kC);
         t->Hydrogens(p2, 2);
         t->Hydrogens(t->Far(p2, kC), 3);
         return std::vector<AtomNode*>{a[0], propyl, ethyl, methyl};
       },
       ' '},
      {"a ring carbon with a double bond, its neighbours off its plane",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kC, kF, kCl});
         a[0]->bondOrders[0] = kBondDouble;
         for (int32_t i = 0; i < a[1]->neighbourCount; ++i)
           if (a[1]->neighbours[i] == a[0]) a[1]->bondOrders[i] = kBondDouble;
         t->Hydrogens(a[1], 1);
         return std::vector<AtomNode*>{a[0]};
       },
       ' '},
      {"CH2 group", [](Stereo* t) { return std::vector<AtomNode*>{t->Tetrahedron(kC, {kH, kH, kF, kCl})[0]}; },
       ' '},
      {"identical ring branches of methylcyclohexane",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kC, kC, kC, kH});
         t->Hydrogens(a[1], 3);
         AtomNode* r = a[2];
         for (int i = 0; i < 4; ++i) {
           t->Hydrogens(r, 2);
           r = t->Far(r, kC);
         }
         t->Hydrogens(r, 2);
         Bond(r, a[3]);
         t->Hydrogens(a[3], 2);
         return std::vector<AtomNode*>{a[0]};
       },
       ' '},
      {"five neighbours",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kH, kF, kBr, kCl});
         Bond(a[0], t->At(Stereo::MoleculeOf(a[0]), kO, 0, 0, 2));
         return std::vector<AtomNode*>{a[0]};
       },
       '?'},
      {"flat three-coordinate nitrogen",
       [](Stereo* t) {
         MoleculeNode* m = t->Molecule();
         AtomNode* n = t->At(m, kN, 0, 0, 0);
         Bond(n, t->At(m, kC, 1, 0, 0));
         Bond(n, t->At(m, kO, -0.5, 0.8, 0));
         Bond(n, t->At(m, kF, -0.5, -0.8, 0));
         return std::vector<AtomNode*>{n};
       },
       ' '},
      {"four neighbours in one plane with the centre",
       [](Stereo* t) {
         MoleculeNode* m = t->Molecule();
         AtomNode* c = t->At(m, kC, 0, 0, 0);
         Bond(c, t->At(m, kH, 1, 0, 0));
         Bond(c, t->At(m, kF, 0, 1, 0));
         Bond(c, t->At(m, kCl, -1, 0, 0));
         Bond(c, t->At(m, kBr, 0, -1, 0));
         return std::vector<AtomNode*>{c};
       },
       ' '},
      {"a hydrogen", [](Stereo* t) { return std::vector<AtomNode*>{t->Tetrahedron(kH, {kC})[0]}; }, ' '},
      {"bridgehead nitrogen of 1-azabicyclo[3.2.1]octane: the cage holds its hand",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kN, {kC, kC, kC});
         AtomNode *c2 = a[1], *c7 = a[2], *c8 = a[3];
         AtomNode* c3 = t->Far(c2, kC);
         AtomNode* c4 = t->Far(c3, kC);
         AtomNode* c5 = t->Far(c4, kC);
         AtomNode* c6 = t->Far(c7, kC);
         Bond(c6, c5);
         Bond(c8, c5);
         for (AtomNode* c : {c2, c3, c4, c6, c7, c8}) t->Hydrogens(c, 2);
         t->Hydrogens(c5, 1);
         return std::vector<AtomNode*>{a[0], c8, c7, c2};
       }},
      {"bridgehead nitrogen whose third ring has eight atoms (the cage of Troger's base)",
       [](Stereo* t) {
         // 2-methyl-1-azabicyclo[3.3.1]nonane: two six-membered rings share
         // the one-atom bridge C9.
         std::vector<AtomNode*> a = t->Tetrahedron(kN, {kC, kC, kC});
         AtomNode *c2 = a[1], *c8 = a[2], *c9 = a[3];
         AtomNode* c3 = t->Far(c2, kC);
         AtomNode* c4 = t->Far(c3, kC);
         AtomNode* c5 = t->Far(c4, kC);
         AtomNode* c7 = t->Far(c8, kC);
         AtomNode* c6 = t->Far(c7, kC);
         Bond(c6, c5);
         Bond(c9, c5);
         t->Hydrogens(t->Far(c2, kC), 3);
         for (AtomNode* c : {c3, c4, c6, c7, c8, c9}) t->Hydrogens(c, 2);
         t->Hydrogens(c2, 1);
         t->Hydrogens(c5, 1);
         return std::vector<AtomNode*>{a[0], c2, c9, c8};
       }},
      {"nitrogen at the fusion of two rings (indolizidine): it inverts, no centre",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kN, {kC, kC, kC});
         AtomNode *c3 = a[1], *c5 = a[2], *c8a = a[3];
         AtomNode* c2 = t->Far(c3, kC);
         AtomNode* c1 = t->Far(c2, kC);
         Bond(c1, c8a);
         AtomNode* c6 = t->Far(c5, kC);
         AtomNode* c7 = t->Far(c6, kC);
         AtomNode* c8 = t->Far(c7, kC);
         Bond(c8, c8a);
         for (AtomNode* c : {c1, c2, c3, c5, c6, c7, c8}) t->Hydrogens(c, 2);
         t->Hydrogens(c8a, 1);
         return std::vector<AtomNode*>{a[0]};
       },
       ' '},
      {"Z-but-2-enyl above E-but-2-enyl",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kO, kH, kC, kC});
         t->Hydrogens(a[1], 1);
         // Each branch CH2-CH=CH-CH3 drawn in its own plane: the methyl on
         // the side of the CH2 (Z) or across from it (E).
         auto butenyl = [t](AtomNode* ch2, bool z) {
           const ProjectedPoint& p = ch2->point;
           MoleculeNode* m = Stereo::MoleculeOf(ch2);
           AtomNode* x = t->At(m, kC, p.x - 1.5, p.y, p.z);
           AtomNode* y = t->At(m, kC, p.x - 2.2, p.y + 1.2, p.z);
           AtomNode* methyl = t->At(m, kC, p.x - 2.2 + (z ? 1.5 : -1.5), p.y + 1.2, p.z);
           Bond(ch2, x);
           Bond(x, y, kBondDouble);
           Bond(y, methyl);
           t->Hydrogens(ch2, 2);
           t->Hydrogens(x, 1);
           t->Hydrogens(y, 1);
           t->Hydrogens(methyl, 3);
         };
         butenyl(a[3], false);
         butenyl(a[4], true);
         return std::vector<AtomNode*>{a[0], a[1], a[4], a[3]};
       }},
      {"deuterium above hydrogen",
       [](Stereo* t) {
         std::vector<AtomNode*> a = t->Tetrahedron(kC, {kH, kH, kC, kO});
         a[2]->mass = 2.014;
         a[2]->flags |= kAtomMassSet;
         t->Hydrogens(a[3], 3);
         t->Hydrogens(a[4], 1);
         return std::vector<AtomNode*>{a[0], a[4], a[3], a[2]};
       }},
  };
}

TEST_P(StereoLabels, LabelAndMirrorImage) {
  const Centre centre = Centres()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(centre.name);
  std::vector<AtomNode*> atoms = centre.build(this);
  AtomNode* c = atoms[0];
  if (centre.fixed != 0) {
    EXPECT_EQ(GetAtomChirality(c), centre.fixed);
    Mirror();
    EXPECT_EQ(GetAtomChirality(c), centre.fixed);
    return;
  }
  const char expected = ExpectedLabel(c, atoms[1], atoms[2], atoms[3]);
  EXPECT_EQ(GetAtomChirality(c), expected);
  Mirror();
  EXPECT_EQ(GetAtomChirality(c), expected == 'R' ? 'S' : 'R');
  EXPECT_EQ(GetAtomChirality(c), ExpectedLabel(c, atoms[1], atoms[2], atoms[3]));
}

INSTANTIATE_TEST_SUITE_P(Molecules, StereoLabels, ::testing::Range(0, static_cast<int>(Centres().size())));

TEST_F(Stereo, KnownLabelsOfKnownMolecules) {
  // L-alanine is S; (R)-glyceraldehyde has OH, CHO, CH2OH clockwise seen
  // against the hydrogen. Built here with the lowest rank along -z and the
  // three others turning clockwise (R) or counter-clockwise (S) seen from +z.
  MoleculeNode* m = Molecule();
  AtomNode* c = At(m, kC, 0, 0, 0);
  AtomNode* h = At(m, kH, 0, 0, -1.1);
  const double r = 1.0, z = 0.35;
  // Clockwise from +z means decreasing angle: 90, -30, 210 degrees.
  AtomNode* first = At(m, kBr, 0, r, z);
  AtomNode* second = At(m, kCl, r * 0.866, -r * 0.5, z);
  AtomNode* third = At(m, kF, -r * 0.866, -r * 0.5, z);
  for (AtomNode* n : {h, first, second, third}) Bond(c, n);
  EXPECT_EQ(GetAtomChirality(c), 'R');
  Mirror();
  EXPECT_EQ(GetAtomChirality(c), 'S');
}

TEST_F(Stereo, RankingComparesSpheresAndTies) {
  std::vector<AtomNode*> a = Tetrahedron(kC, {kC, kO, kC, kH});
  AtomNode *aldehyde = a[1], *hydroxymethyl = a[3];
  Far(aldehyde, kO, kBondDouble);
  Hydrogens(aldehyde, 1);
  Hydrogens(Far(hydroxymethyl, kO), 1);
  Hydrogens(hydroxymethyl, 2);
  EXPECT_EQ(ComparePriority(a[0], aldehyde, hydroxymethyl), 1);
  EXPECT_EQ(ComparePriority(a[0], hydroxymethyl, aldehyde), -1);
  EXPECT_EQ(ComparePriority(a[0], a[2], aldehyde), 1);  // oxygen above carbon at once
  EXPECT_EQ(ComparePriority(a[0], aldehyde, aldehyde), 0);
  AtomNode* list[4] = {a[1], a[2], a[3], a[4]};
  ASSERT_TRUE(SortNeighboursByPriority(a[0], list, 4));
  EXPECT_EQ(list[0], a[4]);  // hydrogen lowest
  EXPECT_EQ(list[1], hydroxymethyl);
  EXPECT_EQ(list[2], aldehyde);
  EXPECT_EQ(list[3], a[2]);
}

TEST_F(Stereo, ASphereOfMoreThan128AtomsRaises) {
  // Two identical branching trees: the fifth sphere of each holds 243 atoms.
  std::vector<AtomNode*> a = Tetrahedron(kC, {kC, kC, kF, kH});
  for (AtomNode* root : {a[1], a[2]}) {
    std::vector<AtomNode*> layer{root};
    for (int depth = 0; depth < 5; ++depth) {
      std::vector<AtomNode*> next;
      for (AtomNode* atom : layer)
        for (int k = 0; k < 3; ++k) next.push_back(Far(atom, kC));
      layer = next;
    }
  }
  EXPECT_EQ(RaisedBy([&] { GetAtomChirality(a[0]); }), kErrStereoSphereTooLarge);
}

TEST_F(Stereo, HandednessFromPointsAddsTheImplicitFourthAndTestsPlanarity) {
  // Three points below the centre, turning clockwise from +z.
  Vector3 pyramid[5] = {{0, 0, 0}, {0, 1, -0.3}, {0.866, -0.5, -0.3}, {-0.866, -0.5, -0.3}, {}};
  Vector3 copy[5];
  std::copy(pyramid, pyramid + 5, copy);
  const char label = HandednessFromPoints(4, copy, false);
  EXPECT_TRUE(label == 'R' || label == 'S');
  for (Vector3& p : pyramid) p.z = -p.z;
  EXPECT_EQ(HandednessFromPoints(4, pyramid, false), label == 'R' ? 'S' : 'R');
  Vector3 flat[5] = {{0, 0, 0}, {0, 1, 0.05}, {0.866, -0.5, 0}, {-0.866, -0.5, 0}, {}};
  std::copy(flat, flat + 5, copy);
  EXPECT_EQ(HandednessFromPoints(4, copy, true), ' ');  // within 0.1 rad
  std::copy(flat, flat + 5, copy);
  EXPECT_NE(HandednessFromPoints(4, copy, false), ' ');  // beyond 0.001 rad
  Vector3 few[3] = {};
  EXPECT_EQ(HandednessFromPoints(3, few, true), ' ');
  EXPECT_EQ(HandednessFromPoints(6, few, true), '?');
}

TEST_F(Stereo, IdentityOrderIsTheOrderOfMakingAndParityFlips) {
  std::vector<AtomNode*> a = Tetrahedron(kC, {kH, kF, kBr, kCl});
  AtomNode* ordered[12];
  ASSERT_EQ(NeighboursInIdentityOrder(a[0], ordered), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ordered[i], a[static_cast<size_t>(i) + 1]);
  const char label = IdentityOrderHandedness(a[0], false);
  ASSERT_TRUE(label == 'R' || label == 'S');
  // The same four atoms listed in another bonding order give the same label.
  ASSERT_TRUE(SetBondOrder(a[0], a[1], kNoBond, true, false, false, true));
  Bond(a[0], a[1]);
  EXPECT_EQ(IdentityOrderHandedness(a[0], false), label);
  AtomNode* three[3] = {a[2], a[3], a[4]};
  EXPECT_EQ(FlipByParity(3, three, 'R', a[1]), 'R');  // none before it
  EXPECT_EQ(FlipByParity(3, three, 'R', a[3]), 'S');  // one before it
  EXPECT_EQ(FlipByParity(3, three, 'R', a[4]), 'R');  // two before it
  EXPECT_EQ(FlipByParity(3, three, '?', a[4]), '?');
  AtomNode* hydrogens[3] = {a[1], a[1], a[2]};
  EXPECT_TRUE(HasSeveralHydrogens(3, hydrogens));
}

}  // namespace

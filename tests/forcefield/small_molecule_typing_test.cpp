// Small molecules outside the residues typed by the shipped AMBER-style rules:
// rings of sp3 carbons are aliphatic, a hydroxyl is no carbonyl and an
// acid's OH no carboxylate oxygen, whatever residue neighbourhood they share;
// the nitrogen of pyrrole is tryptophan's ring nitrogen and the oxygen of
// furan an ether oxygen, not a nucleobase's ring nitrogen and a carbonyl.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forcefield/atom_typing.h"
#include "forcefield_fixture.h"

namespace {

using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;
using test_molecules::Bond;

// A heavy atom: its element, the hydrogens it carries and its expected type
// (and the type of those hydrogens, when it has any); no type where the case
// is not about that atom.
struct Heavy {
  int element;
  int hydrogens;
  const char* type;
  const char* hydrogenType;
};

struct Link {
  int a, b, order;
};

struct SmallMolecule {
  const char* name;
  std::vector<Heavy> atoms;
  std::vector<Link> bonds;
};

std::vector<Link> Ring(int first, int size, int order) {
  std::vector<Link> bonds;
  for (int i = 0; i < size; ++i) bonds.push_back({first + i, first + (i + 1) % size, order});
  return bonds;
}

template <typename T>
std::vector<T> Joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Heavy kCH2{6, 2, "CT", "HC"};
const Heavy kCH{6, 1, "CT", "HC"};
const Heavy kCH3{6, 3, "CT", "HC"};
const Heavy kAromaticCH{6, 1, "CA", "HA"};
const Heavy kRingCH{6, 1, nullptr, nullptr};

std::vector<SmallMolecule> Molecules() {
  return {
      {"cyclohexane", std::vector<Heavy>(6, kCH2), Ring(0, 6, 1)},
      {"methylcyclohexane", Joined({kCH}, Joined(std::vector<Heavy>(5, kCH2), {kCH3})),
       Joined(Ring(0, 6, 1), {{0, 6, 1}})},
      // Four CH bridgeheads, each pair joined through one CH2.
      {"adamantane", Joined(std::vector<Heavy>(4, kCH), std::vector<Heavy>(6, kCH2)),
       {{0, 4, 1}, {4, 1, 1}, {0, 5, 1}, {5, 2, 1}, {0, 6, 1}, {6, 3, 1},
        {1, 7, 1}, {7, 2, 1}, {1, 8, 1}, {8, 3, 1}, {2, 9, 1}, {9, 3, 1}}},
      {"cyclohexanol", Joined({{6, 1, "CT", "H1"}}, Joined(std::vector<Heavy>(5, kCH2), {{8, 1, "OH", "HO"}})),
       Joined(Ring(0, 6, 1), {{0, 6, 1}})},
      {"ethanol", {kCH3, {6, 2, "CT", "H1"}, {8, 1, "OH", "HO"}}, {{0, 1, 1}, {1, 2, 1}}},
      {"propanoic acid", {kCH3, kCH2, {6, 0, "C", ""}, {8, 0, "O", ""}, {8, 1, "OH", "HO"}},
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 2}, {2, 4, 1}}},
      {"acetonitrile", {kCH3, {6, 0, "**", ""}, {7, 0, "**", ""}}, {{0, 1, 1}, {1, 2, 3}}},
      {"benzene", std::vector<Heavy>(6, kAromaticCH), Ring(0, 6, 4)},
      {"toluene", Joined({{6, 0, "CA", ""}}, Joined(std::vector<Heavy>(5, kAromaticCH), {kCH3})),
       Joined(Ring(0, 6, 4), {{0, 6, 1}})},
      {"water", {{8, 2, "OW", "HW"}}, {}},
      {"pyrrole", Joined({{7, 1, "NA", "H"}}, std::vector<Heavy>(4, kRingCH)), Ring(0, 5, 4)},
      {"furan", Joined({{8, 0, "OS", ""}}, std::vector<Heavy>(4, kRingCH)), Ring(0, 5, 4)},
      {"dimethyl ether", {kCH3, {8, 0, "OS", ""}, kCH3}, {{0, 1, 1}, {1, 2, 1}}},
  };
}

TEST_F(ForceFieldTest, TheAmberRulesTypeSmallMoleculesByTheirBonds) {
  for (int32_t kind : {kForceFieldAmber, kForceFieldAmber94}) {
    SetCurrentForceFieldValue(kind);
    for (const SmallMolecule& m : Molecules()) {
      MoleculeNode* molecule = Molecule();
      std::vector<AtomNode*> heavy;
      std::vector<std::vector<AtomNode*>> hydrogens;
      for (const Heavy& h : m.atoms) {
        heavy.push_back(NewAtom(molecule, h.element));
        hydrogens.emplace_back();
      }
      for (const Link& b : m.bonds) Bond(heavy[static_cast<size_t>(b.a)], heavy[static_cast<size_t>(b.b)], b.order);
      for (size_t i = 0; i < m.atoms.size(); ++i)
        for (int k = 0; k < m.atoms[i].hydrogens; ++k) {
          hydrogens[i].push_back(NewAtom(molecule, 1));
          Bond(heavy[i], hydrogens[i].back());
        }
      ASSERT_EQ(RaisedBy([&] { AssignAtomTypes(molecule, false); }), 0) << m.name;
      for (size_t i = 0; i < m.atoms.size(); ++i) {
        if (m.atoms[i].type == nullptr) continue;
        EXPECT_EQ(GetAtomTypeName(kind, heavy[i]->typeIndex), m.atoms[i].type)
            << m.name << " heavy atom " << i + 1 << " (force field " << kind << ")";
        for (AtomNode* h : hydrogens[i])
          EXPECT_EQ(GetAtomTypeName(kind, h->typeIndex), m.atoms[i].hydrogenType)
              << m.name << " hydrogen on heavy atom " << i + 1 << " (force field " << kind << ")";
      }
    }
  }
}

}  // namespace

// Small molecules outside the residues typed by the shipped AMBER-style rules:
// rings of sp3 carbons are aliphatic, a hydroxyl is no carbonyl and an
// acid's OH no carboxylate oxygen, whatever residue neighbourhood they share;
// the nitrogen of pyrrole is tryptophan's ring nitrogen and the oxygen of
// furan an ether oxygen, not a nucleobase's ring nitrogen and a carbonyl.
// A hydrogen on an sp3 carbon is HC, H1, H2 or H3 by the electron-withdrawing
// atoms on that carbon (HP next to an amine), never the aromatic HA; the
// nitrogens and carbons of drug-like rings take the nucleobases' types.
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
// is not about that atom or its hydrogens.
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
const Heavy kMethylOnHetero{6, 3, "CT", "H1"};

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
      {"dimethyl ether", {kMethylOnHetero, {8, 0, "OS", ""}, kMethylOnHetero}, {{0, 1, 1}, {1, 2, 1}}},
      // Neutral alanine: the alpha hydrogen is HP (next to an amine, as in
      // the AMBER residues' neutral lysine), the acid's C=O oxygen O and its
      // hydroxyl OH.
      {"alanine", {{7, 2, "N3", "H"}, {6, 1, "CT", "HP"}, kCH3, {6, 0, "C", ""}, {8, 0, "O", ""}, {8, 1, "OH", "HO"}},
       {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {3, 4, 2}, {3, 5, 1}}},
      // The zwitterion: next to the ammonium HP, the carboxylate's oxygens O2.
      {"glycine zwitterion", {{7, 3, "N3", "H"}, {6, 2, "CT", "HP"}, {6, 0, "C", ""}, {8, 0, "O2", ""}, {8, 0, "O2", ""}},
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 2}, {2, 4, 1}}},
      {"ethyl acetate", {kCH3, {6, 0, "C", ""}, {8, 0, "O", ""}, {8, 0, "OS", ""}, {6, 2, "CT", "H1"}, kCH3},
       {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {3, 4, 1}, {4, 5, 1}}},
      {"dimethoxymethane", {kMethylOnHetero, {8, 0, "OS", ""}, {6, 2, "CT", "H2"}, {8, 0, "OS", ""}, kMethylOnHetero},
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}}},
      {"chloroform", {{6, 1, "CT", "H3"}, {17, 0, "CL", ""}, {17, 0, "CL", ""}, {17, 0, "CL", ""}},
       {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}}},
      // A benzylic hydrogen: the ring withdraws nothing.
      {"ethylbenzene", Joined({{6, 0, "CA", ""}}, Joined(std::vector<Heavy>(5, kAromaticCH), {kCH2, kCH3})),
       Joined(Ring(0, 6, 4), {{0, 6, 1}, {6, 7, 1}})},
      // Propranolol's amine: a secondary amine between sp3 carbons is N3.
      {"N-ethylisopropylamine", {kCH3, {6, 1, "CT", "HP"}, kCH3, {7, 1, "N3", "H"}, {6, 2, "CT", "HP"}, kCH3},
       {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {3, 4, 1}, {4, 5, 1}}},
      {"N-methylpyrrolidine", {{7, 0, "N3", ""}, {6, 3, "CT", "HP"}, {6, 2, "CT", "HP"}, kCH2, kCH2, {6, 2, "CT", "HP"}},
       {{0, 1, 1}, {0, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}}},
      // Aromatic hydrogens next to a ring nitrogen are H4; the ring N is NC.
      {"pyridine", {{7, 0, "NC", ""}, {6, 1, nullptr, "H4"}, kAromaticCH, kAromaticCH, kAromaticCH,
                    {6, 1, nullptr, "H4"}},
       Ring(0, 6, 4)},
      {"aniline", Joined({{7, 2, "N2", "H"}, {6, 0, "CA", ""}}, std::vector<Heavy>(5, kAromaticCH)),
       Joined(Ring(1, 6, 4), {{0, 1, 1}})},
      // Paracetamol's amide: N on the ring, the ring carbon CA.
      {"acetanilide", Joined({kCH3, {6, 0, "C", ""}, {8, 0, "O", ""}, {7, 1, "N", "H"}, {6, 0, "CA", ""}},
                             std::vector<Heavy>(5, kAromaticCH)),
       Joined(Ring(4, 6, 4), {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {3, 4, 1}})},
      // Aspirin's ester: the oxygen on the ring is OS, the carbonyl's O.
      {"phenyl acetate", Joined({kCH3, {6, 0, "C", ""}, {8, 0, "O", ""}, {8, 0, "OS", ""}, {6, 0, nullptr, nullptr}},
                                std::vector<Heavy>(5, kAromaticCH)),
       Joined(Ring(4, 6, 4), {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {3, 4, 1}})},
      // Caffeine as the MOL reader leaves it: an aromatic imidazole fused to
      // a ring of single and double bonds. Each ring nitrogen that carries a
      // methyl is N*, the imidazole's other nitrogen NB.
      {"caffeine",
       {kMethylOnHetero, {7, 0, "N*", ""}, {6, 1, "CK", "H5"}, {7, 0, "NB", ""}, {6, 0, "CB", ""}, {6, 0, "CB", ""},
        {6, 0, "C", ""}, {8, 0, "O", ""}, {7, 0, "N*", ""}, kMethylOnHetero, {6, 0, "C", ""}, {8, 0, "O", ""},
        {7, 0, "N*", ""}, kMethylOnHetero},
       {{0, 1, 1}, {1, 2, 4}, {1, 5, 4}, {2, 3, 4}, {3, 4, 4}, {4, 5, 4}, {4, 12, 1}, {5, 6, 1}, {6, 7, 2},
        {6, 8, 1}, {8, 9, 1}, {8, 10, 1}, {10, 11, 2}, {10, 12, 1}, {12, 13, 1}}},
      // Sulfamethoxazole's groups: the sulfonamide N is N, the sulfonyl
      // oxygens O2; the isoxazole's nitrogen NB, its oxygen OS and the ring
      // carbon on that oxygen CA.
      {"methanesulfonamide", {kMethylOnHetero, {16, 0, "S", ""}, {8, 0, "O2", ""}, {8, 0, "O2", ""}, {7, 2, "N", "H"}},
       {{0, 1, 1}, {1, 2, 2}, {1, 3, 2}, {1, 4, 1}}},
      {"5-methylisoxazole", {{8, 0, "OS", ""}, {7, 0, "NB", ""}, {6, 1, nullptr, "H4"}, kRingCH, {6, 0, "CA", ""}, kCH3},
       Joined(Ring(0, 5, 4), {{4, 5, 1}})},
      // Nifedipine's nitro group: its two oxygens are alike.
      {"nitromethane", {kMethylOnHetero, {7, 0, nullptr, ""}, {8, 0, "O2", ""}, {8, 0, "O2", ""}},
       {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}}},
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
        if (m.atoms[i].type != nullptr) {
          EXPECT_EQ(GetAtomTypeName(kind, heavy[i]->typeIndex), m.atoms[i].type)
              << m.name << " heavy atom " << i + 1 << " (force field " << kind << ")";
        }
        if (m.atoms[i].hydrogenType == nullptr) continue;
        for (AtomNode* h : hydrogens[i])
          EXPECT_EQ(GetAtomTypeName(kind, h->typeIndex), m.atoms[i].hydrogenType)
              << m.name << " hydrogen on heavy atom " << i + 1 << " (force field " << kind << ")";
      }
    }
  }
}

// Orvel+ (MMFF94) types the carbonyl carbon of a four-membered ring as any
// carbonyl carbon (MMFF94 type 3, C=O): a beta-lactam's and a
// cyclobutanone's, beside the ring's saturated carbons (type 20, CR4R) and
// the lactam's amide nitrogen (type 10, NC=O).
TEST_F(ForceFieldTest, OrvelTypesTheCarbonylOfAFourMemberedRing) {
  SetCurrentForceFieldValue(kForceFieldOrvel);
  const std::vector<SmallMolecule> molecules = {
      {"1-methylazetidin-2-one",
       {{6, 0, "C=O", ""}, {6, 2, "CR4R", ""}, {6, 2, "CR4R", ""}, {7, 0, "NC=O", ""}, {8, 0, "O=C", ""}, {6, 3, nullptr, nullptr}},
       Joined(Ring(0, 4, 1), {{0, 4, 2}, {3, 5, 1}})},
      {"cyclobutanone", {{6, 0, "C=O", ""}, {6, 2, "CR4R", ""}, {6, 2, "CR4R", ""}, {6, 2, "CR4R", ""}, {8, 0, "O=C", ""}},
       Joined(Ring(0, 4, 1), {{0, 4, 2}})},
  };
  for (const SmallMolecule& m : molecules) {
    MoleculeNode* molecule = Molecule();
    std::vector<AtomNode*> heavy;
    for (const Heavy& h : m.atoms) heavy.push_back(NewAtom(molecule, h.element));
    for (const Link& b : m.bonds) Bond(heavy[static_cast<size_t>(b.a)], heavy[static_cast<size_t>(b.b)], b.order);
    for (size_t i = 0; i < m.atoms.size(); ++i)
      for (int k = 0; k < m.atoms[i].hydrogens; ++k) Bond(heavy[i], NewAtom(molecule, 1));
    ASSERT_EQ(RaisedBy([&] { AssignAtomTypes(molecule, false); }), 0) << m.name;
    for (size_t i = 0; i < m.atoms.size(); ++i)
      if (m.atoms[i].type != nullptr)
        EXPECT_EQ(GetAtomTypeName(kForceFieldOrvel, heavy[i]->typeIndex), m.atoms[i].type)
            << m.name << " heavy atom " << i + 1;
  }
}

}  // namespace

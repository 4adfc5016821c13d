// Bonds to nitrogen, oxygen, sulfur and phosphorus in built molecules: each
// molecule is drawn flat from a line formula, built, and one bond measured
// against the length MMFF94 gives it in RDKit's optimised conformer (the
// expected values below were measured there once; the oracle test
// bond_length_oracles.py checks many more bonds the same way).
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "building/bond_length_rules.h"
#include "building/build_targets.h"
#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "build_fixture.h"
#include "core/atoms_bonds.h"
#include "core/selections.h"

namespace {

using namespace build_test;
using namespace build_geometry;
using test_molecules::AtomsOf;
using test_molecules::Bond;

// A small line-formula reader for test molecules: the organic elements
// (aromatic in lower case), bracket atoms with hydrogens and a charge,
// branches, ring closures by digit and the bond marks - = #. Two aromatic
// atoms are bonded aromatically unless a mark says otherwise. Answers the
// heavy atoms in the order written; hydrogens of bracket atoms are added,
// the others are left for the build to complete.
class LineFormula {
 public:
  LineFormula(MoleculeNode* molecule, const std::string& text) : molecule_(molecule), text_(text) {}

  std::vector<AtomNode*> Read() {
    std::vector<AtomNode*> branches;
    AtomNode* previous = nullptr;
    bool previousAromatic = false;
    int order = 0;
    std::map<int, std::pair<AtomNode*, bool>> open;
    for (size_t i = 0; i < text_.size();) {
      const char c = text_[i];
      if (c == '(') {
        branches.push_back(previous);
        ++i;
      } else if (c == ')') {
        previous = branches.back();
        previousAromatic = aromatic_[previous];
        branches.pop_back();
        ++i;
      } else if (c == '-' || c == '=' || c == '#') {
        order = c == '-' ? kBondSingle : c == '=' ? kBondDouble : kBondTriple;
        ++i;
      } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
        const int ring = c - '0';
        if (auto found = open.find(ring); found != open.end()) {
          const bool bothAromatic = found->second.second && previousAromatic;
          Bond(found->second.first, previous, order != 0 ? order : bothAromatic ? kBondAromatic : kBondSingle);
          open.erase(found);
        } else {
          open[ring] = {previous, previousAromatic};
        }
        order = 0;
        ++i;
      } else {
        bool aromatic = false;
        AtomNode* atom = ReadAtom(&i, &aromatic);
        if (previous != nullptr)
          Bond(previous, atom, order != 0 ? order : aromatic && previousAromatic ? kBondAromatic : kBondSingle);
        previous = atom;
        previousAromatic = aromatic;
        order = 0;
      }
    }
    return heavy_;
  }

 private:
  static int ElementOf(const std::string& symbol) {
    static const std::map<std::string, int> elements = {{"C", kC},   {"N", kN},   {"O", kO},   {"S", kS},
                                                        {"P", 15},   {"F", kF},   {"Cl", kCl}, {"Br", kBr}};
    return elements.at(symbol);
  }

  AtomNode* ReadAtom(size_t* i, bool* aromatic) {
    std::string symbol;
    int hydrogens = 0, charge = 0;
    if (text_[*i] == '[') {
      size_t end = text_.find(']', *i);
      std::string inside = text_.substr(*i + 1, end - *i - 1);
      *i = end + 1;
      size_t k = 0;
      symbol = inside.substr(0, 1);
      k = 1;
      if (k < inside.size() && std::islower(static_cast<unsigned char>(inside[k])) != 0 && inside[k] != 'H') {
        symbol += inside[k];
        ++k;
      }
      if (k < inside.size() && inside[k] == 'H') {
        hydrogens = 1;
        ++k;
        if (k < inside.size() && std::isdigit(static_cast<unsigned char>(inside[k])) != 0) hydrogens = inside[k++] - '0';
      }
      if (k < inside.size()) charge = inside[k] == '+' ? 1 : -1;
    } else {
      symbol = text_.substr(*i, 1);
      if (symbol == "B" || (symbol == "C" && *i + 1 < text_.size() && text_[*i + 1] == 'l')) symbol = text_.substr(*i, 2);
      *i += symbol.size();
    }
    *aromatic = std::islower(static_cast<unsigned char>(symbol[0])) != 0;
    if (*aromatic) symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0])));
    AtomNode* atom = NewAtom(molecule_, ElementOf(symbol));
    atom->formalCharge = charge;
    for (int h = 0; h < hydrogens; ++h) Bond(atom, NewAtom(molecule_, kH));
    aromatic_[atom] = *aromatic;
    heavy_.push_back(atom);
    return atom;
  }

  MoleculeNode* molecule_;
  std::string text_;
  std::vector<AtomNode*> heavy_;
  std::map<AtomNode*, bool> aromatic_;
};

class HeteroBondLengths : public ModelBuildTest {
 protected:
  // The molecule of the formula drawn flat (on a small circle, as a sketch
  // leaves it) and built as Model Build does; its heavy atoms in the
  // formula's order.
  std::vector<AtomNode*> Built(const std::string& formula) {
    MoleculeNode* molecule = Molecule();
    std::vector<AtomNode*> heavy = LineFormula(molecule, formula).Read();
    CompleteHydrogensForBuild(false, molecule);
    ClearBuilderAddedMarks(molecule);
    std::vector<AtomNode*> atoms = AtomsOf(molecule);
    for (size_t i = 0; i < atoms.size(); ++i) {
      const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(atoms.size());
      test_molecules::Place(atoms[i], 1.5 * std::cos(t), 1.5 * std::sin(t), 0.0);
    }
    BuildMoleculeModel(molecule);
    return heavy;
  }
};

constexpr int kHydrogenOfA = -1;

struct LengthCase {
  const char* bond;
  const char* formula;
  int a, b;       // heavy atoms, counted from 0 in the formula's order (b: or a hydrogen of a)
  double mmff94;  // Angstrom
};

AtomNode* HydrogenOf(const AtomNode* atom) {
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (atom->neighbours[i]->element == kH) return atom->neighbours[i];
  return nullptr;
}

// Each case a kind of bond that the element and neighbour count alone get
// wrong, or a neighbouring kind that must stay as it was.
const LengthCase kCases[] = {
    {"caffeine: imidazole N7-C8", "Cn1cnc2c1c(=O)n(C)c(=O)n2C", 1, 2, 1.370},
    {"caffeine: imidazole C8=N9", "Cn1cnc2c1c(=O)n(C)c(=O)n2C", 2, 3, 1.318},
    {"caffeine: imidazole N9-C4", "Cn1cnc2c1c(=O)n(C)c(=O)n2C", 3, 4, 1.362},
    {"oxazole C2=N3", "c1cocn1", 3, 4, 1.314},
    {"oxazole N3-C4", "c1cocn1", 4, 0, 1.372},
    {"benzimidazole C2=N3", "c1nc2ccccc2[nH]1", 0, 1, 1.313},
    {"benzimidazole N3-C3a", "c1nc2ccccc2[nH]1", 1, 2, 1.374},
    {"pyrazole C3=N2", "c1cn[nH]c1", 1, 2, 1.335},
    {"caffeine: imide C-N", "Cn1cnc2c1c(=O)n(C)c(=O)n2C", 6, 8, 1.398},
    {"isoxazole ring O-C", "Cc1cc(C)on1", 3, 5, 1.360},
    {"isoxazole ring O-N", "Cc1cc(C)on1", 5, 6, 1.384},
    {"aryl C-NO2 (nitrobenzene)", "[O-][N+](=O)c1ccccc1", 1, 3, 1.468},
    {"aryl C-NO2 (nifedipine)", "COC(=O)C1=C(C)NC(C)=C(C(=O)OC)C1c1ccccc1[N+](=O)[O-]", 21, 22, 1.460},
    {"enamine C-N (nifedipine)", "COC(=O)C1=C(C)NC(C)=C(C(=O)OC)C1c1ccccc1[N+](=O)[O-]", 5, 7, 1.388},
    {"alkyl C-NO2", "CC[N+](=O)[O-]", 1, 2, 1.497},
    {"amide N to aryl C (paracetamol)", "CC(=O)Nc1ccc(O)cc1", 3, 4, 1.410},
    {"amide C-N (paracetamol)", "CC(=O)Nc1ccc(O)cc1", 1, 3, 1.383},
    {"phenol C-O (paracetamol)", "CC(=O)Nc1ccc(O)cc1", 7, 8, 1.363},
    {"amide C-N (N-methylacetamide)", "CC(=O)NC", 1, 3, 1.377},
    {"aniline C-N", "Nc1ccccc1", 0, 1, 1.400},
    {"pyrrole C-N", "c1cc[nH]c1", 2, 3, 1.371},
    {"pyrazole N-N", "c1cn[nH]c1", 2, 3, 1.344},
    {"pyridine C-N", "c1ccncc1", 2, 3, 1.351},
    {"furan C-O", "c1ccoc1", 2, 3, 1.358},
    {"thiophene C-S", "c1ccsc1", 2, 3, 1.712},
    {"thiazole C-S", "c1cscn1", 1, 2, 1.715},
    {"hydroxylamine ether N-O", "CON", 1, 2, 1.458},
    {"oxime N-O", "CC(C)=NO", 3, 4, 1.399},
    {"sulfonamide S-N", "CS(N)(=O)=O", 1, 2, 1.676},
    {"aryl sulfonamide N-S", "CNS(=O)(=O)c1ccccc1", 1, 2, 1.675},
    {"phosphate ester P-O", "COP(=O)(OC)OC", 1, 2, 1.610},
    {"sulfonate ester S-O", "COS(C)(=O)=O", 1, 2, 1.629},
    {"sulfoxide S=O", "CS(C)=O", 1, 3, 1.500},
    {"ester C(=O)-O", "CC(=O)OC", 1, 3, 1.361},
    {"ester O-CH3", "CC(=O)OC", 3, 4, 1.428},
    {"amine C-N", "CN", 0, 1, 1.452},
    {"imine C=N", "CC=NC", 1, 2, 1.287},
    {"aryl C-Cl", "Clc1ccccc1", 0, 1, 1.721},
    {"vinyl C-Cl", "C=CCl", 1, 2, 1.712},
    {"alkyl C-Br", "CCBr", 1, 2, 1.944},
    {"thiol S-H", "CCS", 2, kHydrogenOfA, 1.341},
};

TEST_F(HeteroBondLengths, BuiltBondsLieNearMmff94) {
  for (const LengthCase& c : kCases) {
    std::vector<AtomNode*> heavy = Built(c.formula);
    ASSERT_GT(heavy.size(), static_cast<size_t>(std::max(c.a, c.b))) << c.bond;
    AtomNode* a = heavy[c.a];
    AtomNode* b = c.b == kHydrogenOfA ? HydrogenOf(a) : heavy[c.b];
    ASSERT_NE(b, nullptr) << c.bond;
    ASSERT_NE(GetBondOrder(a, b), kNoBond) << c.bond;
    EXPECT_NEAR(Distance(PositionOf(a), PositionOf(b)), c.mmff94, 0.05) << c.bond;
    TearDown();
    SetUp();
  }
}

// The kinds the length rules tell apart, read from the bonds around an
// atom rather than its neighbour count.
TEST_F(HeteroBondLengths, AtomsAreToldApartByWhatTheyAreBondedTo) {
  struct Case {
    const char* what;
    const char* formula;
    int atom;
    BondingKind kind;
  } cases[] = {
      {"amine nitrogen", "CN(C)C", 1, BondingKind::kNitrogenAmine},
      {"amide nitrogen", "CC(=O)N(C)C", 3, BondingKind::kNitrogenConjugated},
      {"aniline nitrogen", "CN(C)c1ccccc1", 1, BondingKind::kNitrogenConjugated},
      {"enamine nitrogen", "C=CN(C)C", 2, BondingKind::kNitrogenConjugated},
      {"nitro nitrogen", "c1ccccc1[N+](=O)[O-]", 6, BondingKind::kNitrogenNitro},
      {"pyrrole nitrogen", "c1cc[nH]c1", 3, BondingKind::kNitrogenAromatic3},
      {"pyridine nitrogen", "c1ccncc1", 3, BondingKind::kNitrogenAromatic2},
      {"imine nitrogen", "CC=NC", 2, BondingKind::kNitrogenDouble},
      {"nitrile nitrogen", "CC#N", 2, BondingKind::kNitrogenOther},
      {"ammonium nitrogen", "C[N+](C)(C)C", 1, BondingKind::kNitrogenOther},
      {"ether oxygen", "COC", 1, BondingKind::kOxygenSaturated},
      {"ester oxygen", "CC(=O)OC", 3, BondingKind::kOxygenConjugated},
      {"phenol oxygen", "Oc1ccccc1", 0, BondingKind::kOxygenConjugated},
      {"furan oxygen", "c1ccoc1", 3, BondingKind::kOxygenAromatic},
      {"thiophene sulfur", "c1ccsc1", 3, BondingKind::kSulfurAromatic},
      {"sulfone sulfur", "CS(C)(=O)=O", 1, BondingKind::kSulfurHigh},
      {"sulfoxide sulfur", "CS(C)=O", 1, BondingKind::kSulfurOther},
      {"aromatic carbon", "Cc1ccccc1", 1, BondingKind::kCarbonAromatic},
      {"carbonyl carbon", "CC(C)=O", 1, BondingKind::kCarbonTrigonal},
      {"methyl carbon", "CC(C)=O", 0, BondingKind::kCarbonSaturated},
      {"nitrile carbon", "CC#N", 1, BondingKind::kCarbonLinear},
  };
  for (const Case& c : cases) {
    MoleculeNode* molecule = Molecule();
    std::vector<AtomNode*> heavy = LineFormula(molecule, c.formula).Read();
    CompleteHydrogensForBuild(false, molecule);
    EXPECT_EQ(static_cast<int>(BondingKindOf(heavy[c.atom])), static_cast<int>(c.kind)) << c.what;
  }
}

}  // namespace

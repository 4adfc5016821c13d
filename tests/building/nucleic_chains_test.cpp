// Nucleic-acid strands built nucleotide by nucleotide: the preset torsions
// and sugar geometry of A, B and Z forms, the Z sets in turn, names in any
// case, and double strands whose bases pair at hydrogen-bond distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "building/chain_building.h"
#include "building/mutation.h"
#include "building/nucleic_acid_builder.h"
#include "building/nucleotide_chains.h"
#include "building/residue_templates.h"
#include "building/residues.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/vector_math.h"
#include "forcefield/forcefield_fixture.h"
#include "lexory/ids.h"

namespace {

using forcefield_test::RaisedBy;

constexpr double kNucleicDeg = M_PI / 180;

class NucleicTest : public forcefield_test::ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    ResetSelections();
    InitSelections();
    ResetNucleicAcidBuilder();
  }
  void TearDown() override {
    ResetSelections();
    ResetNucleicAcidBuilder();
    FreeResidueTemplateCache();
    ForceFieldTest::TearDown();
  }
};

Vector3 NucleicPoint(const AtomNode* a) { return {a->point.x, a->point.y, a->point.z}; }

AtomNode* A(ResidueNode* r, const char* name) {
  AtomNode* atom = FindResidueAtom(r, {name});
  EXPECT_NE(atom, nullptr) << name << " of " << GetPooledString(r->nameOffset);
  return atom;
}

double NucleicTorsion(ResidueNode* r1, const char* a, ResidueNode* r2, const char* b, ResidueNode* r3, const char* c,
               ResidueNode* r4, const char* d) {
  return TorsionAngle(NucleicPoint(A(r1, a)), NucleicPoint(A(r2, b)), NucleicPoint(A(r3, c)), NucleicPoint(A(r4, d))) / kNucleicDeg;
}

double Dist(ResidueNode* r1, const char* a, ResidueNode* r2, const char* b) {
  return Distance(NucleicPoint(A(r1, a)), NucleicPoint(A(r2, b)));
}

double WrapDegrees(double d) { return std::remainder(d, 360.0); }

std::vector<ResidueNode*> ChainResidues(TreeNode* molecule) {
  std::vector<ResidueNode*> out;
  for (TreeNode* r = molecule->firstChild; r != nullptr; r = r->nextSibling)
    if (r->kind == kResidueNodeType) out.push_back(static_cast<ResidueNode*>(r));
  return out;
}

// Every molecule goes: the next strand starts afresh.
void EmptySystem() {
  while (TreeNode* m = GetWorkspace()->firstChild) DeleteMolecule(m, false);
  ClearNucleicChainEnd();
}

bool AreBonded(AtomNode* a, AtomNode* b) {
  for (int i = 0; i < a->neighbourCount; ++i)
    if (a->neighbours[i] == b) return true;
  return false;
}

struct Form {
  int32_t radio;
  double torsions[7];
};

TEST_F(NucleicTest, StrandsTakeThePresetTorsionsAndAChemicalBackbone) {
  const Form forms[] = {
      {kRadioAForm, {-74.82, -179.1, 58.9, 78.42, -154.98, -67.21, -158.97}},
      {kRadioBForm, {-39.17, -151.44, 30.89, 156.56, 159.19, -98.97, -95.44}},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.radio);
    EmptySystem();
    SelectNucleicForm(form.radio);
    EXPECT_EQ(NucleicSugarForm(), form.radio == kRadioAForm ? 1 : 0);
    const char* names[] = {"da", "DG", "dC", "dt", "da", "dg"};
    ResidueNode* first = nullptr;
    for (const char* n : names) {
      ResidueNode* r = AddNucleotideResidue(n);
      ASSERT_NE(r, nullptr) << n;
      if (first == nullptr) first = r;
    }
    std::vector<ResidueNode*> rs = ChainResidues(MoleculeOf(A(first, "P")));
    ASSERT_EQ(rs.size(), 6u);
    // Every phosphate, the first strand's too, has its free oxygens bonded
    // to it and clear of its bridging O5'.
    for (ResidueNode* r : rs)
      for (const char* o : {"OP1", "OP2"}) {
        EXPECT_NEAR(Dist(r, "P", r, o), 1.48, 0.05) << o;
        EXPECT_GT(Dist(r, "O5'", r, o), 2.3) << o << " of residue " << r->number;
      }
    for (size_t i = 1; i < rs.size(); ++i) {
      ResidueNode* p = rs[i - 1];
      ResidueNode* r = rs[i];
      const double* t = form.torsions;
      EXPECT_NEAR(WrapDegrees(NucleicTorsion(p, "C4'", p, "C3'", p, "O3'", r, "P") - t[4]), 0, 0.1);
      EXPECT_NEAR(WrapDegrees(NucleicTorsion(p, "C3'", p, "O3'", r, "P", r, "O5'") - t[5]), 0, 0.1);
      EXPECT_NEAR(WrapDegrees(NucleicTorsion(p, "O3'", r, "P", r, "O5'", r, "C5'") - t[0]), 0, 0.1);
      EXPECT_NEAR(WrapDegrees(NucleicTorsion(r, "P", r, "O5'", r, "C5'", r, "C4'") - t[1]), 0, 0.1);
      EXPECT_NEAR(WrapDegrees(NucleicTorsion(r, "O5'", r, "C5'", r, "C4'", r, "C3'") - t[2]), 0, 0.1);
      EXPECT_NEAR(WrapDegrees(NucleicTorsion(r, "C5'", r, "C4'", r, "C3'", r, "O3'") - t[3]), 0, 0.1);
      const char* base = FindResidueAtom(r, {"N9"}) != nullptr ? "N9" : "N1";
      const char* next = base[1] == '9' ? "C4" : "C2";
      EXPECT_NEAR(WrapDegrees(NucleicTorsion(r, "O4'", r, "C1'", r, base, r, next) - t[6]), 0, 0.1);
      EXPECT_TRUE(AreBonded(A(p, "O3'"), A(r, "P")));
      EXPECT_NEAR(Dist(p, "O3'", r, "P"), 1.607, 0.01);
      // The sugar ring closes at a C1'-C2' bond.
      EXPECT_NEAR(Dist(r, "C1'", r, "C2'"), 1.53, 0.08);
      // No two atoms of neighbouring residues overlap.
      for (TreeNode* a = r->firstChild; a != nullptr; a = a->nextSibling)
        for (TreeNode* b = p->firstChild; b != nullptr; b = b->nextSibling)
          EXPECT_GT(Distance(NucleicPoint(static_cast<AtomNode*>(a)), NucleicPoint(static_cast<AtomNode*>(b))), 0.9);
    }
  }
}

// The turn and rise from one nucleotide of a strand to another: the screw
// that takes the frame of its C4', C3' and O4' onto the other one's, its
// twist negative for a left-handed screw.
struct Step {
  double twist, rise;
};

Step StepBetween(ResidueNode* a, ResidueNode* b) {
  auto frame = [](ResidueNode* r, Vector3 e[3], Vector3* origin) {
    *origin = NucleicPoint(A(r, "C4'"));
    e[0] = NormalizeVector(SubtractVectors(NucleicPoint(A(r, "C3'")), *origin));
    const Vector3 c = SubtractVectors(NucleicPoint(A(r, "O4'")), *origin);
    e[1] = NormalizeVector(SubtractVectors(c, ScaleVector(e[0], DotProduct(c, e[0]))));
    e[2] = CrossProduct(e[0], e[1]);
  };
  Vector3 f[3], g[3], o, q;
  frame(a, f, &o);
  frame(b, g, &q);
  // m = g f^T, as rows.
  double m[3][3];
  const auto c = [](const Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) m[r][k] = c(g[0], r) * c(f[0], k) + c(g[1], r) * c(f[1], k) + c(g[2], r) * c(f[2], k);
  const double cosine = std::fmax(-1.0, std::fmin(1.0, (m[0][0] + m[1][1] + m[2][2] - 1) / 2));
  const Vector3 axis = NormalizeVector(Vector3{m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]});
  // A screw that advances against its turn's axis winds to the left: its
  // twist counts negative.
  const double along = DotProduct(SubtractVectors(q, o), axis);
  return {std::copysign(std::acos(cosine) / kNucleicDeg, along), std::fabs(along)};
}

// A strand is a regular helix whose turn and rise per step are those of its
// form: the A form as fibre A-DNA (32.7 degrees, 2.56 A; before, 2.60 A),
// the B form as fibre B-DNA (36 degrees, 3.38 A; before, 35.0 degrees and
// 3.66 A), the Z form, whose step is two nucleotides, left-handed as Z-DNA
// (-60 degrees, 7.44 A; before, -54.3 degrees and 7.98 A); its phosphates
// evenly spaced, step by step.
TEST_F(NucleicTest, StrandsWindAsTheirFormAndEvenly) {
  struct Case {
    int32_t radio;
    size_t repeat;  // nucleotides per step
    double twist, twistWithin, rise, riseWithin;
    const char* names[8];
  };
  const Case cases[] = {
      {kRadioAForm, 1, 32.7, 0.1, 2.56, 0.01, {"dA", "dC", "dG", "dT", "dA", "dC", "dG", "dT"}},
      {kRadioBForm, 1, 36.0, 0.1, 3.38, 0.01, {"dA", "dC", "dG", "dT", "dA", "dC", "dG", "dT"}},
      {kRadioZForm, 2, -60.0, 0.2, 7.44, 0.02, {"dG", "dC", "dG", "dC", "dG", "dC", "dG", "dC"}},
      {kRadioZForm, 2, -60.0, 0.2, 7.44, 0.02, {"dC", "dG", "dA", "dT", "dG", "dC", "dA", "dT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.radio) + " " + c.names[0] + c.names[1] + c.names[2]);
    EmptySystem();
    SelectNucleicForm(c.radio);
    ResidueNode* first = nullptr;
    for (const char* n : c.names) {
      ResidueNode* r = AddNucleotideResidue(n);
      ASSERT_NE(r, nullptr) << n;
      if (first == nullptr) first = r;
    }
    std::vector<ResidueNode*> rs = ChainResidues(MoleculeOf(A(first, "P")));
    ASSERT_EQ(rs.size(), 8u);
    for (size_t i = c.repeat; i < rs.size(); ++i) {
      const Step step = StepBetween(rs[i - c.repeat], rs[i]);
      EXPECT_NEAR(step.twist, c.twist, c.twistWithin) << i;
      EXPECT_NEAR(step.rise, c.rise, c.riseWithin) << i;
    }
    // Each phosphate spacing as the first of its kind in the repeat.
    for (size_t i = 1; i + 1 < rs.size(); ++i) {
      const size_t k = i % c.repeat;
      EXPECT_NEAR(Dist(rs[i], "P", rs[i + 1], "P"), Dist(rs[k], "P", rs[k + 1], "P"), 0.01) << i;
    }
  }
}

TEST_F(NucleicTest, ZFormTakesItsTwoSetsInTurnAndNamesAreChecked) {
  SelectNucleicForm(kRadioZForm);
  ResidueNode* a = AddNucleotideResidue("dc");
  ResidueNode* b = AddNucleotideResidue("dg");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NEAR(a->torsions[kNucleicChi] / kNucleicDeg, 68, 1e-9);
  EXPECT_NEAR(b->torsions[kNucleicChi] / kNucleicDeg, -150, 1e-9);
  EXPECT_EQ(RaisedBy([] { AddNucleotideResidue("ala"); }), kErrNotNucleotideTemplate);
  EXPECT_EQ(RaisedBy([] { AddNucleotideResidue("dx"); }), kErrNotNucleotideTemplate);
}

TEST_F(NucleicTest, ADoubleStrandPairsEveryBaseAtHydrogenBondDistance) {
  // The central bond's length: 2.9 A for a pair placed by its bases; within
  // 0.05 A of it in the A form, whose second strand is the first one's image
  // about one dyad that serves A-U and G-C pairs alike.
  struct Case {
    const char* dna[4];
    const char* expected[4];
    double centralWithin;
  };
  const Case cases[] = {
      {{"dA", "dC", "dG", "dT"}, {"dT", "dG", "dC", "dA"}, 0.01},
      {{"rA", "rU", "rG", "rC"}, {"rU", "rA", "rC", "rG"}, 0.05},
  };
  for (const Case& c : cases) {
    EmptySystem();
    SelectNucleicForm(c.dna[0][0] == 'r' ? kRadioAForm : kRadioBForm);
    SetNucleicDoubleStranded(true);
    std::vector<ResidueNode*> strand;
    for (const char* n : c.dna) strand.push_back(AddNucleotideResidue(n));
    for (size_t i = 0; i < strand.size(); ++i) {
      ResidueNode* s = strand[i];
      ASSERT_NE(s, nullptr);
      ResidueNode* q = s->partner;
      ASSERT_NE(q, nullptr) << i;
      EXPECT_EQ(q->partner, s);
      EXPECT_STRCASEEQ(GetPooledString(q->nameOffset), c.expected[i]);
      const char letter = NucleotideBaseLetter(GetPooledString(s->nameOffset));
      const bool purine = letter == 'A' || letter == 'G';
      // N1 of the purine to N3 of the pyrimidine: the central hydrogen bond.
      const double central = purine ? Dist(s, "N1", q, "N3") : Dist(s, "N3", q, "N1");
      EXPECT_NEAR(central, 2.9, c.centralWithin) << i;
      // The second hydrogen bond of every pair: A N6-O4 (T/U), G O6-N4 (C).
      ResidueNode* pu = purine ? s : q;
      ResidueNode* py = purine ? q : s;
      const char puLetter = NucleotideBaseLetter(GetPooledString(pu->nameOffset));
      const double second = puLetter == 'A' ? Dist(pu, "N6", py, "O4") : Dist(pu, "O6", py, "N4");
      EXPECT_GT(second, 2.5) << i;
      EXPECT_LT(second, 3.4) << i;
    }
    // The second strand is one molecule, its nucleotides bonded 3' to 5'.
    MoleculeNode* other = MoleculeOf(A(strand[0]->partner, "P"));
    std::vector<ResidueNode*> rs = ChainResidues(other);
    ASSERT_EQ(rs.size(), strand.size());
    EXPECT_EQ(rs.front(), strand.back()->partner);
    for (size_t i = 1; i < rs.size(); ++i) {
      EXPECT_TRUE(AreBonded(A(rs[i - 1], "O3'"), A(rs[i], "P")));
      EXPECT_LT(Dist(rs[i - 1], "O3'", rs[i], "P"), 2.0) << "a continuous backbone, " << i;
    }
    SetNucleicDoubleStranded(false);
  }
}

// Each strand of a duplex is a chain of its own, so that its residues,
// numbered from 1 on either strand, never share a chain and number: a file
// reader that keys residues by both would otherwise merge the two strands.
// A strand grown single-stranded at first takes its letter with its first
// pair; one that already has a letter keeps it; single strands keep none.
TEST_F(NucleicTest, TheTwoStrandsOfADuplexAreChainsOfTheirOwn) {
  struct Case {
    const char* what;
    int32_t radio;
    bool backward;
    int singleFirst;    // nucleotides added before the second strand is on
    bool doubleAfter;   // the second strand on after them
    char given;         // a letter the strand carries before it pairs
    char strand, other; // the letters expected
  };
  const Case cases[] = {
      {"B forward", kRadioBForm, false, 0, true, 0, 'A', 'B'},
      {"B backward", kRadioBForm, true, 0, true, 0, 'A', 'B'},
      {"A forward", kRadioAForm, false, 0, true, 0, 'A', 'B'},
      {"A backward", kRadioAForm, true, 0, true, 0, 'A', 'B'},
      {"Z forward", kRadioZForm, false, 0, true, 0, 'A', 'B'},
      {"single then double", kRadioBForm, false, 2, true, 0, 'A', 'B'},
      {"single then double backward", kRadioBForm, true, 2, true, 0, 'A', 'B'},
      {"a lettered strand", kRadioBForm, false, 2, true, 'B', 'B', 'A'},
      {"single only", kRadioBForm, false, 4, false, 0, 0, 0},
  };
  const char* names[] = {"dG", "dC", "dG", "dC", "dA", "dT"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmptySystem();
    SelectNucleicForm(c.radio);
    SetNucleicBackward(c.backward);
    SetNucleicDoubleStranded(false);
    std::vector<ResidueNode*> added;
    for (const char* n : names) {
      if (static_cast<int>(added.size()) == c.singleFirst) {
        if (c.given != 0)
          for (ResidueNode* r : added) r->chainId = c.given;
        SetNucleicDoubleStranded(c.doubleAfter);
      }
      added.push_back(AddNucleotideResidue(n));
      ASSERT_NE(added.back(), nullptr);
    }
    MoleculeNode* strand = MoleculeOf(A(added[0], "P"));
    std::vector<ResidueNode*> own = ChainResidues(strand);
    ASSERT_EQ(own.size(), std::size(names));
    for (ResidueNode* r : own) EXPECT_EQ(r->chainId, c.strand) << GetPooledString(r->nameOffset);
    std::vector<ResidueNode*> other;
    if (c.doubleAfter) {
      ASSERT_NE(added.back()->partner, nullptr);
      other = ChainResidues(MoleculeOf(A(added.back()->partner, "P")));
      ASSERT_EQ(other.size(), std::size(names) - c.singleFirst);
      for (ResidueNode* r : other) EXPECT_EQ(r->chainId, c.other) << GetPooledString(r->nameOffset);
    }
    // Each strand numbered from 1, 5' to 3'; no chain and number twice.
    std::set<std::pair<char, int32_t>> keys;
    for (const std::vector<ResidueNode*>* rs : {&own, &other})
      for (size_t i = 0; i < rs->size(); ++i) {
        EXPECT_EQ((*rs)[i]->sequenceNumber, static_cast<int32_t>(i) + 1);
        EXPECT_TRUE(keys.insert({(*rs)[i]->chainId, (*rs)[i]->sequenceNumber}).second)
            << (*rs)[i]->chainId << (*rs)[i]->sequenceNumber;
      }
  }
  SetNucleicBackward(false);
  SetNucleicDoubleStranded(false);
}

double Angle(ResidueNode* r1, const char* a, ResidueNode* r2, const char* b, ResidueNode* r3, const char* c) {
  return BondAngle(NucleicPoint(A(r1, a)), NucleicPoint(A(r2, b)), NucleicPoint(A(r3, c))) / kNucleicDeg;
}

// Checks the phosphodiester link from `before` to `after` in one strand:
// bond lengths, the free oxygens, the angles at O3', NucleicPoint and O5' and the
// contacts of the link atoms with the rest of the two nucleotides.
void ExpectChemicalLink(ResidueNode* before, ResidueNode* after) {
  ResidueNode *p = before, *r = after;
  EXPECT_TRUE(AreBonded(A(p, "O3'"), A(r, "P")));
  for (double d : {Dist(p, "O3'", r, "P"), Dist(r, "P", r, "O5'")}) {
    EXPECT_GT(d, 1.55);
    EXPECT_LT(d, 1.65);
  }
  for (const char* o : {"OP1", "OP2"}) {
    EXPECT_NEAR(Dist(r, "P", r, o), 1.48, 0.05) << o;
    EXPECT_GT(Dist(r, "O5'", r, o), 2.4) << o;
    EXPECT_GT(Dist(p, "O3'", r, o), 2.4) << o;
  }
  EXPECT_NEAR(Angle(p, "C3'", p, "O3'", r, "P"), 119.0, 10.0);
  EXPECT_NEAR(Angle(p, "O3'", r, "P", r, "O5'"), 104.0, 10.0);
  EXPECT_NEAR(Angle(r, "P", r, "O5'", r, "C5'"), 120.9, 10.0);
  // The atoms of the link keep clear of every atom of the two nucleotides
  // that they are not bonded to.
  for (AtomNode* link : {A(p, "C3'"), A(p, "O3'"), A(r, "P"), A(r, "O5'"), A(r, "OP1"), A(r, "OP2"), A(r, "C5'")})
    for (ResidueNode* x : {p, r})
      for (TreeNode* n = x->firstChild; n != nullptr; n = n->nextSibling) {
        auto* other = static_cast<AtomNode*>(n);
        if (n->kind == kAtomNodeType && other != link && !AreBonded(link, other)) {
          EXPECT_GT(Distance(NucleicPoint(link), NucleicPoint(other)), 1.9)
              << GetPooledString(link->nameOffset) << " " << GetPooledString(other->nameOffset);
        }
      }
}

// Both strands of every duplex the builder makes keep a chemical backbone
// (the second strand's nucleotides are placed by their pairs, so its links
// must be closed), and every pair all its Watson-Crick hydrogen bonds near
// 2.9 A (the outer ones of a pair placed by its central bond alone came
// out near 2.7 A).
TEST_F(NucleicTest, BothStrandsOfADuplexKeepAChemicalBackbone) {
  struct Case {
    int32_t radio;
    bool backward;
    const char* names[6];
  };
  const Case cases[] = {
      {kRadioBForm, false, {"dA", "dC", "dG", "dT", "dG", "dA"}},
      {kRadioBForm, true, {"dA", "dC", "dG", "dT", "dG", "dA"}},
      {kRadioBForm, false, {"dT", "dT", "dC", "dA", "dA", "dG"}},
      {kRadioAForm, false, {"dA", "dC", "dG", "dT", "dG", "dA"}},
      {kRadioAForm, false, {"rA", "rC", "rG", "rU", "rG", "rA"}},
      {kRadioAForm, true, {"rA", "rC", "rG", "rU", "rG", "rA"}},
      {kRadioZForm, false, {"dG", "dC", "dG", "dC", "dG", "dC"}},
      {kRadioZForm, false, {"dC", "dG", "dC", "dG", "dC", "dG"}},
      {kRadioZForm, true, {"dG", "dC", "dG", "dC", "dG", "dC"}},
      // (B-form RNA is not here: the preset's 2'-endo ribose puts O2' 1.895 A
      // from the next OP2 already on the first strand.)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("form ") + std::to_string(c.radio) + (c.backward ? " backward " : " forward ") +
                 c.names[0] + c.names[1]);
    EmptySystem();
    SelectNucleicForm(c.radio);
    SetNucleicDoubleStranded(true);
    SetNucleicBackward(c.backward);
    std::vector<ResidueNode*> added;
    for (const char* n : c.names) added.push_back(AddNucleotideResidue(n));
    SetNucleicDoubleStranded(false);
    SetNucleicBackward(false);
    for (ResidueNode* r : added) ASSERT_NE(r, nullptr);
    for (ResidueNode* first : {added[0], added[0]->partner}) {
      ASSERT_NE(first, nullptr);
      std::vector<ResidueNode*> rs = ChainResidues(MoleculeOf(A(first, "C1'")));
      ASSERT_EQ(rs.size(), added.size());
      for (size_t i = 1; i < rs.size(); ++i) {
        SCOPED_TRACE(std::string(GetPooledString(rs[i]->nameOffset)) + " at " + std::to_string(i) +
                     (first == added[0] ? " of the first strand" : " of the second strand"));
        ExpectChemicalLink(rs[i - 1], rs[i]);
      }
    }
    for (ResidueNode* s : added) {
      SCOPED_TRACE(GetPooledString(s->nameOffset));
      ResidueNode* q = s->partner;
      ASSERT_NE(q, nullptr);
      const bool purine = FindResidueAtom(s, {"N9"}) != nullptr;
      ResidueNode* pu = purine ? s : q;
      ResidueNode* py = purine ? q : s;
      const bool adenine = FindResidueAtom(pu, {"N6"}) != nullptr;
      const double central = Dist(pu, "N1", py, "N3");
      const double second = adenine ? Dist(pu, "N6", py, "O4") : Dist(pu, "O6", py, "N4");
      EXPECT_GT(central, 2.75);
      EXPECT_LT(central, 3.05);
      EXPECT_GT(second, 2.75);
      EXPECT_LT(second, 3.05);
      if (!adenine) {
        const double third = Dist(pu, "N2", py, "O2");
        EXPECT_GT(third, 2.75);
        EXPECT_LT(third, 3.05);
      }
    }
  }
}

// The unit normal of a nucleotide's base ring (glycosidic nitrogen and the
// ring atoms beside it).
Vector3 BaseNormal(ResidueNode* r) {
  const bool purine = FindResidueAtom(r, {"N9"}) != nullptr;
  const Vector3 n = NucleicPoint(A(r, purine ? "N9" : "N1"));
  const Vector3 a = NucleicPoint(A(r, purine ? "C4" : "C2"));
  const Vector3 b = NucleicPoint(A(r, purine ? "C8" : "C6"));
  return NormalizeVector(CrossProduct(SubtractVectors(a, n), SubtractVectors(b, n)));
}

// The backbone torsions alpha..zeta of the links of a strand in file order:
// for each link, epsilon and zeta of the nucleotide before it and alpha,
// beta, gamma, delta of the one after it (degrees).
std::vector<std::array<double, 6>> LinkTorsions(const std::vector<ResidueNode*>& rs) {
  std::vector<std::array<double, 6>> out;
  for (size_t i = 1; i < rs.size(); ++i) {
    ResidueNode *p = rs[i - 1], *r = rs[i];
    out.push_back({NucleicTorsion(p, "O3'", r, "P", r, "O5'", r, "C5'"), NucleicTorsion(r, "P", r, "O5'", r, "C5'", r, "C4'"),
                   NucleicTorsion(r, "O5'", r, "C5'", r, "C4'", r, "C3'"), NucleicTorsion(r, "C5'", r, "C4'", r, "C3'", r, "O3'"),
                   NucleicTorsion(p, "C4'", p, "C3'", p, "O3'", r, "P"), NucleicTorsion(p, "C3'", p, "O3'", r, "P", r, "O5'")});
  }
  return out;
}

// A nucleotide's glycosidic torsion O4'-C1'-N-C (degrees).
double GlycosidicTorsion(ResidueNode* r) {
  const bool purine = FindResidueAtom(r, {"N9"}) != nullptr;
  return NucleicTorsion(r, "O4'", r, "C1'", r, purine ? "N9" : "N1", r, purine ? "C4" : "C2");
}

// Whether a nucleotide's base is syn (its glycosidic torsion positive)
// rather than anti.
bool IsSyn(ResidueNode* r) { return GlycosidicTorsion(r) > 0; }

// The second strand of a duplex is as regular as the first: along a
// homopolymer and a mixed sequence, grown either way, its backbone takes the
// first strand's torsions at every link and its phosphates the first
// strand's spacing, and every pair keeps its Watson-Crick hydrogen bonds
// (N1-N3, N6-O4 or O6-N4 and N2-O2) between 2.7 and 3.2 A, near the plane
// of its first base. (Before, its alpha ranged from -120 to 125 degrees and
// its NucleicPoint-NucleicPoint spacing from 6.5 to 7.8 A; the B form's still did so until its
// bases sat alike on their sugars and its pairs about a dyad across its
// helix axis.) The Z form repeats every two nucleotides, syn and anti in
// turn: each link is compared with the first strand's link into a
// nucleotide of the same kind, and its bonds lie within 2.7 to 3.1 A (its
// second strand, paired by its bases alone and its links closed one by one,
// had alpha from -148 to 59 degrees where the first strand has -137 and 47).
TEST_F(NucleicTest, TheSecondStrandIsAsRegularAsTheFirst) {
  struct Case {
    int32_t radio;
    bool backward;
    const char* names[8];
    double longest = 3.2;  // the longest hydrogen bond allowed
    bool sameChi = false;  // the second strand's chi as the first one's
  };
  const Case cases[] = {
      {kRadioAForm, false, {"dC", "dC", "dC", "dC", "dC", "dC", "dC", "dC"}},
      {kRadioAForm, false, {"dT", "dG", "dA", "dC", "dC", "dA", "dT", "dG"}},
      {kRadioAForm, true, {"dG", "dC", "dA", "dT", "dG", "dG", "dT", "dA"}},
      {kRadioAForm, false, {"rA", "rA", "rA", "rA", "rA", "rA", "rA", "rA"}},
      {kRadioAForm, true, {"rA", "rU", "rG", "rC", "rC", "rA", "rG", "rU"}},
      {kRadioBForm, false, {"dA", "dA", "dA", "dA", "dA", "dA", "dA", "dA"}},
      {kRadioBForm, false, {"dT", "dG", "dA", "dC", "dC", "dA", "dT", "dG"}},
      {kRadioBForm, true, {"dG", "dC", "dA", "dT", "dG", "dG", "dT", "dA"}},
      {kRadioBForm, false, {"dC", "dG", "dC", "dG", "dT", "dT", "dA", "dA"}},
      // d(GCGCGCGC): each G syn, each C anti, as in Z-DNA.
      {kRadioZForm, false, {"dG", "dC", "dG", "dC", "dG", "dC", "dG", "dC"}, 3.1, true},
      {kRadioZForm, true, {"dG", "dC", "dG", "dC", "dG", "dC", "dG", "dC"}, 3.1, true},
      // d(CGCGCGCG) by the same turns of the two sets: each C syn.
      {kRadioZForm, false, {"dC", "dG", "dC", "dG", "dC", "dG", "dC", "dG"}, 3.1, true},
      {kRadioZForm, true, {"dC", "dG", "dC", "dG", "dC", "dG", "dC", "dG"}, 3.1, true},
      {kRadioZForm, false, {"dG", "dT", "dA", "dC", "dG", "dC", "dA", "dT"}, 3.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("form ") + std::to_string(c.radio) + (c.backward ? " backward " : " forward ") +
                 c.names[0] + c.names[1] + c.names[2]);
    EmptySystem();
    SelectNucleicForm(c.radio);
    SetNucleicDoubleStranded(true);
    SetNucleicBackward(c.backward);
    std::vector<ResidueNode*> added;
    for (const char* n : c.names) added.push_back(AddNucleotideResidue(n));
    SetNucleicDoubleStranded(false);
    SetNucleicBackward(false);
    for (ResidueNode* r : added) ASSERT_NE(r, nullptr);
    ASSERT_NE(added[0]->partner, nullptr);
    const std::vector<ResidueNode*> first = ChainResidues(MoleculeOf(A(added[0], "C1'")));
    const std::vector<ResidueNode*> second = ChainResidues(MoleculeOf(A(added[0]->partner, "C1'")));
    ASSERT_EQ(first.size(), 8u);
    ASSERT_EQ(second.size(), 8u);
    const std::vector<std::array<double, 6>> own = LinkTorsions(first);
    const std::vector<std::array<double, 6>> other = LinkTorsions(second);
    // The first link of the first strand into a nucleotide like `r`.
    auto like = [&](ResidueNode* r) { return IsSyn(first[1]) == IsSyn(r) ? size_t{0} : size_t{1}; };
    const char* names[6] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
    for (size_t i = 0; i < other.size(); ++i) {
      const size_t mine = like(first[i + 1]), theirs = like(second[i + 1]);
      for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(WrapDegrees(own[i][k] - own[mine][k]), 0, 1.0) << names[k] << " of the first strand at link " << i + 1;
        EXPECT_NEAR(WrapDegrees(other[i][k] - own[theirs][k]), 0, 1.0)
            << names[k] << " of the second strand at link " << i + 1;
      }
      EXPECT_NEAR(Dist(second[i], "P", second[i + 1], "P"), Dist(first[theirs], "P", first[theirs + 1], "P"), 0.01)
          << "link " << i + 1;
    }
    // In a strand of purines and pyrimidines in turn each base of the second
    // strand is the image of one of the first: its glycosidic torsion that of
    // the first strand's nucleotide of the same kind (the partner's base
    // turned 2 degrees about C1' brought a syn G's ring 2.63 A from the O4'
    // before it, where the first strand's keeps 2.90 A).
    for (size_t i = 1; c.sameChi && i < second.size(); ++i)
      EXPECT_NEAR(WrapDegrees(GlycosidicTorsion(second[i]) - GlycosidicTorsion(first[1 + like(second[i])])), 0, 1.0)
          << "chi of the second strand's nucleotide " << i + 1;
    for (ResidueNode* s : added) {
      ResidueNode* q = s->partner;
      ASSERT_NE(q, nullptr);
      const bool purine = FindResidueAtom(s, {"N9"}) != nullptr;
      ResidueNode* pu = purine ? s : q;
      ResidueNode* py = purine ? q : s;
      std::vector<std::pair<const char*, const char*>> bonds = {{"N1", "N3"}};
      if (FindResidueAtom(pu, {"N6"}) != nullptr)
        bonds.push_back({"N6", "O4"});
      else
        bonds.insert(bonds.end(), {{"O6", "N4"}, {"N2", "O2"}});
      const Vector3 n = BaseNormal(s);
      for (const auto& [a, b] : bonds) {
        SCOPED_TRACE(std::string(GetPooledString(s->nameOffset)) + " " + a + "-" + b);
        const double d = Dist(pu, a, py, b);
        EXPECT_GT(d, 2.7);
        EXPECT_LT(d, c.longest);
        // Paired side by side, not stacked at bond distance.
        const Vector3 bond = SubtractVectors(NucleicPoint(A(py, b)), NucleicPoint(A(pu, a)));
        EXPECT_LT(std::fabs(DotProduct(bond, n)) / d, std::sin(40 * kNucleicDeg));
      }
    }
  }
}

// Every base sits alike on its sugar: on the first strand the glycosidic
// nitrogen of A, C, G and T lies at one O4'-C1'-N angle and one
// N-C1'-O4'-C2' torsion (the templates' own, measured each on its own
// nucleoside, spread C2'-C1'-N over 115.8 to 120.3 degrees, and no one dyad
// paired A-T and G-C alike); on the second strand the base turns only a few
// degrees about C1' to meet its partner.
TEST_F(NucleicTest, EveryBaseSitsAlikeOnItsSugar) {
  for (const int32_t radio : {kRadioAForm, kRadioBForm}) {
    SCOPED_TRACE(radio);
    EmptySystem();
    SelectNucleicForm(radio);
    SetNucleicDoubleStranded(true);
    std::vector<ResidueNode*> added;
    for (const char* n : {"dA", "dC", "dG", "dT", "dT", "dG", "dC", "dA"}) added.push_back(AddNucleotideResidue(n));
    SetNucleicDoubleStranded(false);
    auto glycosidic = [](ResidueNode* r) { return FindResidueAtom(r, {"N9"}) != nullptr ? "N9" : "N1"; };
    ASSERT_NE(added[0], nullptr);
    const double angle = Angle(added[0], "O4'", added[0], "C1'", added[0], glycosidic(added[0]));
    const double branch = NucleicTorsion(added[0], glycosidic(added[0]), added[0], "C1'", added[0], "O4'", added[0], "C2'");
    const double side = Angle(added[0], "C2'", added[0], "C1'", added[0], glycosidic(added[0]));
    EXPECT_NEAR(angle, 107.8, 0.1);
    for (ResidueNode* r : added) {
      ASSERT_NE(r, nullptr);
      SCOPED_TRACE(GetPooledString(r->nameOffset));
      const char* n = glycosidic(r);
      EXPECT_NEAR(Angle(r, "O4'", r, "C1'", r, n), angle, 0.05);
      EXPECT_NEAR(WrapDegrees(NucleicTorsion(r, n, r, "C1'", r, "O4'", r, "C2'") - branch), 0, 0.05);
      EXPECT_NEAR(Angle(r, "C2'", r, "C1'", r, n), side, 0.05);
      ResidueNode* q = r->partner;
      ASSERT_NE(q, nullptr);
      const char* m = glycosidic(q);
      EXPECT_NEAR(Angle(q, "O4'", q, "C1'", q, m), angle, 4.0) << "partner " << GetPooledString(q->nameOffset);
      EXPECT_NEAR(Angle(q, "C2'", q, "C1'", q, m), side, 4.0) << "partner " << GetPooledString(q->nameOffset);
    }
  }
}

TEST_F(NucleicTest, StrandsGrowBackwardsFromTheirFivePrimeEnd) {
  SelectNucleicForm(kRadioBForm);
  SetNucleicBackward(true);
  const char* names[] = {"dA", "dC", "dG"};
  std::vector<ResidueNode*> added;
  for (const char* n : names) added.push_back(AddNucleotideResidue(n));
  for (ResidueNode* r : added) ASSERT_NE(r, nullptr);
  // Each new nucleotide is the first of the strand, bonded O3' to the NucleicPoint of
  // the one added before it, with the preset torsions across the link.
  std::vector<ResidueNode*> rs = ChainResidues(MoleculeOf(A(added[0], "P")));
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0], added[2]);
  EXPECT_EQ(rs[2], added[0]);
  const double b[7] = {-39.17, -151.44, 30.89, 156.56, 159.19, -98.97, -95.44};
  for (size_t i = 1; i < rs.size(); ++i) {
    ResidueNode* p = rs[i - 1];
    ResidueNode* r = rs[i];
    EXPECT_EQ(r->sequenceNumber, static_cast<int32_t>(i) + 1);
    EXPECT_TRUE(AreBonded(A(p, "O3'"), A(r, "P")));
    EXPECT_NEAR(Dist(p, "O3'", r, "P"), 1.607, 0.01);
    EXPECT_NEAR(WrapDegrees(NucleicTorsion(p, "C4'", p, "C3'", p, "O3'", r, "P") - b[4]), 0, 0.1);
    EXPECT_NEAR(WrapDegrees(NucleicTorsion(p, "C3'", p, "O3'", r, "P", r, "O5'") - b[5]), 0, 0.1);
    EXPECT_NEAR(WrapDegrees(NucleicTorsion(p, "O3'", r, "P", r, "O5'", r, "C5'") - b[0]), 0, 0.1);
  }
  // Double-stranded backwards: the complements join the 3' end of the
  // partner strand.
  EmptySystem();
  SetNucleicDoubleStranded(true);
  added.clear();
  for (const char* n : names) added.push_back(AddNucleotideResidue(n));
  for (ResidueNode* r : added) ASSERT_NE(r, nullptr);
  ASSERT_NE(added[0]->partner, nullptr);
  std::vector<ResidueNode*> other = ChainResidues(MoleculeOf(A(added[0]->partner, "P")));
  ASSERT_EQ(other.size(), 3u);
  EXPECT_EQ(other.back(), added[2]->partner);
  for (size_t i = 1; i < other.size(); ++i) EXPECT_TRUE(AreBonded(A(other[i - 1], "O3'"), A(other[i], "P")));
  SetNucleicDoubleStranded(false);
  SetNucleicBackward(false);
}

}  // namespace

namespace {

double Chi(ResidueNode* r) {
  const bool purine = FindResidueAtom(r, {"N9"}) != nullptr;
  return NucleicTorsion(r, "O4'", r, "C1'", r, purine ? "N9" : "N1", r, purine ? "C4" : "C2");
}

// The central hydrogen bond of a pair: purine N1 to pyrimidine N3.
double CentralBond(ResidueNode* a, ResidueNode* b) {
  const bool purine = FindResidueAtom(a, {"N9"}) != nullptr;
  return purine ? Dist(a, "N1", b, "N3") : Dist(a, "N3", b, "N1");
}

// The shortest distance from an atom of the bases of `residues` (the atoms
// beyond C1') to any atom it is not bonded to.
double ClosestApproachOfBases(std::initializer_list<ResidueNode*> residues) {
  std::vector<AtomNode*> atoms;
  for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling)
    for (TreeNode* r = m->firstChild; r != nullptr; r = r->nextSibling)
      for (TreeNode* a = r->kind == kResidueNodeType ? r->firstChild : nullptr; a != nullptr; a = a->nextSibling)
        if (a->kind == kAtomNodeType) atoms.push_back(static_cast<AtomNode*>(a));
  double closest = 1e9;
  for (ResidueNode* r : residues) {
    AtomNode* c1 = A(r, "C1'");
    AtomNode *n = FindResidueAtom(r, {"N9"}), *x = nullptr;
    if (n == nullptr) n = A(r, "N1");
    std::vector<AtomNode*> base;
    // Everything reached from the glycosidic nitrogen without passing C1'.
    std::vector<AtomNode*> todo = {n};
    while (!todo.empty()) {
      x = todo.back();
      todo.pop_back();
      if (x == c1 || std::find(base.begin(), base.end(), x) != base.end()) continue;
      base.push_back(x);
      for (int i = 0; i < x->neighbourCount; ++i) todo.push_back(x->neighbours[i]);
    }
    for (AtomNode* b : base)
      for (AtomNode* other : atoms)
        if (other != b && !AreBonded(b, other)) closest = std::fmin(closest, Distance(NucleicPoint(b), NucleicPoint(other)));
  }
  return closest;
}

// Mutates the residue through the selection, as the Mutate command does.
void Mutate(ResidueNode* r, const char* name) {
  ClearSelection();
  SelectInCurrentSelection(1, kSelectResidues, 0, r->firstChild);
  ASSERT_TRUE(MutateSelectedResidue(name)) << name;
}

TEST_F(NucleicTest, MutatedNucleotidesKeepTheirBackboneAndPairWithTheirPartners) {
  // A base pair of a duplex mutated on the first strand and then on the
  // second: the new pair sits at hydrogen-bond distance. Between the two
  // steps the first base has the old one's place: its glycosidic torsion,
  // and for a base of the same class its central hydrogen bond to the old
  // partner.
  struct Case {
    const char* from;
    const char* to;        // the strand's new base
    const char* partner;   // the partner's new base
  };
  const Case cases[] = {{"dA", "DG", "DC"}, {"dG", "DA", "DT"}, {"dC", "DT", "DA"},
                        {"dT", "DC", "DG"}, {"dA", "DC", "DG"}, {"dG", "DT", "DA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    EmptySystem();
    SelectNucleicForm(kRadioBForm);
    SetNucleicDoubleStranded(true);
    AddNucleotideResidue("dG");
    ResidueNode* r = AddNucleotideResidue(c.from);
    AddNucleotideResidue("dC");
    SetNucleicDoubleStranded(false);
    ASSERT_NE(r, nullptr);
    ResidueNode* partner = r->partner;
    ASSERT_NE(partner, nullptr);
    const double chi = Chi(r);
    std::vector<std::pair<const char*, Vector3>> backbone;
    for (const char* n : {"P", "O5'", "C5'", "C4'", "C3'", "C2'", "C1'", "O4'", "O3'"})
      backbone.push_back({n, NucleicPoint(A(r, n))});

    Mutate(r, c.to);
    const std::string named = std::string("d") + c.to[1];
    EXPECT_EQ(GetPooledString(r->nameOffset), named) << "named as the palette shows it";
    for (const auto& [name, at] : backbone) EXPECT_NEAR(Distance(NucleicPoint(A(r, name)), at), 0, 1e-9) << name;
    EXPECT_NEAR(WrapDegrees(Chi(r) - chi), 0, 0.01) << "the new base turns about the glycosidic bond as the old one";
    EXPECT_EQ(r->childCount, LoadResidueTemplateNamed(named.c_str(), 0, false)->AtomCount());
    const bool sameClass = (std::strchr("AG", c.from[1]) != nullptr) == (std::strchr("AG", c.to[1]) != nullptr);
    if (sameClass) {
      EXPECT_GT(CentralBond(r, partner), 2.6);
      EXPECT_LT(CentralBond(r, partner), 3.3);
    }

    Mutate(partner, c.partner);
    ResidueNode* pu = std::strchr("AG", c.to[1]) != nullptr ? r : partner;
    ResidueNode* py = pu == r ? partner : r;
    const double central = CentralBond(pu, py);
    const double second = c.to[1] == 'A' || c.partner[1] == 'A' ? Dist(pu, "N6", py, "O4") : Dist(pu, "O6", py, "N4");
    EXPECT_GT(central, 2.6);
    EXPECT_LT(central, 3.3);
    EXPECT_GT(second, 2.5);
    EXPECT_LT(second, 3.4);
    EXPECT_GT(ClosestApproachOfBases({r, partner}), 1.2) << "no atom crowds the new bases";
  }
}

}  // namespace

namespace {

// The sugar-phosphate bonds of a nucleotide and their lengths in the
// residue templates (deoxyribose; those of ribose differ by less than
// 0.01 A), O3'-NucleicPoint across the link to the next nucleotide.
struct TemplateBond {
  const char *a, *b;
  double length;
};
constexpr TemplateBond kSugarBonds[] = {
    {"P", "O5'", 1.593},   {"O5'", "C5'", 1.44},  {"C5'", "C4'", 1.511}, {"C4'", "C3'", 1.528},
    {"C3'", "O3'", 1.431}, {"C3'", "C2'", 1.518}, {"C2'", "C1'", 1.521}, {"C1'", "O4'", 1.42},
    {"O4'", "C4'", 1.446},
};

// The closest approach of two heavy atoms of different residues that are
// more than three bonds apart, leaving out the Watson-Crick hydrogen bonds
// of each pair; the two atoms' names in `where`.
double ClosestNonBondedApproach(const std::vector<ResidueNode*>& residues, std::string* where) {
  std::vector<AtomNode*> atoms;
  for (ResidueNode* r : residues)
    for (TreeNode* c = r->firstChild; c != nullptr; c = c->nextSibling)
      if (c->kind == kAtomNodeType && static_cast<AtomNode*>(c)->element > 1) atoms.push_back(static_cast<AtomNode*>(c));
  auto nearInBonds = [](AtomNode* a, AtomNode* b) {
    std::vector<AtomNode*> reached = {a};
    size_t from = 0;
    for (int depth = 0; depth < 3; ++depth) {
      const size_t to = reached.size();
      for (size_t i = from; i < to; ++i)
        for (int k = 0; k < reached[i]->neighbourCount; ++k)
          if (std::find(reached.begin(), reached.end(), reached[i]->neighbours[k]) == reached.end())
            reached.push_back(reached[i]->neighbours[k]);
      from = to;
    }
    return std::find(reached.begin(), reached.end(), b) != reached.end();
  };
  const std::set<std::pair<std::string, std::string>> hydrogenBonds = {
      {"N1", "N3"}, {"N3", "N1"}, {"N6", "O4"}, {"O4", "N6"}, {"O6", "N4"}, {"N4", "O6"}, {"N2", "O2"}, {"O2", "N2"}};
  double closest = 1e9;
  for (size_t i = 0; i < atoms.size(); ++i)
    for (size_t j = i + 1; j < atoms.size(); ++j) {
      ResidueNode* ri = ResidueOf(atoms[i]);
      ResidueNode* rj = ResidueOf(atoms[j]);
      if (ri == rj) continue;
      const std::string ni = GetPooledString(atoms[i]->nameOffset), nj = GetPooledString(atoms[j]->nameOffset);
      if (ri->partner == rj && hydrogenBonds.count({ni, nj}) != 0) continue;
      const double d = Distance(NucleicPoint(atoms[i]), NucleicPoint(atoms[j]));
      if (d >= closest || nearInBonds(atoms[i], atoms[j])) continue;
      closest = d;
      *where = std::string(GetPooledString(ri->nameOffset)) + " " + ni + " and " + GetPooledString(rj->nameOffset) +
               " " + nj;
    }
  return closest;
}

// Every duplex keeps its templates' sugar-phosphate bonds to 0.03 A and
// its atoms apart: the Z form's syn sugar closed its ring with C1'-C2'
// 1.67 A (its O4' placed for another gamma than the Z set's) and the
// cytosines of its CpG steps stacked 2.86 A apart. The B form's C2' kept
// only 2.79 A from the next phosphate's OP2 (its preset epsilon of 159
// degrees turns that phosphate toward the sugar). A Z duplex may start with
// either base.
TEST_F(NucleicTest, DuplexesKeepTheirTemplatesBondsAndTheirAtomsApart) {
  struct Case {
    int32_t radio;
    std::vector<const char*> names;
    double closest;  // the closest non-bonded approach allowed
  };
  const Case cases[] = {
      {kRadioZForm, {"dG", "dC", "dG", "dC", "dG", "dC"}, 3.0},
      {kRadioZForm, {"dC", "dG", "dC", "dG", "dC", "dG"}, 3.0},
      {kRadioAForm, {"dC", "dG", "dC", "dG", "dA", "dA", "dT", "dT", "dC", "dG", "dC", "dG"}, 3.0},
      {kRadioAForm, {"rA", "rA", "rA", "rA", "rA", "rA", "rA", "rA"}, 3.0},
      {kRadioZForm, {"dC", "dG", "dC", "dG", "dC", "dG", "dC", "dG", "dC", "dG"}, 3.0},
      {kRadioBForm, {"dC", "dG", "dC", "dG", "dA", "dA", "dT", "dT", "dC", "dG", "dC", "dG"}, 3.0},
      {kRadioBForm, {"dG", "dC", "dG", "dC", "dG", "dC"}, 3.0},
      {kRadioBForm, {"dT", "dT", "dT", "dT", "dA", "dA", "dA", "dA"}, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("form ") + std::to_string(c.radio) + " " + c.names[0] + c.names[1] + c.names[2]);
    EmptySystem();
    SelectNucleicForm(c.radio);
    SetNucleicDoubleStranded(true);
    std::vector<ResidueNode*> added;
    for (const char* n : c.names) added.push_back(AddNucleotideResidue(n));
    SetNucleicDoubleStranded(false);
    for (ResidueNode* r : added) ASSERT_NE(r, nullptr);
    ASSERT_NE(added[0]->partner, nullptr);
    std::vector<ResidueNode*> all;
    for (ResidueNode* first : {added[0], added[0]->partner}) {
      const std::vector<ResidueNode*> strand = ChainResidues(MoleculeOf(A(first, "C1'")));
      ASSERT_EQ(strand.size(), c.names.size());
      for (size_t i = 0; i < strand.size(); ++i) {
        ResidueNode* r = strand[i];
        SCOPED_TRACE(std::string(GetPooledString(r->nameOffset)) + " " + std::to_string(i + 1));
        for (const TemplateBond& b : kSugarBonds)
          if (FindResidueAtom(r, {b.a}) != nullptr) EXPECT_NEAR(Dist(r, b.a, r, b.b), b.length, 0.03) << b.a << "-" << b.b;
        if (i + 1 < strand.size()) EXPECT_NEAR(Dist(r, "O3'", strand[i + 1], "P"), 1.607, 0.03);
        all.push_back(r);
      }
    }
    std::string where;
    EXPECT_GE(ClosestNonBondedApproach(all, &where), c.closest) << where;
  }
}

}  // namespace

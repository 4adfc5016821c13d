// Residues of PDB files completed from their templates with what the file
// already says: the atom names other programs write, LINK records, metal
// sites, disulfides by geometry, strand and chain ends, a residue of which
// only its N is there, a residue without a template inside a chain, an atom
// missing between two the file has, a lactam, and an atom that cannot be
// placed apart from the file's atoms. Fixtures are pieces of real entries
// (1A1F, il2, 1G6C, 5dt0, 1HPV, 1PZG, 6C83, 2N0N; their data are in the
// public domain; tests/data/pdb/README.txt) and small molecules made to
// show one fault each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "building/amino_acid_builder.h"
#include "building/residue_templates.h"
#include "building/residues.h"
#include "core/atoms_bonds.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/vector_math.h"
#include "files/document_state.h"
#include "files/pdb_reader.h"
#include "files/pdb_records.h"
#include "files/pdb_writer.h"
#include "forcefield/forcefield_fixture.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "recording_monitor.h"

namespace {

namespace fs = std::filesystem;
using forcefield_test::RaisedBy;
using forcefield_test::ReadFile;

class Completion : public forcefield_test::ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    FreeResidueTemplateCache();
    ResetAminoAcidBuilder();
    SetCurrentForceFieldValue(kForceFieldAmber);
  }
  void TearDown() override {
    FreeResidueTemplateCache();
    ResetPdbOptions();
    ClearCommentText();
    ForceFieldTest::TearDown();
  }

  // Reads the text into an empty system; the read's warnings are kept.
  void Read(const std::string& text) {
    EmptyCurrentSystem();
    recorder_ = RecordingReadMonitor();
    int32_t result = 0;
    ASSERT_EQ(RaisedBy([&] { result = ReadPdbText(text, "test.pdb", recorder_); }), 0);
    ASSERT_EQ(result, 1);
  }

  static std::vector<ResidueNode*> Residues() {
    std::vector<ResidueNode*> out;
    for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling)
      for (TreeNode* r = m->kind == kMoleculeNodeType ? m->firstChild : nullptr; r != nullptr; r = r->nextSibling)
        if (r->kind == kResidueNodeType) out.push_back(static_cast<ResidueNode*>(r));
    return out;
  }

  static std::vector<AtomNode*> Atoms() {
    std::vector<AtomNode*> out;
    for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling)
      for (TreeNode* c = m->firstChild; c != nullptr; c = c->nextSibling) {
        if (c->kind == kAtomNodeType) out.push_back(static_cast<AtomNode*>(c));
        if (c->kind == kResidueNodeType)
          for (TreeNode* a = c->firstChild; a != nullptr; a = a->nextSibling)
            if (a->kind == kAtomNodeType) out.push_back(static_cast<AtomNode*>(a));
      }
    return out;
  }

  static ResidueNode* Residue(int32_t number) {
    for (ResidueNode* r : Residues())
      if (r->sequenceNumber == number) return r;
    return nullptr;
  }

  static Vector3 At(const AtomNode* a) { return {a->point.x, a->point.y, a->point.z}; }

  // Pairs of atoms closer than 0.8 A, as "NAME-NAME".
  static std::vector<std::string> CrowdedPairs() {
    std::vector<std::string> out;
    const std::vector<AtomNode*> atoms = Atoms();
    for (size_t i = 0; i < atoms.size(); ++i)
      for (size_t j = i + 1; j < atoms.size(); ++j)
        if (Distance(At(atoms[i]), At(atoms[j])) < 0.8)
          out.push_back(std::string(GetPooledString(atoms[i]->nameOffset)) + "-" +
                        GetPooledString(atoms[j]->nameOffset));
    return out;
  }

  static int32_t HydrogensOn(const AtomNode* atom) {
    int32_t n = 0;
    for (int32_t i = 0; i < atom->neighbourCount; ++i)
      n += IsCovalentOrder(atom->bondOrders[i]) && atom->neighbours[i]->element == 1 ? 1 : 0;
    return n;
  }

  static double ChargeOf(const TreeNode* node) {
    double q = 0.0;
    for (const TreeNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->kind == kAtomNodeType) q += static_cast<const AtomNode*>(c)->charge;
      else q += ChargeOf(c);
    }
    return q;
  }

  static void ExpectWholeCharges() {
    for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling) {
      const double q = ChargeOf(m);
      EXPECT_NEAR(q, std::round(q), 1e-4) << "a molecule's charge";
    }
  }

  // The residues written as HETATM records.
  static std::set<std::string> WrittenAsHetero() {
    std::set<std::string> out;
    const std::string text = WritePdbText();
    size_t at = 0;
    while ((at = text.find("HETATM", at)) != std::string::npos) {
      out.insert(text.substr(at + 17, 3));
      at += 6;
    }
    return out;
  }

  RecordingReadMonitor recorder_;
};

// An ATOM (or HETATM) record of an atom named as the file names it.
std::string Record(const char* name, const char* residue, char chain, int number, double x, double y, double z,
                   const char* kind = "ATOM  ") {
  char line[96];
  std::snprintf(line, sizeof line, "%-6s%5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", kind, 1, name, residue,
                chain, number, x, y, z);
  return line;
}

// 1A1F: the guanine and thymine at the 3' end of strand B (thymine's methyl
// named C5M, as older entries name it), and the zinc of the first finger
// with its two cysteines and two histidines (LINK records for three of
// them, none for Cys 112).
const char* const kStrandEnd =
    "ATOM    762  P     G B   4      13.014  11.424  46.779\n"
    "ATOM    763  O1P   G B   4      11.710  11.208  46.113\n"
    "ATOM    764  O2P   G B   4      14.232  10.763  46.245\n"
    "ATOM    765  O5*   G B   4      12.864  11.047  48.316\n"
    "ATOM    766  C5*   G B   4      13.816  11.527  49.282\n"
    "ATOM    767  C4*   G B   4      13.106  11.987  50.532\n"
    "ATOM    768  O4*   G B   4      12.426  13.246  50.296\n"
    "ATOM    769  C3*   G B   4      12.042  11.016  51.035\n"
    "ATOM    770  O3*   G B   4      12.112  10.908  52.455\n"
    "ATOM    771  C2*   G B   4      10.737  11.650  50.588\n"
    "ATOM    772  C1*   G B   4      11.051  13.136  50.637\n"
    "ATOM    773  N9    G B   4      10.288  13.945  49.690\n"
    "ATOM    774  C8    G B   4      10.397  13.932  48.320\n"
    "ATOM    775  N7    G B   4       9.590  14.772  47.733\n"
    "ATOM    776  C5    G B   4       8.902  15.376  48.777\n"
    "ATOM    777  C6    G B   4       7.893  16.376  48.755\n"
    "ATOM    778  O6    G B   4       7.390  16.944  47.780\n"
    "ATOM    779  N1    G B   4       7.466  16.699  50.038\n"
    "ATOM    780  C2    G B   4       7.948  16.135  51.194\n"
    "ATOM    781  N2    G B   4       7.403  16.579  52.334\n"
    "ATOM    782  N3    G B   4       8.891  15.207  51.230\n"
    "ATOM    783  C4    G B   4       9.320  14.875  49.992\n"
    "ATOM    784  P     T B   5      11.265   9.771  53.202\n"
    "ATOM    785  O1P   T B   5      11.213   8.581  52.315\n"
    "ATOM    786  O2P   T B   5      11.788   9.633  54.588\n"
    "ATOM    787  O5*   T B   5       9.810  10.411  53.273\n"
    "ATOM    788  C5*   T B   5       9.586  11.626  54.005\n"
    "ATOM    789  C4*   T B   5       8.119  11.985  53.982\n"
    "ATOM    790  O4*   T B   5       7.780  12.784  52.821\n"
    "ATOM    791  C3*   T B   5       7.175  10.781  53.962\n"
    "ATOM    792  O3*   T B   5       6.090  11.008  54.854\n"
    "ATOM    793  C2*   T B   5       6.651  10.774  52.536\n"
    "ATOM    794  C1*   T B   5       6.585  12.263  52.269\n"
    "ATOM    795  N1    T B   5       6.498  12.678  50.855\n"
    "ATOM    796  C2    T B   5       5.745  13.797  50.569\n"
    "ATOM    797  O2    T B   5       5.193  14.468  51.427\n"
    "ATOM    798  N3    T B   5       5.666  14.108  49.237\n"
    "ATOM    799  C4    T B   5       6.256  13.434  48.185\n"
    "ATOM    800  O4    T B   5       6.085  13.827  47.035\n"
    "ATOM    801  C5    T B   5       7.048  12.282  48.559\n"
    "ATOM    802  C5M   T B   5       7.738  11.499  47.487\n"
    "ATOM    803  C6    T B   5       7.128  11.966  49.859\n";

const char* const kZincSite =
    "LINK        ZN    ZN A 201                 SG  CYS A 107\n"
    "LINK        ZN    ZN A 201                 NE2 HIS A 125\n"
    "LINK        ZN    ZN A 201                 NE2 HIS A 129\n"
    "ATOM     36  N   CYS A 107      -7.196   5.300  63.269\n"
    "ATOM     37  CA  CYS A 107      -5.882   4.770  63.595\n"
    "ATOM     38  C   CYS A 107      -5.906   4.444  65.086\n"
    "ATOM     39  O   CYS A 107      -6.094   5.327  65.920\n"
    "ATOM     40  CB  CYS A 107      -4.791   5.794  63.292\n"
    "ATOM     41  SG  CYS A 107      -3.116   5.146  63.467\n"
    "TER\n"
    "ATOM     71  N   CYS A 112      -3.500   9.059  68.500\n"
    "ATOM     72  CA  CYS A 112      -3.362   9.555  67.153\n"
    "ATOM     73  C   CYS A 112      -4.788   9.513  66.640\n"
    "ATOM     74  O   CYS A 112      -5.310   8.427  66.319\n"
    "ATOM     75  CB  CYS A 112      -2.420   8.715  66.310\n"
    "ATOM     76  SG  CYS A 112      -2.449   9.344  64.585\n"
    "TER\n"
    "ATOM    181  N   HIS A 125      -1.172   4.691  56.085\n"
    "ATOM    182  CA  HIS A 125      -0.855   5.558  57.211\n"
    "ATOM    183  C   HIS A 125      -0.235   4.809  58.393\n"
    "ATOM    184  O   HIS A 125       0.582   5.372  59.126\n"
    "ATOM    185  CB  HIS A 125      -2.126   6.268  57.673\n"
    "ATOM    186  CG  HIS A 125      -1.997   6.943  59.003\n"
    "ATOM    187  ND1 HIS A 125      -1.546   8.239  59.138\n"
    "ATOM    188  CD2 HIS A 125      -2.266   6.506  60.255\n"
    "ATOM    189  CE1 HIS A 125      -1.545   8.571  60.416\n"
    "ATOM    190  NE2 HIS A 125      -1.977   7.537  61.115\n"
    "TER\n"
    "ATOM    218  N   HIS A 129       3.736   4.696  61.656\n"
    "ATOM    219  CA  HIS A 129       3.954   4.322  63.053\n"
    "ATOM    220  C   HIS A 129       4.833   3.083  63.193\n"
    "ATOM    221  O   HIS A 129       5.714   3.037  64.052\n"
    "ATOM    222  CB  HIS A 129       2.615   4.065  63.751\n"
    "ATOM    223  CG  HIS A 129       1.660   5.215  63.681\n"
    "ATOM    224  ND1 HIS A 129       1.919   6.435  64.267\n"
    "ATOM    225  CD2 HIS A 129       0.444   5.330  63.094\n"
    "ATOM    226  CE1 HIS A 129       0.905   7.254  64.044\n"
    "ATOM    227  NE2 HIS A 129      -0.003   6.607  63.335\n"
    "TER\n"
    "HETATM  700 ZN    ZN A 201      -2.143   6.999  63.282                         ZN\n";

// il2: two cysteines whose sulfurs lie 2.05 A apart, the file without an
// SSBOND record for them (its hydrogens kept: HN on N, HB1 and HB2).
const char* const kUnlistedDisulfide =
    "ATOM    935  N   CYS    58       8.429 -18.312  17.332\n"
    "ATOM    936  HN  CYS    58       9.261 -18.492  16.752\n"
    "ATOM    937  CA  CYS    58       8.619 -18.343  18.759\n"
    "ATOM    938  HA  CYS    58       7.852 -18.985  19.194\n"
    "ATOM    939  CB  CYS    58       9.923 -19.080  19.115\n"
    "ATOM    940  HB1 CYS    58       9.966 -19.379  20.162\n"
    "ATOM    941  HB2 CYS    58      10.812 -18.474  18.939\n"
    "ATOM    942  SG  CYS    58      10.157 -20.609  18.146\n"
    "ATOM    945  C   CYS    58       8.518 -16.990  19.422\n"
    "ATOM    946  O   CYS    58       8.120 -16.910  20.590\n"
    "TER\n"
    "ATOM   1635  N   CYS   105       7.962 -24.433  17.794\n"
    "ATOM   1636  HN  CYS   105       7.108 -23.909  17.556\n"
    "ATOM   1637  CA  CYS   105       8.805 -23.946  18.850\n"
    "ATOM   1638  HA  CYS   105       9.794 -23.755  18.434\n"
    "ATOM   1639  CB  CYS   105       8.268 -22.592  19.373\n"
    "ATOM   1640  HB1 CYS   105       8.907 -22.228  20.177\n"
    "ATOM   1641  HB2 CYS   105       7.254 -22.719  19.751\n"
    "ATOM   1642  SG  CYS   105       8.254 -21.373  18.023\n"
    "ATOM   1645  C   CYS   105       8.977 -24.897  20.015\n"
    "ATOM   1646  O   CYS   105       8.044 -25.345  20.656\n";

// An alanine dipeptide's heavy atoms (helix geometry).
std::string Dipeptide(int first, int second, double shift = 0.0) {
  return Record("N", "ALA", 'A', first, -1.649, 0.885, 0.183) + Record("CA", "ALA", 'A', first, -0.244, 1.035, -0.187) +
         Record("C", "ALA", 'A', first, 0.221, 2.456, 0.023) + Record("O", "ALA", 'A', first, -0.530, 3.334, 0.466) +
         Record("CB", "ALA", 'A', first, -0.094, 0.568, -1.645) +
         Record("N", "GLY", 'A', second, 1.482 + shift, 2.703, -0.281) +
         Record("CA", "GLY", 'A', second, 2.069 + shift, 4.031, -0.129) +
         Record("C", "GLY", 'A', second, 3.599 + shift, 3.937, -0.376) +
         Record("O", "GLY", 'A', second, 4.221 + shift, 4.900, -0.800);
}

TEST_F(Completion, AStrandsThreePrimeEndGainsItsHydroxylAndOldNamesAreTaken) {
  Read(kStrandEnd);
  ResidueNode* g = Residue(4);
  ResidueNode* t = Residue(5);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(GetPooledString(t->nameOffset), "DT");
  // Thymine's methyl is the file's C5M, taken as C7: none is built beside it.
  AtomNode* c7 = FindResidueAtom(t, {"C7"});
  ASSERT_NE(c7, nullptr);
  EXPECT_NEAR(Distance(At(c7), {7.738, 11.499, 47.487}), 0.0, 1e-6);
  EXPECT_EQ(FindResidueAtom(t, {"C5M"}), nullptr);
  EXPECT_EQ(HydrogensOn(c7), 3);
  EXPECT_TRUE(CrowdedPairs().empty());
  // The last nucleotide is the strand's 3' end: a hydroxyl, typed so.
  AtomNode* o3 = FindResidueAtom(t, {"O3'"});
  ASSERT_NE(o3, nullptr);
  EXPECT_EQ(HydrogensOn(o3), 1) << "HO3'";
  EXPECT_EQ(GetAtomTypeName(kForceFieldAmber, o3->typeIndex), "OH");
  EXPECT_EQ(FindResidueAtom(g, {"HO3'"}), nullptr) << "inside the strand";
  EXPECT_EQ(t->flags & kResidueModified, 0u);
  ExpectWholeCharges();
  EXPECT_TRUE(WrittenAsHetero().empty());
}

TEST_F(Completion, AZincBoundHistidineKeepsTheHydrogenOfItsFreeNitrogen) {
  Read(kZincSite);
  for (int32_t number : {125, 129}) {
    SCOPED_TRACE(number);
    ResidueNode* his = Residue(number);
    ASSERT_NE(his, nullptr);
    EXPECT_EQ(HydrogensOn(FindResidueAtom(his, {"ND1"})), 1) << "HD1 on the free nitrogen";
    EXPECT_EQ(HydrogensOn(FindResidueAtom(his, {"NE2"})), 0) << "none on the one bound to zinc";
  }
  // Both cysteines are thiolates, the one without a LINK record too.
  for (int32_t number : {107, 112}) EXPECT_EQ(HydrogensOn(FindResidueAtom(Residue(number), {"SG"})), 0) << number;
  for (ResidueNode* r : Residues())
    if (r->sequenceNumber != 201) EXPECT_EQ(r->flags & kResidueModified, 0u) << r->sequenceNumber;
  EXPECT_EQ(WrittenAsHetero(), std::set<std::string>{" ZN"}) << "the residues stay ATOM records";
  EXPECT_TRUE(CrowdedPairs().empty());
}

TEST_F(Completion, OxygenBoundToMagnesiumKeepsItsHydrogens) {
  // A serine and two waters around a magnesium 2.1 A from each oxygen, bonded
  // to it by CONECT records.
  const std::string text = Dipeptide(1, 2) + Record("N", "SER", 'A', 3, 4.24, 2.80, -0.12) +
                           Record("CA", "SER", 'A', 3, 5.66, 2.55, -0.40) + Record("C", "SER", 'A', 3, 6.20, 3.72, -1.20) +
                           Record("O", "SER", 'A', 3, 5.60, 4.75, -1.45) + Record("CB", "SER", 'A', 3, 6.10, 1.25, -1.05) +
                           Record("OG", "SER", 'A', 3, 7.50, 1.10, -0.90) + "TER\n" +
                           Record("MG", " MG", 'A', 10, 9.55, 0.75, -0.55, "HETATM") +
                           Record("O", "HOH", 'A', 11, 11.60, 0.55, -0.30, "HETATM") +
                           Record("O", "HOH", 'A', 12, 9.60, -1.35, -0.45, "HETATM") +
                           "CONECT   15   16\nCONECT   16   15   17   18\n";
  // The CONECT serials: the records above all carry serial 1, so the
  // metal's bonds are given by a file with real serials.
  std::string numbered;
  int serial = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    if (line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) {
      char number[8];
      std::snprintf(number, sizeof number, "%5d", ++serial);
      line.replace(6, 5, number);
    }
    numbered += line + "\n";
    at = end + 1;
  }
  Read(numbered);
  ResidueNode* ser = Residue(3);
  ASSERT_NE(ser, nullptr);
  AtomNode* og = FindResidueAtom(ser, {"OG"});
  ASSERT_NE(og, nullptr);
  ASSERT_NE(GetBondOrder(og, FindResidueAtom(Residue(10), {"MG"})), kNoBond) << "bonded by the CONECT record";
  EXPECT_EQ(HydrogensOn(og), 1) << "a metal does not take a hydroxyl's hydrogen";
  for (int32_t water : {11, 12}) EXPECT_EQ(HydrogensOn(FindResidueAtom(Residue(water), {"O"})), 2) << water;
  EXPECT_EQ(ser->flags & kResidueModified, 0u);
  EXPECT_EQ(WrittenAsHetero().count("SER"), 0u);
  ExpectWholeCharges();
}

TEST_F(Completion, ALinkGivesTheBondItsResiduesAreCompletedWith) {
  struct Case {
    const char* name;
    bool link;
  };
  // An asparagine whose ND2 carries a sugar's C1 (a residue without a
  // template) at 1.45 A in the amide's plane, where one of its hydrogens
  // would go; and the chain's alanine bonded to a modified residue after it.
  const std::string asparagine =
      Record("N", "ASN", 'A', 1, -1.649, 0.885, 0.183) + Record("CA", "ASN", 'A', 1, -0.244, 1.035, -0.187) +
      Record("C", "ASN", 'A', 1, 0.221, 2.456, 0.023) + Record("O", "ASN", 'A', 1, -0.530, 3.334, 0.466) +
      Record("CB", "ASN", 'A', 1, 0.006, 0.568, -1.645) + Record("CG", "ASN", 'A', 1, 1.475, 0.442, -1.976) +
      Record("OD1", "ASN", 'A', 1, 2.322, 0.804, -1.165) + Record("ND2", "ASN", 'A', 1, 1.786, -0.080, -3.160) +
      Record("C1", "NAG", 'A', 2, 3.176, -0.230, -3.543, "HETATM") +
      Record("O5", "NAG", 'A', 2, 3.600, 0.500, -4.650, "HETATM") +
      Record("C2", "NAG", 'A', 2, 3.950, -1.500, -3.400, "HETATM");
  const std::string link = "LINK         ND2 ASN A   1                 C1  NAG A   2\n";
  for (const Case& c : {Case{"with its LINK record", true}, Case{"without", false}}) {
    SCOPED_TRACE(c.name);
    Read((c.link ? link : "") + asparagine);
    ResidueNode* asn = Residue(1);
    ASSERT_NE(asn, nullptr);
    AtomNode* nd2 = FindResidueAtom(asn, {"ND2"});
    EXPECT_TRUE(CrowdedPairs().empty());
    if (c.link) {
      EXPECT_EQ(HydrogensOn(nd2), 1) << "the sugar takes one hydrogen's place";
      EXPECT_TRUE(recorder_.warnings.empty());
    } else {
      // Nothing says the sugar is bonded: the hydrogen that would lie on
      // it is left out, and the reader says so.
      ASSERT_EQ(recorder_.warnings.size(), 1u);
      EXPECT_EQ(recorder_.warnings[0].id, kWarnPdbAtomsLeftOut);
      EXPECT_NE(recorder_.warnings[0].text.find("of ASN 1"), std::string::npos) << recorder_.warnings[0].text;
    }
    ExpectWholeCharges();
  }
  // A residue bonded by LINK to the modified residue after it has no free
  // carboxyl end.
  const std::string modified = Dipeptide(1, 2) + Record("N", "MSE", 'A', 3, 4.24, 2.80, -0.12, "HETATM") +
                               Record("CA", "MSE", 'A', 3, 5.66, 2.55, -0.40, "HETATM") +
                               "LINK         C   GLY A   2                 N   MSE A   3\n";
  Read(modified);
  EXPECT_EQ(FindResidueAtom(Residue(2), {"OXT"}), nullptr);
  EXPECT_EQ(Residue(2)->flags & kResidueTerminusFlags, 0u);
  EXPECT_TRUE(CrowdedPairs().empty());
}

TEST_F(Completion, SulfursAtABondsLengthAreACystineWithoutAnSsbondRecord) {
  Read(kUnlistedDisulfide);
  ResidueNode* first = Residue(58);
  ResidueNode* second = Residue(105);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  AtomNode* a = FindResidueAtom(first, {"SG"});
  AtomNode* b = FindResidueAtom(second, {"SG"});
  EXPECT_EQ(GetBondOrder(a, b), kBondSingle);
  EXPECT_EQ(HydrogensOn(a), 0);
  EXPECT_EQ(HydrogensOn(b), 0);
  EXPECT_STREQ(GetPooledString(first->nameOffset), "CYX");
  EXPECT_NE(WritePdbText().find("SSBOND   1 CYS"), std::string::npos) << "written as a disulfide";
  ExpectWholeCharges();
}

TEST_F(Completion, AChainBreakMakesTwoEndsOnlyWhereResiduesAreMissing) {
  struct Case {
    const char* name;
    int second;        // the glycine's number (the alanine is 1)
    double shift;      // how far the glycine is moved from a peptide bond
    bool ends;         // the break makes two charged ends
  };
  const Case cases[] = {
      {"bonded", 2, 0.0, false},
      {"a long bond between residues numbered one after the other", 2, 2.0, false},
      {"residues missing between them", 5, 2.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A residue before and after, so that only the break's ends are asked.
    const std::string text = Record("N", "GLY", 'A', 0, -4.2, 0.0, 0.6) + Record("CA", "GLY", 'A', 0, -3.9, 0.5, -0.7) +
                             Record("C", "GLY", 'A', 0, -2.5, 0.3, -1.0) + Record("O", "GLY", 'A', 0, -2.0, -0.4, -1.9) +
                             Dipeptide(1, c.second, c.shift);
    Read(text);
    ResidueNode* alanine = Residue(1);
    ResidueNode* glycine = Residue(c.second);
    ASSERT_NE(alanine, nullptr);
    ASSERT_NE(glycine, nullptr);
    EXPECT_EQ(FindResidueAtom(alanine, {"OXT"}) != nullptr, c.ends);
    // The glycine after a break is a piece of one residue: it keeps the
    // form it has in a chain (no template has both ends ionic).
    EXPECT_EQ(HydrogensOn(FindResidueAtom(glycine, {"N"})), 1);
    ExpectWholeCharges();
    EXPECT_TRUE(CrowdedPairs().empty());
  }
}

TEST_F(Completion, AResidueOfWhichOnlyItsNIsThereIsBuiltApart) {
  // 1G6C: a chain's last residue, Arg B1235, of which the entry has only N;
  // the entry goes on in the same chain, without a TER record, with a
  // magnesium far from it. The chain ends at the arginine either way.
  const std::string chain = "ATOM   1705  N   GLY B1234      66.032  59.609  17.392\n"
                            "ATOM   1706  CA  GLY B1234      67.224  60.116  16.738\n"
                            "ATOM   1707  C   GLY B1234      67.498  59.533  15.364\n"
                            "ATOM   1708  O   GLY B1234      68.556  59.861  14.784\n"
                            "ATOM   1709  N   ARG B1235      66.661  58.754  14.861\n";
  const std::string ion = "HETATM 1710 MG    MG B2008      58.199  28.864  13.898\n";
  for (const std::string& text : {chain, chain + ion}) {
    SCOPED_TRACE(text.size() > chain.size() ? "an ion after it" : "the file's last residue");
    Read(text);
    ResidueNode* arg = Residue(1235);
    ASSERT_NE(arg, nullptr);
    for (const char* name : {"CA", "CB", "CG", "CD", "NE", "CZ", "NH1", "NH2", "C", "O", "OXT"})
      EXPECT_NE(FindResidueAtom(arg, {name}), nullptr) << name;
    EXPECT_EQ(arg->flags & kResidueTerminusFlags, kTerminusMinus);
    EXPECT_TRUE(CrowdedPairs().empty());
    EXPECT_TRUE(recorder_.warnings.empty());
    ExpectWholeCharges();
  }
}

// 1pzg (theseus-examples): a chain through S-(2-hydroxyethylthio)cysteine,
// CME 150, a residue without a template, between Met 149 and Glu 151.
TEST_F(Completion, AResidueWithoutTemplateInAChainIsBondedToItsNeighbours) {
  Read(ReadFile(std::string(QUELMAR_TEST_DATA) + "/pdb/1pzg_modified_residue_in_chain.pdb"));
  ResidueNode* met = Residue(149);
  ResidueNode* cme = Residue(150);
  ResidueNode* glu = Residue(151);
  ASSERT_NE(met, nullptr);
  ASSERT_NE(cme, nullptr);
  ASSERT_NE(glu, nullptr);
  EXPECT_EQ(GetBondOrder(FindResidueAtom(met, {"C"}), FindResidueAtom(cme, {"N"})), kBondSingle);
  EXPECT_EQ(GetBondOrder(FindResidueAtom(cme, {"C"}), FindResidueAtom(glu, {"N"})), kBondSingle);
  EXPECT_EQ(met->parent, glu->parent) << "one molecule";
  // The glutamate is no chain start: one amide H, which lies in the
  // peptide plane opposite the O of the residue before.
  AtomNode* n = FindResidueAtom(glu, {"N"});
  EXPECT_EQ(HydrogensOn(n), 1);
  EXPECT_EQ(glu->flags & kTerminusPlus, 0u);
  EXPECT_EQ(FindResidueAtom(met, {"OXT"}), nullptr) << "the methionine goes on into the chain";
  for (int i = 0; i < n->neighbourCount; ++i)
    if (n->neighbours[i]->element == 1) {
      const double angle = AngleBetween(SubtractVectors(At(n->neighbours[i]), At(n)),
                                        SubtractVectors(At(FindResidueAtom(cme, {"C"})), At(n)));
      EXPECT_NEAR(angle * 180.0 / 3.14159265358979323846, 119.0, 6.0) << "H-N-C";
    }
  EXPECT_TRUE(CrowdedPairs().empty());
  ExpectWholeCharges();
}

// 6c83 (rdkit-data): Arg A 251 without its CD, which the entry leaves out
// between CG and NE (3.41 A apart).
TEST_F(Completion, AMissingAtomBetweenTwoOthersBondsBoth) {
  Read(ReadFile(std::string(QUELMAR_TEST_DATA) + "/pdb/6c83_arginine_without_cd.pdb"));
  ResidueNode* arg = Residue(251);
  ASSERT_NE(arg, nullptr);
  AtomNode* cd = FindResidueAtom(arg, {"CD"});
  AtomNode* ne = FindResidueAtom(arg, {"NE"});
  ASSERT_NE(cd, nullptr);
  // Both bonds as near their lengths as the file's atoms allow: within
  // 0.3 A of the lengths (1.52 and 1.46) on both sides at once.
  EXPECT_LT(Distance(At(cd), At(FindResidueAtom(arg, {"CG"}))), 1.82);
  EXPECT_LT(Distance(At(cd), At(ne)), 1.76);
  // The guanidinium's H on NE lies in its plane, between CD and CZ.
  AtomNode* he = FindResidueAtom(arg, {"HE"});
  ASSERT_NE(he, nullptr);
  const double angle = AngleBetween(SubtractVectors(At(he), At(ne)),
                                    SubtractVectors(At(FindResidueAtom(arg, {"CZ"})), At(ne)));
  EXPECT_NEAR(angle * 180.0 / 3.14159265358979323846, 118.0, 8.0) << "HE-NE-CZ";
  EXPECT_TRUE(CrowdedPairs().empty());
  ExpectWholeCharges();
}

// 1G6C: Arg B1235 of which only N is there, after the three residues
// before it and with the two waters 2.8 and 3.4 A from its N. Its heavy
// atoms keep 2.5 A from every heavy atom more than three bonds away, or the
// status line says that they cannot.
TEST_F(Completion, AResidueBuiltFromItsNAloneKeepsClearOfItsNeighbours) {
  Read(ReadFile(std::string(QUELMAR_TEST_DATA) + "/pdb/1g6c_residue_from_its_n.pdb"));
  ResidueNode* arg = Residue(1235);
  ASSERT_NE(arg, nullptr);
  bool said = false;
  for (const auto& status : recorder_.progress) said = said || status.id == kPdbCrowdedAdditionsStatus;
  std::vector<std::string> crowded;
  for (TreeNode* c = arg->firstChild; c != nullptr; c = c->nextSibling) {
    auto* a = static_cast<AtomNode*>(c);
    if (c->kind != kAtomNodeType || a->element <= 1 || std::strcmp(GetPooledString(a->nameOffset), "N") == 0) continue;
    for (AtomNode* other : Atoms()) {
      if (other->element <= 1 || other->parent == arg) continue;
      if (std::strcmp(GetPooledString(other->nameOffset), "C") == 0 && ResidueOf(other) == Residue(1234)) continue;
      if (Distance(At(a), At(other)) < 2.5)
        crowded.push_back(std::string(GetPooledString(a->nameOffset)) + "-" + GetPooledString(other->nameOffset));
    }
  }
  // Its CA can only turn about the peptide bond, and finds no place 2.5 A
  // from both waters: the status line says so. The side chain turns clear.
  EXPECT_EQ(said, !crowded.empty());
  for (const std::string& pair : crowded) EXPECT_EQ(pair.rfind("CA-", 0), 0u) << pair;
  EXPECT_TRUE(CrowdedPairs().empty());
  ExpectWholeCharges();
}

// 2n0n (python-biopython-doc): a lactam between Lys 5's NZ and Glu 9's CD,
// given by a LINK record; the file gives NZ its one hydrogen, HZ1.
TEST_F(Completion, AnAmineAcylatedThroughALinkIsANeutralAmide) {
  Read(ReadFile(std::string(QUELMAR_TEST_DATA) + "/pdb/2n0n_lactam.pdb"));
  ResidueNode* lys = Residue(5);
  ResidueNode* glu = Residue(9);
  ASSERT_NE(lys, nullptr);
  ASSERT_NE(glu, nullptr);
  AtomNode* nz = FindResidueAtom(lys, {"NZ"});
  AtomNode* cd = FindResidueAtom(glu, {"CD"});
  ASSERT_EQ(GetBondOrder(nz, cd), kBondSingle);
  EXPECT_EQ(HydrogensOn(nz), 1) << "the file's HZ1 alone";
  EXPECT_NE(FindResidueAtom(lys, {"HZ1"}), nullptr);
  EXPECT_EQ(FindResidueAtom(glu, {"OE2"}), nullptr) << "the amide's carbon has one oxygen";
  EXPECT_NEAR(ChargeOf(lys), 0.0, 1e-4);
  EXPECT_NEAR(ChargeOf(glu), 0.0, 1e-4);
  EXPECT_TRUE(CrowdedPairs().empty());
  ExpectWholeCharges();
}

TEST_F(Completion, AnAtomThatCannotBePlacedApartIsLeftOutAndNamed) {
  // 5dt0: the file puts Arg 304's NH2 1.57 A from Glu 302's OE1, where the
  // guanidinium's hydrogen in their plane cannot go.
  Read("ATOM   1384  N   GLU A 302     -33.782 -24.077   2.579\n"
       "ATOM   1385  CA  GLU A 302     -35.049 -23.315   2.586\n"
       "ATOM   1386  C   GLU A 302     -35.086 -22.244   3.707\n"
       "ATOM   1387  O   GLU A 302     -36.040 -21.466   3.781\n"
       "ATOM   1388  CB  GLU A 302     -36.260 -24.268   2.677\n"
       "ATOM   1389  CG  GLU A 302     -36.537 -25.035   1.394\n"
       "ATOM   1390  CD  GLU A 302     -37.337 -26.325   1.489\n"
       "ATOM   1391  OE1 GLU A 302     -38.086 -26.509   2.475\n"
       "ATOM   1392  OE2 GLU A 302     -37.227 -27.151   0.555\n"
       "ATOM   1393  N   GLY A 303     -34.074 -22.228   4.550\n"
       "ATOM   1394  CA  GLY A 303     -33.968 -21.242   5.592\n"
       "ATOM   1395  C   GLY A 303     -34.842 -21.523   6.784\n"
       "ATOM   1396  O   GLY A 303     -35.121 -20.622   7.538\n"
       "ATOM   1397  N   ARG A 304     -35.261 -22.763   6.967\n"
       "ATOM   1398  CA  ARG A 304     -36.133 -23.113   8.077\n"
       "ATOM   1399  C   ARG A 304     -35.434 -23.445   9.376\n"
       "ATOM   1400  O   ARG A 304     -34.256 -23.241   9.533\n"
       "ATOM   1401  CB  ARG A 304     -37.010 -24.295   7.717\n"
       "ATOM   1402  CG  ARG A 304     -37.959 -24.041   6.583\n"
       "ATOM   1403  CD  ARG A 304     -38.771 -25.274   6.277\n"
       "ATOM   1404  NE  ARG A 304     -38.376 -25.833   5.003\n"
       "ATOM   1405  CZ  ARG A 304     -38.198 -27.124   4.794\n"
       "ATOM   1406  NH1 ARG A 304     -38.398 -27.969   5.779\n"
       "ATOM   1407  NH2 ARG A 304     -37.835 -27.565   3.603\n");
  ASSERT_FALSE(recorder_.warnings.empty());
  EXPECT_EQ(recorder_.warnings.back().id, kWarnPdbAtomsLeftOut);
  EXPECT_NE(recorder_.warnings.back().text.find("of ARG 304"), std::string::npos) << recorder_.warnings.back().text;
  std::vector<std::string> crowded;
  for (const std::string& pair : CrowdedPairs())
    if (pair.front() == 'H' || pair.find("-H") != std::string::npos) crowded.push_back(pair);
  EXPECT_TRUE(crowded.empty()) << crowded.front();
  ExpectWholeCharges();
}

TEST_F(Completion, EveryAtomTheFileGivesIsKeptWhereTheFileIsCrowded) {
  // The same piece of 5dt0 with the hydrogens GROMACS gave it: the file puts
  // Arg 304's HH21 0.68 A from Glu 302's OE1. The file's own atoms are what
  // the user has (under the templates' names); only atoms the completion
  // would add may be left out.
  const std::string text = ReadFile(std::string(QUELMAR_TEST_DATA) + "/pdb/5dt0_hydrogens_given_where_crowded.pdb");
  std::vector<std::pair<std::string, Vector3>> given;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.rfind("ATOM  ", 0) == 0)
      given.push_back({line.substr(12, 4) + " " + line.substr(22, 4),
                       {std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))}});
    at = end == std::string::npos ? text.size() : end + 1;
  }
  Read(text);
  const std::vector<AtomNode*> atoms = Atoms();
  for (const auto& [name, place] : given) {
    bool kept = false;
    for (const AtomNode* atom : atoms) kept = kept || Distance(At(atom), place) < 1e-3;
    EXPECT_TRUE(kept) << name << " is the file's and was left out";
  }
  EXPECT_EQ(atoms.size(), given.size());
  ResidueNode* arg = Residue(304);
  ASSERT_NE(arg, nullptr);
  EXPECT_EQ(HydrogensOn(FindResidueAtom(arg, {"NH2"})), 2);
  EXPECT_EQ(HydrogensOn(FindResidueAtom(arg, {"NH1"})), 2);
  EXPECT_NEAR(ChargeOf(arg), 0.0, 1e-4) << "ARG 304 with its free carboxyl end";
  for (const auto& w : recorder_.warnings) EXPECT_NE(w.id, kWarnPdbAtomsLeftOut) << w.text;
  ExpectWholeCharges();
}

TEST_F(Completion, AGromacsFileOpensWithTheEntrysAtoms) {
  const std::string entry = "/usr/share/pymol/data/tut/1hpv.pdb";
  if (!fs::exists(entry)) GTEST_SKIP() << "pymol-data is not installed (deps/debian.txt lists it)";
  // The atoms of every residue by name, and the hydrogens on each heavy atom.
  auto atoms = [] {
    std::map<std::string, int32_t> out;
    for (ResidueNode* r : Residues()) {
      if (r->chainId != 'A' || !IsAminoAcidResidueName(GetPooledString(r->nameOffset))) continue;
      for (TreeNode* a = r->firstChild; a != nullptr; a = a->nextSibling) {
        auto* atom = static_cast<AtomNode*>(a);
        if (a->kind != kAtomNodeType || atom->element == 1) continue;
        out[std::to_string(r->sequenceNumber) + " " + GetPooledString(atom->nameOffset)] = HydrogensOn(atom);
      }
    }
    return out;
  };
  std::string chainA;
  const std::string whole = ReadFile(entry);
  for (size_t at = 0; at < whole.size();) {
    const size_t end = whole.find('\n', at);
    const std::string line = whole.substr(at, end - at);
    if (line.rfind("ATOM  ", 0) == 0 && line.size() > 21 && line[21] == 'A') chainA += line + "\n";
    at = end == std::string::npos ? whole.size() : end + 1;
  }
  Read(chainA);
  const std::map<std::string, int32_t> fromEntry = atoms();
  Read(ReadFile(std::string(QUELMAR_TEST_DATA) + "/pdb/1hpv_gromacs.pdb"));
  const std::map<std::string, int32_t> fromGromacs = atoms();
  EXPECT_EQ(fromGromacs, fromEntry);
  EXPECT_TRUE(recorder_.warnings.empty()) << recorder_.warnings.front().text;
  EXPECT_TRUE(CrowdedPairs().empty());
  ExpectWholeCharges();
}

}  // namespace

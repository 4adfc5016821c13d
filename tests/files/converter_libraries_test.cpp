// The converter libraries of the default rows, loaded from the program folder
// as the workbench loads them: real SD and MOL2 files read with their atoms,
// bonds and charges, and written back so that the library reads the same
// molecules again; aromatic rings, Z-matrices and ChemDraw connection tables;
// foreign files the library cannot read.
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "building/chirality_constraints.h"
#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "building/stereochemistry.h"
#include "core/string_pool.h"
#include "file_commands_fixture.h"
#include "lexory/ids.h"
#include "recording_monitor.h"
#include "support/file_size_limit.h"

// The chemistry library's Z-matrix reader and writer and its bond perception
// leave small blocks behind, and text drawn through the toolkit (the residue
// replacement previews) loads the font configuration, whose caches live until
// the process ends; those are not leaks of ours. One list serves the whole
// test program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:mopacformat.so\nleak:mol2format.so\nleak:libopenbabel.so\nleak:libfontconfig.so\n";
}

namespace files_test {
namespace {

std::string Fixture(const char* name) { return std::string(QUELMAR_TEST_DATA) + "/files/" + name; }

class ConverterLibraryTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    programFolder_ = platform::ProgramFolder();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
    for (const ExternalFileType& row : DefaultExternalFileTypes()) ASSERT_TRUE(AddExternalFileType(row));
  }
  void TearDown() override {
    platform::SetProgramFolder(programFolder_);
    FileTest::TearDown();
  }

  // Opens `path` in the type named `type`, replacing the system; the error.
  int32_t Open(const char* type, const std::string& path) {
    EXPECT_TRUE(SetFileTypeByName(type)) << type;
    return cmdexec_test::ErrorOf([&] { ReadMoleculeFile(path.c_str(), nullptr, 1, monitor_); });
  }
  int32_t Save(const char* type, const std::string& path) {
    EXPECT_TRUE(SetFileTypeByName(type)) << type;
    return cmdexec_test::ErrorOf([&] { EXPECT_EQ(WriteMoleculeFile(path.c_str(), 0, 0, monitor_), 1); });
  }

  // The chemistry of the system: per molecule, per atom its element, formal
  // charge, partial charge (to 1e-4) and bonds (partner position and order).
  static std::string Chemistry() {
    std::vector<AtomNode*> atoms = AllAtoms();
    std::map<const AtomNode*, size_t> position;
    for (size_t i = 0; i < atoms.size(); ++i) position[atoms[i]] = i;
    std::ostringstream out;
    const TreeNode* molecule = nullptr;
    for (const AtomNode* atom : atoms) {
      const TreeNode* m = FindAncestorOfType(const_cast<AtomNode*>(atom), kMoleculeNodeType);
      if (m != molecule) out << "|";
      molecule = m;
      out << static_cast<int>(atom->element) << "q" << atom->formalCharge << "p" << std::lround(atom->charge * 1e4);
      std::vector<std::pair<size_t, int>> bonds;
      for (int i = 0; i < atom->neighbourCount; ++i) bonds.push_back({position[atom->neighbours[i]], atom->bondOrders[i]});
      std::sort(bonds.begin(), bonds.end());
      for (const auto& [partner, order] : bonds) out << "-" << partner << ":" << order;
      out << " ";
    }
    return out.str();
  }

  static int CountBonds(int order) {
    int n = 0;
    for (const AtomNode* atom : AllAtoms())
      for (int i = 0; i < atom->neighbourCount; ++i) n += atom->bondOrders[i] == order ? 1 : 0;
    return n / 2;
  }

  std::string programFolder_;
  RecordingReadMonitor monitor_;
};

TEST_F(ConverterLibraryTest, AnSdFileReadsEveryRecordWithItsBondsAndChargesAndWritesBackTheSame) {
  ASSERT_EQ(Open("mol", Fixture("ethanol-acetate.sd")), 0);
  ASSERT_EQ(CountMolecules(), 2);
  std::vector<AtomNode*> atoms = AllAtoms();
  ASSERT_EQ(atoms.size(), 16u);
  const int elements[] = {6, 6, 8, 1, 1, 1, 1, 1, 1, 6, 6, 8, 8, 1, 1, 1};
  for (size_t i = 0; i < atoms.size(); ++i) EXPECT_EQ(atoms[i]->element, elements[i]) << i;
  EXPECT_EQ(atoms[12]->formalCharge, -1) << "the acetate oxygen";
  EXPECT_EQ(CountBonds(kBondSingle), 13);
  EXPECT_EQ(CountBonds(kBondDouble), 1);
  EXPECT_DOUBLE_EQ(atoms[2]->point.x, 1.64);
  EXPECT_DOUBLE_EQ(atoms[8]->point.z, 0.035);
  const std::string chemistry = Chemistry();

  const std::string sd = Path("back.sd");
  ASSERT_EQ(Save("mol", sd), 0);
  const std::string text = ReadText(sd);
  EXPECT_EQ(std::count(text.begin(), text.end(), '$'), 8) << "one record per molecule:\n" << text;
  ASSERT_EQ(Open("mol", sd), 0);
  EXPECT_EQ(Chemistry(), chemistry);
  EXPECT_DOUBLE_EQ(AllAtoms()[2]->point.x, 1.64);

  // A molfile holds the system as one molecule; its fragments come back apart.
  const std::string mol = Path("back.mol");
  ASSERT_EQ(Save("mol", mol), 0);
  ASSERT_EQ(Open("mol", mol), 0);
  EXPECT_EQ(Chemistry(), chemistry);
}

TEST_F(ConverterLibraryTest, AMol2FileKeepsItsResidueNamesAndPartialCharges) {
  ASSERT_EQ(Open("ml2", Fixture("glycine.mol2")), 0);
  std::vector<AtomNode*> atoms = AllAtoms();
  ASSERT_EQ(atoms.size(), 10u);
  EXPECT_EQ(CountBonds(kBondSingle), 8);
  EXPECT_EQ(CountBonds(kBondDouble), 1);
  const char* names[] = {"N", "CA", "C", "O", "OXT", "H1", "H2", "H3", "HA2", "HA3"};
  for (size_t i = 0; i < atoms.size(); ++i) EXPECT_STREQ(GetPooledString(atoms[i]->nameOffset), names[i]);
  const double charges[] = {-0.3, 0.1, 0.6, -0.7, -0.7, 0.3, 0.3, 0.3, 0.05, 0.05};
  for (size_t i = 0; i < atoms.size(); ++i) EXPECT_NEAR(atoms[i]->charge, charges[i], 1e-9) << names[i];
  // The carboxylate: one double bond and one charged oxygen; the amine charged.
  EXPECT_EQ(atoms[0]->formalCharge, 1);
  EXPECT_EQ(atoms[3]->formalCharge + atoms[4]->formalCharge, -1);
  ASSERT_EQ(atoms[0]->parent->kind, kResidueNodeType);
  EXPECT_STREQ(GetPooledString(static_cast<ResidueNode*>(atoms[0]->parent)->nameOffset), "GLY1");
  const std::string chemistry = Chemistry();

  const std::string back = Path("back.ml2");
  ASSERT_EQ(Save("ml2", back), 0);
  ASSERT_EQ(Open("ml2", back), 0);
  EXPECT_EQ(Chemistry(), chemistry);
  EXPECT_STREQ(GetPooledString(AllAtoms()[4]->nameOffset), "OXT");
}

// An MDL file's records: each atom's valence field (0 when the atom's
// hydrogens are implied, as usual) and each bond's two atoms and order.
struct MdlBond {
  int first, second, order;
};
struct MdlRecord {
  std::vector<int> valences;
  std::vector<MdlBond> bonds;
};
std::vector<MdlRecord> MdlRecords(const std::string& text) {
  std::vector<MdlRecord> records;
  std::istringstream in(text);
  std::string line;
  int lineOfRecord = 0, atoms = 0, bonds = 0;
  auto field = [&line](size_t at, size_t width) { return std::atoi(line.substr(at, width).c_str()); };
  while (std::getline(in, line)) {
    if (lineOfRecord == 3) {
      atoms = field(0, 3);
      bonds = field(3, 3);
      records.emplace_back();
    } else if (lineOfRecord > 3 && lineOfRecord <= 3 + atoms) {
      records.back().valences.push_back(line.size() > 48 ? field(48, 3) : 0);
    } else if (lineOfRecord > 3 + atoms && lineOfRecord <= 3 + atoms + bonds) {
      records.back().bonds.push_back({field(0, 3), field(3, 3), field(6, 3)});
    }
    ++lineOfRecord;
    if (line == "$$$$") lineOfRecord = 0;
  }
  return records;
}

TEST_F(ConverterLibraryTest, AromaticRingsZMatricesAndChemDrawTablesRoundTrip) {
  const std::string benzene = std::string(QUELMAR_BIN_DIR) + "/data/samples/benzene.kvn";
  ASSERT_EQ(Open("kvn", benzene), 0);
  ASSERT_EQ(CountBonds(kBondAromatic), 6);
  std::vector<AtomNode*> before = AllAtoms();
  std::vector<double> distances;
  for (size_t i = 1; i < before.size(); ++i)
    distances.push_back(std::hypot(before[i]->point.x - before[0]->point.x, before[i]->point.y - before[0]->point.y,
                                   before[i]->point.z - before[0]->point.z));

  // The ring is written with alternating orders, each carbon with one
  // double bond, and read back as an aromatic ring.
  ASSERT_EQ(Save("mol", Path("benzene.mol")), 0);
  const std::vector<MdlRecord> written = MdlRecords(ReadText(Path("benzene.mol")));
  ASSERT_EQ(written.size(), 1u);
  std::map<int, int> orders, doublesPerAtom;
  for (const MdlBond& b : written[0].bonds) {
    ++orders[b.order];
    if (b.order == 2) ++doublesPerAtom[b.first], ++doublesPerAtom[b.second];
  }
  EXPECT_EQ(orders, (std::map<int, int>{{1, 9}, {2, 3}}));
  EXPECT_EQ(doublesPerAtom.size(), 6u);
  for (const auto& [atom, count] : doublesPerAtom) EXPECT_EQ(count, 1) << atom;
  ASSERT_EQ(Open("mol", Path("benzene.mol")), 0);
  EXPECT_EQ(AllAtoms().size(), 12u);
  EXPECT_EQ(CountBonds(kBondAromatic), 6);
  EXPECT_EQ(CountBonds(kBondSingle), 6);

  // Internal coordinates keep every distance.
  ASSERT_EQ(Save("zmt", Path("benzene.zmt")), 0);
  ASSERT_EQ(Open("zmt", Path("benzene.zmt")), 0);
  std::vector<AtomNode*> after = AllAtoms();
  ASSERT_EQ(after.size(), 12u);
  for (size_t i = 1; i < after.size(); ++i) {
    EXPECT_EQ(after[i]->element, before[i]->element);
    EXPECT_NEAR(std::hypot(after[i]->point.x - after[0]->point.x, after[i]->point.y - after[0]->point.y,
                           after[i]->point.z - after[0]->point.z),
                distances[i - 1], 1e-3)
        << i;
  }

  ASSERT_EQ(Save("chm", Path("benzene.chm")), 0);
  ASSERT_EQ(Open("chm", Path("benzene.chm")), 0);
  EXPECT_EQ(AllAtoms().size(), 12u);
  EXPECT_EQ(CountBonds(kBondAromatic), 6);
  EXPECT_EQ(CountBonds(kBondSingle), 6);
}

// Rings drawn flat in alternating single and double bonds and without
// hydrogens, as most programs write them, one record each. The force fields'
// type rules know an aromatic ring by its aromatic bonds, so the rings that
// are aromatic must come in with them, fused or not, with or without
// heteroatoms; rings that are only conjugated (a diene, a ring with a
// carbonyl, the seven-ring of azulene) keep the file's bonds. Hydrogens
// completed afterwards are the molecule's own: the hydrogen of a pyrrole-like
// nitrogen, which aromatic bonds leave no room for, comes with the file.
// Written back, every ring is single and double bonds again, the missing
// hydrogens are implied, and the file reads back the same.
TEST_F(ConverterLibraryTest, KekuleRingsReadAromaticOnlyWhereTheRingIsAromatic) {
  struct Case {
    const char* name;
    int aromatic, doubles, hydrogens;
  };
  const Case cases[] = {
      {"pyridine", 6, 0, 5},
      {"pyrrole", 5, 0, 5},
      {"furan", 5, 0, 4},
      {"thiophene", 5, 0, 4},
      {"imidazole", 5, 0, 4},
      {"naphthalene", 11, 0, 8},
      {"indole", 10, 0, 7},
      {"benzoic acid", 6, 1, 6},
      {"cyclohexa-1,3-diene", 0, 2, 8},
      {"cyclopentadiene", 0, 2, 6},
      {"2-pyridone", 0, 3, 5},
      {"2-quinolone (its benzene ring)", 6, 2, 7},
      {"azulene", 0, 5, 8},
  };
  const size_t count = std::size(cases);
  // Per molecule, in file order: its aromatic and double bonds.
  auto countBonds = [] {
    std::vector<std::pair<int, int>> counts;
    const TreeNode* molecule = nullptr;
    for (const AtomNode* atom : AllAtoms()) {
      const TreeNode* m = FindAncestorOfType(const_cast<AtomNode*>(atom), kMoleculeNodeType);
      if (m != molecule) counts.emplace_back(0, 0);
      molecule = m;
      for (int i = 0; i < atom->neighbourCount; ++i) {
        counts.back().first += atom->bondOrders[i] == kBondAromatic ? 1 : 0;
        counts.back().second += atom->bondOrders[i] == kBondDouble ? 1 : 0;
      }
    }
    for (auto& [aromatic, doubles] : counts) aromatic /= 2, doubles /= 2;
    return counts;
  };

  ASSERT_EQ(Open("mol", Fixture("kekule-rings.sd")), 0);
  const std::vector<std::pair<int, int>> read = countBonds();
  ASSERT_EQ(read.size(), count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(read[i].first, cases[i].aromatic) << cases[i].name << ": aromatic bonds";
    EXPECT_EQ(read[i].second, cases[i].doubles) << cases[i].name << ": double bonds";
  }
  const std::string chemistry = Chemistry();

  const std::string back = Path("back.sd");
  ASSERT_EQ(Save("mol", back), 0);
  const std::vector<MdlRecord> written = MdlRecords(ReadText(back));
  ASSERT_EQ(written.size(), count);
  for (size_t i = 0; i < count; ++i) {
    for (const MdlBond& b : written[i].bonds) EXPECT_TRUE(b.order >= 1 && b.order <= 3) << cases[i].name;
    // The drawing's hydrogens are implied, not left off as if the atoms were
    // radicals.
    for (int valence : written[i].valences) EXPECT_EQ(valence, 0) << cases[i].name;
  }
  ASSERT_EQ(Open("mol", back), 0);
  EXPECT_EQ(Chemistry(), chemistry);
  std::vector<MoleculeNode*> molecules;
  for (AtomNode* atom : AllAtoms()) {
    auto* m = FindAncestorAs<MoleculeNode>(atom, kMoleculeNodeType);
    if (molecules.empty() || molecules.back() != m) molecules.push_back(m);
  }
  ASSERT_EQ(molecules.size(), count);
  for (MoleculeNode* m : molecules) CompleteHydrogensForBuild(false, m);
  std::vector<int> hydrogens(count, 0);
  for (AtomNode* atom : AllAtoms()) {
    auto* m = FindAncestorAs<MoleculeNode>(atom, kMoleculeNodeType);
    const size_t at = std::find(molecules.begin(), molecules.end(), m) - molecules.begin();
    if (atom->element == 1 && at < count) ++hydrogens[at];
  }
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(hydrogens[i], cases[i].hydrogens) << cases[i].name;

  // With their hydrogens, the molecules cross the MOL and MOL2 formats alike.
  // (The library reads no ChemDraw table of 100 atoms or more, which this
  // system has: the benzene round trip checks that format.)
  const std::string complete = Chemistry();
  for (const char* type : {"mol", "ml2"}) {
    const std::string other = Path(std::string("complete.") + type);
    ASSERT_EQ(Save(type, other), 0) << type;
    ASSERT_EQ(Open(type, other), 0) << type;
    EXPECT_EQ(Chemistry(), complete) << type;
  }
}

// A MOL2 file without hydrogens whose pyrrole ring (residue RNG1) carries a
// methyl group (residue MET2): the hydrogen the converter gives the ring's
// nitrogen joins the ring's residue, and both residues stay.
TEST_F(ConverterLibraryTest, AHydrogenTheConverterAddsJoinsItsAtomsResidue) {
  const std::string path = WriteText("methylpyrrole.ml2",
                                     "@<TRIPOS>MOLECULE\nmethylpyrrole\n 6 6 2 0 0\nSMALL\nNO_CHARGES\n\n"
                                     "@<TRIPOS>ATOM\n"
                                     "      1 N1          0.0000    1.1400    0.0000 N.pl3     1  RNG1\n"
                                     "      2 C2          1.0842    0.3523    0.0000 C.2       1  RNG1\n"
                                     "      3 C3          0.6700   -0.9223    0.0000 C.2       1  RNG1\n"
                                     "      4 C4         -0.6700   -0.9223    0.0000 C.2       1  RNG1\n"
                                     "      5 C5         -1.0842    0.3523    0.0000 C.2       1  RNG1\n"
                                     "      6 CM          2.5100    0.8200    0.0000 C.3       2  MET2\n"
                                     "@<TRIPOS>BOND\n"
                                     "     1     1     2    1\n     2     2     3    2\n     3     3     4    1\n"
                                     "     4     4     5    2\n     5     5     1    1\n     6     2     6    1\n");
  ASSERT_EQ(Open("ml2", path), 0);
  EXPECT_EQ(CountBonds(kBondAromatic), 5);
  std::vector<std::string> residues;
  for (const AtomNode* atom : AllAtoms()) {
    ASSERT_EQ(atom->parent->kind, kResidueNodeType) << "atom of element " << static_cast<int>(atom->element);
    residues.push_back(GetPooledString(static_cast<const ResidueNode*>(atom->parent)->nameOffset));
  }
  EXPECT_EQ(residues, (std::vector<std::string>{"RNG1", "RNG1", "RNG1", "RNG1", "RNG1", "RNG1", "MET2"}));
  EXPECT_EQ(AllAtoms()[5]->element, 1);
  EXPECT_EQ(AllAtoms()[5]->neighbours[0], AllAtoms()[0]) << "the nitrogen's hydrogen";
}

// Alanine drawn flat with its methyl on a wedge: a hashed wedge (6) draws
// L-alanine (S), a solid one (1) D-alanine (R).
std::string DrawnAlanine(int wedge) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "alanine\n  drawn\n\n  6  5  0  0  0  0  0  0  0  0999 V2000\n"
                "    1.5000    1.2990    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                "    0.7500    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                "    1.5000   -1.2990    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
                "   -0.7500   -0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                "   -1.5000    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                "   -1.5000   -1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                "  2  1  1  %d\n  2  3  1  0\n  2  4  1  0\n  4  5  2  0\n  4  6  1  0\nM  END\n",
                wedge);
  return text;
}

TEST_F(ConverterLibraryTest, AWedgeOfTheDrawingBecomesTheChiralityModelBuildKeeps) {
  struct Case {
    int wedge;
    char label;
  };
  for (const Case& c : {Case{6, 'S'}, Case{1, 'R'}}) {
    SCOPED_TRACE(c.wedge);
    ASSERT_EQ(Open("mol", WriteText("alanine.mol", DrawnAlanine(c.wedge))), 0);
    std::vector<AtomNode*> atoms = AllAtoms();
    ASSERT_GE(atoms.size(), 6u);
    AtomNode* centre = atoms[1];
    ASSERT_NE(FindChiralityConstraint(centre), nullptr) << "the wedge gives the centre its chirality";
    EXPECT_EQ(centre->neighbourCount, 4) << "with the hydrogen the drawing leaves out";
    auto* molecule = FindAncestorAs<MoleculeNode>(centre, kMoleculeNodeType);
    CompleteHydrogensForBuild(false, molecule);
    ClearBuilderAddedMarks(molecule);
    BuildMoleculeModel(molecule);
    EXPECT_EQ(GetAtomChirality(centre), c.label);
  }
}

// A flat drawing without a wedge at a centre (none drawn, or the "either"
// mark) leaves its hand open: no chirality is made up for it, and a wedge
// in a V3000 record counts as in a V2000 one.
TEST_F(ConverterLibraryTest, ACentreDrawnWithoutAWedgeGetsNoChirality) {
  for (int wedge : {0, 4}) {
    SCOPED_TRACE(wedge);
    ASSERT_EQ(Open("mol", WriteText("alanine.mol", DrawnAlanine(wedge))), 0);
    ASSERT_GE(AllAtoms().size(), 6u);
    EXPECT_EQ(FindChiralityConstraint(AllAtoms()[1]), nullptr);
  }
  const std::string v3000 =
      "alanine\n  drawn\n\n  0  0  0     0  0            999 V3000\n"
      "M  V30 BEGIN CTAB\nM  V30 COUNTS 6 5 0 0 0\nM  V30 BEGIN ATOM\n"
      "M  V30 1 C 1.5 1.299 0 0\nM  V30 2 C 0.75 0 0 0\nM  V30 3 N 1.5 -1.299 0 0\n"
      "M  V30 4 C -0.75 0 0 0\nM  V30 5 O -1.5 1.299 0 0\nM  V30 6 O -1.5 -1.299 0 0\n"
      "M  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 2 1 CFG=3\nM  V30 2 1 2 3\n"
      "M  V30 3 1 2 4\nM  V30 4 2 4 5\nM  V30 5 1 4 6\nM  V30 END BOND\nM  V30 END CTAB\nM  END\n";
  ASSERT_EQ(Open("mol", WriteText("alanine3.mol", v3000)), 0);
  ASSERT_GE(AllAtoms().size(), 6u);
  AtomNode* centre = AllAtoms()[1];
  ASSERT_NE(FindChiralityConstraint(centre), nullptr);
  auto* molecule = FindAncestorAs<MoleculeNode>(centre, kMoleculeNodeType);
  CompleteHydrogensForBuild(false, molecule);
  ClearBuilderAddedMarks(molecule);
  BuildMoleculeModel(molecule);
  EXPECT_EQ(GetAtomChirality(centre), 'S') << "a hashed wedge (CFG=3) from the centre to the methyl";
}

// A MOL2 file's centres get their hands from its 3-D positions, which Model
// Build keeps, in both mirror images; an atom whose neighbours cannot be told
// apart (the methyl carbon) gets none.
TEST_F(ConverterLibraryTest, TheCentresOfA3dMol2FileKeepTheirHandsThroughModelBuild) {
  struct Atom {
    const char* name;
    const char* type;
    double x, y, z;
  };
  const Atom kAlanine[] = {{"N", "N.3", 1.47, 0.0, 0.0},      {"CA", "C.3", 0.0, 0.0, 0.0},
                           {"C", "C.2", -0.53, 1.42, 0.0},    {"O", "O.2", -1.2, 1.8, -0.95},
                           {"OXT", "O.3", -0.25, 2.2, 1.05},  {"CB", "C.3", -0.52, -0.76, 1.21},
                           {"HA", "H", -0.36, -0.5, -0.9},    {"H1", "H", 1.82, -0.5, 0.8},
                           {"H2", "H", 1.82, -0.45, -0.83},   {"HB1", "H", -0.16, -1.79, 1.2},
                           {"HB2", "H", -1.61, -0.78, 1.2},   {"HB3", "H", -0.17, -0.28, 2.12},
                           {"HXT", "H", -0.62, 3.1, 1.0}};
  const int kBonds[][3] = {{1, 2, 1}, {2, 3, 1}, {3, 4, 2}, {3, 5, 1}, {2, 6, 1}, {2, 7, 1}, {1, 8, 1},
                           {1, 9, 1}, {6, 10, 1}, {6, 11, 1}, {6, 12, 1}, {5, 13, 1}};
  std::vector<char> labels;
  for (double mirror : {1.0, -1.0}) {
    SCOPED_TRACE(mirror);
    std::string text = "@<TRIPOS>MOLECULE\nalanine\n13 12 1 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n";
    char line[160];
    int number = 0;
    for (const Atom& a : kAlanine) {
      std::snprintf(line, sizeof line, "%7d %-4s %10.4f %10.4f %10.4f %-5s 1 ALA1 0.0000\n", ++number, a.name, a.x,
                    a.y, a.z * mirror, a.type);
      text += line;
    }
    text += "@<TRIPOS>BOND\n";
    number = 0;
    for (const auto& b : kBonds) {
      std::snprintf(line, sizeof line, "%6d %5d %5d %d\n", ++number, b[0], b[1], b[2]);
      text += line;
    }
    ASSERT_EQ(Open("ml2", WriteText("alanine.mol2", text)), 0);
    std::vector<AtomNode*> atoms = AllAtoms();
    ASSERT_EQ(atoms.size(), 13u);
    AtomNode* centre = atoms[1];
    ASSERT_NE(FindChiralityConstraint(centre), nullptr) << "the 3-D positions give the centre its hand";
    EXPECT_EQ(FindChiralityConstraint(atoms[5]), nullptr) << "the methyl carbon has no hand";
    auto* molecule = FindAncestorAs<MoleculeNode>(centre, kMoleculeNodeType);
    ClearBuilderAddedMarks(molecule);
    BuildMoleculeModel(molecule);
    labels.push_back(GetAtomChirality(centre));
  }
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_TRUE((labels[0] == 'R' && labels[1] == 'S') || (labels[0] == 'S' && labels[1] == 'R'))
      << labels[0] << " " << labels[1];
}

// Drops the line of each MDL record that names the writing program and the time.
std::string WithoutStampLines(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  int lineOfRecord = 0;
  while (std::getline(in, line)) {
    if (lineOfRecord++ != 1) out += line + "\n";
    if (line == "$$$$") lineOfRecord = 0;
  }
  return out;
}

TEST_F(ConverterLibraryTest, WhatIsWrittenReadsBackAndWritesTheSameFile) {
  struct Case {
    const char* type;
    const char* sourceType;
    std::string source;
    const char* extension;
  };
  // (Z-matrices are left out: their angles pass through the Cartesian
  // positions of the native text, so a second write differs in the last
  // digits; the round trip above checks their distances.)
  const Case cases[] = {
      {"mol", "mol", Fixture("ethanol-acetate.sd"), "sd"},
      {"mol", "mol", Fixture("ethanol-acetate.sd"), "mol"},
      {"ml2", "ml2", Fixture("glycine.mol2"), "ml2"},
      {"chm", "mol", Fixture("ethanol-acetate.sd"), "chm"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Open(c.sourceType, c.source), 0) << c.source;
    const std::string first = Path(std::string("first.") + c.extension);
    const std::string second = Path(std::string("second.") + c.extension);
    ASSERT_EQ(Save(c.type, first), 0) << c.extension;
    ASSERT_EQ(Open(c.type, first), 0) << c.extension;
    ASSERT_EQ(Save(c.type, second), 0) << c.extension;
    // MDL records carry the time they were written; every other byte is the same.
    const bool stamped = std::string(c.type) == "mol";
    const std::string once = ReadText(first), twice = ReadText(second);
    EXPECT_EQ(stamped ? WithoutStampLines(twice) : twice, stamped ? WithoutStampLines(once) : once) << c.extension;
  }
}

// A save onto a full disk fails with a numbered error in every converted
// format (what the chemistry library throws stays inside the converter), and
// the file saved before is as it was.
TEST_F(ConverterLibraryTest, ASaveOntoAFullDiskFailsAndKeepsTheOldFile) {
  ASSERT_EQ(Open("mol", Fixture("ethanol-acetate.sd")), 0);
  for (const char* type : {"mol", "ml2", "zmt", "chm"}) {
    SCOPED_TRACE(type);
    const std::string path = Path(std::string("full.") + type);
    ASSERT_EQ(Save(type, path), 0);
    const std::string before = ReadText(path);
    int32_t error = 0;
    {
      FileSizeLimit limit(64);
      error = cmdexec_test::ErrorOf([&] { EXPECT_EQ(WriteMoleculeFile(path.c_str(), 0, 0, monitor_), 0); });
    }
    EXPECT_TRUE(error == kErrConverterWriteFailed || error == kErrCannotSave) << error;
    EXPECT_EQ(ReadText(path), before);
    // What is saved afterwards reads back.
    ASSERT_EQ(Save(type, path), 0);
    EXPECT_EQ(Open(type, path), 0);
  }
}

TEST_F(ConverterLibraryTest, AFileTheLibraryCannotReadChangesNothing) {
  ASSERT_EQ(Open("mol", Fixture("ethanol-acetate.sd")), 0);
  const std::string chemistry = Chemistry();
  for (const char* type : {"mol", "ml2", "zmt"}) {
    const std::string path = WriteText(std::string("junk.") + type, "this is not a molecule\n\n\n");
    EXPECT_EQ(Open(type, path), kErrConverterNoText) << type;
    EXPECT_EQ(Chemistry(), chemistry) << type;
  }
  EXPECT_FALSE(monitor_.progress.empty());
}

}  // namespace
}  // namespace files_test

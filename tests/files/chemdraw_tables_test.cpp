// ChemDraw connection tables through the converter library, loaded from the
// program folder as the workbench loads it: tables whose atom numbers fill
// their three-character columns round-trip, a system the columns cannot hold
// is refused by saying so and leaves no file, tables other programs write
// (words instead of columns, any case, CR LF) are read, damaged tables are
// refused naming their line, and a table's atoms get the hydrogens and the
// hand a drawing or a structure in space gives them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "building/chirality_constraints.h"
#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "building/stereochemistry.h"
#include "file_commands_fixture.h"
#include "files/file_roles.h"
#include "lexory/ids.h"
#include "recording_monitor.h"

namespace files_test {
namespace {

class ChemDrawTableTest : public FileTest {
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

  int32_t Open(const char* type, const std::string& path) {
    EXPECT_TRUE(SetFileTypeByName(type)) << type;
    return cmdexec_test::ErrorOf([&] { ReadMoleculeFile(path.c_str(), nullptr, 1, monitor_); });
  }
  int32_t Save(const std::string& path) {
    EXPECT_TRUE(SetFileTypeByName("chm"));
    return cmdexec_test::ErrorOf([&] { WriteMoleculeFile(path.c_str(), 0, 0, monitor_); });
  }

  // Whether the converter said `text` on the status line.
  bool Said(const std::string& text) const {
    for (const RecordingReadMonitor::Message& m : monitor_.progress)
      if (m.text.find(text) != std::string::npos) return true;
    return false;
  }
  std::string AllSaid() const {
    std::string all;
    for (const RecordingReadMonitor::Message& m : monitor_.progress) all += m.text + "\n";
    return all;
  }

  // Every atom's element and position (to 1e-4 A) and every bond with its
  // order, by atom position.
  static std::string Structure() {
    std::vector<AtomNode*> atoms = AllAtoms();
    std::map<const AtomNode*, size_t> position;
    for (size_t i = 0; i < atoms.size(); ++i) position[atoms[i]] = i + 1;
    std::ostringstream out;
    for (const AtomNode* atom : atoms) {
      out << static_cast<int>(atom->element) << "@" << std::lround(atom->point.x * 1e4) << ","
          << std::lround(atom->point.y * 1e4) << "," << std::lround(atom->point.z * 1e4);
      std::vector<std::pair<size_t, int>> bonds;
      for (int i = 0; i < atom->neighbourCount; ++i)
        if (position[atom->neighbours[i]] > position[atom])
          bonds.push_back({position[atom->neighbours[i]], static_cast<int>(atom->bondOrders[i])});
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

  // A zig-zag chain of `count` carbons, every seventh a nitrogen, whose last
  // bond is double and whose first atom is bonded to its last across the
  // chain's whole length, so that bonds name atoms of every width.
  MoleculeNode* NumberedChain(int count) {
    MoleculeNode* molecule = Chain(count);
    std::vector<AtomNode*> atoms = AllAtoms();
    for (size_t i = 0; i < atoms.size(); ++i) {
      atoms[i]->point.y = (i % 2) * 0.8;
      if (i % 7 == 3) atoms[i]->element = 7;
    }
    SetBondOrder(atoms[atoms.size() - 2], atoms.back(), kBondDouble, true, false, false, true);
    SetBondOrder(atoms.front(), atoms.back(), kBondSingle, true, false, false, true);
    return molecule;
  }

  std::string programFolder_;
  RecordingReadMonitor monitor_;
};

std::string BondLine(int first, int second, int order) {
  char line[32];
  std::snprintf(line, sizeof line, "%3d%3d%3d%3d\n", first, second, order, order);
  return line;
}

TEST_F(ChemDrawTableTest, TablesWhoseNumbersFillTheirColumnsRoundTrip) {
  for (int count : {9, 10, 99, 100, 120, 999}) {
    SCOPED_TRACE(count);
    Workspace()->ResetPartially();
    NumberedChain(count);
    const std::string structure = Structure();
    const std::string path = Path("chain.chm");
    ASSERT_EQ(Save(path), 0) << AllSaid();
    const std::string text = ReadText(path);
    std::istringstream lines(text);
    std::string name, counts;
    std::getline(lines, name);
    std::getline(lines, counts);
    EXPECT_EQ(counts, " " + std::to_string(count) + " " + std::to_string(count));
    // Atom numbers of three digits fill their columns: the bonds of the
    // chain's end and the one back to its start.
    EXPECT_NE(text.find(BondLine(count - 1, count, 2)), std::string::npos) << text.substr(text.size() - 200);
    EXPECT_NE(text.find(BondLine(1, count, 1)), std::string::npos);
    ASSERT_EQ(Open("chm", path), 0) << AllSaid();
    EXPECT_EQ(AllAtoms().size(), static_cast<size_t>(count));
    EXPECT_EQ(Structure(), structure);
    // Written again, the table is the same file but for its name line (the
    // document's name).
    ASSERT_EQ(Save(Path("again.chm")), 0);
    const std::string again = ReadText(Path("again.chm"));
    EXPECT_EQ(again.substr(again.find('\n')), text.substr(text.find('\n')));
  }
}

// The system is refused before anything is written: a file of that name
// keeps what it held, no other file is left behind, and the messages say
// which file and why.
TEST_F(ChemDrawTableTest, ASystemTheColumnsCannotHoldIsRefusedSayingWhy) {
  struct Case {
    int atoms;
    double farOut;  // x of the last atom; 0 keeps the chain's own
    const char* said;
  };
  const Case cases[] = {
      {1000, 0, "at most 999 atoms, and the system has 1000"},
      {1500, 0, "at most 999 atoms, and the system has 1500"},
      {3, 123456.0, "Atom 3 lies too far out"},
      {3, -10000.0, "Atom 3 lies too far out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    Workspace()->ResetPartially();
    NumberedChain(c.atoms);
    if (c.farOut != 0) AllAtoms().back()->point.x = c.farOut;
    const std::string path = WriteText("kept.chm", "what was there\n");
    monitor_.progress.clear();
    EXPECT_EQ(Save(path), kErrConverterWriteFailed);
    EXPECT_TRUE(Said(c.said)) << AllSaid();
    // The error names the file the user chose, not the temporary file the
    // save goes through, and a warning before it says why.
    EXPECT_EQ(std::string(cmdexec_test::B().errorMessage), "The converter could not write \"" + path + "\".");
    EXPECT_NE(std::string(cmdexec_test::B().warningMessage).find(c.said), std::string::npos)
        << cmdexec_test::B().warningMessage;
    EXPECT_EQ(ReadText(path), "what was there\n");
    std::vector<std::string> entries = FolderEntries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"kept.chm"}));
  }
}

TEST_F(ChemDrawTableTest, TablesOtherProgramsWriteAreRead) {
  // 1200 atoms in words instead of columns.
  std::string words = "long chain\n1200 1199\n";
  for (int i = 0; i < 1200; ++i) words += std::to_string(1.5 * i) + " " + (i % 2 ? "0.8" : "0") + " 0 c\n";
  for (int i = 1; i < 1200; ++i) words += std::to_string(i) + " " + std::to_string(i + 1) + " 1 1\n";
  struct Case {
    const char* name;
    std::string text;
    size_t atoms;
    std::vector<int> elements;  // of the first atoms
    int doubles;
  };
  const Case cases[] = {
      {"words", words, 1200, {6, 6}, 0},
      {"upper-case symbols, bonds without their style, CR LF",
       "ClCH=CHBr\r\n  4  3\r\n    0.0000    0.0000    0.0000 CL\r\n    1.7000    0.0000    0.0000 C\r\n"
       "    2.4000    1.1000    0.0000 C\r\n    4.2000    1.1000    0.0000 BR\r\n  1  2  1\r\n  2  3  2\r\n  3  4  1\r\n",
       4, {17, 6, 6, 35}, 1},
      {"columns that run together",
       "far\n  3  2\n-1234.5678-2345.6789 -345.6789 C\n-1235.9000-2345.6789 -345.6789 O\n"
       "    0.000012345.0000    0.0000 N\n  1  2  2  2\n  2  3  1  1\n",
       3, {6, 8, 7}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open("chm", WriteText("other.chm", c.text)), 0) << AllSaid();
    std::vector<AtomNode*> atoms = AllAtoms();
    ASSERT_EQ(atoms.size(), c.atoms);
    for (size_t i = 0; i < c.elements.size(); ++i) EXPECT_EQ(atoms[i]->element, c.elements[i]) << i;
    EXPECT_EQ(CountBonds(kBondDouble), c.doubles);
    EXPECT_EQ(CountBonds(kBondSingle) + CountBonds(kBondDouble), static_cast<int>(c.atoms) - 1);
  }
  EXPECT_DOUBLE_EQ(AllAtoms()[0]->point.x, -1234.5678);
  EXPECT_DOUBLE_EQ(AllAtoms()[1]->point.y, -2345.6789);
  EXPECT_DOUBLE_EQ(AllAtoms()[2]->point.y, 12345.0);
}

TEST_F(ChemDrawTableTest, ADamagedTableIsRefusedNamingItsLineAndChangesNothing) {
  const std::string start = "ethanol\n  3  2\n    0.0000    0.0000    0.0000 C\n    1.5000    0.0000    0.0000 C\n";
  struct Case {
    std::string text;
    const char* said;
  };
  const Case cases[] = {
      {"ethanol\n", "Line 1 of the ChemDraw table: the numbers of atoms and bonds are missing"},
      {"ethanol\nthree two\n", "Line 2 of the ChemDraw table: \"three two\" is not a count"},
      {start, "Line 4 of the ChemDraw table: the table ends after 2 of its 3 atoms"},
      {start + "    2.0000    1.0000 O\n", "Line 5 of the ChemDraw table: \"2.0000    1.0000 O\" is not an atom"},
      {start + "    2.0000    1.0000    0.0000 O\n  1  2  1  1\n  2  4  1  1\n",
       "Line 7 of the ChemDraw table: the bond names an atom outside the table's 3 atoms"},
      {start + "    2.0000    1.0000    0.0000 O\n  1  2  1  1\n  2  2  1  1\n", "Line 7 of the ChemDraw table: the bond joins atom 2 to itself"},
      {start + "    2.0000    1.0000    0.0000 O\n  1  2  1  1\n  2  3  7  7\n", "Line 7 of the ChemDraw table: bond order 7 is not 1, 2 or 3"},
      {start + "    2.0000    1.0000    0.0000 O\n  1  2  1  1\n  2  1  1  1\n", "Line 7 of the ChemDraw table: atoms 2 and 1 are bonded twice"},
  };
  const std::string kept = WriteText("kept.kvn", "mol 1\natom 1 - O ** - 0 0 0 0 0\nendmol 1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    ASSERT_EQ(Open("kvn", kept), 0);
    monitor_.progress.clear();
    EXPECT_EQ(Open("chm", WriteText("damaged.chm", c.text)), kErrConverterNoText);
    EXPECT_TRUE(Said(c.said)) << AllSaid();
    EXPECT_NE(std::string(cmdexec_test::B().warningMessage).find(c.said), std::string::npos)
        << cmdexec_test::B().warningMessage;
    ASSERT_EQ(AllAtoms().size(), 1u) << "the system stays as it was";
    EXPECT_EQ(AllAtoms()[0]->element, 8);
  }
}

// A table names no hydrogens: a ring drawn in single and double bonds is the
// aromatic ring its hydrogens make it (a pyrrole's nitrogen keeps its own),
// and the hand of a centre in a table with depth is the hand its positions
// give (L-alanine, embedded by RDKit, and its mirror image).
TEST_F(ChemDrawTableTest, ATablesAtomsGetTheHydrogensAndTheHandsItsDrawingGives) {
  const std::string pyrrole =
      "pyrrole\n  5  5\n    0.0000    1.1400    0.0000 N\n    1.0842    0.3523    0.0000 C\n"
      "    0.6700   -0.9223    0.0000 C\n   -0.6700   -0.9223    0.0000 C\n   -1.0842    0.3523    0.0000 C\n" +
      BondLine(1, 2, 1) + BondLine(2, 3, 2) + BondLine(3, 4, 1) + BondLine(4, 5, 2) + BondLine(5, 1, 1);
  ASSERT_EQ(Open("chm", WriteText("pyrrole.chm", pyrrole)), 0) << AllSaid();
  std::vector<AtomNode*> atoms = AllAtoms();
  EXPECT_EQ(CountBonds(kBondAromatic), 5);
  ASSERT_EQ(atoms.size(), 6u);
  EXPECT_EQ(atoms[5]->element, 1);
  EXPECT_EQ(atoms[5]->neighbours[0], atoms[0]) << "the nitrogen's hydrogen";

  struct Case {
    double mirror;
    char label;
  };
  for (const Case& c : {Case{1, 'S'}, Case{-1, 'R'}}) {
    SCOPED_TRACE(c.label);
    const double position[6][3] = {{-1.0386, -0.9399, -0.0760}, {-0.1590, 0.1159, 0.5800}, {-0.5889, 1.4758, 0.1909},
                                   {1.3002, -0.1293, 0.1888},   {2.0789, -0.8861, 0.7476}, {1.6779, 0.5290, -0.9319}};
    const char* symbols[6] = {"C", "C", "N", "C", "O", "O"};
    std::string table = "alanine\n  6  5\n";
    for (int i = 0; i < 6; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %s\n", position[i][0], position[i][1],
                    c.mirror * position[i][2], symbols[i]);
      table += line;
    }
    table += BondLine(1, 2, 1) + BondLine(2, 3, 1) + BondLine(2, 4, 1) + BondLine(4, 5, 2) + BondLine(4, 6, 1);
    ASSERT_EQ(Open("chm", WriteText("alanine.chm", table)), 0) << AllSaid();
    AtomNode* centre = AllAtoms()[1];
    ASSERT_NE(FindChiralityConstraint(centre), nullptr);
    auto* molecule = FindAncestorAs<MoleculeNode>(centre, kMoleculeNodeType);
    CompleteHydrogensForBuild(false, molecule);
    ClearBuilderAddedMarks(molecule);
    BuildMoleculeModel(molecule);
    EXPECT_EQ(GetAtomChirality(centre), c.label);
  }
}

// A table holds no charges: a nitrogen with four bonds is a cation, and an
// oxygen bonded to it by a single bond alone its anion (a nitro group, an
// N-oxide), so that the oxygen takes no hydrogen; a quaternary ammonium keeps
// its charge without a partner; other atoms stay neutral. The hydrogens the
// drawing implies go where the charges leave room for them.
TEST_F(ChemDrawTableTest, GroupsDrawnWithoutTheirChargesGetTheChargesTheirBondsImply) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::array<double, 2>>> atoms;
    std::vector<std::array<int, 3>> bonds;
    std::vector<int> charges;    // of the table's atoms, in its order
    std::vector<int> hydrogens;  // on each of them
  };
  const Case cases[] = {
      {"nitromethane",
       {{"C", {0, 0}}, {"N", {1.5, 0}}, {"O", {2.2, 1.1}}, {"O", {2.2, -1.1}}},
       {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}},
       {0, 1, 0, -1},
       {3, 0, 0, 0}},
      {"trimethylamine N-oxide",
       {{"N", {0, 0}}, {"O", {0, 1.4}}, {"C", {-1.3, -0.7}}, {"C", {1.3, -0.7}}, {"C", {0, -1.5}}},
       {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}},
       {1, -1, 0, 0, 0},
       {0, 0, 3, 3, 3}},
      {"tetramethylammonium",
       {{"N", {0, 0}}, {"C", {0, 1.5}}, {"C", {-1.3, -0.7}}, {"C", {1.3, -0.7}}, {"C", {0, -1.5}}},
       {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}},
       {1, 0, 0, 0, 0},
       {0, 3, 3, 3, 3}},
      {"methanol and methylamine",
       {{"C", {0, 0}}, {"O", {1.4, 0}}, {"C", {4, 0}}, {"N", {5.5, 0}}},
       {{1, 2, 1}, {3, 4, 1}},
       {0, 0, 0, 0},
       {3, 1, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string table = std::string(c.name) + "\n " + std::to_string(c.atoms.size()) + " " +
                        std::to_string(c.bonds.size()) + "\n";
    for (const auto& [symbol, at] : c.atoms) {
      char line[64];
      std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %s\n", at[0], at[1], 0.0, symbol);
      table += line;
    }
    for (const auto& bond : c.bonds) table += BondLine(bond[0], bond[1], bond[2]);
    ASSERT_EQ(Open("chm", WriteText("charged.chm", table)), 0) << AllSaid();
    std::vector<AtomNode*> atoms = AllAtoms();
    ASSERT_EQ(atoms.size(), c.atoms.size());
    std::vector<int> charges;
    for (size_t i = 0; i < c.atoms.size(); ++i) charges.push_back(atoms[i]->formalCharge);
    EXPECT_EQ(charges, c.charges);
    // The hydrogens the drawing implies, as Model Build adds them.
    for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling)
      if (m->kind == kMoleculeNodeType) CompleteHydrogensForBuild(false, static_cast<MoleculeNode*>(m));
    std::vector<int> hydrogens;
    for (size_t i = 0; i < c.atoms.size(); ++i) {
      int count = 0;
      for (int k = 0; k < atoms[i]->neighbourCount; ++k) count += atoms[i]->neighbours[k]->element == 1 ? 1 : 0;
      hydrogens.push_back(count);
    }
    EXPECT_EQ(hydrogens, c.hydrogens);
  }
}

}  // namespace
}  // namespace files_test

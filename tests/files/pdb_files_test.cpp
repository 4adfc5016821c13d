// PDB files: records read (columns, alternate locations, insertion codes,
// line ends, secondary structure, disulfides, CONECT), elements, residues
// completed from templates, failed and cancelled reads that change nothing,
// the writer's columns, hybrid-36 numbers, round trips, real entries, and
// damaged input.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "building/amino_acid_builder.h"
#include "building/nucleic_acid_builder.h"
#include "building/residue_ends.h"
#include "building/residue_templates.h"
#include "building/residues.h"
#include "core/atoms_bonds.h"
#include "core/memory_blocks.h"
#include "core/molecule_ops.h"
#include "core/structure_helpers.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/vector_math.h"
#include "files/document_state.h"
#include "files/kvn_reader.h"
#include "files/kvn_writer.h"
#include "files/pdb_reader.h"
#include "files/pdb_records.h"
#include "files/pdb_writer.h"
#include "forcefield/forcefield_fixture.h"
#include "lexory/ids.h"
#include "platform/files/stop_request.h"

namespace {

namespace fs = std::filesystem;
using forcefield_test::RaisedBy;
using forcefield_test::ReadFile;

class Recorder : public ReadMonitor {
 public:
  void Progress(int32_t id, const std::string& text) override { statuses.push_back({id, text}); }
  void Warn(int32_t id, const std::string& text) override { statuses.push_back({id, text}); }
  bool Cancelled() override { return ++calls > cancelAfter; }
  std::vector<std::pair<int32_t, std::string>> statuses;
  int calls = 0;
  int cancelAfter = 1 << 30;
};

class PdbTest : public forcefield_test::ForceFieldTest {
 protected:
  // Templates another suite of the same process left in the cache came from
  // its own folders.
  // The amino-acid builder's palette holds string-pool names, which a reset
  // pool gives other meanings: it is read afresh in every test.
  void SetUp() override {
    ForceFieldTest::SetUp();
    FreeResidueTemplateCache();
    ResetAminoAcidBuilder();
  }
  void TearDown() override {
    // A case that builds residues leaves the builders' chain ends behind.
    ResetAminoAcidBuilder();
    ResetNucleicAcidBuilder();
    FreeResidueTemplateCache();
    ResetPdbOptions();
    ClearCommentText();
    ForceFieldTest::TearDown();
  }

  int32_t Read(const std::string& text, Recorder* recorder = nullptr) {
    Recorder local;
    int32_t result = 0;
    const int32_t error = RaisedBy([&] { result = ReadPdbText(text, "test.pdb", recorder ? *recorder : local); });
    lastError_ = error;
    return result;
  }

  std::vector<ResidueNode*> Residues() {
    std::vector<ResidueNode*> out;
    for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling)
      for (TreeNode* r = m->kind == kMoleculeNodeType ? m->firstChild : nullptr; r != nullptr; r = r->nextSibling)
        if (r->kind == kResidueNodeType) out.push_back(static_cast<ResidueNode*>(r));
    return out;
  }

  int32_t lastError_ = 0;
};

std::string Atom(int serial, const char* name, const char* residue, char chain, int seq, double x, double y,
                 double z, const char* element = "", char alternate = ' ', char insertion = ' ',
                 const char* record = "ATOM  ") {
  char text[100];
  std::snprintf(text, sizeof text, "%-6s%5d %-4s%c%3s %c%4d%c   %8.3f%8.3f%8.3f  1.00  0.00          %2s\n", record,
                serial, name, alternate, residue, chain, seq, insertion, x, y, z, element);
  return text;
}

// An alanine dipeptide's heavy atoms (a helix geometry), as X-ray files give it.
std::string Dipeptide(char chain = 'A', int first = 1) {
  return Atom(1, " N", "ALA", chain, first, -1.649, 0.885, 0.183) +
         Atom(2, " CA", "ALA", chain, first, -0.244, 1.035, -0.187) +
         Atom(3, " C", "ALA", chain, first, 0.221, 2.456, 0.023) +
         Atom(4, " O", "ALA", chain, first, -0.530, 3.334, 0.466) +
         Atom(5, " CB", "ALA", chain, first, -0.094, 0.568, -1.645) +
         Atom(6, " N", "GLY", chain, first + 1, 1.482, 2.703, -0.281) +
         Atom(7, " CA", "GLY", chain, first + 1, 2.069, 4.031, -0.129) +
         Atom(8, " C", "GLY", chain, first + 1, 3.599, 3.937, -0.376) +
         Atom(9, " O", "GLY", chain, first + 1, 4.221, 4.900, -0.800);
}

TEST_F(PdbTest, RecordsGiveResiduesChainsNumbersAndCompletedAtoms) {
  std::string text = "HEADER    TEST PEPTIDE\r\nREMARK   1 A REMARK\r\n" + Dipeptide() + "TER\n" +
                     Atom(10, "ZN", " ZN", 'B', 100, 10, 10, 10, "ZN", ' ', ' ', "HETATM") + "END";
  ASSERT_EQ(Read(text), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_GE(residues.size(), 2u);
  EXPECT_STREQ(GetPooledString(residues[0]->nameOffset), "ALA");
  EXPECT_EQ(residues[0]->sequenceNumber, 1);
  EXPECT_EQ(residues[0]->chainId, 'A');
  // The chain's first residue, read without hydrogens, is its ammonium end.
  EXPECT_EQ(residues[0]->childCount, 12) << "the hydrogens of ALA were added";
  for (const char* name : {"H1", "H2", "H3"}) EXPECT_NE(FindResidueAtom(residues[0], {name}), nullptr) << name;
  EXPECT_EQ(FindResidueAtom(residues[0], {"H"}), nullptr) << "no amide hydrogen on a free amino end";
  EXPECT_EQ(residues[0]->flags & kResidueModified, 0u);
  EXPECT_EQ(GetBondOrder(FindResidueAtom(residues[0], {"C"}), FindResidueAtom(residues[1], {"N"})), kBondSingle);
  size_t length = 0;
  const std::string comment = GetCommentText(&length);
  EXPECT_NE(comment.find("HEADER    TEST PEPTIDE"), std::string::npos);
  // The zinc: one atom without a template keeps the residue the file gave it.
  ASSERT_EQ(residues.size(), 3u);
  EXPECT_STREQ(GetPooledString(residues[2]->nameOffset), "ZN");
  EXPECT_EQ(residues[2]->sequenceNumber, 100);
  EXPECT_EQ(residues[2]->chainId, 'B');
  ASSERT_NE(residues[2]->firstChild, nullptr);
  EXPECT_EQ(static_cast<AtomNode*>(residues[2]->firstChild)->element, 30);
}

// A chain's first amino acid is its free amino end in the ammonium form,
// whatever number the file gives it, and a residue inside a chain keeps its
// amide H. An amide H the file gives the first residue stays where the file
// puts it, as the first of the three.
TEST_F(PdbTest, AChainsFirstAminoAcidWithoutHydrogensIsItsAmmoniumEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<bool> ammonium;  // per residue read, in order
  };
  std::string withAmide = Dipeptide();  // the H among the alanine's records
  withAmide.insert(withAmide.find("ATOM      6"), Atom(10, " H", "ALA", 'A', 1, -2.2, 0.1, 0.4, "H"));
  const Case cases[] = {
      {"numbered from 1", Dipeptide('A', 1), {true, false}},
      {"numbered from 2", Dipeptide('A', 2), {true, false}},
      {"two chains", Dipeptide('A', 7) + "TER\n" + Dipeptide('B', 1), {true, false, true, false}},
      {"the file's amide hydrogen", withAmide, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyCurrentSystem();
    ASSERT_EQ(Read(c.text), 1) << lastError_;
    std::vector<ResidueNode*> residues = Residues();
    ASSERT_EQ(residues.size(), c.ammonium.size());
    for (size_t i = 0; i < residues.size(); ++i) {
      SCOPED_TRACE(i);
      for (const char* h : {"H1", "H2", "H3"})
        EXPECT_EQ(FindResidueAtom(residues[i], {h}) != nullptr, c.ammonium[i]) << h;
      EXPECT_EQ(FindResidueAtom(residues[i], {"H"}) != nullptr, !c.ammonium[i]) << "amide H";
      EXPECT_EQ(residues[i]->flags & kResidueModified, 0u) << "the residue matches its template";
    }
    if (c.text == withAmide) {
      AtomNode* h1 = FindResidueAtom(residues[0], {"H1"});
      ASSERT_NE(h1, nullptr);
      EXPECT_NEAR(Distance({h1->point.x, h1->point.y, h1->point.z}, {-2.2, 0.1, 0.4}), 0.0, 1e-6)
          << "the file's hydrogen keeps its place";
    }
  }
}

// The residue records of a written file, in order: "CHAIN NAME NUMBER" once
// per residue (TER lines as "TER").
std::vector<std::string> WrittenResidues(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.rfind("TER", 0) == 0) {
      out.push_back("TER");
      last.clear();
      continue;
    }
    if (line.rfind("ATOM  ", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
    line.resize(80, ' ');
    std::string name = line.substr(17, 3), number = line.substr(22, 5);
    std::erase(name, ' ');
    std::erase(number, ' ');
    const std::string key = line.substr(21, 1) + " " + name + " " + number;
    if (key != last) out.push_back(key);
    last = key;
  }
  return out;
}

TEST_F(PdbTest, JoinedChainsAndIonsKeepTheFilesNumbersOrderAndChains) {
  // Chains joined into one molecule by a disulfide or by an ion bound to both
  // are written back as the file gave them: numbers that do not start at 1
  // or that run backwards, insertion codes, chains and the ions' residues.
  auto cys = [](int serial, char chain, int seq, double dx, char insertion = ' ') {
    return Atom(serial, " N", "CYS", chain, seq, dx - 1.649, 0.885, 0.183, "N", ' ', insertion) +
           Atom(serial + 1, " CA", "CYS", chain, seq, dx - 0.244, 1.035, -0.187, "C", ' ', insertion) +
           Atom(serial + 2, " C", "CYS", chain, seq, dx + 0.221, 2.456, 0.023, "C", ' ', insertion) +
           Atom(serial + 3, " O", "CYS", chain, seq, dx - 0.530, 3.334, 0.466, "O", ' ', insertion) +
           Atom(serial + 4, " CB", "CYS", chain, seq, dx - 0.094, 0.568, -1.645, "C", ' ', insertion) +
           Atom(serial + 5, " SG", "CYS", chain, seq, dx + 0.9, 0.0, -2.6, "S", ' ', insertion);
  };
  const std::string ssbond = "SSBOND   1 CYS C  195    CYS D   50A\n";
  const std::string zinc = Atom(13, "ZN", " ZN", 'C', 201, 1.5, 0.0, -4.0, "ZN", ' ', ' ', "HETATM");
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> residues;
  };
  const Case cases[] = {
      {"a disulfide between chains numbered from 195 and 50A",
       ssbond + cys(1, 'C', 195, 0) + "TER\n" + cys(7, 'D', 50, 1.9, 'A') + "END\n",
       {"C CYS 195", "TER", "D CYS 50A"}},
      {"an ion bound to both chains by CONECT",
       cys(1, 'C', 195, 0) + "TER\n" + cys(7, 'D', 49, 3.0) + "TER\n" + zinc + "CONECT   13    6   12\n",
       {"C CYS 195", "TER", "D CYS 49", "TER", "C ZN 201"}},
      {"a lone ion", cys(1, 'C', 195, 0) + "TER\n" + zinc, {"C CYS 195", "TER", "C ZN 201"}},
      {"a ligand whose atoms have no bonds",
       cys(1, 'C', 195, 0) + "TER\n" + Atom(13, " N", "LIG", 'C', 300, 8, 0, 0, "N", ' ', ' ', "HETATM") +
           Atom(14, " O", "LIG", 'C', 300, 11, 0, 0, "O", ' ', ' ', "HETATM") +
           Atom(15, " C1", "LIG", 'C', 300, 14, 0, 0, "C", ' ', ' ', "HETATM"),
       {"C CYS 195", "TER", "C LIG 300"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyCurrentSystem();
    ASSERT_EQ(Read(c.text), 1) << lastError_;
    const std::string written = WritePdbText();
    EXPECT_EQ(WrittenResidues(written), c.residues) << written;
    EmptyCurrentSystem();
    ASSERT_EQ(Read(written), 1) << lastError_;
    EXPECT_EQ(WrittenResidues(WritePdbText()), c.residues) << "read back";
  }
}

// The text with every atom serial moved up by `offset`.
std::string Shifted(const std::string& text, int offset) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ATOM  ", 0) == 0 || line.rfind("HETATM", 0) == 0) {
      char serial[8];
      std::snprintf(serial, sizeof serial, "%5d", std::atoi(line.substr(6, 5).c_str()) + offset);
      line.replace(6, 5, serial);
    }
    out += line + "\n";
  }
  return out;
}

Vector3 At(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

// Atom names with an inner blank (the haem nitrogens "N A" to "N D" of 2hhb)
// are kept joined by '_' and written back with their blank.
TEST_F(PdbTest, AtomNamesWithAnInnerBlankAreWrittenWithIt) {
  const std::string text = Atom(1, " N A", "HEM", 'A', 1, 0, 0, 0, "N", ' ', ' ', "HETATM") +
                           Atom(2, " N B", "HEM", 'A', 1, 3, 0, 0, "N", ' ', ' ', "HETATM");
  ASSERT_EQ(Read(text), 1) << lastError_;
  ASSERT_NE(FindResidueAtom(Residues().at(0), {"N_A"}), nullptr);
  const std::string written = WritePdbText();
  EXPECT_NE(written.find("HETATM    1  N A HEM A   1"), std::string::npos) << written;
  EXPECT_NE(written.find("HETATM    2  N B HEM A   1"), std::string::npos) << written;
}

// Hetero groups bonded to a chain (zinc ions bound by CONECT, as in 1a0q, a
// ligand bonded to a residue) join the chain's molecule, yet are written
// where the file had them, with the file's TER records and no others.
TEST_F(PdbTest, HeteroGroupsBondedToAChainAreWrittenInTheFilesOrder) {
  auto het = [](int serial, const char* name, const char* residue, char chain, int seq, double x, const char* element) {
    return Atom(serial, name, residue, chain, seq, x, 6.0, 0.0, element, ' ', ' ', "HETATM");
  };
  const std::string ions = het(21, "ZN", " ZN", 'L', 214, 2.0, "ZN") + het(22, "ZN", " ZN", 'H', 212, 6.0, "ZN");
  const std::string ligand = het(23, " C1", "LIG", 'H', 214, 9.0, "C") + het(24, " C2", "LIG", 'H', 214, 10.5, "C");
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> residues;
  };
  const Case cases[] = {
      {"ions after both chains, each bound to one",
       Dipeptide('L', 184) + "TER\n" + Shifted(Dipeptide('H', 31), 10) + "TER\n" + ions + ligand +
           "CONECT   21    4\nCONECT   22   14\nCONECT   23   24   19\n",
       {"L ALA 184", "L GLY 185", "TER", "H ALA 31", "H GLY 32", "TER", "L ZN 214", "H ZN 212", "H LIG 214"}},
      {"a file without TER records (each chain's end is marked)",
       Dipeptide('A', 1) + Shifted(Dipeptide('B', 1), 10) + het(21, "ZN", " ZN", 'A', 5, 2.0, "ZN") +
           "CONECT   21    4\n",
       {"A ALA 1", "A GLY 2", "TER", "B ALA 1", "B GLY 2", "TER", "A ZN 5"}},
      {"a TER after the ions bound to the chain",
       Dipeptide('A', 1) + het(21, "ZN", " ZN", 'A', 5, 2.0, "ZN") + "TER\n" + Shifted(Dipeptide('B', 1), 10) +
           "CONECT   21    4   14\n",
       {"A ALA 1", "A GLY 2", "A ZN 5", "TER", "B ALA 1", "B GLY 2"}},
      {"the file's TER after its last chain", Dipeptide('A', 1) + "TER\nEND\n", {"A ALA 1", "A GLY 2", "TER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyCurrentSystem();
    ASSERT_EQ(Read(c.text), 1) << lastError_;
    const std::string written = WritePdbText();
    EXPECT_EQ(WrittenResidues(written), c.residues) << written;
    EmptyCurrentSystem();
    ASSERT_EQ(Read(written), 1) << lastError_;
    EXPECT_EQ(WritePdbText(), written) << "read back and written again";
  }

  // A second file read into the same system follows the first; a residue
  // built afterwards goes where the builder put it, after them.
  EmptyCurrentSystem();
  ASSERT_EQ(Read(cases[0].text), 1) << lastError_;
  ASSERT_EQ(Read(Dipeptide('B', 1) + "TER\n"), 1) << lastError_;
  ASSERT_NE(AddAminoAcidResidue("SER"), nullptr);
  std::vector<std::string> both = cases[0].residues;
  for (const char* more : {"B ALA 1", "B GLY 2", "TER"}) both.push_back(more);
  const std::vector<std::string> written = WrittenResidues(WritePdbText());
  ASSERT_EQ(written.size(), both.size() + 1) << WritePdbText();
  EXPECT_TRUE(std::equal(both.begin(), both.end(), written.begin())) << WritePdbText();
  EXPECT_NE(written.back().find("SER"), std::string::npos) << "the built residue comes last";
}

// A hetero group without a template whose file gives no CONECT records for it
// is bonded by distance (covalent radii and a tolerance), within itself only;
// one the file bonds is left as the file says.
TEST_F(PdbTest, AHeteroGroupWithoutTemplateOrConectIsBondedByDistanceWithinItself) {
  auto het = [](int serial, const char* name, int seq, double x, double y, const char* element) {
    return Atom(serial, name, "LIG", 'A', seq, x, y, 0.0, element, ' ', ' ', "HETATM");
  };
  // C1-C2 1.52 A, C2-O1 1.43 A, C1-H1 1.08 A; C1-O1 2.41 A. A second group's
  // carbon lies 1.6 A from C1.
  const std::string groups = het(1, " C1", 1, 0.0, 0.0, "C") + het(2, " C2", 1, 1.52, 0.0, "C") +
                             het(3, " O1", 1, 2.0, 1.357, "O") + het(4, " H1", 1, -0.6, -0.898, "H") +
                             het(5, " C1", 2, 0.0, 1.6, "C") + het(6, " N1", 2, 0.0, 3.0, "N");
  struct Case {
    const char* name;
    std::string conect;
    std::vector<std::pair<const char*, const char*>> bonds;  // within the first group, all of them
    bool secondBonded;                                        // C1-N1 of the second group
  };
  const Case cases[] = {
      {"no CONECT records", "", {{"C1", "C2"}, {"C2", "O1"}, {"C1", "H1"}}, true},
      {"CONECT records inside the group", "CONECT    1    2\n", {{"C1", "C2"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyCurrentSystem();
    ASSERT_EQ(Read(groups + c.conect), 1) << lastError_;
    // An atom the file leaves without bonds is a molecule of its own, in a
    // residue of its group's name and number.
    auto atom = [this](int32_t group, const char* name) {
      AtomNode* found = nullptr;
      for (ResidueNode* r : Residues())
        if (r->sequenceNumber == group && found == nullptr) found = FindResidueAtom(r, {name});
      return found;
    };
    const char* names[] = {"C1", "C2", "O1", "H1"};
    for (const char* a : names) ASSERT_NE(atom(1, a), nullptr) << a;
    for (const char* a : names)
      for (const char* b : names) {
        if (std::strcmp(a, b) >= 0) continue;
        const bool expected = std::any_of(c.bonds.begin(), c.bonds.end(), [&](const auto& bond) {
          return (std::strcmp(bond.first, a) == 0 && std::strcmp(bond.second, b) == 0) ||
                 (std::strcmp(bond.first, b) == 0 && std::strcmp(bond.second, a) == 0);
        });
        EXPECT_EQ(GetBondOrder(atom(1, a), atom(1, b)) != kNoBond, expected) << a << "-" << b;
      }
    AtomNode* near = atom(2, "C1");
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(GetBondOrder(atom(1, "C1"), near), kNoBond) << "no bond between groups";
    EXPECT_EQ(GetBondOrder(near, atom(2, "N1")) != kNoBond, c.secondBonded);
    EXPECT_EQ(WrittenResidues(WritePdbText()), (std::vector<std::string>{"A LIG 1", "A LIG 2"}));
  }
}

// Crystal waters read without hydrogens get them turned away from the atoms
// around (no hydrogen within 2.6 A of a carbon) and toward an acceptor at
// hydrogen-bond distance, wherever the neighbour lies; the same at every read.
// Hydrogens the file gives stay where it puts them.
TEST_F(PdbTest, CrystalWatersTurnTheirHydrogensAwayFromClashesAndTowardAcceptors) {
  const std::string water = Atom(1, " O", "HOH", 'W', 1, 0.0, 0.0, 0.0, "O", ' ', ' ', "HETATM");
  auto neighbour = [](int serial, const char* name, const Vector3& at, const char* element) {
    return Atom(serial, name, "UNL", 'X', serial, at.x, at.y, at.z, element, ' ', ' ', "HETATM");
  };
  // Hydrogens of a water alone: their lengths (both alike) and angle are the
  // template's.
  ASSERT_EQ(Read(water), 1) << lastError_;
  ResidueNode* alone = Residues().at(0);
  const double length = Distance(At(FindResidueAtom(alone, {"O"})), At(FindResidueAtom(alone, {"H1"})));
  EXPECT_NEAR(Distance(At(FindResidueAtom(alone, {"O"})), At(FindResidueAtom(alone, {"H2"}))), length, 1e-9);
  EXPECT_NEAR(length, 0.9664, 1e-9);
  const double angle = BondAngle(At(FindResidueAtom(alone, {"H1"})), At(FindResidueAtom(alone, {"O"})),
                                 At(FindResidueAtom(alone, {"H2"})));
  EXPECT_NEAR(angle * 180 / M_PI, 106.82, 1e-6);
  const Vector3 directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0.6, -0.8, 0}};
  for (const Vector3& d : directions) {
    for (bool acceptor : {false, true}) {
      SCOPED_TRACE(std::to_string(d.x) + " " + std::to_string(d.y) + " " + std::to_string(d.z) +
                   (acceptor ? " acceptor" : " carbon"));
      const std::string text = water + (acceptor ? neighbour(2, " O1", ScaleVector(d, 2.8), "O")
                                                 : neighbour(2, " C1", ScaleVector(d, 3.0), "C"));
      std::vector<Vector3> positions;
      for (int read = 0; read < 2; ++read) {
        EmptyCurrentSystem();
        ASSERT_EQ(Read(text), 1) << lastError_;
        ResidueNode* w = Residues().at(0);
        const Vector3 o = At(FindResidueAtom(w, {"O"}));
        const Vector3 h1 = At(FindResidueAtom(w, {"H1"})), h2 = At(FindResidueAtom(w, {"H2"}));
        const Vector3 other = At(static_cast<AtomNode*>(Residues().at(1)->firstChild));
        EXPECT_NEAR(Distance(o, h1), length, 1e-9);
        EXPECT_NEAR(Distance(o, h2), length, 1e-9);
        EXPECT_NEAR(BondAngle(h1, o, h2), angle, 1e-9);
        const double nearest = std::min(Distance(h1, other), Distance(h2, other));
        if (acceptor) {
          EXPECT_LT(nearest, 2.0) << "a hydrogen points at the acceptor";
        } else {
          EXPECT_GE(nearest, 2.6) << "no hydrogen against the carbon";
        }
        positions.insert(positions.end(), {h1, h2});
      }
      for (int k = 0; k < 2; ++k) EXPECT_EQ(Distance(positions[k], positions[k + 2]), 0.0) << "the same every read";
    }
  }

  // Hydrogens from the file are kept, even against a carbon.
  EmptyCurrentSystem();
  const std::string given = water + Atom(2, " H1", "HOH", 'W', 1, 0.9572, 0, 0, "H", ' ', ' ', "HETATM") +
                            Atom(3, " H2", "HOH", 'W', 1, -0.24, 0.927, 0, "H", ' ', ' ', "HETATM") +
                            neighbour(4, " C1", {3.0, 0, 0}, "C");
  ASSERT_EQ(Read(given), 1) << lastError_;
  EXPECT_EQ(At(FindResidueAtom(Residues().at(0), {"H1"})).x, 0.957);
}

// A disulfide between two chains (from 1tii: CYS A 185 and CYS C 197) joins
// them into one molecule, and both keep every peptide bond: the chain read
// after the bond goes on past the bonded cysteine, with no carboxyl end there.
TEST_F(PdbTest, ADisulfideBetweenChainsKeepsBothChainsWhole) {
  // Chains A and C of 1tii around the disulfide, after its SSBOND record.
  const std::string text = "SSBOND   1 CYS A  185    CYS C  197\n" +
                           ReadFile(std::string(QUELMAR_TEST_DATA) + "/pdb/disulfide_between_chains.pdb");
  ASSERT_EQ(Read(text), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_EQ(residues.size(), 6u);
  ResidueNode* bonded = residues[4];
  ResidueNode* after = residues[5];
  ASSERT_EQ(bonded->sequenceNumber, 197);
  EXPECT_EQ(GetBondOrder(FindResidueAtom(residues[1], {"SG"}), FindResidueAtom(bonded, {"SG"})), kBondSingle);
  EXPECT_EQ(GetBondOrder(FindResidueAtom(bonded, {"C"}), FindResidueAtom(after, {"N"})), kBondSingle)
      << "the peptide bond after the bonded cysteine";
  EXPECT_EQ(FindResidueAtom(bonded, {"OXT"}), nullptr);
  EXPECT_EQ(FindResidueAtom(after, {"H1"}), nullptr) << "ALA C 198 is no amino end";
  EXPECT_NE(FindResidueAtom(after, {"H"}), nullptr);
  EXPECT_EQ(MoleculeOf(FindResidueAtom(residues[0], {"N"})), MoleculeOf(FindResidueAtom(after, {"N"})));
  const std::string written = WritePdbText();
  EXPECT_EQ(WrittenResidues(written), (std::vector<std::string>{"A SER 184", "A CYS 185", "A LEU 186", "TER",
                                                                "C THR 196", "C CYS 197", "C ALA 198", "TER"}))
      << written;
  EXPECT_NE(written.find("SSBOND   1 CYS A  185    CYS C  197"), std::string::npos) << written;
}

// An amide cap after a chain's last residue (from 1a1p: THR 13, NH2 14) is
// bonded to that residue's C: no carboxyl oxygen on top of the cap's N, no
// molecule of its own, no TER between the residue and its cap.
TEST_F(PdbTest, AnAmideCapIsBondedToTheChainsLastResidue) {
  SetCurrentForceFieldValue(kForceFieldAmber);
  const std::string text =
    "ATOM    182  N   CYS    12      -5.473  -2.692  -1.380  1.00  0.00           N\n"
    "ATOM    183  CA  CYS    12      -6.349  -1.490  -1.479  1.00  0.00           C\n"
    "ATOM    184  C   CYS    12      -7.634  -1.836  -2.245  1.00  0.00           C\n"
    "ATOM    185  O   CYS    12      -8.342  -2.757  -1.889  1.00  0.00           O\n"
    "ATOM    186  CB  CYS    12      -5.510  -0.457  -2.232  1.00  0.00           C\n"
    "ATOM    187  SG  CYS    12      -4.105   0.042  -1.204  1.00  0.00           S\n"
    "ATOM    188  H   CYS    12      -4.632  -2.727  -1.881  1.00  0.00           H\n"
    "ATOM    189  HA  CYS    12      -6.589  -1.122  -0.494  1.00  0.00           H\n"
    "ATOM    190 1HB  CYS    12      -5.147  -0.889  -3.154  1.00  0.00           H\n"
    "ATOM    191 2HB  CYS    12      -6.118   0.408  -2.453  1.00  0.00           H\n"
    "ATOM    192  N   THR    13      -7.948  -1.113  -3.288  1.00  0.00           N\n"
    "ATOM    193  CA  THR    13      -9.190  -1.419  -4.054  1.00  0.00           C\n"
    "ATOM    194  C   THR    13      -8.838  -1.868  -5.474  1.00  0.00           C\n"
    "ATOM    195  O   THR    13      -7.691  -2.125  -5.780  1.00  0.00           O\n"
    "ATOM    196  CB  THR    13      -9.979  -0.107  -4.085  1.00  0.00           C\n"
    "ATOM    197  OG1 THR    13      -9.209   0.930  -3.491  1.00  0.00           O\n"
    "ATOM    198  CG2 THR    13     -11.289  -0.280  -3.316  1.00  0.00           C\n"
    "ATOM    199  H   THR    13      -7.373  -0.372  -3.568  1.00  0.00           H\n"
    "ATOM    200  HA  THR    13      -9.764  -2.181  -3.550  1.00  0.00           H\n"
    "ATOM    201  HB  THR    13     -10.201   0.154  -5.107  1.00  0.00           H\n"
    "ATOM    202  HG1 THR    13      -8.960   1.548  -4.182  1.00  0.00           H\n"
    "ATOM    203 1HG2 THR    13     -11.153  -1.012  -2.534  1.00  0.00           H\n"
    "ATOM    204 2HG2 THR    13     -11.577   0.665  -2.878  1.00  0.00           H\n"
    "ATOM    205 3HG2 THR    13     -12.061  -0.614  -3.992  1.00  0.00           H\n"
    "HETATM  206  N   NH2    14      -9.788  -1.978  -6.363  1.00  0.00           N\n"
    "HETATM  207 1HN  NH2    14     -10.717  -1.770  -6.116  1.00  0.00           H\n"
    "HETATM  208 2HN  NH2    14      -9.573  -2.269  -7.277  1.00  0.00           H\n"
    "TER\nEND\n";
  ASSERT_EQ(Read(text), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_EQ(residues.size(), 3u);
  ResidueNode* last = residues[1];
  ResidueNode* cap = residues[2];
  AtomNode* nitrogen = FindResidueAtom(cap, {"N"});
  ASSERT_NE(nitrogen, nullptr);
  EXPECT_EQ(GetBondOrder(FindResidueAtom(last, {"C"}), nitrogen), kBondSingle);
  EXPECT_EQ(FindResidueAtom(last, {"OXT"}), nullptr);
  EXPECT_EQ(nitrogen->neighbourCount, 3) << "the C before it and the cap's two hydrogens";
  EXPECT_EQ(MoleculeOf(nitrogen), MoleculeOf(FindResidueAtom(residues[0], {"N"})));
  const std::string written = WritePdbText();
  EXPECT_EQ(WrittenResidues(written), (std::vector<std::string>{"  CYS 12", "  THR 13", "  NH2 14", "TER"}))
      << written;
}

// A histidine takes the tautomer its hydrogens show (from 1a1p's HIS 9, which
// has HD1 and no HE2): no hydrogen is added beside them, none is moved out of
// the residue, the residue charge is the tautomer's, and the file gets it
// back as a plain HIS in ATOM records.
TEST_F(PdbTest, AHistidineTakesTheTautomerItsHydrogensShow) {
  SetCurrentForceFieldValue(kForceFieldAmber);
  const std::string residue =
    "ATOM    124  N   HIS     9       2.991  -4.504  -0.417  1.00  0.00           N\n"
    "ATOM    125  CA  HIS     9       1.658  -3.840  -0.391  1.00  0.00           C\n"
    "ATOM    126  C   HIS     9       0.685  -4.680   0.441  1.00  0.00           C\n"
    "ATOM    127  O   HIS     9       1.058  -5.678   1.025  1.00  0.00           O\n"
    "ATOM    128  CB  HIS     9       1.209  -3.784  -1.852  1.00  0.00           C\n"
    "ATOM    129  CG  HIS     9       1.683  -2.500  -2.476  1.00  0.00           C\n"
    "ATOM    130  ND1 HIS     9       0.803  -1.567  -3.004  1.00  0.00           N\n"
    "ATOM    131  CD2 HIS     9       2.939  -1.978  -2.661  1.00  0.00           C\n"
    "ATOM    132  CE1 HIS     9       1.535  -0.541  -3.477  1.00  0.00           C\n"
    "ATOM    133  NE2 HIS     9       2.843  -0.741  -3.294  1.00  0.00           N\n"
    "ATOM    134  H   HIS     9       3.240  -5.079  -1.169  1.00  0.00           H\n"
    "ATOM    135  HA  HIS     9       1.739  -2.843   0.011  1.00  0.00           H\n"
    "ATOM    136 1HB  HIS     9       1.629  -4.624  -2.391  1.00  0.00           H\n"
    "ATOM    137 2HB  HIS     9       0.130  -3.828  -1.899  1.00  0.00           H\n"
    "ATOM    138  HD1 HIS     9      -0.174  -1.641  -3.029  1.00  0.00           H\n"
    "ATOM    139  HD2 HIS     9       3.861  -2.454  -2.363  1.00  0.00           H\n"
    "ATOM    140  HE1 HIS     9       1.115   0.337  -3.947  1.00  0.00           H\n"
    "";
  // HE2 on NE2, opposite the middle of CD2 and CE1.
  const Vector3 ne2{2.843, -0.741, -3.294}, cd2{2.939, -1.978, -2.661}, ce1{1.535, -0.541, -3.477};
  const Vector3 he2 = AddVectors(
      ne2, ScaleVector(NormalizeVector(SubtractVectors(ne2, ScaleVector(AddVectors(cd2, ce1), 0.5))), 1.01));
  const std::string epsilon = Atom(141, " HE2", "HIS", ' ', 9, he2.x, he2.y, he2.z, "H");
  std::string withoutDelta = residue;
  const size_t delta = withoutDelta.find("ATOM    138");
  withoutDelta.erase(delta, withoutDelta.find('\n', delta) + 1 - delta);
  struct Case {
    const char* name;
    std::string text;
    bool delta, epsilon;
    double charge;
  };
  const Case cases[] = {
      {"HD1 alone", residue, true, false, 0.0},
      {"HE2 alone", withoutDelta + epsilon, false, true, 0.0},
      {"HD1 and HE2", residue + epsilon, true, true, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyCurrentSystem();
    ASSERT_EQ(Read(c.text + "END\n"), 1) << lastError_;
    std::vector<ResidueNode*> residues = Residues();
    ASSERT_EQ(residues.size(), 1u);
    EXPECT_EQ(residues[0]->flags & kResidueModified, 0u) << "the residue matches its template";
    int atoms = 0;
    double charge = 0.0;
    for (TreeNode* a = residues[0]->firstChild; a != nullptr; a = a->nextSibling) {
      if (a->kind != kAtomNodeType) continue;
      ++atoms;
      charge += static_cast<AtomNode*>(a)->charge;
    }
    for (const auto& [nitrogen, hydrogen, present] :
         {std::tuple{"ND1", "HD1", c.delta}, std::tuple{"NE2", "HE2", c.epsilon}}) {
      AtomNode* h = FindResidueAtom(residues[0], {hydrogen});
      EXPECT_EQ(h != nullptr, present) << hydrogen;
      if (h != nullptr) {
        EXPECT_EQ(GetBondOrder(h, FindResidueAtom(residues[0], {nitrogen})), kBondSingle) << hydrogen;
      }
    }
    EXPECT_NEAR(charge, c.charge, 1e-6);
    int lines = 0;
    const std::string written = WritePdbText();
    std::istringstream in(written);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("ATOM  ", 0) == 0 && line.substr(17, 3) == "HIS") ++lines;
    EXPECT_EQ(lines, atoms) << written;
  }
}

TEST_F(PdbTest, AnEnsembleGivesItsFirstModelAndSaysSo) {
  const std::string text = "MODEL        1\n" + Dipeptide() + "TER\nENDMDL\nMODEL        2\n" + Dipeptide() +
                           "TER\nENDMDL\nMODEL        3\n" + Dipeptide() + "TER\nENDMDL\nEND\n";
  Recorder recorder;
  ASSERT_EQ(Read(text, &recorder), 1) << lastError_;
  EXPECT_EQ(Residues().size(), 2u) << "one model's residues, not three";
  bool said = false;
  for (const auto& [id, message] : recorder.statuses) said = said || id == kWarnPdbFirstModelOnly;
  EXPECT_TRUE(said);
  const std::string written = WritePdbText();
  EXPECT_EQ(WrittenResidues(written), (std::vector<std::string>{"A ALA 1", "A GLY 2", "TER"}));
}

// Hydrogens an older convention names (HA1 and HA2 where the template has
// HA2 and HA3) are the template's hydrogens on the same carbon: they keep the
// file's places, take the template's names, and none is added beside them.
TEST_F(PdbTest, HydrogensOfAnotherNamingConventionAreMatchedByTheirCarbon) {
  const Vector3 n{1.482, 2.703, -0.281}, ca{2.069, 4.031, -0.129}, c{3.599, 3.937, -0.376};
  const Vector3 toN = NormalizeVector(SubtractVectors(n, ca)), toC = NormalizeVector(SubtractVectors(c, ca));
  const Vector3 away = NormalizeVector(ScaleVector(AddVectors(toN, toC), -1.0)), side = NormalizeVector(CrossProduct(toN, toC));
  const double half = 54.75 * M_PI / 180.0;
  std::vector<Vector3> file;
  for (double sign : {1.0, -1.0})
    file.push_back(AddVectors(ca, ScaleVector(AddVectors(ScaleVector(away, std::cos(half)), ScaleVector(side, sign * std::sin(half))), 1.09)));
  const std::string text = Dipeptide() + Atom(10, " HA1", "GLY", 'A', 2, file[0].x, file[0].y, file[0].z, "H") +
                           Atom(11, " HA2", "GLY", 'A', 2, file[1].x, file[1].y, file[1].z, "H") + "END\n";
  ASSERT_EQ(Read(text), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_EQ(residues.size(), 2u) << "no residue of its own for a hydrogen the template names otherwise";
  AtomNode* alpha = FindResidueAtom(residues[1], {"CA"});
  ASSERT_NE(alpha, nullptr);
  std::set<std::string> names;
  std::vector<Vector3> kept;
  for (int i = 0; i < alpha->neighbourCount; ++i) {
    const AtomNode* h = alpha->neighbours[i];
    if (h->element != 1) continue;
    names.insert(GetPooledString(h->nameOffset));
    kept.push_back({h->point.x, h->point.y, h->point.z});
  }
  EXPECT_EQ(names, (std::set<std::string>{"HA2", "HA3"}));
  ASSERT_EQ(kept.size(), 2u) << "no hydrogen added beside the file's";
  for (const Vector3& f : file) {
    double nearest = 1e9;
    for (const Vector3& k : kept) nearest = std::min(nearest, Distance(f, k));
    EXPECT_LT(nearest, 1e-3) << "the file's hydrogen keeps its place";
  }
}

// A cysteine whose sulfur binds a zinc has no HG: the residue's charges
// still add up to a whole charge, as the template's do.
TEST_F(PdbTest, AMetalBoundCysteineKeepsAWholeResidueCharge) {
  SetCurrentForceFieldValue(kForceFieldAmber);
  const std::string text = Atom(1, " N", "CYS", 'A', 3, -0.464, 0.544, 3.951) +
                           Atom(2, " CA", "CYS", 'A', 3, 0.830, -0.116, 4.046) +
                           Atom(3, " C", "CYS", 'A', 3, 1.194, -0.602, 5.454) +
                           Atom(4, " O", "CYS", 'A', 3, 2.029, -1.492, 5.597) +
                           Atom(5, " CB", "CYS", 'A', 3, 1.874, 0.874, 3.534) +
                           Atom(6, " SG", "CYS", 'A', 3, 3.577, 0.444, 3.908) + "TER\n" +
                           Atom(7, "ZN", " ZN", 'A', 101, 5.758, -0.106, 4.387, "ZN", ' ', ' ', "HETATM") +
                           "CONECT    6    7\nCONECT    7    6\nEND\n";
  ASSERT_EQ(Read(text), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_FALSE(residues.empty());
  ASSERT_STREQ(GetPooledString(residues[0]->nameOffset), "CYS");
  AtomNode* sulfur = FindResidueAtom(residues[0], {"SG"});
  ASSERT_NE(sulfur, nullptr);
  int hydrogens = 0;
  for (int i = 0; i < sulfur->neighbourCount; ++i) hydrogens += sulfur->neighbours[i]->element == 1 ? 1 : 0;
  EXPECT_EQ(hydrogens, 0) << "the sulfur bound to the zinc carries no hydrogen";
  double total = 0.0;
  for (TreeNode* a = residues[0]->firstChild; a != nullptr; a = a->nextSibling)
    if (a->kind == kAtomNodeType) total += static_cast<AtomNode*>(a)->charge;
  EXPECT_NEAR(total, std::round(total), 1e-6) << "a residue charge of " << total;
}

TEST_F(PdbTest, CoordinatesAreTheNumbersTheirColumnsSpell) {
  // The writer's "%8.3f" and every other spelling of a number give the value
  // strtod gives the text, to the last bit; anything else fails the read.
  // (The first atom's z, 0.183, in its columns 47-54.)
  auto readWithZ = [this](const char* field) {
    EmptyCurrentSystem();
    std::string text = Dipeptide();
    text.replace(46, 8, field);
    return Read(text);
  };
  for (const char* field : {"   0.183", "  0.1830", "0.183000", "  0.18  ", "  -0.000", "   0.001", "  -0.183",
                            "  +0.183", " -10.183", "-100.183", "1000.183", "0000.183", "-000.183"}) {
    SCOPED_TRACE(field);
    ASSERT_EQ(readWithZ(field), 1) << lastError_;
    AtomNode* n = FindResidueAtom(Residues()[0], {"N"});
    ASSERT_NE(n, nullptr);
    const double expected = std::strtod(field, nullptr);
    EXPECT_EQ(n->point.z, expected);
    EXPECT_EQ(std::signbit(n->point.z), std::signbit(expected));
  }
  for (const char* field : {" --0.183", " - 0.183", "1 -0.183", "  -0,183", "  -0.1-3", "-  0.183", " 1-0.183",
                            "-1 0.183", "  x0.183", "  -0.18x"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(readWithZ(field), 0);
    EXPECT_EQ(lastError_, kErrPdbBadReal);
  }
}

TEST_F(PdbTest, CoordinatesTheColumnsCannotHoldAreRefused) {
  // Read: a NaN, an infinity or 1e308 fails the read as a coordinate that
  // cannot be read, and nothing joins the system.
  for (const char* field : {"     nan", "    -inf", "   1e308", " 12345.6"}) {
    SCOPED_TRACE(field);
    EmptyCurrentSystem();
    std::string text = Dipeptide();
    text.replace(30, 8, field);
    EXPECT_EQ(Read(text), 0);
    EXPECT_EQ(lastError_, kErrPdbBadReal);
    EXPECT_EQ(Residues().size(), 0u);
  }
  // Write: a coordinate too wide for its eight columns is an error, never a
  // record that shifts every column after it.
  EmptyCurrentSystem();
  ASSERT_EQ(Read(Dipeptide()), 1) << lastError_;
  for (double wide : {10000.0, -1000.0, std::nan("")}) {
    AtomNode* atom = FindResidueAtom(Residues()[0], {"CA"});
    atom->point.y = wide;
    EXPECT_EQ(RaisedBy([] { WritePdbText(); }), kErrPdbCoordinateTooWide) << wide;
  }
}

TEST_F(PdbTest, AChainBreakIsNotBonded) {
  // Residues 2-9 are missing from the file: ALA 1 and GLY 10 stay apart.
  std::string text = Dipeptide();
  const size_t gly = text.find("GLY");
  std::string shifted;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("GLY") != std::string::npos) {
      double x = 0;
      PdbReal(PadPdbLine(line), 31, 38, &x);
      char coordinate[9];
      std::snprintf(coordinate, sizeof coordinate, "%8.3f", x + 20.0);
      line.replace(30, 8, coordinate);
      line.replace(22, 4, "  10");
    }
    shifted += line + "\n";
  }
  ASSERT_NE(gly, std::string::npos);
  ASSERT_EQ(Read(shifted), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_EQ(residues.size(), 2u);
  EXPECT_EQ(GetBondOrder(FindResidueAtom(residues[0], {"C"}), FindResidueAtom(residues[1], {"N"})), kNoBond);
  EXPECT_NE(residues[0]->parent, residues[1]->parent) << "the two pieces are two molecules";
}

TEST_F(PdbTest, AlternateLocationsInsertionCodesAndLineEndsAreRead) {
  std::string text = Atom(1, " N", "GLY", 'A', 5, 0, 0, 0, "N", 'A') + Atom(2, " N", "GLY", 'A', 5, 9, 9, 9, "N", 'B') +
                     Atom(3, " CA", "GLY", 'A', 5, 1.45, 0, 0, "C") +
                     Atom(4, " N", "GLY", 'A', 5, 3.0, 1.0, 0, "N", ' ', 'A');
  text += std::string(30, 'x') + "\n";  // a short line of no record
  text.pop_back();                      // the last line has no line end
  ASSERT_EQ(Read(text), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_EQ(residues.size(), 2u) << "an insertion code starts a residue";
  EXPECT_EQ(residues[1]->insertionCode, 'A');
  AtomNode* n = FindResidueAtom(residues[0], {"N"});
  EXPECT_NEAR(n->point.x, 0, 1e-9) << "location B is skipped";
}

TEST_F(PdbTest, AtomNamesLoseTheirOuterBlanksAndAreJoinedAndUpperCased) {
  // The name columns as a file may give them (tabs read as blanks), and the
  // name kept; a name met again is the same pooled string.
  struct Case {
    const char* columns;
    const char* name;
  };
  const Case cases[] = {{" c1 ", "C1"}, {"H 1 ", "H_1"}, {"  O ", "O"}, {"cl2 ", "CL2"}, {"\tN\t ", "N"},
                        {" C1 ", "C1"}, {"C1A ", "C1A"}, {"1 h ", "1_H"}, {"HO5'", "HO5'"}};
  std::string text;
  int serial = 0;
  for (const Case& c : cases) {
    text += Atom(++serial, c.columns, "lig", 'A', 1, 6.0 * serial, 0, 0, " C", ' ', ' ', "HETATM");
  }
  ASSERT_EQ(Read(text), 1) << lastError_;
  // Atoms without bonds are molecules of their own, each in a residue of the
  // file's name and number.
  std::vector<const AtomNode*> atoms;
  for (ResidueNode* r : Residues()) {
    EXPECT_STREQ(GetPooledString(r->nameOffset), "LIG");
    EXPECT_EQ(r->sequenceNumber, 1);
    for (TreeNode* child = r->firstChild; child != nullptr; child = child->nextSibling)
      if (child->kind == kAtomNodeType) atoms.push_back(static_cast<AtomNode*>(child));
  }
  ASSERT_EQ(atoms.size(), std::size(cases));
  std::map<std::string, uint32_t> offsets;
  for (size_t i = 0; i < atoms.size(); ++i) {
    EXPECT_STREQ(GetPooledString(atoms[i]->nameOffset), cases[i].name) << "columns '" << cases[i].columns << "'";
    auto [kept, added] = offsets.emplace(cases[i].name, atoms[i]->nameOffset);
    EXPECT_EQ(kept->second, atoms[i]->nameOffset) << cases[i].name;
  }
}

TEST_F(PdbTest, ElementsComeFromTheElementColumnsOrTheNamesJustification) {
  struct Case {
    const char* name;
    const char* residue;
    const char* element;
    int32_t expected;
  };
  const Case cases[] = {
      {"HG21", "THR", "", 1},  {"HE21", "GLN", "", 1}, {"HO5'", " DA", "", 1}, {"CA  ", "ALA", "", 6},
      {" CA ", "ALA", "", 6},  {"CA  ", " CA", "", 20}, {"FE  ", "HEM", "", 26}, {"1HB ", "ALA", "", 1},
      {" OXT", "ALA", "", 8},  {"HG  ", " HG", "HG", 80}, {"C1  ", "LIG", " C", 6}, {"HG21", "LIG", "", 1},
  };
  for (const Case& c : cases) {
    char line[100];
    std::snprintf(line, sizeof line, "HETATM    1 %-4s %3s A   1       0.000   0.000   0.000  1.00  0.00          %2s",
                  c.name, c.residue, c.element);
    std::string residue = c.residue;
    residue.erase(0, residue.find_first_not_of(' '));
    EXPECT_EQ(PdbElementOf(PadPdbLine(line), residue), c.expected) << c.name << " in " << c.residue;
  }
}

TEST_F(PdbTest, SecondaryStructureAndDisulfidesAreRead) {
  std::string text =
      "HELIX    1   1 ALA A    1  GLY A    2  1\n"
      "SSBOND   1 CYS A   10    CYS B   20\n" +
      Dipeptide() + "TER\n" + Atom(11, " N", "CYS", 'A', 10, 20, 0, 0) + Atom(12, " CA", "CYS", 'A', 10, 21.4, 0, 0) +
      Atom(13, " SG", "CYS", 'A', 10, 22, 1.5, 0) + "TER\n" + Atom(14, " N", "CYS", 'B', 20, 24, 4, 0) +
      Atom(15, " CA", "CYS", 'B', 20, 24, 2.6, 0) + Atom(16, " SG", "CYS", 'B', 20, 23.2, 2.2, 1.2);
  for (int i = 0; i < 150; ++i) text = "HELIX  " + std::to_string(i + 2) + "\n" + text;  // many helices
  ASSERT_EQ(Read(text), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_GE(residues.size(), 4u);
  EXPECT_EQ(residues[0]->secondaryStructure, kSecondaryHelix);
  EXPECT_EQ(residues[0]->ribbonStyle, kResidueRibbonHelix);
  int cyx = 0;
  AtomNode* sg[2] = {};
  for (ResidueNode* r : residues)
    if (std::strcmp(GetPooledString(r->nameOffset), "CYX") == 0) sg[cyx++] = FindResidueAtom(r, {"SG"});
  ASSERT_EQ(cyx, 2) << "both cysteines of the SSBOND record read as CYX";
  EXPECT_EQ(GetBondOrder(sg[0], sg[1]), kBondSingle);
}

TEST_F(PdbTest, ConectRecordsBondAndBadOnesAreReportedNotFatal) {
  std::string text = Atom(1, "C1", "LIG", 'A', 1, 0, 0, 0, "C", ' ', ' ', "HETATM") +
                     Atom(2, "O1", "LIG", 'A', 1, 1.2, 0, 0, "O", ' ', ' ', "HETATM") +
                     "CONECT    1    2\nCONECT    1   77\nCONECT   99    1\n";
  Recorder recorder;
  ASSERT_EQ(Read(text, &recorder), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_EQ(residues.size(), 1u);
  EXPECT_EQ(GetBondOrder(FindResidueAtom(residues[0], {"C1"}), FindResidueAtom(residues[0], {"O1"})), kBondSingle);
  std::set<int32_t> ids;
  for (const auto& s : recorder.statuses) ids.insert(s.first);
  EXPECT_TRUE(ids.count(kPdbConectNoBonded));
  EXPECT_TRUE(ids.count(kPdbBadConectSerial));
  EXPECT_TRUE(ids.count(kStatusResiduesUnmatched)) << "a ligand without a template is listed";
}

// Small molecules as the chemistry programs write them: a pair listed twice
// in the CONECT records is a double bond, three times a triple bond, and the
// rings written in alternating bonds that are aromatic get aromatic bonds
// (fused rings, a ring with a lone pair in it, a six-membered ring whose
// double bonds the other ring holds); a ring with a double bond going out of
// it stays as written.
TEST_F(PdbTest, RepeatedConectPairsGiveBondOrdersAndAromaticRings) {
  auto het = [](int serial, const char* name, double x, double y, double z, const char* element) {
    return Atom(serial, name, "UNL", ' ', 1, x, y, z, element, ' ', ' ', "HETATM");
  };
  struct Case {
    const char* name;
    std::string text;
    const char* bonds;  // every bond: its atoms and its letter (s, d, t, a)
  };
  const Case cases[] = {
      {"toluene",
       het(1, " C1", -2.184, -0.089, -0.007, "C") + het(2, " C2", -0.691, -0.005, 0.003, "C") +
           het(3, " C3", 0.010, -1.181, -0.085, "C") + het(4, " C4", 1.387, -1.136, -0.078, "C") +
           het(5, " C5", 2.054, 0.071, 0.017, "C") + het(6, " C6", 1.327, 1.230, 0.104, "C") +
           het(7, " C7", -0.044, 1.206, 0.098, "C") +
           "CONECT    1    2\nCONECT    2    3    3    7\nCONECT    3    4\nCONECT    4    5    5\n"
           "CONECT    5    6\nCONECT    6    7    7\n",
       "C1-C2 s C2-C3 a C3-C4 a C4-C5 a C5-C6 a C6-C7 a C2-C7 a"},
      {"2-pyridone",
       het(1, " O1", 2.528, 0.524, 0.014, "O") + het(2, " C1", 1.295, 0.258, 0.007, "C") +
           het(3, " C2", 0.415, 1.307, -0.015, "C") + het(4, " C3", -0.942, 1.037, -0.022, "C") +
           het(5, " C4", -1.336, -0.293, -0.007, "C") + het(6, " C5", -0.427, -1.308, 0.015, "C") +
           het(7, " N1", 0.894, -1.031, 0.022, "N") +
           "CONECT    1    2    2\nCONECT    2    3    7\nCONECT    3    4    4\nCONECT    4    5\n"
           "CONECT    5    6    6\nCONECT    6    7\n",
       "O1-C1 d C1-C2 s C2-C3 d C3-C4 s C4-C5 d C5-N1 s C1-N1 s"},
      {"indole, its NH without its hydrogen",
       het(1, " C1", -2.125, 0.432, -0.052, "C") + het(2, " C2", -1.974, -0.926, 0.145, "C") +
           het(3, " C3", -0.712, -1.469, 0.217, "C") + het(4, " C4", 0.404, -0.635, 0.090, "C") +
           het(5, " N1", 1.726, -0.874, 0.118, "N") + het(6, " C5", 2.421, 0.266, -0.051, "C") +
           het(7, " C6", 1.475, 1.260, -0.191, "C") + het(8, " C7", 0.206, 0.721, -0.106, "C") +
           het(9, " C8", -1.058, 1.285, -0.181, "C") +
           "CONECT    1    2    2    9\nCONECT    2    3\nCONECT    3    4    4\nCONECT    4    5    8\n"
           "CONECT    5    6\nCONECT    6    7    7\nCONECT    7    8\nCONECT    8    9    9\n",
       "C1-C2 a C2-C3 a C3-C4 a C4-N1 a N1-C5 a C5-C6 a C6-C7 a C7-C8 a C1-C8 a C4-C7 a"},
      {"naphthalene written with its shared bond single",
       het(1, " C1", 2.268, 1.112, -0.048, "C") + het(2, " C2", 2.498, -0.236, 0.114, "C") +
           het(3, " C3", 1.431, -1.112, 0.177, "C") + het(4, " C4", 0.117, -0.669, 0.081, "C") +
           het(5, " C5", -0.956, -1.544, 0.143, "C") + het(6, " C6", -2.268, -1.128, 0.050, "C") +
           het(7, " C7", -2.473, 0.229, -0.113, "C") + het(8, " C8", -1.427, 1.121, -0.178, "C") +
           het(9, " C9", -0.121, 0.688, -0.083, "C") + het(10, " C10", 0.959, 1.544, -0.143, "C") +
           "CONECT    1    2    2   10\nCONECT    2    3\nCONECT    3    4    4\nCONECT    4    5    9\n"
           "CONECT    5    6    6\nCONECT    6    7\nCONECT    7    8    8\nCONECT    8    9\n"
           "CONECT    9   10   10\n",
       "C1-C2 a C2-C3 a C3-C4 a C4-C5 a C5-C6 a C6-C7 a C7-C8 a C8-C9 a C9-C10 a C1-C10 a C4-C9 a"},
      {"phenanthrene, its middle ring without a double bond of its own at the fusions",
       het(1, " C1", 3.457, -0.139, 0.046, "C") + het(2, " C2", 2.893, -1.365, -0.065, "C") +
           het(3, " C3", 1.488, -1.432, -0.094, "C") + het(4, " C4", 0.720, -0.313, -0.014, "C") +
           het(5, " C5", 1.341, 0.934, 0.100, "C") + het(6, " C6", 2.723, 1.022, 0.130, "C") +
           het(7, " C7", 0.577, 2.079, 0.182, "C") + het(8, " C8", -0.793, 2.055, 0.158, "C") +
           het(9, " C9", -1.418, 0.828, 0.045, "C") + het(10, " C10", -2.795, 0.782, 0.019, "C") +
           het(11, " C11", -3.470, -0.420, -0.093, "C") + het(12, " C12", -2.713, -1.559, -0.175, "C") +
           het(13, " C13", -1.316, -1.563, -0.152, "C") + het(14, " C14", -0.682, -0.349, -0.040, "C") +
           "CONECT    1    2    2    6\nCONECT    2    3\nCONECT    3    4    4\nCONECT    4    5   14\n"
           "CONECT    5    6    6    7\nCONECT    7    8    8\nCONECT    8    9\nCONECT    9   10   10   14\n"
           "CONECT   10   11\nCONECT   11   12   12\nCONECT   12   13\nCONECT   13   14   14\n",
       "C1-C2 a C2-C3 a C3-C4 a C4-C5 a C5-C6 a C1-C6 a C5-C7 a C7-C8 a C8-C9 a C9-C10 a C10-C11 a "
       "C11-C12 a C12-C13 a C13-C14 a C9-C14 a C4-C14 a"},
      {"furan",
       het(1, " C1", 0.703, 0.743, -0.049, "C") + het(2, " C2", -0.683, 0.680, -0.005, "C") +
           het(3, " C3", -1.076, -0.643, 0.144, "C") + het(4, " O1", 0.029, -1.347, 0.187, "O") +
           het(5, " C4", 1.088, -0.579, 0.078, "C") +
           "CONECT    1    2    5    5\nCONECT    2    3    3\nCONECT    3    4\nCONECT    4    5\n",
       "C1-C2 a C2-C3 a C3-O1 a O1-C4 a C1-C4 a"},
      {"acetonitrile, its triple bond listed from both ends",
       het(1, " C1", -0.500, -0.034, -0.004, "C") + het(2, " C2", 0.975, 0.072, -0.004, "C") +
           het(3, " N1", 2.126, 0.154, 0.003, "N") + "CONECT    1    2\nCONECT    2    1    3    3    3\n" +
           "CONECT    3    2    2    2\n",
       "C1-C2 s C2-N1 t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyCurrentSystem();
    ASSERT_EQ(Read(c.text), 1) << lastError_;
    std::vector<ResidueNode*> residues = Residues();
    ASSERT_EQ(residues.size(), 1u);
    std::map<std::string, char> expected;
    std::istringstream in(c.bonds);
    for (std::string pair, letter; in >> pair >> letter;) {
      const size_t dash = pair.find('-');
      const std::string a = pair.substr(0, dash), b = pair.substr(dash + 1);
      expected[std::min(a, b) + "-" + std::max(a, b)] = letter[0];
    }
    std::map<std::string, char> read;
    for (TreeNode* child = residues[0]->firstChild; child != nullptr; child = child->nextSibling) {
      auto* atom = static_cast<AtomNode*>(child);
      if (child->kind != kAtomNodeType) continue;
      for (int i = 0; i < atom->neighbourCount; ++i) {
        const std::string a = GetPooledString(atom->nameOffset), b = GetPooledString(atom->neighbours[i]->nameOffset);
        read[std::min(a, b) + "-" + std::max(a, b)] = "hsdta"[std::min<int>(atom->bondOrders[i], 4)];
      }
    }
    EXPECT_EQ(read, expected);
  }
}

// The system written as a workspace file and read back keeps the places its
// residues had in the PDB file: written as PDB again, ions bonded to a chain
// come where the entry had them, after every chain. A workspace file written
// before the places were kept (res records without one) still loads, its
// residues written in the order of its molecules; one read into a system
// that already holds an entry follows it; a copy of selected atoms is new to
// the system and takes no place along.
TEST_F(PdbTest, AWorkspaceFileKeepsTheEntrysOrder) {
  auto het = [](int serial, const char* name, const char* residue, char chain, int seq, double x, const char* element) {
    return Atom(serial, name, residue, chain, seq, x, 6.0, 0.0, element, ' ', ' ', "HETATM");
  };
  // A piece of 1a0q: two chains, zincs bound to each and a ligand bonded to one.
  const std::string entry = Dipeptide('L', 184) + "TER\n" + Shifted(Dipeptide('H', 31), 10) + "TER\n" +
                            het(21, "ZN", " ZN", 'L', 214, 2.0, "ZN") + het(22, "ZN", " ZN", 'H', 212, 6.0, "ZN") +
                            het(23, " C1", "LIG", 'H', 214, 9.0, "C") + het(24, " C2", "LIG", 'H', 214, 10.5, "C") +
                            "CONECT   21    4\nCONECT   22   14\nCONECT   23   24   19\n";
  auto workspaceText = [](NamedSelection* selection) {
    char* written = WriteKvnToMemory(selection, "entry");
    std::string text = written;
    FreeMemory(written);
    return text;
  };
  auto readWorkspace = [](const std::string& text) {
    Recorder monitor;
    return RaisedBy([&] { ReadKvnFromMemory(text.c_str(), "entry.kvn", 0, monitor); });
  };
  auto residuesInTree = [this] {
    std::vector<std::string> keys;
    for (ResidueNode* r : Residues())
      keys.push_back(std::string(1, r->chainId) + " " + GetPooledString(r->nameOffset) + " " +
                     std::to_string(r->sequenceNumber));
    return keys;
  };
  ResetSelections();
  InitSelections();
  EmptyCurrentSystem();
  ASSERT_EQ(Read(entry), 1) << lastError_;
  const std::string pdb = WritePdbText();
  const std::vector<std::string> fileOrder = WrittenResidues(pdb);
  ASSERT_EQ(fileOrder, (std::vector<std::string>{"L ALA 184", "L GLY 185", "TER", "H ALA 31", "H GLY 32", "TER",
                                                 "L ZN 214", "H ZN 212", "H LIG 214"}));
  const std::vector<std::string> treeOrder = residuesInTree();
  ASSERT_NE(treeOrder.at(2), "H ALA 31") << "the ions' bonds put them among the chains' residues";
  const std::string saved = workspaceText(nullptr);

  // Read back, written as PDB: the entry's order, TER records and all.
  EmptyCurrentSystem();
  ASSERT_EQ(readWorkspace(saved), 0);
  EXPECT_EQ(WritePdbText(), pdb);
  EXPECT_EQ(workspaceText(nullptr), saved) << "saved again the same";

  // Without the places: it loads, and the residues go in the molecules' order.
  std::string old;
  std::istringstream in(saved);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("res ", 0) == 0) line.erase(line.find_last_of(' '));
    old += line + "\n";
  }
  ASSERT_NE(old, saved);
  EmptyCurrentSystem();
  ASSERT_EQ(readWorkspace(old), 0);
  EXPECT_EQ(residuesInTree(), treeOrder);
  for (ResidueNode* r : Residues()) EXPECT_EQ(r->filePlace, 0);
  std::vector<std::string> written = WrittenResidues(WritePdbText());
  std::erase(written, std::string("TER"));
  EXPECT_EQ(written, treeOrder);

  // Into a system that holds another entry: after it.
  EmptyCurrentSystem();
  ASSERT_EQ(Read(Dipeptide('B', 1) + "TER\n"), 1) << lastError_;
  ASSERT_EQ(readWorkspace(saved), 0);
  std::vector<std::string> both = {"B ALA 1", "B GLY 2", "TER"};
  both.insert(both.end(), fileOrder.begin(), fileOrder.end());
  EXPECT_EQ(WrittenResidues(WritePdbText()), both);

  // A copy of selected atoms.
  EmptyCurrentSystem();
  ASSERT_EQ(Read(entry), 1) << lastError_;
  for (ResidueNode* r : Residues()) SelectInCurrentSelection(1, kSelectResidues, 0, r->firstChild);
  const std::string copy = workspaceText(GetCurrentSelection());
  EmptyCurrentSystem();
  ResetSelections();
  InitSelections();
  ASSERT_EQ(readWorkspace(copy), 0);
  ASSERT_FALSE(Residues().empty());
  for (ResidueNode* r : Residues()) EXPECT_EQ(r->filePlace, 0);
  ResetSelections();
}

TEST_F(PdbTest, FailedAndCancelledReadsLeaveTheSystemAsItWas) {
  ASSERT_EQ(Read(Dipeptide()), 1);
  const int32_t atoms = CountAtomsInNode(GetWorkspace());
  EXPECT_EQ(Read(Dipeptide() + "ATOM      x  N   ALA A   3       0.000   0.000   0.000\n"), 0);
  EXPECT_EQ(lastError_, kErrPdbBadInteger);
  EXPECT_EQ(Read("ATOM      1  N   ALA A   3       0.0xx   0.000   0.000\n"), 0);
  EXPECT_EQ(lastError_, kErrPdbBadReal);
  EXPECT_EQ(Read("ATOM      0  N   ALA A   3       0.000   0.000   0.000\n"), 0);
  EXPECT_EQ(lastError_, kErrPdbBadSerial);
  Recorder stopper;
  stopper.cancelAfter = 4;
  EXPECT_EQ(Read(Dipeptide('B'), &stopper), 0);
  EXPECT_EQ(lastError_, 0);
  EXPECT_EQ(CountAtomsInNode(GetWorkspace()), atoms);
  // A stream that keeps coming (a large file, or a pipe whose writer never
  // ends it) is cancelled while its text is still being taken in, not only
  // once the whole of it is there.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  void (*oldPipeSignal)(int) = ::signal(SIGPIPE, SIG_IGN);
  std::thread writer([out = ends[1]] {
    std::string block;
    while (block.size() < 65536) block += Dipeptide('C');
    while (::write(out, block.data(), block.size()) > 0) {
    }
    ::close(out);
  });
  std::FILE* stream = ::fdopen(ends[0], "r");
  ASSERT_NE(stream, nullptr);
  Recorder stopAtOnce;
  stopAtOnce.cancelAfter = 0;
  int32_t result = -1;
  lastError_ = RaisedBy([&] { result = ReadPdbFile(stream, "endless.pdb", stopAtOnce); });
  std::fclose(stream);  // the writer's next write fails
  writer.join();
  ::signal(SIGPIPE, oldPipeSignal);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lastError_, 0);
  EXPECT_EQ(CountAtomsInNode(GetWorkspace()), atoms);
}

// A stop signal (the program is ending) that comes while the last residue
// is being completed (a hetero group of a whole file, or a templated amino
// acid) ends the read before the system takes anything, although a user's
// break is no longer taken there; the monitor says so as it says Cancel.
TEST_F(PdbTest, AStopSignalDuringTheLastResidueEndsTheRead) {
  struct StopOnLastResidue : Recorder {
    int residues = 0;
    int stopAtResidue = 0;
    void Progress(int32_t id, const std::string& text) override {
      Recorder::Progress(id, text);
      if (id == kPdbResidueStatus && ++residues == stopAtResidue) platform::RequestStop();
    }
    bool Cancelled() override { return platform::IsStopRequested(); }
  };
  std::string group;
  for (int i = 0; i < 30; ++i)
    group += Atom(i + 1, " C", "UNL", ' ', 1, 1.5 * (i % 5), 1.5 * (i / 5 % 3), 1.5 * (i / 15), "C", ' ', ' ', "HETATM");
  struct Case {
    const char* name;
    std::string text;
    int residues;
  };
  const Case cases[] = {{"a hetero group of every atom", group, 1}, {"a dipeptide", Dipeptide(), 2}};
  ASSERT_EQ(Read(Dipeptide('Z')), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t atoms = CountAtomsInNode(GetWorkspace());
    StopOnLastResidue stopper;
    stopper.stopAtResidue = c.residues;
    const int32_t result = Read(c.text, &stopper);
    platform::ResetStopRequest();
    EXPECT_EQ(stopper.residues, c.residues);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lastError_, 0);
    EXPECT_EQ(CountAtomsInNode(GetWorkspace()), atoms) << "the stopped read left nothing";
    // The same read without the signal takes the file.
    StopOnLastResidue none;
    EXPECT_EQ(Read(c.text, &none), 1);
    EXPECT_GT(CountAtomsInNode(GetWorkspace()), atoms);
  }
}

TEST_F(PdbTest, WriterKeepsEveryColumnInPlace) {
  ASSERT_EQ(Read(Dipeptide()), 1);
  const std::string text = WritePdbText();
  std::istringstream lines(text);
  std::string line;
  int atoms = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("ATOM", 0) != 0) continue;
    ++atoms;
    EXPECT_EQ(line.size(), 78u) << line;
    EXPECT_EQ(line.substr(17, 3).find_first_not_of(' ') == std::string::npos, false) << line;
    EXPECT_EQ(line[21], 'A') << line;
    double x = 0;
    EXPECT_TRUE(PdbReal(line, 31, 38, &x)) << line;
    const std::string name = line.substr(12, 4);
    if (name == " N  " && atoms == 1) {
      EXPECT_EQ(line.substr(0, 30), "ATOM      1  N   ALA A   1    ");
      EXPECT_EQ(line.substr(30, 24), "  -1.649   0.885   0.183");
      EXPECT_EQ(line.substr(76, 2), " N");
    }
    if (name.find("HB") != std::string::npos) EXPECT_EQ(name[0], ' ') << "HB1 starts in column 14";
  }
  // The chain's ends read without hydrogens are completed in their ionic
  // forms: H1, H2 and H3 on the alanine, OXT on the glycine.
  EXPECT_EQ(atoms, 12 + 8) << "the hydrogens completed from the templates are written";
  EXPECT_EQ(text.substr(text.size() - 4), "END\n");
  EXPECT_NE(text.find(" H1  ALA"), std::string::npos) << text;
  *PdbHydrogensOption() = 0;
  const std::string heavy = WritePdbText();
  EXPECT_EQ(heavy.find(" H1  ALA"), std::string::npos) << "no hydrogens when the option is off";
  EXPECT_EQ(heavy.find("HB1 ALA"), std::string::npos) << "no hydrogens when the option is off";
}

TEST_F(PdbTest, WideNumbersUseHybrid36AndFourCharacterNamesStayWhole) {
  struct Case {
    int32_t value;
    int width;
    const char* text;
  };
  const Case cases[] = {{99999, 5, "99999"}, {100000, 5, "A0000"}, {43770015, 5, "ZZZZZ"}, {43770016, 5, "a0000"},
                        {9999, 4, "9999"},   {10000, 4, "A000"},   {-5, 4, "  -5"},      {7, 5, "    7"}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeHybrid36(c.value, c.width), c.text) << c.value;
    int32_t back = 0;
    std::string trimmed = c.text;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    EXPECT_TRUE(DecodeHybrid36(trimmed, c.width, &back));
    EXPECT_EQ(back, c.value);
  }
  EXPECT_EQ(FormatPdbAtomName("HG21", 1), "HG21");
  EXPECT_EQ(FormatPdbAtomName("CA", 6), " CA ");
  EXPECT_EQ(FormatPdbAtomName("CA", 20), "CA  ");
  EXPECT_EQ(FormatPdbAtomName("1HB", 1), "1HB ");
  EXPECT_EQ(FormatPdbAtomName("O5'", 8), " O5'");
}

// Coordinates and numbers are converted in place on the common forms; the
// values must be bit for bit what the C library gives for the field's text,
// and what it refuses stays refused.
TEST_F(PdbTest, NumberFieldsReadAsTheCLibraryReadsThem) {
  const char* const reals[] = {"  -1.649", "   0.000", "  -0.000", "9999.999", "-999.999", "     1.5", "12345678",
                               "     0.1", "1234.567", "   0.005", "    1e3", "   1.2.3", "      .5", "      5.",
                               "       -", " - 1.000", "  +1.000", "    1 .5", "        ", "   -12.3",
                               // wider than a coordinate: the long way past 15 digits
                               "123456789012345", "0.1234567890123456", "0.30000000000000004", "-7.0000000000001"};
  for (const char* field : reals) {
    SCOPED_TRACE(field);
    const std::string text = field;
    double value = 0;
    const bool read = PdbReal(text, 1, static_cast<int>(text.size()), &value);
    std::string trimmed = text;
    trimmed.erase(0, trimmed.find_first_not_of(' ') == std::string::npos ? trimmed.size()
                                                                           : trimmed.find_first_not_of(' '));
    char* end = nullptr;
    const double expected = std::strtod(trimmed.c_str(), &end);
    const bool whole = !trimmed.empty() && end != nullptr && *end == '\0';
    EXPECT_EQ(read, whole);
    if (read && whole) EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " against " << expected;
  }
  struct IntegerCase {
    const char* field;
    bool read;
    int32_t value;
  };
  const IntegerCase integers[] = {{"    7", true, 7},          {"   -5", true, -5},        {"00012", true, 12},
                                  {"     ", true, 0},          {"A0000", true, 100000},   {"  1 2", false, 0},
                                  {"   +5", true, 5},          {"    -", false, 0},       {"99999", true, 99999},
                                  {"123456789", true, 123456789}, {"-2147483648", true, INT32_MIN},
                                  {"2147483648", false, 0},    {"  12x", false, 0}};
  for (const IntegerCase& c : integers) {
    SCOPED_TRACE(c.field);
    const std::string text = c.field;
    int32_t value = -1;
    EXPECT_EQ(PdbInteger(text, 1, static_cast<int>(text.size()), &value), c.read);
    if (c.read) EXPECT_EQ(value, c.value);
  }
}

TEST_F(PdbTest, RoundTripKeepsNamesNumbersCoordinatesChainsAndBonds) {
  std::string text = Dipeptide('A', 7) + "TER\n" + Dipeptide('B', 1);
  ASSERT_EQ(Read(text), 1);
  const std::string first = WritePdbText();
  EmptyCurrentSystem();
  ClearCommentText();
  ASSERT_EQ(Read(first), 1) << lastError_;
  EXPECT_EQ(WritePdbText(), first);
  EXPECT_NE(first.find("\nTER      21      GLY A   8 \n"), std::string::npos) << "TER between the chains";
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_EQ(residues.size(), 4u);
  EXPECT_EQ(residues[0]->sequenceNumber, 7);
  EXPECT_EQ(residues[2]->chainId, 'B');
}

// Every atom and residue read or added while completing carries its position
// in its molecule's walk order, counted here without the numbering code.
void ExpectWalkOrderNumbers(TreeNode* node, int32_t* atoms, int32_t* residues) {
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind == kAtomNodeType) {
      EXPECT_EQ(static_cast<AtomNode*>(child)->number, (*atoms)++) << GetPooledString(static_cast<AtomNode*>(child)->nameOffset);
    } else if (child->kind == kResidueNodeType) {
      EXPECT_EQ(static_cast<ResidueNode*>(child)->number, (*residues)++);
    }
    ExpectWalkOrderNumbers(child, atoms, residues);
  }
}

TEST_F(PdbTest, AtomsAddedInTheMiddleOfChainsAreNumberedInWalkOrder) {
  const std::string water = Atom(19, " O", "HOH", 'W', 1, 9, 9, 9, "O", ' ', ' ', "HETATM");
  const std::string zinc = Atom(20, "ZN", " ZN", 'B', 100, 10, 10, 10, "ZN", ' ', ' ', "HETATM");
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"one chain", Dipeptide()},
      {"two chains", Dipeptide('A', 7) + "TER\n" + Dipeptide('B', 1)},
      {"chains with a water and an ion", Dipeptide('A', 1) + "TER\n" + Dipeptide('B', 3) + water + zinc},
      {"one chain of four residues", Dipeptide('A', 1) + Dipeptide('A', 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyCurrentSystem();
    ASSERT_EQ(Read(c.text), 1) << lastError_;
    ASSERT_GE(Residues().size(), 2u);
    // Five heavy atoms, HA, HB1-HB3 and the ammonium end's H1-H3.
    EXPECT_EQ(Residues()[0]->childCount, 12) << "hydrogens went into the first residue, ahead of the second";
    for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling) {
      if (m->kind != kMoleculeNodeType) continue;
      int32_t atoms = 0, residues = 0;
      ExpectWalkOrderNumbers(m, &atoms, &residues);
      EXPECT_EQ(static_cast<MoleculeNode*>(m)->residueCount, residues);
    }
  }
}

TEST_F(PdbTest, OldNucleotideNamesAreRead) {
  const std::string text = ReadFile(std::string(QUELMAR_TEST_DATA) + "/pdb/rna_old_names.pdb");
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(Read(text), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  ASSERT_GE(residues.size(), 3u);
  EXPECT_STREQ(GetPooledString(residues[0]->nameOffset), "RC") << "one-letter names with O2* are RNA";
  EXPECT_NE(FindResidueAtom(residues[1], {"O5'"}), nullptr) << "star names take the current spelling";
  EXPECT_NE(WritePdbText().find("O5'   A R  16"), std::string::npos) << "written as current files name it";
}

// A monitor that shows progress hears of every residue as it is read and as
// it is completed (only a monitor that drops every status text is spared
// their formatting); the silent one takes none.
TEST_F(PdbTest, EveryResidueIsAnnouncedToAMonitorThatShowsProgress) {
  Recorder recorder;
  ASSERT_EQ(Read(Dipeptide('A', 7), &recorder), 1);
  std::vector<std::string> reading, completing;
  for (const auto& [id, text] : recorder.statuses) {
    if (id == kPdbReadingResidueStatus) reading.push_back(text);
    if (id == kPdbResidueStatus) completing.push_back(text);
  }
  EXPECT_EQ(reading, (std::vector<std::string>{"Reading residue ALA 7...", "Reading residue GLY 8..."}));
  EXPECT_EQ(completing, (std::vector<std::string>{"Completing residue ALA 7...", "Completing residue GLY 8..."}));
  EXPECT_TRUE(Recorder().TakesProgress());
  EXPECT_FALSE(SilentReadMonitor().TakesProgress());
}

// Each residue of the system as "NAME atoms: N1 N2 ...", molecule by molecule
// (names in upper case: the palette's "dA" is the file's "DA").
std::vector<std::string> ResidueSignatures(const std::vector<ResidueNode*>& residues) {
  std::vector<std::string> out;
  for (ResidueNode* r : residues) {
    std::string name = GetPooledString(r->nameOffset);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string text = name + " " + std::to_string(r->childCount) + ":";
    for (TreeNode* a = r->firstChild; a != nullptr; a = a->nextSibling)
      if (a->kind == kAtomNodeType) text += std::string(" ") + GetPooledString(static_cast<AtomNode*>(a)->nameOffset);
    out.push_back(text);
  }
  return out;
}

// The residues of a built system as a file read back gives them: the 3'
// nucleotide of each strand (the last residue of each molecule), which the
// builder leaves with a bare O3', gains its 3' hydroxyl.
std::vector<std::string> WithThreePrimeHydroxyls(const std::vector<ResidueNode*>& residues) {
  std::vector<std::string> out = ResidueSignatures(residues);
  for (size_t i = 0; i < residues.size(); ++i) {
    ResidueNode* r = residues[i];
    if (r->residueKind != kResidueNucleotide || NextResidueOf(r) != nullptr) continue;
    if (FindResidueAtom(r, {"HO3'"}) != nullptr) continue;
    const size_t colon = out[i].find(':');
    const size_t blank = out[i].find(' ');
    out[i] = out[i].substr(0, blank + 1) + std::to_string(r->childCount + 1) + out[i].substr(colon) + " HO3'";
  }
  return out;
}

TEST_F(PdbTest, BuiltDuplexesReadBackWithTheSameResidues) {
  // Guanines carry an H1 on N1 in every nucleotide of a strand; the strands'
  // first nucleotides keep their phosphates, their last ones gain the 3'
  // hydroxyl the builder leaves off; written again, the file reads back the
  // same.
  struct Case {
    int32_t form;
    std::vector<const char*> names;
  };
  const Case cases[] = {
      {kRadioBForm, {"dG", "dA", "dC", "dG", "dT", "dG"}},
      {kRadioAForm, {"rG", "rC", "rA", "rU", "rG"}},
  };
  ResetSelections();
  InitSelections();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    EmptyCurrentSystem();
    ResetNucleicAcidBuilder();
    SelectNucleicForm(c.form);
    SetNucleicDoubleStranded(true);
    for (const char* name : c.names) ASSERT_NE(AddNucleotideResidue(name), nullptr) << name;
    const std::vector<ResidueNode*> built = Residues();
    ASSERT_EQ(built.size(), 2 * c.names.size());
    const std::vector<std::string> expected = WithThreePrimeHydroxyls(built);
    const std::string first = WritePdbText();
    EmptyCurrentSystem();
    ASSERT_EQ(Read(first), 1) << lastError_;
    const std::vector<ResidueNode*> read = Residues();
    EXPECT_EQ(ResidueSignatures(read), expected);
    for (ResidueNode* r : read)
      EXPECT_EQ(r->flags & (kResidueModified | kResidueTerminusFlags),
                NextResidueOf(r) == nullptr ? kTerminusMinus : 0u)
          << GetPooledString(r->nameOffset);
    const std::string written = WritePdbText();
    EmptyCurrentSystem();
    ASSERT_EQ(Read(written), 1) << lastError_;
    EXPECT_EQ(WritePdbText(), written);
  }
  ResetNucleicAcidBuilder();
  ResetSelections();
}

TEST_F(PdbTest, BuiltChainEndsRoundTripThroughKvnAndPdb) {
  // A zwitterionic peptide (its charged ends in their own atoms) and a
  // duplex (5' phosphates, bare 3' oxygens), built with their dummies gone,
  // written and read back in both formats with the same residues, atoms and
  // end forms; read from PDB, each strand's 3' end gains its hydroxyl.
  enum Chain { kPeptide, kDuplex };
  enum Format { kKvn, kPdb };
  struct Case {
    Chain chain;
    Format format;
  };
  const Case cases[] = {{kPeptide, kKvn}, {kPeptide, kPdb}, {kDuplex, kKvn}, {kDuplex, kPdb}};
  ResetSelections();
  InitSelections();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chain == kPeptide ? "peptide" : "duplex") + (c.format == kKvn ? " kvn" : " pdb"));
    EmptyCurrentSystem();
    ClearAminoChainEnd();
    ResetNucleicAcidBuilder();
    if (c.chain == kPeptide) {
      for (const char* name : {"GLY", "LYS", "TRP", "ASP"}) ASSERT_NE(AddAminoAcidResidue(name), nullptr) << name;
      ASSERT_TRUE(MakeZwitterionOfMolecule(static_cast<MoleculeNode*>(GetWorkspace()->firstChild)));
    } else {
      SelectNucleicForm(kRadioBForm);
      SetNucleicDoubleStranded(true);
      for (const char* name : {"dC", "dG", "dA"}) ASSERT_NE(AddNucleotideResidue(name), nullptr) << name;
    }
    const bool hydroxyls = c.chain == kDuplex && c.format == kPdb;
    std::vector<std::string> expected = hydroxyls ? WithThreePrimeHydroxyls(Residues()) : ResidueSignatures(Residues());
    std::vector<uint32_t> ends;
    for (ResidueNode* r : Residues()) {
      const std::string name = GetPooledString(r->nameOffset);
      EXPECT_TRUE(name != "DUM" && name != "DUP" && name != "DUX") << "a dummy stayed behind";
      ends.push_back((r->flags & kResidueTerminusFlags) | (hydroxyls && NextResidueOf(r) == nullptr ? kTerminusMinus : 0u));
    }
    if (c.chain == kPeptide) {
      EXPECT_EQ(ends.front(), kTerminusPlus);
      EXPECT_EQ(ends.back(), kTerminusMinus);
    }
    std::string text;
    if (c.format == kKvn) {
      char* written = WriteKvnToMemory(nullptr, "chain");
      text = written;
      FreeMemory(written);
    } else {
      text = WritePdbText();
    }
    EmptyCurrentSystem();
    if (c.format == kKvn) {
      Recorder monitor;
      ASSERT_EQ(RaisedBy([&] { ReadKvnFromMemory(text.c_str(), "chain.kvn", 0, monitor); }), 0);
    } else {
      ASSERT_EQ(Read(text), 1) << lastError_;
    }
    EXPECT_EQ(ResidueSignatures(Residues()), expected);
    std::vector<uint32_t> endsRead;
    for (ResidueNode* r : Residues()) endsRead.push_back(r->flags & kResidueTerminusFlags);
    EXPECT_EQ(endsRead, ends);
  }
  SetNucleicDoubleStranded(false);
  ResetNucleicAcidBuilder();
  ClearAminoChainEnd();
  ResetSelections();
}

TEST_F(PdbTest, RealEntriesReadWithTheirSecondaryStructure) {
  const char* entry = "/usr/share/pymol/test/dat/3al1.pdb";
  if (!fs::exists(entry)) GTEST_SKIP() << "pymol-data is not installed (deps/debian.txt lists it)";
  ASSERT_EQ(Read(ReadFile(entry)), 1) << lastError_;
  std::vector<ResidueNode*> residues = Residues();
  int helix = 0, amino = 0, caps = 0;
  for (ResidueNode* r : residues) {
    if (r->secondaryStructure == kSecondaryHelix) ++helix;
    const bool cap = std::strcmp(GetPooledString(r->nameOffset), "ACE") == 0;
    if (r->residueKind == kResidueAminoAcid) ++(cap ? caps : amino);
  }
  EXPECT_EQ(amino, 24) << "two chains of twelve amino acids after their ACE caps";
  EXPECT_EQ(caps, 2) << "the caps' hydrogens (1H, 2H, 3H) are their template's HH31-HH33";
  EXPECT_EQ(helix, 18) << "residues 102-110 and 202-210";
  const std::string written = WritePdbText();
  EmptyCurrentSystem();
  ASSERT_EQ(Read(written), 1) << lastError_;
  EXPECT_EQ(Residues().size(), residues.size());
}

// Damaged entries that used to read into a structure the native file could
// not hold: a save that succeeds reads back, and what the read left out is
// named. The entry is the dipeptide with the hydrogens the reader gives it,
// as a file that has them writes them.
TEST_F(PdbTest, DamagedEntriesSaveToNativeFilesThatReadBack) {
  ASSERT_EQ(Read(Dipeptide()), 1) << lastError_;
  *PdbHydrogensOption() = 1;
  const std::string entry = WritePdbText();
  ResetPdbOptions();
  EmptyCurrentSystem();
  auto line = [&entry](const char* name, const char* residue) {
    for (size_t at = 0; at < entry.size();) {
      const size_t end = entry.find('\n', at);
      const std::string text = entry.substr(at, end + 1 - at);
      if (text.compare(12, 4, name) == 0 && text.compare(17, 3, residue) == 0) return text;
      at = end + 1;
    }
    return std::string();
  };
  auto replaced = [&entry](const std::string& was, const std::string& is) {
    std::string text = entry;
    const size_t at = text.find(was);
    return at == std::string::npos ? std::string() : text.replace(at, was.size(), is);
  };
  const std::string hb2 = line(" HB2", "ALA"), ca = line(" CA ", "ALA"), cb = line(" CB ", "ALA");
  ASSERT_FALSE(hb2.empty() || ca.empty() || cb.empty()) << entry;
  std::string renumbered = hb2, moved = cb;
  renumbered[25] = '2';       // the glycine's number
  moved.replace(30, 8, "  20.000");  // the same name far from its residue
  struct Case {
    const char* name;
    std::string text;
    int32_t warning;  // the warning that names what was left out, or 0
  };
  const Case cases[] = {
      {"a hydrogen carrying the next residue's number", replaced(hb2, renumbered), 0},
      {"an atom record given twice", replaced(ca, ca + ca), kWarnPdbRepeatedAtoms},
      {"an atom record given again far from its residue", replaced(cb, cb + moved), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.text.empty());
    Recorder recorder;
    ASSERT_EQ(Read(c.text, &recorder), 1) << lastError_;
    if (c.warning != 0) {
      const auto warned = std::find_if(recorder.statuses.begin(), recorder.statuses.end(),
                                       [&c](const auto& s) { return s.first == c.warning; });
      ASSERT_NE(warned, recorder.statuses.end());
      EXPECT_NE(warned->second.find("CA of ALA 1"), std::string::npos) << warned->second;
    }
    const int32_t atoms = CountAtomsInNode(GetWorkspace());
    char* written = WriteKvnToMemory(nullptr, "entry");
    const std::string saved = written;
    FreeMemory(written);
    EmptyCurrentSystem();
    Recorder again;
    EXPECT_EQ(RaisedBy([&] { ReadKvnFromMemory(saved.c_str(), "entry.kvn", 0, again); }), 0) << saved;
    EXPECT_EQ(CountAtomsInNode(GetWorkspace()), atoms);
    EmptyCurrentSystem();
  }
  // A mutation run's find in pymol's helix_amber.pdb: a hydrogen of cystine
  // B 2 with an insertion code, a residue of its own amid its cystine, which
  // the completion joins to atoms of two molecules.
  const std::string helix = ReadFile("/usr/share/pymol/test/dat/helix_amber.pdb");
  if (helix.empty()) GTEST_SKIP() << "pymol-data is not installed (deps/debian.txt lists it)";
  const std::string hb2Line = "ATOM    382 HB2  CYX B   2 ";
  std::string damaged = helix;
  const size_t at = damaged.find(hb2Line);
  ASSERT_NE(at, std::string::npos);
  damaged[at + hb2Line.size() - 1] = 'A';
  ASSERT_EQ(Read(damaged), 1) << lastError_;
  const int32_t atoms = CountAtomsInNode(GetWorkspace());
  char* written = WriteKvnToMemory(nullptr, "entry");
  const std::string saved = written;
  FreeMemory(written);
  EmptyCurrentSystem();
  Recorder again;
  EXPECT_EQ(RaisedBy([&] { ReadKvnFromMemory(saved.c_str(), "entry.kvn", 0, again); }), 0);
  EXPECT_EQ(CountAtomsInNode(GetWorkspace()), atoms);
}

TEST_F(PdbTest, DamagedInputNeverCrashesTheReader) {
  const std::string good = Dipeptide() + "CONECT    1    2\nSSBOND   1 CYS A   10    CYS B   20\n";
  std::mt19937 random(1234);
  for (int round = 0; round < 60; ++round) {
    std::string text = good;
    for (int k = 0; k < 6; ++k) {
      const size_t at = random() % text.size();
      text[at] = static_cast<char>(random() % 256);
    }
    if (round % 7 == 0) text.resize(random() % text.size());
    Read(text);
    EmptyCurrentSystem();
  }
}

}  // namespace

// ChemDraw connection tables in the running program: a 120-atom table, whose
// bonds name atoms of three digits, is opened whole, typed and computed, and
// written back as the same table; a system too large for the table's columns
// is refused with the converter's reason and the name of the file the user
// chose, and nothing is written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script_answers.h"

namespace {

namespace fs = std::filesystem;

std::string AtomLine(double x, double y, double z, const char* symbol) {
  char line[64];
  std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %s\n", x, y, z, symbol);
  return line;
}

std::string BondLine(int first, int second) {
  char line[32];
  std::snprintf(line, sizeof line, "%3d%3d  1  1\n", first, second);
  return line;
}

// 1-Nonatriacontanol, C39H79OH, 120 atoms: an all-trans chain of carbons
// (atoms 1-39) ending in the oxygen (40), then the hydrogens (41-120), each
// carbon's two out of the chain's plane, the methyl's third along the chain
// and the hydroxyl's last.
std::string Nonatriacontanol() {
  std::string atoms, bonds;
  double x[40], y[40];
  for (int k = 0; k < 40; ++k) {
    x[k] = 1.261 * k - (k == 39 ? 0.082 : 0.0);
    y[k] = k % 2 == 1 ? 0.867 - (k == 39 ? 0.057 : 0.0) : 0.0;
    atoms += AtomLine(x[k], y[k], 0.0, k == 39 ? "O" : "C");
    if (k > 0) bonds += BondLine(k, k + 1);
  }
  int next = 41;
  for (int k = 0; k < 39; ++k) {
    const double out = k % 2 == 1 ? 0.629 : -0.629;
    for (double side : {0.890, -0.890}) {
      atoms += AtomLine(x[k], y[k] + out, side, "H");
      bonds += BondLine(k + 1, next++);
    }
  }
  atoms += AtomLine(x[0] - 1.028, 0.363, 0.0, "H");
  bonds += BondLine(1, next++);
  atoms += AtomLine(x[39] + 0.905, y[39] - 0.320, 0.0, "H");
  bonds += BondLine(40, next++);
  return "1-nonatriacontanol\n 120 119\n" + atoms + bonds;
}

// The lines of a table after its name line, its bonds (which the program
// lists atom by atom) sorted.
std::vector<std::string> TableLines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  lines.push_back(line);
  const int atoms = std::atoi(line.c_str());
  while (std::getline(in, line)) lines.push_back(line);
  if (static_cast<int>(lines.size()) > atoms + 1) std::sort(lines.begin() + atoms + 1, lines.end());
  return lines;
}

// RDKit's MMFF94 energy of a MOL file, printed; exit status 3 without RDKit.
constexpr const char* kReference =
    "import sys\n"
    "try:\n"
    "    from rdkit import Chem\n"
    "    from rdkit.Chem import AllChem\n"
    "except ImportError:\n"
    "    sys.exit(3)\n"
    "m = Chem.MolFromMolFile(sys.argv[1], removeHs=False)\n"
    "p = AllChem.MMFFGetMoleculeProperties(m)\n"
    "print('%.8f' % AllChem.MMFFGetMoleculeForceField(m, p).CalcEnergy())\n";

class ChemDrawTablesInTheProgram : public startup_scripts::ScriptInAFolder {
 protected:
  ChemDrawTablesInTheProgram() : ScriptInAFolder("chemdraw") {}

  // The "name = value" answers of the script's output file.
  std::map<std::string, std::string> Answers(const std::string& name) {
    std::map<std::string, std::string> values;
    std::istringstream in(Read(name));
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return values;
  }

  // RDKit's energy of the file; NaN when RDKit is not installed.
  double RdkitEnergy(const std::string& mol) {
    Write("reference.py", kReference);
    const int status = std::system(("/usr/bin/python3 " + (folder_ / "reference.py").string() + " " +
                                    (folder_ / mol).string() + " > " + (folder_ / "reference.txt").string())
                                       .c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nan("");
    EXPECT_EQ(status, 0) << "the reference script failed";
    double energy = std::nan("");
    std::istringstream(Read("reference.txt")) >> energy;
    return energy;
  }
};

// The table is one molecule of 120 atoms; Orvel+ types every atom and its
// single point is RDKit's MMFF94 energy of the same atoms and bonds (a bond
// lost to the run-together columns would leave atoms untyped or change the
// energy); written back, the table holds the atoms and the bonds of the file
// that was read, the bonds listed atom by atom.
TEST_F(ChemDrawTablesInTheProgram, A120AtomTableOpensWholeComputesAndIsWrittenBackTheSame) {
  const std::string table = Nonatriacontanol();
  Write("chain.chm", table);
  ASSERT_EQ(Run("ofile-open " + Quoted("out.txt") + "\n"
                "file-format = chm\nopen-file " + Quoted("chain.chm") + "\n"
                "molecule-count?\natom-count?\n"
                "molecular-mechanics-method = orvel+\nmenu-build-calculate-types\n"
                "do-single-point\ntotal-energy?\n"
                "write-file " + Quoted("back.chm") + "\n"
                "file-format = mol\nwrite-file " + Quoted("chain.mol") + "\n"
                "file-format = kvn\nwrite-file " + Quoted("chain.kvn") + "\n"
                "ofile-close\n"),
            0)
      << errors_;
  const auto answers = Answers("out.txt");
  ASSERT_EQ(answers.count("molecule-count"), 1u) << Read("out.txt") << errors_;
  EXPECT_EQ(answers.at("molecule-count"), "1");
  EXPECT_EQ(answers.at("atom-count(1)"), "120");
  const std::string back = Read("back.chm");
  EXPECT_EQ(TableLines(back), TableLines(table)) << back;
  for (const char* bond : {" 39 40  1  1\n", " 30100  1  1\n", " 40120  1  1\n"})
    EXPECT_NE(back.find(bond), std::string::npos) << "a bond with three-digit atoms: " << bond;
  std::istringstream kvn(Read("chain.kvn"));
  int atoms = 0, untyped = 0;
  for (std::string line; std::getline(kvn, line);) {
    std::istringstream words(line);
    std::string word, number, name, element, type;
    if (!(words >> word >> number >> name >> element >> type) || word != "atom") continue;
    ++atoms;
    untyped += type == "**" ? 1 : 0;
  }
  EXPECT_EQ(atoms, 120);
  EXPECT_EQ(untyped, 0);
  ASSERT_EQ(answers.count("total-energy"), 1u) << errors_;
  const double energy = std::strtod(answers.at("total-energy").c_str(), nullptr);
  const double reference = RdkitEnergy("chain.mol");
  if (std::isnan(reference)) GTEST_SKIP() << "RDKit (python3-rdkit) is not installed: the energy was not compared";
  EXPECT_NEAR(energy, reference, 1e-4 * std::fabs(reference) + 1e-4);
}

// A chain of 1200 carbons, read from a table written in words: saving it as a
// table is refused, the warning gives the converter's reason and the error
// names the file the script asked for; no file is left behind.
TEST_F(ChemDrawTablesInTheProgram, ASystemTooLargeForTheTableIsRefusedSayingWhyAndWritesNothing) {
  std::string words = "long chain\n1200 1199\n";
  for (int i = 0; i < 1200; ++i) words += std::to_string(1.5 * i) + (i % 2 ? " 0.8" : " 0") + " 0 C\n";
  for (int i = 1; i < 1200; ++i) words += std::to_string(i) + " " + std::to_string(i + 1) + " 1 1\n";
  Write("long.chm", words);
  ASSERT_EQ(Run("ofile-open " + Quoted("out.txt") + "\nignore-errors = yes\n"
                "file-format = chm\nopen-file " + Quoted("long.chm") + "\natom-count?\n"
                "write-file " + Quoted("long-back.chm") + "\n"
                "ofile-close\n"),
            0)
      << errors_;
  EXPECT_EQ(Answers("out.txt")["atom-count(1)"], "1200");
  EXPECT_NE(errors_.find("The converter said: A ChemDraw table holds at most 999 atoms, and the system has 1200"),
            std::string::npos)
      << errors_;
  EXPECT_NE(errors_.find("The converter could not write \"" + (folder_ / "long-back.chm").string() + "\"."),
            std::string::npos)
      << errors_;
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find("long-back"), std::string::npos) << entry.path();
}

}  // namespace

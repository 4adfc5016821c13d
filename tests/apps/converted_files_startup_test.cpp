// Files read through a converter library in the running program.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "script_answers.h"

namespace {

// Runs a script in the program, reads its answers back from a text file, and checks how a MOL
// molecule is typed on opening. The answers come as "name = value" lines, which the fixture turns
// into a map; the molecules the script saves are read back as text and their atom lines compared.
// The order of statements matters, since one save comes before the types are calculated and one
// after.
class ConvertedFilesInTheProgram : public startup_scripts::ScriptInAFolder {
 protected:
  ConvertedFilesInTheProgram() : ScriptInAFolder("converted") {}

  // Runs the lines with their answers written to a file; the answers by name.
  std::map<std::string, std::string> Answers(const std::string& body, std::string* all) {
    Run("ofile-open " + Quoted("out.txt") + "\nignore-errors = yes\n" + body + "ofile-close\n");
    *all = Read("out.txt");
    std::map<std::string, std::string> values;
    std::istringstream in(*all);
    for (std::string line; std::getline(in, line);) {
      // For "molecular-mechanics-method = amber" the separator is found at 26, so the name is the
      // first 26 characters and the value starts at 29. Lines without it are skipped, and a
      // repeated name keeps its last value.
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return values;
  }
};

// A MOL file names no force field and no types: opening it under AMBER keeps
// AMBER and types the atoms as Calculate Types would.
TEST_F(ConvertedFilesInTheProgram, AMolFileOpensUnderTheUsersForceFieldWithItsAtomsTyped) {
  // V2000 columns have fixed widths, so the spacing counts; the counts line (9 atoms, 8 bonds)
  // must match the rows below it.
  Write("ethanol.mol",
        "ethanol\n  test\n\n  9  8  0  0  0  0  0  0  0  0999 V2000\n"
        "   -0.0013    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.5108    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.9884    1.3463    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "   -0.3837   -1.0224    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "   -0.3837    0.5112   -0.8854 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "   -0.3837    0.5112    0.8854 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.8938   -0.5112    0.8854 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.8938   -0.5112   -0.8854 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    2.9484    1.3189    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2  1  0\n  2  3  1  0\n  1  4  1  0\n  1  5  1  0\n  1  6  1  0\n  2  7  1  0\n  2  8  1  0\n"
        "  3  9  1  0\nM  END\n");
  std::string all;
  // The first save precedes the calculation, so its types come from opening alone.
  auto v = Answers("molecular-mechanics-method = amber\nfile-format = mol\nopen-file " + Quoted("ethanol.mol") +
                       "\nmolecular-mechanics-method?\nfile-format = kvn\nwrite-file " + Quoted("opened.kvn") +
                       "\nmenu-build-calculate-types\nwrite-file " + Quoted("typed.kvn") + "\n",
                   &all);
  EXPECT_EQ(v["molecular-mechanics-method"], "amber") << all << errors_;
  auto types = [&](const std::string& file) {
    std::istringstream in(Read(file));
    std::string line, out;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word, number, name, element, type;
      // Lines with fewer than five words fail the extraction and add nothing.
      if (words >> word >> number >> name >> element >> type && word == "atom") out += type + " ";
    }
    return out;
  };
  const std::string opened = types("opened.kvn");
  EXPECT_EQ(opened.find("**"), std::string::npos) << opened;
  EXPECT_EQ(opened, types("typed.kvn"));
  // Two empty type lists would pass both checks above; this one needs a real type.
  EXPECT_NE(opened.find("OH"), std::string::npos) << opened;
  EXPECT_NE(Read("opened.kvn").find("forcefield amber"), std::string::npos) << Read("opened.kvn");
}

}  // namespace

// A piece of a real entry (1a0q: two chains, a zinc ion bound to each by
// CONECT, a ligand and crystal waters) opened and written back through the
// running program: the written file keeps the entry's order of residues and
// TER records, reads back to the same file, and the waters' added hydrogens
// keep clear of the atoms around them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

namespace {

namespace fs = std::filesystem;

struct Written {
  std::vector<std::string> residues;  // "CHAIN NAME NUMBER" once per residue, "TER" for a TER line
  struct Atom {
    std::string residue, name, element;
    double x, y, z;
  };
  std::vector<Atom> atoms;
  std::string text;
};

Written ReadWritten(const fs::path& path) {
  Written out;
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  out.text = all.str();
  std::istringstream lines(out.text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("TER", 0) == 0) out.residues.push_back("TER");
    if (line.rfind("ATOM  ", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
    line.resize(80, ' ');
    auto trimmed = [](std::string text) {
      text.erase(0, text.find_first_not_of(' '));
      text.erase(text.find_last_not_of(' ') + 1);
      return text;
    };
    const std::string residue =
        line.substr(21, 1) + " " + trimmed(line.substr(17, 3)) + " " + trimmed(line.substr(22, 5));
    if (out.residues.empty() || out.residues.back() != residue) out.residues.push_back(residue);
    out.atoms.push_back({residue, trimmed(line.substr(12, 4)), trimmed(line.substr(76, 2)),
                         std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))});
  }
  return out;
}

TEST(ProteinEntryOrder, BondedIonsALigandAndWatersAreWrittenInTheEntrysOrder) {
  const std::string entry = std::string(QUELMAR_TEST_DATA) + "/pdb/hetero_groups_and_waters.pdb";
  char pattern[] = "/tmp/quelmar-entry-order-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  const fs::path first = folder / "first.pdb", second = folder / "second.pdb", script = folder / "run.scr";
  std::ofstream(script) << "file-format = pdb\nopen-file \"" << entry << "\"\n"
                        << "file-format = pdb\nwrite-file \"" << first.string() << "\"\n"
                        << "menu-file-new\nfile-format = pdb\nopen-file \"" << first.string() << "\"\n"
                        << "file-format = pdb\nwrite-file \"" << second.string() << "\"\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  ::testing::internal::CaptureStderr();
  const int code = RunQuelmarApp(3, argv);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << errors;
  const Written written = ReadWritten(first);
  const Written again = ReadWritten(second);
  fs::remove_all(folder);

  const std::vector<std::string> order = {
      "L ASP 184", "L GLU 185", "L TYR 186", "TER",       "H ASP 31",  "H HIS 32",  "H VAL 33",
      "TER",       "L ZN 214",  "H ZN 212",  "H HEP 214", "L HOH 225", "L HOH 228"};
  EXPECT_EQ(written.residues, order) << written.text;
  EXPECT_EQ(again.text, written.text) << "read back and written again";

  // Every added water hydrogen keeps clear of the carbons around it.
  int waterHydrogens = 0;
  for (const Written::Atom& h : written.atoms) {
    if (h.residue.find("HOH") == std::string::npos || h.element != "H") continue;
    ++waterHydrogens;
    for (const Written::Atom& x : written.atoms) {
      if (x.element != "C") continue;
      const double d = std::sqrt((h.x - x.x) * (h.x - x.x) + (h.y - x.y) * (h.y - x.y) + (h.z - x.z) * (h.z - x.z));
      EXPECT_GE(d, 2.5) << h.residue << " " << h.name << " against " << x.residue << " " << x.name;
    }
  }
  EXPECT_EQ(waterHydrogens, 4) << written.text;
}

}  // namespace

// A piece of a real entry (1a0q: two chains, a zinc ion bound to each by
// CONECT, a ligand and crystal waters) opened and written back through the
// running program: the written file keeps the entry's order of residues and
// TER records, reads back to the same file, also after it was saved as a
// workspace file, and the waters' added hydrogens keep clear of the atoms
// around them. Small molecules as RDKit writes them as PDB files are typed
// from the bond orders of their CONECT records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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

// A fresh folder for one test's files, removed with it.
class EntryFolder {
 public:
  EntryFolder() {
    char pattern[] = "/tmp/quelmar-entry-order-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~EntryFolder() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  bool Made() const { return !path_.empty(); }

  // Runs the script headless in the program; its exit code, and what it
  // printed on the error stream in `errors`.
  int Run(const std::string& body, std::string* errors) const {
    const fs::path script = path_ / "run.scr";
    std::ofstream(script) << body;
    std::string path = script.string();
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    ::testing::internal::CaptureStderr();
    const int code = RunQuelmarApp(3, argv);
    *errors = ::testing::internal::GetCapturedStderr();
    return code;
  }

 private:
  fs::path path_;
};

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

const std::string kEntry = std::string(QUELMAR_TEST_DATA) + "/pdb/hetero_groups_and_waters.pdb";
const std::vector<std::string> kEntryOrder = {
    "L ASP 184", "L GLU 185", "L TYR 186", "TER",       "H ASP 31",  "H HIS 32",  "H VAL 33",
    "TER",       "L ZN 214",  "H ZN 212",  "H HEP 214", "L HOH 225", "L HOH 228"};

TEST(ProteinEntryOrder, BondedIonsALigandAndWatersAreWrittenInTheEntrysOrder) {
  EntryFolder folder;
  ASSERT_TRUE(folder.Made());
  const fs::path first = folder / "first.pdb", second = folder / "second.pdb";
  std::string errors;
  ASSERT_EQ(folder.Run("file-format = pdb\nopen-file \"" + kEntry + "\"\n" +
                           "file-format = pdb\nwrite-file " + Quoted(first) + "\n" +
                           "menu-file-new\nfile-format = pdb\nopen-file " + Quoted(first) + "\n" +
                           "file-format = pdb\nwrite-file " + Quoted(second) + "\n",
                       &errors),
            0)
      << errors;
  const Written written = ReadWritten(first);
  const Written again = ReadWritten(second);

  EXPECT_EQ(written.residues, kEntryOrder) << written.text;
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

// The entry saved as a workspace file, opened again and written as PDB: the
// same file as the entry gave before it was saved, the ions and the ligand
// after both chains as the entry has them (not beside the residues their
// bonds tie them to).
TEST(ProteinEntryOrder, AnEntrySavedAsAWorkspaceFileIsWrittenBackInItsOrder) {
  EntryFolder folder;
  ASSERT_TRUE(folder.Made());
  const fs::path before = folder / "before.pdb", saved = folder / "saved.kvn", after = folder / "after.pdb";
  std::string errors;
  ASSERT_EQ(folder.Run("file-format = pdb\nopen-file \"" + kEntry + "\"\n" +
                           "file-format = pdb\nwrite-file " + Quoted(before) + "\n" +
                           "file-format = kvn\nwrite-file " + Quoted(saved) + "\n" +
                           "menu-file-new\nfile-format = kvn\nopen-file " + Quoted(saved) + "\n" +
                           "file-format = pdb\nwrite-file " + Quoted(after) + "\n",
                       &errors),
            0)
      << errors;
  const Written written = ReadWritten(after);
  const Written unsaved = ReadWritten(before);
  EXPECT_EQ(written.residues, kEntryOrder) << written.text;
  // The same atoms in the same places (the workspace file keeps seven
  // digits: a last decimal may round the other way).
  ASSERT_EQ(written.atoms.size(), unsaved.atoms.size()) << written.text;
  for (size_t i = 0; i < written.atoms.size(); ++i) {
    const Written::Atom &a = written.atoms[i], &b = unsaved.atoms[i];
    EXPECT_EQ(a.residue + " " + a.name, b.residue + " " + b.name) << "atom " << i + 1;
    EXPECT_LE(std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)}), 0.0015)
        << a.residue << " " << a.name;
  }
  auto records = [](const std::string& text) {
    std::string kept;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("TER", 0) == 0 || line.rfind("CONECT", 0) == 0) kept += line + "\n";
    return kept;
  };
  EXPECT_EQ(records(written.text), records(unsaved.text)) << "TER and CONECT records";
}

// The atom types of a native file, in atom order.
std::string TypesOf(const fs::path& path) {
  std::ifstream in(path);
  std::string types;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word, number, name, element, type;
    if (words >> word >> number >> name >> element >> type && word == "atom") types += type + " ";
  }
  return types;
}

// Small molecules written by RDKit as PDB files (HETATM records, a double
// bond's pair listed twice in the CONECT records) are typed under AMBER and
// Orvel+ as the same molecules read from RDKit's MOL files: aromatic rings
// (a benzene, a pyridine, caffeine's imidazole, an isoxazole) as aromatic,
// carbonyls as carbonyls. Read with single bonds only, every ring carbon
// would be an sp3 carbon.
TEST(ProteinEntryOrder, SmallMoleculesWithConectBondOrdersAreTypedAsTheirMolFiles) {
  EntryFolder folder;
  ASSERT_TRUE(folder.Made());
  const std::string data = std::string(QUELMAR_TEST_DATA) + "/pdb/small_molecules/";
  const char* molecules[] = {"aspirin", "caffeine", "nicotine", "sulfamethoxazole"};
  const char* forceFields[] = {"amber", "orvel+"};
  std::string body;
  for (const char* molecule : molecules)
    for (const char* format : {"pdb", "mol"}) {
      body += std::string("menu-file-new\nfile-format = ") + format + "\nopen-file \"" + data + molecule + "." +
              format + "\"\n";
      for (const char* forceField : forceFields)
        body += std::string("molecular-mechanics-method = ") + forceField +
                "\nmenu-build-calculate-types\nfile-format = kvn\nwrite-file " +
                Quoted(folder / (std::string(molecule) + "-" + format + "-" + forceField + ".kvn")) + "\n";
    }
  std::string errors;
  ASSERT_EQ(folder.Run(body, &errors), 0) << errors;
  for (const char* molecule : molecules)
    for (const char* forceField : forceFields) {
      SCOPED_TRACE(std::string(molecule) + " under " + forceField);
      const std::string fromPdb = TypesOf(folder / (std::string(molecule) + "-pdb-" + forceField + ".kvn"));
      ASSERT_FALSE(fromPdb.empty()) << errors;
      EXPECT_EQ(fromPdb, TypesOf(folder / (std::string(molecule) + "-mol-" + forceField + ".kvn")));
    }
}

}  // namespace

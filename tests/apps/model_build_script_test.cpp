// Model Build in the running program: a script draws ethanol atom by atom
// (every atom made at the origin), builds it and saves it; the saved file
// must hold a sound 3-D molecule with its hydrogens.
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

struct SavedAtom {
  std::string element;
  double x = 0, y = 0, z = 0;
  std::vector<int> neighbours;  // atom numbers
};

// The atoms of the first molecule of a native text, by number.
std::map<int, SavedAtom> AtomsOf(const std::string& text) {
  std::map<int, SavedAtom> atoms;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string word, name, type, mark;
    int number = 0, count = 0;
    double charge = 0;
    SavedAtom atom;
    if (!(fields >> word) || word != "atom") continue;
    fields >> number >> name >> atom.element >> type >> mark >> charge >> atom.x >> atom.y >> atom.z >> count;
    for (int i = 0; i < count; ++i) {
      int other = 0;
      std::string order;
      fields >> other >> order;
      atom.neighbours.push_back(other);
    }
    atoms[number] = atom;
  }
  return atoms;
}

double Distance(const SavedAtom& a, const SavedAtom& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

double AngleDegrees(const SavedAtom& a, const SavedAtom& centre, const SavedAtom& c) {
  const double ux = a.x - centre.x, uy = a.y - centre.y, uz = a.z - centre.z;
  const double vx = c.x - centre.x, vy = c.y - centre.y, vz = c.z - centre.z;
  const double cosine = (ux * vx + uy * vy + uz * vz) /
                        (std::sqrt(ux * ux + uy * uy + uz * uz) * std::sqrt(vx * vx + vy * vy + vz * vz));
  return std::acos(cosine) * 180.0 / 3.14159265358979323846;
}

// Textbook single-bond lengths (Angstrom) of the pairs in ethanol.
double ExpectedLength(const std::string& a, const std::string& b) {
  const std::string pair = a < b ? a + b : b + a;
  if (pair == "CC") return 1.53;
  if (pair == "CO") return 1.43;
  if (pair == "CH") return 1.09;
  if (pair == "HO") return 0.96;
  return 0.0;
}

TEST(ModelBuildInTheProgram, AScriptDrawsBuildsAndSavesEthanol) {
  const fs::path folder = fs::temp_directory_path() / ("quelmar-build-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path saved = folder / "ethanol.kvn";
  const fs::path script = folder / "build.scr";
  std::ofstream(script) << "create-atom 6\ncreate-atom 6\nset-bond 1 1 1 2 single\n"
                           "create-atom 8\nset-bond 2 1 1 2 single\n"
                           "menu-build-model-build\n"
                           "write-file \"" << saved.string() << "\"\n";
  char program[] = "quelmar";
  char headless[] = "-headless";
  std::string path = script.string();
  char* argv[] = {program, headless, path.data(), nullptr};
  ASSERT_EQ(RunQuelmarApp(3, argv), 0);
  std::ifstream in(saved);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove_all(folder);

  std::map<int, SavedAtom> atoms = AtomsOf(text.str());
  std::map<std::string, int> formula;
  for (const auto& [number, atom] : atoms) ++formula[atom.element];
  EXPECT_EQ(formula["C"], 2) << text.str();
  EXPECT_EQ(formula["O"], 1);
  EXPECT_EQ(formula["H"], 6);
  for (const auto& [number, atom] : atoms) {
    for (int other : atom.neighbours) {
      ASSERT_EQ(atoms.count(other), 1u);
      EXPECT_NEAR(Distance(atom, atoms[other]), ExpectedLength(atom.element, atoms[other].element), 0.1)
          << atom.element << number << "-" << atoms[other].element << other;
    }
    if (atom.element == "C")
      for (size_t i = 0; i < atom.neighbours.size(); ++i)
        for (size_t j = i + 1; j < atom.neighbours.size(); ++j)
          EXPECT_NEAR(AngleDegrees(atoms[atom.neighbours[i]], atom, atoms[atom.neighbours[j]]), 109.5, 8.0);
  }
  // No two atoms that are not bonded sit closer than 1.5 Angstrom.
  for (const auto& [i, a] : atoms)
    for (const auto& [j, b] : atoms) {
      if (j <= i) continue;
      bool bonded = false;
      for (int n : a.neighbours) bonded = bonded || n == j;
      if (!bonded) EXPECT_GT(Distance(a, b), 1.5) << i << " and " << j;
    }
}

}  // namespace

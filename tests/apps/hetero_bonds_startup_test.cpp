// Model Build of drug molecules drawn flat, in the running program: a script
// opens a MOL drawing (ring bonds in alternating single and double bonds, as
// drawing programs write them), builds it and saves it. Every bond of the
// saved molecule that joins a nitrogen or an oxygen to a heavy atom lies
// within 0.05 A of the length MMFF94 gives it (RDKit's optimised conformer,
// measured once): caffeine's imidazole and imide bonds, nifedipine's nitro
// group on its ring, its enamine and its esters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

namespace hetero_bonds_startup_test {

namespace {

namespace fs = std::filesystem;

struct DrawnAtom {
  const char* element;
  double x, y;
  int charge;
};

struct DrawnBond {
  int a, b, order;  // atom numbers from 1
};

struct ExpectedBond {
  int a, b;
  double mmff94;
};

struct Case {
  const char* name;
  std::vector<DrawnAtom> atoms;
  std::vector<DrawnBond> bonds;
  std::vector<ExpectedBond> expected;
};

std::string MolText(const Case& c) {
  std::ostringstream out;
  out << c.name << "\n  drawn\n\n";
  char line[128];
  std::snprintf(line, sizeof line, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", c.atoms.size(), c.bonds.size());
  out << line;
  for (const DrawnAtom& a : c.atoms) {
    std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", a.x, a.y, 0.0,
                  a.element);
    out << line;
  }
  for (const DrawnBond& b : c.bonds) {
    std::snprintf(line, sizeof line, "%3d%3d%3d  0\n", b.a, b.b, b.order);
    out << line;
  }
  for (size_t i = 0; i < c.atoms.size(); ++i) {
    if (c.atoms[i].charge == 0) continue;
    std::snprintf(line, sizeof line, "M  CHG  1 %3zu %3d\n", i + 1, c.atoms[i].charge);
    out << line;
  }
  out << "M  END\n";
  return out.str();
}

struct SavedAtom {
  std::string element;
  double x = 0, y = 0, z = 0;
};

std::vector<SavedAtom> ReadMolAtoms(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(lines, line);
  std::getline(lines, line);
  const int count = std::stoi(line.substr(0, 3));
  std::vector<SavedAtom> atoms;
  for (int i = 0; i < count && std::getline(lines, line); ++i) {
    SavedAtom atom;
    std::istringstream fields(line);
    fields >> atom.x >> atom.y >> atom.z >> atom.element;
    atoms.push_back(atom);
  }
  return atoms;
}

double Distance(const SavedAtom& a, const SavedAtom& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Opens the drawing, builds it and saves it; the saved text and everything
// the program printed.
void BuildAndSave(const Case& c, std::string* saved, std::string* printed) {
  const fs::path folder = fs::temp_directory_path() / ("quelmar-hetero-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string name = c.name;
  const fs::path input = folder / (name + ".mol"), output = folder / (name + "_built.mol"), script = folder / "build.scr";
  std::ofstream(input) << MolText(c);
  std::ofstream(script) << "file-format = mol\nopen-file \"" << input.string() << "\"\nmenu-build-model-build\n"
                        << "file-format = mol\nwrite-file \"" << output.string() << "\"\n";
  char program[] = "quelmar";
  char headless[] = "-headless";
  std::string path = script.string();
  char* argv[] = {program, headless, path.data(), nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = RunQuelmarApp(3, argv);
  *printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  *saved = text.str();
  fs::remove_all(folder);
  ASSERT_EQ(code, 0) << *printed;
}

const Case kCaffeine{
    "caffeine",
    {{"C", 3.3789, -1.3434, 0}, {"N", 2.4408, -0.1729, 0}, {"C", 2.8364, 1.2740, 0}, {"N", 1.5825, 2.0973, 0},
     {"C", 0.4120, 1.1592, 0}, {"C", 0.9425, -0.2439, 0}, {"C", -0.0074, -1.4048, 0}, {"O", 0.5231, -2.8079, 0},
     {"N", -1.4877, -1.1627, 0}, {"C", -2.4375, -2.3236, 0}, {"C", -2.0182, 0.2404, 0}, {"O", -3.4985, 0.4825, 0},
     {"N", -1.0683, 1.4013, 0}, {"C", -1.5988, 2.8044, 0}},
    {{1, 2, 1}, {2, 3, 1}, {3, 4, 2}, {4, 5, 1}, {5, 6, 2}, {6, 7, 1}, {7, 8, 2}, {7, 9, 1}, {9, 10, 1}, {9, 11, 1},
     {11, 12, 2}, {11, 13, 1}, {13, 14, 1}, {6, 2, 1}, {13, 5, 1}},
    // N7-C8 of the imidazole ring is atoms 2-3.
    {{1, 2, 1.441}, {2, 3, 1.370}, {3, 4, 1.318}, {4, 5, 1.362}, {7, 8, 1.227}, {7, 9, 1.398}, {9, 10, 1.450},
     {9, 11, 1.411}, {11, 12, 1.235}, {11, 13, 1.395}, {13, 14, 1.451}, {6, 2, 1.365}, {13, 5, 1.374}},
};

const Case kNifedipine{
    "nifedipine",
    {{"C", -5.5717, -0.4564, 0}, {"O", -4.3862, 0.4627, 0}, {"C", -2.9975, -0.1044, 0}, {"O", -2.7943, -1.5905, 0},
     {"C", -1.8121, 0.8147, 0},  {"C", -2.0153, 2.3009, 0}, {"C", -3.4040, 2.8680, 0}, {"N", -0.8299, 3.2200, 0},
     {"C", 0.5588, 2.6529, 0},   {"C", 1.7442, 3.5720, 0},  {"C", 0.7620, 1.1667, 0},  {"C", 2.1507, 0.5996, 0},
     {"O", 2.4466, -0.1406, 0},  {"O", 3.3361, 1.5187, 0},  {"C", 4.7248, 0.9517, 0},  {"C", -0.4234, 0.2476, 0},
     {"C", -0.2202, -1.2385, 0}, {"C", -1.4056, -2.1576, 0}, {"C", -1.2024, -3.6438, 0}, {"C", 0.1863, -4.2109, 0},
     {"C", 1.3717, -3.2918, 0},  {"C", 1.1685, -1.8056, 0}, {"N", 2.3539, -0.8865, 1}, {"O", 2.5164, 0.6047, 0},
     {"O", 3.7426, -1.4536, -1}},
    {{1, 2, 1},   {2, 3, 1},   {3, 4, 2},   {3, 5, 1},   {5, 6, 2},   {6, 7, 1},   {6, 8, 1},
     {8, 9, 1},   {9, 10, 1},  {9, 11, 2},  {11, 12, 1}, {12, 13, 2}, {12, 14, 1}, {14, 15, 1},
     {11, 16, 1}, {16, 17, 1}, {17, 18, 2}, {18, 19, 1}, {19, 20, 2}, {20, 21, 1}, {21, 22, 2},
     {22, 23, 1}, {23, 24, 2}, {23, 25, 1}, {16, 5, 1},  {22, 17, 1}},
    // The aryl C-NO2 bond is atoms 22-23; the enamine's C-N-C atoms 6-8-9.
    {{1, 2, 1.427}, {2, 3, 1.354}, {3, 4, 1.221}, {6, 8, 1.388}, {8, 9, 1.388}, {12, 13, 1.221}, {12, 14, 1.356},
     {14, 15, 1.428}, {22, 23, 1.460}, {23, 24, 1.238}, {23, 25, 1.238}},
};

TEST(HeteroBondsInTheProgram, FlatDrugDrawingsAreBuiltWithTheirNitrogenAndOxygenBondLengths) {
  for (const Case* c : {&kCaffeine, &kNifedipine}) {
    std::string saved, printed;
    BuildAndSave(*c, &saved, &printed);
    const std::vector<SavedAtom> atoms = ReadMolAtoms(saved);
    ASSERT_GE(atoms.size(), c->atoms.size()) << c->name << "\n" << saved;
    // The drawing's atoms come first in the saved file, in its order.
    for (size_t i = 0; i < c->atoms.size(); ++i) ASSERT_EQ(atoms[i].element, c->atoms[i].element) << c->name << i;
    double height = 0.0;
    for (const SavedAtom& a : atoms) height = std::max(height, std::fabs(a.z));
    EXPECT_GT(height, 0.3) << c->name << ": the molecule stayed flat";
    for (const ExpectedBond& b : c->expected)
      EXPECT_NEAR(Distance(atoms[b.a - 1], atoms[b.b - 1]), b.mmff94, 0.05)
          << c->name << ": bond " << b.a << "-" << b.b << " (" << c->atoms[b.a - 1].element
          << c->atoms[b.b - 1].element << ")";
  }
}

}  // namespace

}  // namespace hetero_bonds_startup_test

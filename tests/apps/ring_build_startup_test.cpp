// Model Build of ring systems in the running program: a script opens a flat
// drawing from a MOL file, builds it and saves it. Adamantane and a steroid
// skeleton come out with sound bonds and no atoms on top of each other;
// cubane, which the builder still cannot lay out from its drawing, is saved
// as built and the user is told which atoms are wrong instead of being told
// the build succeeded.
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

namespace ring_build_startup_test {

namespace {

namespace fs = std::filesystem;

struct Drawing {
  std::vector<std::pair<double, double>> atoms;  // carbons, flat
  std::vector<std::pair<int, int>> bonds;        // atom numbers from 1
};

std::string MolText(const Drawing& d) {
  std::ostringstream out;
  out << "\n  drawn\n\n";
  char line[128];
  std::snprintf(line, sizeof line, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", d.atoms.size(), d.bonds.size());
  out << line;
  for (auto [x, y] : d.atoms) {
    std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0  0  0  0\n", x, y, 0.0);
    out << line;
  }
  for (auto [a, b] : d.bonds) {
    std::snprintf(line, sizeof line, "%3d%3d  1  0\n", a, b);
    out << line;
  }
  out << "M  END\n";
  return out.str();
}

struct Atom {
  double x = 0, y = 0, z = 0;
  bool heavy = false;
};

// The atoms and bonds of a saved MOL file.
void ReadMol(const std::string& text, std::vector<Atom>* atoms, std::vector<std::pair<int, int>>* bonds) {
  std::istringstream lines(text);
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(lines, line);
  std::getline(lines, line);
  const int atomCount = std::stoi(line.substr(0, 3)), bondCount = std::stoi(line.substr(3, 3));
  for (int i = 0; i < atomCount && std::getline(lines, line); ++i) {
    Atom atom;
    std::istringstream fields(line);
    std::string element;
    fields >> atom.x >> atom.y >> atom.z >> element;
    atom.heavy = element != "H";
    atoms->push_back(atom);
  }
  for (int i = 0; i < bondCount && std::getline(lines, line); ++i)
    bonds->push_back({std::stoi(line.substr(0, 3)) - 1, std::stoi(line.substr(3, 3)) - 1});
}

double Distance(const Atom& a, const Atom& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Opens the drawing, builds it and saves it; the saved text and everything
// the program printed.
void BuildMolText(const std::string& mol, const std::string& name, std::string* saved, std::string* printed) {
  const fs::path folder = fs::temp_directory_path() / ("quelmar-rings-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path input = folder / (name + ".mol"), output = folder / (name + "_built.mol"), script = folder / "build.scr";
  std::ofstream(input) << mol;
  std::ofstream(script) << "file-format = MOL\nopen-file \"" << input.string() << "\"\nmenu-build-model-build\n"
                        << "write-file \"" << output.string() << "\"\n";
  char program[] = "quelmar";
  char headless[] = "-headless";
  std::string path = script.string();
  char* argv[] = {program, headless, path.data(), nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = RunQuelmarApp(3, argv);
  *printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << *printed;
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  *saved = text.str();
  fs::remove_all(folder);
}

void BuildDrawing(const Drawing& drawing, const std::string& name, std::string* saved, std::string* printed) {
  BuildMolText(MolText(drawing), name, saved, printed);
}

// Builds the drawing and checks the saved molecule: every atom there, no
// warning, bonds near their lengths and no heavy atoms that no bond joins
// within `closest` of each other.
void ExpectBuiltSound(const Drawing& drawing, const std::string& name, size_t atomCount, double tolerance,
                      double closest) {
  std::string saved, printed;
  BuildDrawing(drawing, name, &saved, &printed);
  std::vector<Atom> atoms;
  std::vector<std::pair<int, int>> bonds;
  ReadMol(saved, &atoms, &bonds);
  ASSERT_EQ(atoms.size(), atomCount) << saved;
  EXPECT_EQ(printed.find("could not place"), std::string::npos) << printed;
  std::vector<std::vector<bool>> bonded(atoms.size(), std::vector<bool>(atoms.size(), false));
  for (auto [a, b] : bonds) {
    bonded[a][b] = bonded[b][a] = true;
    const double ideal = atoms[a].heavy && atoms[b].heavy ? 1.53 : 1.09;
    EXPECT_NEAR(Distance(atoms[a], atoms[b]), ideal, tolerance) << "bond " << a + 1 << "-" << b + 1;
  }
  for (size_t i = 0; i < atoms.size(); ++i)
    for (size_t j = i + 1; j < atoms.size(); ++j)
      if (atoms[i].heavy && atoms[j].heavy && !bonded[i][j])
        EXPECT_GT(Distance(atoms[i], atoms[j]), closest) << "atoms " << i + 1 << " and " << j + 1;
}

TEST(RingBuildInTheProgram, AdamantaneFromAFlatDrawingIsBuiltSound) {
  const Drawing adamantane{{{-0.5743, -0.1098}, {0.0961, 1.2321}, {1.5933, 1.3224}, {2.4202, 0.0709}, {1.7498, -1.2710},
                            {0.2525, -1.3613}, {-1.2447, -1.4516}, {-2.0716, -0.2001}, {-1.4012, 1.1417},
                            {-0.8201, 0.6267}},
                           {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {8, 10}, {6, 1}, {9, 2},
                            {10, 4}}};
  ExpectBuiltSound(adamantane, "adamantane", 26u, 0.1, 1.5);
}

// A steroid skeleton (5-alpha-androstane's carbons, drawn without wedges)
// comes out with every bond within 0.05 A of its length and no heavy atoms
// closer than across a strained ring angle.
TEST(RingBuildInTheProgram, ASteroidFromAFlatDrawingIsBuiltSound) {
  const Drawing androstane{
      {{-3.4977, 1.8457}, {-2.7043, 0.5728}, {-4.1899, 0.3657}, {-4.4521, -1.1112}, {-3.1284, -1.8169},
       {-2.0482, -0.7762}, {-0.5520, -0.8825}, {0.1040, -2.2314}, {1.6002, -2.3378}, {2.4404, -1.0952},
       {3.9367, -1.2015}, {4.7769, 0.0411}, {4.1208, 1.3900}, {2.6246, 1.4964}, {1.7844, 0.2538}, {1.1284, 1.6027},
       {0.2882, 0.3601}, {-0.3678, 1.7090}, {-1.8641, 1.8154}},
      {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 12}, {12, 13},
       {13, 14}, {14, 15}, {15, 16}, {15, 17}, {17, 18}, {18, 19}, {6, 2}, {17, 7}, {19, 2}, {15, 10}}};
  ExpectBuiltSound(androstane, "androstane", 51u, 0.05, 2.1);
}

// Bridged systems drawn flat without wedges: the drawing gives their
// bridgeheads no hand, and none may be invented for them on reading (two
// chance hands can be impossible together).
TEST(RingBuildInTheProgram, BridgedSystemsDrawnWithoutWedgesAreBuiltSound) {
  const Drawing norbornane{{{1.5525, -0.7500}, {1.5525, 0.7500}, {0.1260, 1.2135}, {-1.3006, 0.7500},
                            {-1.3006, -0.7500}, {0.1260, -1.2135}, {-0.7557, 0.0000}},
                           {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {6, 1}, {7, 3}}};
  ExpectBuiltSound(norbornane, "norbornane", 19u, 0.05, 2.1);
  const Drawing bicyclooctane{{{-1.4722, -0.7500}, {-1.4722, 0.7500}, {-0.1732, 1.5000}, {1.1258, 0.7500},
                               {1.1258, -0.7500}, {-0.1732, -1.5000}, {0.5196, -0.4000}, {0.5196, 0.4000}},
                              {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {6, 1}, {8, 3}}};
  ExpectBuiltSound(bicyclooctane, "bicyclooctane", 22u, 0.05, 2.1);
  const Drawing cubane{{{0.75, -0.75}, {-0.75, -0.75}, {-0.75, 0.75}, {0.75, 0.75}, {2.25, 0.75}, {2.25, -0.75},
                        {-2.25, -0.75}, {-2.25, 0.75}},
                       {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {4, 1}, {6, 1}, {7, 2}, {8, 3}, {8, 5}}};
  // Cubane's bonds are 1.57 A, its ring angles 90 degrees.
  ExpectBuiltSound(cubane, "cubane", 16u, 0.1, 2.0);
}

// Wedges that ask one bridgehead of bicyclo[2.2.2]octane for the hand no
// real molecule has: the molecule is built as well as it goes, saved, and
// the faulty atoms are named.
TEST(RingBuildInTheProgram, ImpossibleHandsAreSavedAndReported) {
  const std::string mol =
      "\n"
      "     RDKit          2D\n"
      "\n"
      " 22 23  0  0  0  0  0  0  0  0999 V2000\n"
      "   -1.7372   -0.6475    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "   -1.6427    0.8495    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "   -0.2989    1.5162    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    0.9503    0.6858    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    0.8557   -0.8112    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "   -0.4880   -1.4779    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    0.2728   -0.4237    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    0.3232    0.3747    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "   -2.3380   -2.0219    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "   -3.1950   -0.2945    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "   -3.1333    0.6826    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "   -2.0659    2.2886    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "   -0.2044    3.0132    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.7141    1.9767    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.7793    0.3739    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    2.3557   -0.8273    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.1004   -2.2911    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "   -0.5825   -2.9749    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.0640   -0.4393    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.4512   -2.1880    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.3791    2.1232    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    2.4403    0.5131    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "  1  2  1  0\n"
      "  2  3  1  0\n"
      "  3  4  1  0\n"
      "  4  5  1  0\n"
      "  5  6  1  0\n"
      "  6  7  1  0\n"
      "  7  8  1  0\n"
      "  6  1  1  0\n"
      "  8  3  1  0\n"
      "  1  9  1  0\n"
      "  1 10  1  0\n"
      "  2 11  1  0\n"
      "  2 12  1  0\n"
      "  3 13  1  1\n"
      "  4 14  1  0\n"
      "  4 15  1  0\n"
      "  5 16  1  0\n"
      "  5 17  1  0\n"
      "  6 18  1  6\n"
      "  7 19  1  0\n"
      "  7 20  1  0\n"
      "  8 21  1  0\n"
      "  8 22  1  0\n"
      "M  END\n";
  std::string saved, printed;
  BuildMolText(mol, "inverted", &saved, &printed);
  std::vector<Atom> atoms;
  std::vector<std::pair<int, int>> bonds;
  ReadMol(saved, &atoms, &bonds);
  EXPECT_EQ(atoms.size(), 22u) << "the built molecule is saved";
  const std::string warning = "Model Build could not place every atom soundly: ";
  const size_t at = printed.find(warning);
  ASSERT_NE(at, std::string::npos) << printed;
  const std::string named = printed.substr(at + warning.size(), 6);
  EXPECT_TRUE(named.rfind("atoms ", 0) == 0 || named.rfind("bond ", 0) == 0) << printed;
  EXPECT_NE(printed.find("The built coordinates are kept"), std::string::npos) << printed;
}

}  // namespace

}  // namespace ring_build_startup_test

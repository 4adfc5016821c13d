// Model Build's double bonds and hydrogens in the running program: a script
// opens MOL files, builds each and saves it. A cis double bond drawn flat in
// an eight-ring, and the Z and E bonds of a twelve-ring read with 3-D
// coordinates, keep their arrangement; quinine's bridgehead nitrogen, a
// neutral tertiary amine, keeps three bonds and gets no hydrogen, and its
// cage is built without faults; the rings of (Z)-stilbene turn out of each
// other's way, and prostaglandin E2's chains do not fold onto each other.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

namespace {

namespace fs = std::filesystem;

struct MolAtom {
  double x = 0, y = 0, z = 0;
  std::string element;
};

struct MolBond {
  int a = 0, b = 0, order = 0;  // atom indices from 0
};

struct MolFile {
  std::vector<MolAtom> atoms;
  std::vector<MolBond> bonds;

  std::vector<int> Neighbours(int atom) const {
    std::vector<int> found;
    for (const MolBond& bond : bonds) {
      if (bond.a == atom) found.push_back(bond.b);
      if (bond.b == atom) found.push_back(bond.a);
    }
    return found;
  }
  int Count(const std::string& element) const {
    int n = 0;
    for (const MolAtom& atom : atoms) n += atom.element == element ? 1 : 0;
    return n;
  }
};

MolFile ReadMol(const std::string& text) {
  MolFile mol;
  std::istringstream lines(text);
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(lines, line);
  if (!std::getline(lines, line) || line.size() < 6) return mol;
  const int atomCount = std::stoi(line.substr(0, 3)), bondCount = std::stoi(line.substr(3, 3));
  for (int i = 0; i < atomCount && std::getline(lines, line); ++i) {
    MolAtom atom;
    std::istringstream fields(line);
    fields >> atom.x >> atom.y >> atom.z >> atom.element;
    mol.atoms.push_back(atom);
  }
  for (int i = 0; i < bondCount && std::getline(lines, line); ++i)
    mol.bonds.push_back({std::stoi(line.substr(0, 3)) - 1, std::stoi(line.substr(3, 3)) - 1, std::stoi(line.substr(6, 3))});
  return mol;
}

// The torsion x-a-e-s in degrees.
double Torsion(const MolFile& m, int x, int a, int e, int s) {
  auto sub = [&](int p, int q) {
    return std::vector<double>{m.atoms[p].x - m.atoms[q].x, m.atoms[p].y - m.atoms[q].y, m.atoms[p].z - m.atoms[q].z};
  };
  auto cross = [](const std::vector<double>& u, const std::vector<double>& v) {
    return std::vector<double>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  auto dot = [](const std::vector<double>& u, const std::vector<double>& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  };
  const std::vector<double> b1 = sub(a, x), b2 = sub(e, a), b3 = sub(s, e);
  const std::vector<double> n1 = cross(b1, b2), n2 = cross(b2, b3);
  const double length = std::sqrt(dot(b2, b2));
  const std::vector<double> m1 = cross(n1, std::vector<double>{b2[0] / length, b2[1] / length, b2[2] / length});
  return std::atan2(dot(m1, n2), dot(n1, n2)) * 180.0 / M_PI;
}

// For each carbon-carbon double bond of the file whose atoms each have one
// other carbon, the torsion across it through those carbons, by bond.
std::vector<std::pair<MolBond, double>> RingDoubleBondTorsions(const MolFile& m) {
  std::vector<std::pair<MolBond, double>> found;
  for (const MolBond& bond : m.bonds) {
    if (bond.order != 2 || m.atoms[bond.a].element != "C" || m.atoms[bond.b].element != "C") continue;
    int x = -1, s = -1;
    for (int n : m.Neighbours(bond.a))
      if (n != bond.b && m.atoms[n].element == "C") x = n;
    for (int n : m.Neighbours(bond.b))
      if (n != bond.a && m.atoms[n].element == "C") s = n;
    if (x >= 0 && s >= 0) found.push_back({bond, Torsion(m, x, bond.a, bond.b, s)});
  }
  return found;
}

// Pairs of atoms three or more bonds apart closer than a real conformer
// puts them: two hydrogens, or a hydrogen and a carbon, within 1.8 A; a
// hydrogen within 2.0 A of a nitrogen or an oxygen; two heavy atoms within
// 2.5 A. One line for each.
std::vector<std::string> CloseContacts(const MolFile& m) {
  std::vector<std::string> found;
  const int n = static_cast<int>(m.atoms.size());
  for (int i = 0; i < n; ++i) {
    std::vector<int> near{i};
    for (int a : m.Neighbours(i)) {
      near.push_back(a);
      for (int b : m.Neighbours(a)) near.push_back(b);
    }
    for (int j = i + 1; j < n; ++j) {
      if (std::find(near.begin(), near.end(), j) != near.end()) continue;
      const MolAtom& a = m.atoms[i];
      const MolAtom& b = m.atoms[j];
      const int hydrogens = (a.element == "H" ? 1 : 0) + (b.element == "H" ? 1 : 0);
      const bool acceptor = a.element == "N" || a.element == "O" || b.element == "N" || b.element == "O";
      const double floor = hydrogens == 0 ? 2.5 : hydrogens == 1 && acceptor ? 2.0 : 1.8;
      const double apart = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
      if (apart < floor)
        found.push_back(a.element + std::to_string(i + 1) + "-" + b.element + std::to_string(j + 1) + " " +
                        std::to_string(apart));
    }
  }
  return found;
}

class ModelBuildStereoInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quelmar-stereo-build-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Opens each fixture, builds it and saves it, in one run of the program;
  // the saved files by fixture.
  std::vector<MolFile> BuildAll(const std::vector<std::string>& fixtures) {
    std::ostringstream script;
    for (const std::string& name : fixtures) {
      script << "menu-file-new\nfile-format = MOL\nopen-file \"" << (fs::path(QUELMAR_TEST_DATA) / "stereo" / name).string()
             << "\"\nmenu-build-model-build\nfile-format = MOL\nwrite-file \"" << (folder_ / (name + ".built")).string()
             << "\"\n";
    }
    const fs::path path = folder_ / "build.scr";
    std::ofstream(path) << script.str();
    char program[] = "quelmar";
    char headless[] = "-headless";
    std::string scriptPath = path.string();
    char* argv[] = {program, headless, scriptPath.data(), nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = RunQuelmarApp(3, argv);
    printed_ = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << printed_;
    std::vector<MolFile> built;
    for (const std::string& name : fixtures) {
      std::ifstream in(folder_ / (name + ".built"));
      std::stringstream text;
      text << in.rdbuf();
      built.push_back(ReadMol(text.str()));
    }
    return built;
  }

  fs::path folder_;
  std::string printed_;
};

TEST_F(ModelBuildStereoInTheProgram, RingDoubleBondsKeepTheirArrangementAndATertiaryAmineGetsNoHydrogen) {
  const std::vector<MolFile> built =
      BuildAll({"cis_cyclooctene_drawn.mol", "cyclododecadiene_3d.mol", "quinine_drawn.mol"});
  ASSERT_EQ(built.size(), 3u);

  // cis-Cyclooctene from a flat drawing: C8H14, the ring bond cis.
  const MolFile& octene = built[0];
  EXPECT_EQ(octene.Count("C"), 8);
  EXPECT_EQ(octene.Count("H"), 14);
  const auto octeneBonds = RingDoubleBondTorsions(octene);
  ASSERT_EQ(octeneBonds.size(), 1u) << printed_;
  EXPECT_LT(std::fabs(octeneBonds[0].second), 30.0);

  // The twelve-ring from 3-D coordinates: the bond between atoms 5 and 6 is
  // cis, the one between 10 and 11 trans, as they were read.
  const MolFile& diene = built[1];
  EXPECT_EQ(diene.Count("H"), 20);
  const auto dieneBonds = RingDoubleBondTorsions(diene);
  ASSERT_EQ(dieneBonds.size(), 2u) << printed_;
  for (const auto& [bond, torsion] : dieneBonds) {
    const bool cis = std::min(bond.a, bond.b) == 4;
    if (cis) {
      EXPECT_LT(std::fabs(torsion), 30.0) << "bond " << bond.a + 1 << "=" << bond.b + 1;
    } else {
      EXPECT_GT(std::fabs(torsion), 150.0) << "bond " << bond.a + 1 << "=" << bond.b + 1;
    }
  }

  // Quinine, C20H24N2O2: the quinuclidine nitrogen (atom 18) and the
  // quinoline nitrogen (atom 7) keep their bonds and no hydrogen.
  const MolFile& quinine = built[2];
  EXPECT_EQ(quinine.Count("C"), 20);
  EXPECT_EQ(quinine.Count("H"), 24);
  EXPECT_EQ(quinine.Count("N"), 2);
  ASSERT_GT(quinine.atoms.size(), 18u);
  for (int nitrogen : {6, 17}) {
    ASSERT_EQ(quinine.atoms[nitrogen].element, "N");
    for (int n : quinine.Neighbours(nitrogen)) EXPECT_NE(quinine.atoms[n].element, "H") << "nitrogen " << nitrogen + 1;
  }
  EXPECT_EQ(quinine.Neighbours(17).size(), 3u);
  EXPECT_EQ(quinine.Neighbours(6).size(), 2u);
  // Its quinuclidine cage is placed whole: the build reports no faulty atoms.
  EXPECT_EQ(printed_.find("could not place every atom soundly"), std::string::npos) << printed_;
}

// (Z)-Stilbene drawn flat: built in the plane of the drawing, the rings'
// ortho hydrogens would meet 1.4 A apart. The written file keeps the double
// bond cis and flat, and no two hydrogens three or more bonds apart come
// closer than 1.8 A.
TEST_F(ModelBuildStereoInTheProgram, RingsCisOnADoubleBondTurnApart) {
  const std::vector<MolFile> built = BuildAll({"z_stilbene_drawn.mol"});
  ASSERT_EQ(built.size(), 1u);
  const MolFile& stilbene = built[0];
  EXPECT_EQ(stilbene.Count("C"), 14);
  ASSERT_EQ(stilbene.Count("H"), 12) << printed_;
  EXPECT_EQ(printed_.find("could not place every atom soundly"), std::string::npos) << printed_;
  // The double bond joins atoms 7 and 8; atoms 6 and 9 are the rings' ipso
  // carbons.
  EXPECT_LT(std::fabs(Torsion(stilbene, 5, 6, 7, 8)), 15.0);
  std::vector<int> hydrogens;
  for (int i = 0; i < static_cast<int>(stilbene.atoms.size()); ++i)
    if (stilbene.atoms[i].element == "H") hydrogens.push_back(i);
  for (int h : hydrogens) {
    // Atoms within two bonds of this hydrogen.
    std::vector<int> near{h};
    for (int n : stilbene.Neighbours(h)) {
      near.push_back(n);
      for (int m : stilbene.Neighbours(n)) near.push_back(m);
    }
    for (int other : hydrogens) {
      if (other <= h || std::find(near.begin(), near.end(), other) != near.end()) continue;
      const MolAtom& a = stilbene.atoms[h];
      const MolAtom& b = stilbene.atoms[other];
      const double apart = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
      EXPECT_GE(apart, 1.8) << "hydrogens " << h + 1 << " and " << other + 1;
    }
  }
}

// Prostaglandin E2 drawn flat: built as drawn, two hydrogens of its chains
// met 1.38 A apart. The written file has no close contact, its double bonds
// keep their arrangement (E at atoms 8=9, Z at 18=19) and the build reports
// no faults.
TEST_F(ModelBuildStereoInTheProgram, AProstaglandinDrawnFlatIsWrittenWithoutCloseContacts) {
  const std::vector<MolFile> built = BuildAll({"prostaglandin_e2_drawn.mol"});
  ASSERT_EQ(built.size(), 1u);
  const MolFile& prostaglandin = built[0];
  EXPECT_EQ(prostaglandin.Count("C"), 20);
  EXPECT_EQ(prostaglandin.Count("O"), 5);
  ASSERT_EQ(prostaglandin.Count("H"), 32) << printed_;
  EXPECT_EQ(printed_.find("could not place every atom soundly"), std::string::npos) << printed_;
  for (const std::string& contact : CloseContacts(prostaglandin)) ADD_FAILURE() << "close contact " << contact;
  EXPECT_GT(std::fabs(Torsion(prostaglandin, 5, 7, 8, 9)), 165.0);
  EXPECT_LT(std::fabs(Torsion(prostaglandin, 16, 17, 18, 19)), 15.0);
}

}  // namespace

// A sulfoxide's hand in the running program: a script opens methyl p-tolyl
// sulfoxide drawn flat with its methyl on a hashed or a solid wedge, runs
// Model Build and writes the result as a MOL file and as native text. The
// sulfur keeps the hand its wedge drew, gets no hydrogen for its lone pair,
// and the native text saves its chirality over its three neighbours.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

namespace {

namespace fs = std::filesystem;

using Point = std::array<double, 3>;

// Methyl p-tolyl sulfoxide drawn flat: the methyl (atom 1) on a wedge of the
// given V2000 stereo field from the sulfur (atom 2); oxygen atom 3, the ring
// carbon atom 4.
std::string DrawnSulfoxide(int wedge) {
  std::ostringstream text;
  text << "sulfoxide\n  drawn\n\n 10 10  0  0  0  0  0  0  0  0999 V2000\n"
       << "    3.0000   -1.2990    0.0000 C   0  0\n"
       << "    2.2500    0.0000    0.0000 S   0  0\n"
       << "    3.0000    1.2990    0.0000 O   0  0\n"
       << "    0.7500    0.0000    0.0000 C   0  0\n"
       << "    0.0000   -1.2990    0.0000 C   0  0\n"
       << "   -1.5000   -1.2990    0.0000 C   0  0\n"
       << "   -2.2500    0.0000    0.0000 C   0  0\n"
       << "   -3.7500    0.0000    0.0000 C   0  0\n"
       << "   -1.5000    1.2990    0.0000 C   0  0\n"
       << "    0.0000    1.2990    0.0000 C   0  0\n"
       << "  2  1  1  " << wedge << "\n  2  3  2  0\n  2  4  1  0\n  4  5  2  0\n  5  6  1  0\n"
       << "  6  7  2  0\n  7  8  1  0\n  7  9  1  0\n  9 10  2  0\n 10  4  1  0\nM  END\n";
  return text.str();
}

// The atoms' positions and bond lines of a written V2000 record.
struct Written {
  std::vector<std::string> elements;
  std::vector<Point> positions;
  std::vector<std::pair<int, int>> bonds;  // atom indices from 0
};

Written ReadWritten(const fs::path& path) {
  Written w;
  std::ifstream in(path);
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(in, line);
  if (!std::getline(in, line) || line.size() < 6) return w;
  const int atoms = std::stoi(line.substr(0, 3)), bonds = std::stoi(line.substr(3, 3));
  for (int i = 0; i < atoms && std::getline(in, line); ++i) {
    std::istringstream fields(line);
    Point p{};
    std::string element;
    fields >> p[0] >> p[1] >> p[2] >> element;
    w.positions.push_back(p);
    w.elements.push_back(element);
  }
  for (int i = 0; i < bonds && std::getline(in, line); ++i)
    w.bonds.push_back({std::stoi(line.substr(0, 3)) - 1, std::stoi(line.substr(3, 3)) - 1});
  return w;
}

// The sign of the triple product of a, b and c seen from the centre.
int Hand(const Point& centre, const Point& a, const Point& b, const Point& c) {
  Point u, v, t;
  for (int k = 0; k < 3; ++k) {
    u[k] = a[k] - centre[k];
    v[k] = b[k] - centre[k];
    t[k] = c[k] - centre[k];
  }
  const double volume =
      u[0] * (v[1] * t[2] - v[2] * t[1]) - u[1] * (v[0] * t[2] - v[2] * t[0]) + u[2] * (v[0] * t[1] - v[1] * t[0]);
  return volume > 0.0 ? 1 : -1;
}

class LonePairStereoInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quelmar-lone-pair-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the script in the program's real start-up.
  void Run(const std::string& script) {
    const fs::path path = folder_ / "build.scr";
    std::ofstream(path) << script;
    char program[] = "quelmar";
    char headless[] = "-headless";
    std::string scriptPath = path.string();
    char* argv[] = {program, headless, scriptPath.data(), nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = RunQuelmarApp(3, argv);
    printed_ = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << printed_;
  }

  fs::path folder_;
  std::string printed_;
};

TEST_F(LonePairStereoInTheProgram, AWedgedSulfoxideKeepsItsHandThroughModelBuildInBothHands) {
  struct Case {
    const char* name;
    int wedge;
    double lift;  // the methyl's height the wedge means: toward the viewer for a solid one
  } cases[] = {{"hashed", 6, -1.0}, {"solid", 1, 1.0}};
  std::ostringstream script;
  for (const Case& c : cases) {
    const fs::path drawn = folder_ / (std::string(c.name) + ".mol");
    std::ofstream(drawn) << DrawnSulfoxide(c.wedge);
    script << "menu-file-new\nfile-format = mol\nopen-file \"" << drawn.string() << "\"\nmenu-build-model-build\n"
           << "file-format = mol\nwrite-file \"" << (folder_ / (std::string(c.name) + ".built.mol")).string()
           << "\"\nfile-format = kvn\nwrite-file \"" << (folder_ / (std::string(c.name) + ".kvn")).string()
           << "\"\n";
  }
  Run(script.str());

  std::vector<int> hands;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Written built = ReadWritten(folder_ / (std::string(c.name) + ".built.mol"));
    ASSERT_GE(built.positions.size(), 10u) << printed_;
    ASSERT_EQ(built.elements[1], "S");
    // The hand of the drawing: the methyl lifted out of the page.
    const Point methyl{3.0, -1.299, c.lift}, sulfur{2.25, 0, 0}, oxygen{3.0, 1.299, 0}, ring{0.75, 0, 0};
    const int drawn = Hand(sulfur, methyl, oxygen, ring);
    EXPECT_EQ(Hand(built.positions[1], built.positions[0], built.positions[2], built.positions[3]), drawn);
    hands.push_back(drawn);
    int sulfurBonds = 0;
    for (const auto& [a, b] : built.bonds)
      if (a == 1 || b == 1) {
        ++sulfurBonds;
        EXPECT_NE(built.elements[static_cast<size_t>(a == 1 ? b : a)], "H") << "no hydrogen for the lone pair";
      }
    EXPECT_EQ(sulfurBonds, 3);
    EXPECT_EQ(built.positions.size(), 20u) << "C8H10OS";

    std::ifstream native(folder_ / (std::string(c.name) + ".kvn"));
    std::stringstream text;
    text << native.rdbuf();
    const std::string kvn = text.str();
    EXPECT_TRUE(kvn.find("\nchirality 0 4 1 2 ") != std::string::npos ||
                kvn.find("\nchirality 1 4 1 2 ") != std::string::npos)
        << "the sulfur's chirality over its three neighbours:\n"
        << kvn;
  }
  ASSERT_EQ(hands.size(), 2u);
  EXPECT_NE(hands[0], hands[1]) << "the two wedges draw the two hands";
}

}  // namespace

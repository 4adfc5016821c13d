// R/S labels in the running program: a script opens 3-D MOL files and asks
// the label of each centre. The middle carbon of meso pentane-2,3,4-triol,
// between an R and an S branch, is labelled in lower case and turns from s
// to r when inverted, its neighbours keeping theirs; a sulfoxide's sulfur is
// labelled with its lone pair as the lowest-ranked fourth. The bridgehead
// nitrogens of Troger's base, which its cage keeps from turning inside out,
// are labelled in both hands and keep their labels through Model Build.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

namespace {

namespace fs = std::filesystem;

// (2R,4S)-pentane-2,3,4-triol with RDKit's MMFF94 coordinates; RDKit's CIP
// labeller gives C2 R, C3 s, C4 S.
const char kMesoTriol[] = R"(triol
     RDKit          3D

 20 19  0  0  0  0  0  0  0  0999 V2000
   -2.3848   -0.6062   -1.0170 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.1078    0.2107   -0.8543 C   0  0  1  0  0  0  0  0  0  0  0  0
   -1.4940    1.5364   -0.4913 O   0  0  0  0  0  0  0  0  0  0  0  0
   -0.1432   -0.4151    0.1852 C   0  0  1  0  0  0  0  0  0  0  0  0
    0.1227   -1.7880   -0.1225 O   0  0  0  0  0  0  0  0  0  0  0  0
    1.1959    0.3572    0.2832 C   0  0  2  0  0  0  0  0  0  0  0  0
    2.0723   -0.1758    1.4133 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.9597    1.7522    0.4926 O   0  0  0  0  0  0  0  0  0  0  0  0
   -3.0616   -0.1188   -1.7273 H   0  0  0  0  0  0  0  0  0  0  0  0
   -2.9252   -0.6770   -0.0665 H   0  0  0  0  0  0  0  0  0  0  0  0
   -2.1771   -1.6174   -1.3786 H   0  0  0  0  0  0  0  0  0  0  0  0
   -0.6095    0.2635   -1.8294 H   0  0  0  0  0  0  0  0  0  0  0  0
   -0.6960    1.9712   -0.1189 H   0  0  0  0  0  0  0  0  0  0  0  0
   -0.6329   -0.3801    1.1666 H   0  0  0  0  0  0  0  0  0  0  0  0
    0.4131   -1.8388   -1.0495 H   0  0  0  0  0  0  0  0  0  0  0  0
    1.7440    0.2512   -0.6606 H   0  0  0  0  0  0  0  0  0  0  0  0
    1.5771   -0.0489    2.3822 H   0  0  0  0  0  0  0  0  0  0  0  0
    2.3108   -1.2345    1.2758 H   0  0  0  0  0  0  0  0  0  0  0  0
    3.0123    0.3841    1.4659 H   0  0  0  0  0  0  0  0  0  0  0  0
    1.8243    2.1743    0.6513 H   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0
  2  3  1  0
  2  4  1  0
  4  5  1  0
  4  6  1  0
  6  7  1  0
  6  8  1  0
  1  9  1  0
  1 10  1  0
  1 11  1  0
  2 12  1  6
  3 13  1  0
  4 14  1  1
  5 15  1  0
  6 16  1  6
  7 17  1  0
  7 18  1  0
  7 19  1  0
  8 20  1  0
M  END
)";

// (S)-methyl phenyl sulfoxide with RDKit's MMFF94 coordinates.
const char kSulfoxide[] = R"(sulfoxide
     RDKit          3D

 17 17  0  0  0  0  0  0  0  0999 V2000
    2.6435    0.2055    0.5913 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.9246   -0.2452   -1.0091 S   0  0  0  0  0  4  0  0  0  0  0  0
    2.1240    0.9235   -1.9298 O   0  0  0  0  0  0  0  0  0  0  0  0
    0.1920   -0.1894   -0.4964 C   0  0  0  0  0  0  0  0  0  0  0  0
   -0.3437   -1.2481    0.2464 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.6808   -1.2186    0.6481 C   0  0  0  0  0  0  0  0  0  0  0  0
   -2.4885   -0.1349    0.3056 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.9628    0.9181   -0.4416 C   0  0  0  0  0  0  0  0  0  0  0  0
   -0.6263    0.8902   -0.8442 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.4458   -0.5835    1.3206 H   0  0  0  0  0  0  0  0  0  0  0  0
    2.2240    1.1533    0.9379 H   0  0  0  0  0  0  0  0  0  0  0  0
    3.7236    0.3141    0.4658 H   0  0  0  0  0  0  0  0  0  0  0  0
    0.2701   -2.1046    0.5132 H   0  0  0  0  0  0  0  0  0  0  0  0
   -2.0947   -2.0425    1.2242 H   0  0  0  0  0  0  0  0  0  0  0  0
   -3.5303   -0.1129    0.6158 H   0  0  0  0  0  0  0  0  0  0  0  0
   -2.5929    1.7606   -0.7156 H   0  0  0  0  0  0  0  0  0  0  0  0
   -0.2277    1.7144   -1.4324 H   0  0  0  0  0  0  0  0  0  0  0  0
  2  1  1  1
  2  3  2  0
  2  4  1  0
  4  5  2  0
  5  6  1  0
  6  7  2  0
  7  8  1  0
  8  9  2  0
  9  4  1  0
  1 10  1  0
  1 11  1  0
  1 12  1  0
  5 13  1  0
  6 14  1  0
  7 15  1  0
  8 16  1  0
  9 17  1  0
M  END
)";

// Troger's base with RDKit's MMFF94 coordinates: the two bridgehead
// nitrogens (atoms 9 and 11) are held by the cage; with their hand read from
// these coordinates RDKit's CIP labeller gives both S.
const char kTrogersBase[] = R"(trogers base
     RDKit          3D

 37 40  0  0  0  0  0  0  0  0999 V2000
   -4.4222    2.3423    0.0876 C   0  0  0  0  0  0  0  0  0  0  0  0
   -3.4579    1.1938    0.1184 C   0  0  0  0  0  0  0  0  0  0  0  0
   -3.4470    0.3070    1.1997 C   0  0  0  0  0  0  0  0  0  0  0  0
   -2.5293   -0.7451    1.2434 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.5996   -0.9275    0.2131 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.5886   -0.0233   -0.8648 C   0  0  0  0  0  0  0  0  0  0  0  0
   -2.5179    1.0287   -0.9061 C   0  0  0  0  0  0  0  0  0  0  0  0
   -0.5820   -0.1900   -1.9829 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.4424   -1.2037   -1.6692 N   0  0  0  0  0  0  0  0  0  0  0  0
   -0.1703   -2.3646   -1.0344 C   0  0  0  0  0  0  0  0  0  0  0  0
   -0.6730   -1.9986    0.2845 N   0  0  0  0  0  0  0  0  0  0  0  0
    0.4468   -1.6866    1.1921 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5245   -0.8663    0.5163 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.5692   -0.3152    1.2758 C   0  0  0  0  0  0  0  0  0  0  0  0
    3.5758    0.4425    0.6648 C   0  0  0  0  0  0  0  0  0  0  0  0
    4.6673    1.0606    1.4871 C   0  0  0  0  0  0  0  0  0  0  0  0
    3.5169    0.6633   -0.7150 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.4837    0.1126   -1.4767 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.4851   -0.6621   -0.8752 C   0  0  0  0  0  0  0  0  0  0  0  0
   -5.3533    2.0850    0.6033 H   0  0  0  0  0  0  0  0  0  0  0  0
   -4.6841    2.6045   -0.9429 H   0  0  0  0  0  0  0  0  0  0  0  0
   -3.9784    3.2165    0.5737 H   0  0  0  0  0  0  0  0  0  0  0  0
   -4.1560    0.4247    2.0157 H   0  0  0  0  0  0  0  0  0  0  0  0
   -2.5460   -1.4357    2.0822 H   0  0  0  0  0  0  0  0  0  0  0  0
   -2.5022    1.7260   -1.7412 H   0  0  0  0  0  0  0  0  0  0  0  0
   -1.1232   -0.5227   -2.8779 H   0  0  0  0  0  0  0  0  0  0  0  0
   -0.1272    0.7780   -2.2294 H   0  0  0  0  0  0  0  0  0  0  0  0
   -0.9837   -2.7607   -1.6590 H   0  0  0  0  0  0  0  0  0  0  0  0
    0.5554   -3.1867   -0.9556 H   0  0  0  0  0  0  0  0  0  0  0  0
    0.0984   -1.1780    2.1002 H   0  0  0  0  0  0  0  0  0  0  0  0
    0.8958   -2.6354    1.5130 H   0  0  0  0  0  0  0  0  0  0  0  0
    2.5923   -0.4747    2.3519 H   0  0  0  0  0  0  0  0  0  0  0  0
    4.3577    2.0505    1.8361 H   0  0  0  0  0  0  0  0  0  0  0  0
    4.9031    0.4363    2.3553 H   0  0  0  0  0  0  0  0  0  0  0  0
    5.5873    1.1631    0.9020 H   0  0  0  0  0  0  0  0  0  0  0  0
    4.2775    1.2624   -1.2098 H   0  0  0  0  0  0  0  0  0  0  0  0
    2.4627    0.2791   -2.5504 H   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0
  2  3  2  0
  3  4  1  0
  4  5  2  0
  5  6  1  0
  6  7  2  0
  6  8  1  0
  8  9  1  0
  9 10  1  0
 10 11  1  0
 11 12  1  0
 12 13  1  0
 13 14  2  0
 14 15  1  0
 15 16  1  0
 15 17  2  0
 17 18  1  0
 18 19  2  0
  7  2  1  0
 19  9  1  0
 11  5  1  0
 19 13  1  0
  1 20  1  0
  1 21  1  0
  1 22  1  0
  3 23  1  0
  4 24  1  0
  7 25  1  0
  8 26  1  0
  8 27  1  0
 10 28  1  0
 10 29  1  0
 12 30  1  0
 12 31  1  0
 14 32  1  0
 16 33  1  0
 16 34  1  0
 16 35  1  0
 17 36  1  0
 18 37  1  0
M  END
)";

// (S,2E,7Z)-nona-2,7-dien-5-ol with RDKit's MMFF94 coordinates: C5's two
// but-2-enyl branches differ only in the geometry of their double bonds.
const char kButenylBranches[] = R"(butenyl branches
     RDKit          3D

 26 25  0  0  0  0  0  0  0  0999 V2000
    4.3777    0.3350   -0.1882 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.8896    0.2210   -0.2938 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.1186    1.1160   -0.9321 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.6150    1.1002   -1.0934 C   0  0  0  0  0  0  0  0  0  0  0  0
   -0.1296   -0.1977   -0.7230 C   0  0  2  0  0  0  0  0  0  0  0  0
    0.1869   -1.2177   -1.6807 O   0  0  0  0  0  0  0  0  0  0  0  0
   -1.6526    0.0317   -0.7459 C   0  0  0  0  0  0  0  0  0  0  0  0
   -2.4100   -1.1590   -0.2158 C   0  0  0  0  0  0  0  0  0  0  0  0
   -3.1916   -1.2258    0.8739 C   0  0  0  0  0  0  0  0  0  0  0  0
   -3.4973   -0.1405    1.8537 C   0  0  0  0  0  0  0  0  0  0  0  0
    4.8504   -0.5440   -0.6368 H   0  0  0  0  0  0  0  0  0  0  0  0
    4.7632    1.2256   -0.6943 H   0  0  0  0  0  0  0  0  0  0  0  0
    4.6730    0.3856    0.8643 H   0  0  0  0  0  0  0  0  0  0  0  0
    2.4547   -0.6438    0.2003 H   0  0  0  0  0  0  0  0  0  0  0  0
    2.6021    1.9778   -1.3932 H   0  0  0  0  0  0  0  0  0  0  0  0
    0.2208    1.9330   -0.4982 H   0  0  0  0  0  0  0  0  0  0  0  0
    0.4079    1.3282   -2.1473 H   0  0  0  0  0  0  0  0  0  0  0  0
    0.1708   -0.5513    0.2701 H   0  0  0  0  0  0  0  0  0  0  0  0
    1.1567   -1.2586   -1.7485 H   0  0  0  0  0  0  0  0  0  0  0  0
   -1.8992    0.9358   -0.1821 H   0  0  0  0  0  0  0  0  0  0  0  0
   -1.9848    0.1991   -1.7784 H   0  0  0  0  0  0  0  0  0  0  0  0
   -2.2973   -2.0640   -0.8147 H   0  0  0  0  0  0  0  0  0  0  0  0
   -3.6665   -2.1824    1.0909 H   0  0  0  0  0  0  0  0  0  0  0  0
   -4.5699    0.0763    1.8426 H   0  0  0  0  0  0  0  0  0  0  0  0
   -2.9609    0.7896    1.6557 H   0  0  0  0  0  0  0  0  0  0  0  0
   -3.2274   -0.4703    2.8620 H   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0
  2  3  2  0
  3  4  1  0
  4  5  1  0
  5  6  1  0
  5  7  1  0
  7  8  1  0
  8  9  2  0
  9 10  1  0
  1 11  1  0
  1 12  1  0
  1 13  1  0
  2 14  1  0
  3 15  1  0
  4 16  1  0
  4 17  1  0
  5 18  1  1
  6 19  1  0
  7 20  1  0
  7 21  1  0
  8 22  1  0
  9 23  1  0
 10 24  1  0
 10 25  1  0
 10 26  1  0
M  END
)";

// Ethanol with RDKit's MMFF94 coordinates; made CHD by giving hydrogen 7 or
// 8 the mass of deuterium, C2 is R or S.
const char kEthanol[] = R"(ethanol
     RDKit          3D

  9  8  0  0  0  0  0  0  0  0999 V2000
    0.8899    0.1605   -0.0084 C   0  0  0  0  0  0  0  0  0  0  0  0
   -0.4674   -0.5108    0.0238 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.4576    0.3722   -0.4829 O   0  0  0  0  0  0  0  0  0  0  0  0
    0.8875    1.0680    0.6043 H   0  0  0  0  0  0  0  0  0  0  0  0
    1.6669   -0.5130    0.3637 H   0  0  0  0  0  0  0  0  0  0  0  0
    1.1446    0.4658   -1.0285 H   0  0  0  0  0  0  0  0  0  0  0  0
   -0.7403   -0.7959    1.0443 H   0  0  0  0  0  0  0  0  0  0  0  0
   -0.4638   -1.4115   -0.5968 H   0  0  0  0  0  0  0  0  0  0  0  0
   -1.4597    1.1647    0.0805 H   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0
  2  3  1  0
  1  4  1  0
  1  5  1  0
  1  6  1  0
  2  7  1  0
  2  8  1  0
  3  9  1  0
M  END
)";

// The same file with every x coordinate negated: the mirror image.
std::string Mirrored(const std::string& mol) {
  std::istringstream in(mol);
  std::ostringstream out;
  std::string line;
  int atoms = -1, row = 0;
  while (std::getline(in, line)) {
    ++row;
    if (row == 4) atoms = std::stoi(line.substr(0, 3));
    if (row > 4 && row <= 4 + atoms) {
      char x[16];
      std::snprintf(x, sizeof x, "%10.4f", -std::stod(line.substr(0, 10)));
      line = x + line.substr(10);
    }
    out << line << "\n";
  }
  return out.str();
}

class CipLabelsInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quelmar-cip-labels-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes a file into the test's folder; answers its path quoted.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    std::ofstream(path) << text;
    return "\"" + path.string() + "\"";
  }

  // Runs the script; answers, for each step the script opens with a
  // message "step", the labels its chirality queries printed by atom number
  // ("A" for an atom without one).
  std::vector<std::map<int, std::string>> Labels(const std::string& body) {
    const std::string answers = (folder_ / "labels.txt").string();
    Write("labels.scr", "ofile-open \"" + answers + "\"\n" + body + "ofile-close\n");
    char program[] = "quelmar";
    char headless[] = "-headless";
    std::string scriptPath = (folder_ / "labels.scr").string();
    char* argv[] = {program, headless, scriptPath.data(), nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = RunQuelmarApp(3, argv);
    printed_ = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << printed_;
    std::ifstream in(answers);
    std::vector<std::map<int, std::string>> steps;
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("step") != std::string::npos && line.rfind("chirality(", 0) != 0) {
        steps.emplace_back();
        continue;
      }
      int atom = 0;
      char label[8] = {};
      if (steps.empty() || std::sscanf(line.c_str(), "chirality(%d, 1) = %7s", &atom, label) != 2) continue;
      std::string text = label;
      text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
      steps.back()[atom] = text;
    }
    return steps;
  }

  fs::path folder_;
  std::string printed_;
};

TEST_F(CipLabelsInTheProgram, APseudoAsymmetricCarbonIsLowerCaseAndASulfoxideIsLabelledWithItsLonePair) {
  const std::string triol = Write("triol.mol", kMesoTriol), sulfoxide = Write("sulfoxide.mol", kSulfoxide);
  const std::vector<std::map<int, std::string>> steps =
      Labels("message \"step\"\nfile-format = mol\nopen-file " + triol + "\nchirality(1, 1)?\n"
             "message \"step\"\nchiral-center 4 1\nchirality(1, 1)?\n"
             "message \"step\"\nmenu-file-new\nfile-format = mol\nopen-file " + sulfoxide + "\nchirality(1, 1)?\n");
  ASSERT_EQ(steps.size(), 3u) << printed_;
  // As read: C2 R, C3 s, C4 S, no other atom labelled.
  std::map<int, std::string> read;
  for (int atom = 1; atom <= 20; ++atom) read[atom] = "A";
  read[2] = "R";
  read[4] = "s";
  read[6] = "S";
  EXPECT_EQ(steps[0], read);
  // The middle carbon inverted alone: r, its neighbours as they were.
  std::map<int, std::string> inverted = read;
  inverted[4] = "r";
  EXPECT_EQ(steps[1], inverted);
  // The sulfoxide: only the sulfur is labelled.
  ASSERT_EQ(steps[2].size(), 17u);
  for (const auto& [atom, label] : steps[2]) EXPECT_EQ(label, atom == 2 ? "S" : "A") << "atom " << atom;
}

TEST_F(CipLabelsInTheProgram, TheBridgeheadNitrogensOfTrogersBaseAreLabelledAndKeptThroughModelBuild) {
  const std::string base = Write("troger.mol", kTrogersBase), mirror = Write("mirror.mol", Mirrored(kTrogersBase));
  const std::vector<std::map<int, std::string>> steps =
      Labels("message \"step\"\nfile-format = mol\nopen-file " + base + "\nchirality(1, 1)?\n"
             "message \"step\"\nmenu-build-model-build\nchirality(1, 1)?\n"
             "message \"step\"\nmenu-file-new\nfile-format = mol\nopen-file " + mirror + "\nchirality(1, 1)?\n"
             "message \"step\"\nmenu-build-model-build\nchirality(1, 1)?\n");
  ASSERT_EQ(steps.size(), 4u) << printed_;
  // Only the two nitrogens are centres: S in the file, R in its mirror
  // image, and Model Build keeps both hands.
  for (size_t step = 0; step < steps.size(); ++step) {
    const std::string hand = step < 2 ? "S" : "R";
    ASSERT_GE(steps[step].size(), 37u) << "step " << step << "\n" << printed_;
    for (const auto& [atom, label] : steps[step])
      EXPECT_EQ(label, atom == 9 || atom == 11 ? hand : "A") << "step " << step << ", atom " << atom;
  }
}

TEST_F(CipLabelsInTheProgram, BranchesAreToldApartByTheGeometryOfTheirDoubleBondsAndByIsotopes) {
  const std::string butenyl = Write("butenyl.mol", kButenylBranches), ethanol = Write("ethanol.mol", kEthanol);
  const std::vector<std::map<int, std::string>> steps =
      Labels("message \"step\"\nfile-format = mol\nopen-file " + butenyl + "\nchirality(1, 1)?\n"
             "message \"step\"\nchiral-center 5 1\nchirality(1, 1)?\n"
             "message \"step\"\nmenu-file-new\nfile-format = mol\nopen-file " + ethanol + "\nchirality(1, 1)?\n"
             "message \"step\"\natom-mass(7, 1) = 2.014\nchirality(1, 1)?\n"
             "message \"step\"\natom-mass(7, 1) = 1.008\natom-mass(8, 1) = 2.014\nchirality(1, 1)?\n");
  ASSERT_EQ(steps.size(), 5u) << printed_;
  // The Z branch ranks above the E branch: C5 is S as read, R inverted.
  const char* hands[] = {"S", "R"};
  for (size_t step = 0; step < 2; ++step) {
    ASSERT_EQ(steps[step].size(), 26u) << printed_;
    for (const auto& [atom, label] : steps[step])
      EXPECT_EQ(label, atom == 5 ? hands[step] : "A") << "step " << step << ", atom " << atom;
  }
  // Ethanol has no centre until one of C2's hydrogens is deuterium.
  const char* ethanolHands[] = {"A", "R", "S"};
  for (size_t step = 2; step < 5; ++step) {
    ASSERT_EQ(steps[step].size(), 9u) << printed_;
    for (const auto& [atom, label] : steps[step])
      EXPECT_EQ(label, atom == 2 ? ethanolHands[step - 2] : "A") << "step " << step << ", atom " << atom;
  }
}

}  // namespace

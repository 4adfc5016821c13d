// R/S labels in the running program: a script opens 3-D MOL files and asks
// the label of each centre. The middle carbon of meso pentane-2,3,4-triol,
// between an R and an S branch, is labelled in lower case and turns from s
// to r when inverted, its neighbours keeping theirs; a sulfoxide's sulfur is
// labelled with its lone pair as the lowest-ranked fourth.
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

}  // namespace

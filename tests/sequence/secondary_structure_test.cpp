// Secondary-structure prediction: weight files read and refused, the two
// levels on small networks whose answers are set by their biases, the
// smoothing passes, and the peptide built from the letters.
#include <cstring>
#include <fstream>
#include <functional>

#include "sequence/peptide_building.h"
#include "sequence/secondary_structure.h"
#include "sequence/workspace_services.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
using seqtest::WorkspaceTest;

// A network whose outputs are fixed by their biases (every weight 0).
void WriteNet(const std::string& path, int inputs, int hidden, const std::vector<double>& outputBiases,
              size_t cutAfter = 0) {
  std::string bytes;
  auto put32 = [&](int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  auto putDouble = [&](double v) { bytes.append(reinterpret_cast<const char*>(&v), 8); };
  put32(inputs);
  put32(hidden);
  put32(static_cast<int32_t>(outputBiases.size()));
  // Only the counts of a cut file are written whole.
  if (cutAfter == 0 || cutAfter > 12) {
    for (int h = 0; h < hidden; ++h)
      for (int i = 0; i <= inputs; ++i) putDouble(0.0);
    for (double bias : outputBiases) {
      putDouble(bias);
      for (int h = 0; h < hidden; ++h) putDouble(0.0);
    }
  }
  if (cutAfter) bytes.resize(cutAfter);
  seqtest::WriteFile(path, bytes);
}

class SecondaryStructure : public WorkspaceTest {
 protected:
  // First level says helix, the second coil unless told otherwise.
  void WriteNets(const std::vector<double>& second = {4, -4, -4}) {
    for (int k = 1; k <= 3; ++k) WriteNet(Path("nn" + std::to_string(k) + ".bin"), 315, 2, {-4, 4, -4});
    WriteNet(Path("nn4.bin"), 64, 2, second);
  }
  std::string Folder() const { return folder_.string(); }
};

TEST_F(SecondaryStructure, BothLevelsDecideTheLetters) {
  WriteNets();
  Sequence* s = AddSequence("s", "MKVLAAGIVG");
  ASSERT_TRUE(PredictSecondaryStructure(s, Folder()));
  EXPECT_EQ(s->secondaryStructure.value_or(""), "CCCCCCCCCC");
  // Equal coil and helix scores give a strand.
  WriteNet(Path("nn4.bin"), 64, 1, {1, 1, -4});
  ASSERT_TRUE(PredictSecondaryStructure(s, Folder()));
  EXPECT_EQ(s->secondaryStructure.value_or(""), "EEEEEEEEEE");
  // One or two residues, lower case and gaps are predicted too.
  Sequence* tiny = AddSequence("t", "a-");
  WriteNet(Path("nn4.bin"), 64, 1, {-4, 4, -4});
  ASSERT_TRUE(PredictSecondaryStructure(tiny, Folder()));
  EXPECT_EQ(tiny->secondaryStructure.value_or(""), "HH");
}

TEST_F(SecondaryStructure, FailuresShowTheirMessageAndKeepWhatWasThere) {
  struct Case {
    std::function<void(const std::string& folder)> damage;
    std::string message;
    std::string letters;  // after the failure
  };
  const std::vector<Case> cases = {
      {[](const std::string& f) { std::remove((f + "/nn2.bin").c_str()); }, "File open error", "old"},
      {[](const std::string& f) { std::remove((f + "/nn4.bin").c_str()); }, "File open error", "HHHH"},
      {[](const std::string& f) { WriteNet(f + "/nn1.bin", 64, 2, {0, 0, 0}); }, "Wrong size of input layer",
       "old"},
      {[](const std::string& f) { WriteNet(f + "/nn3.bin", 315, 2, {0, 0, 0}, 100); },
       "Reading of weight (hidden layer) error", "old"},
      {[](const std::string& f) { WriteNet(f + "/nn4.bin", 64, 2, {0, 0, 0}, 8); },
       "Reading of output layer size error", "HHHH"},
      {[](const std::string& f) { WriteNet(f + "/nn1.bin", 315, 1 << 30, {0, 0, 0}, 12); },
       "Wrong size of hidden layer", "old"},
  };
  for (const Case& c : cases) {
    WriteNets();
    c.damage(Folder());
    Sequence* s = AddSequence("s", "MKVL");
    s->secondaryStructure = "old";
    platform::win::ResetMessageBoxes();
    EXPECT_FALSE(PredictSecondaryStructure(s, Folder()));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().caption, "Exception");
    EXPECT_EQ(Boxes().back().text, c.message);
    EXPECT_EQ(s->secondaryStructure.value_or(""), c.letters) << c.message;
  }
  Sequence* empty = AddSequence("e", "");
  EXPECT_FALSE(PredictSecondaryStructure(empty, Folder()));
  EXPECT_EQ(Boxes().back().text, "Sequence lenght is zero");
}

TEST(SecondaryStructureSmoothing, IsolatedLettersGiveWay) {
  struct Case {
    std::string letters;
    std::vector<double> confidence;
    std::string smoothed;
  };
  const Case cases[] = {
      {"HCH", {0.9, 0.1, 0.9}, "HHH"},   // weak middle between equal neighbours
      {"HCH", {0.1, 0.9, 0.1}, "HCH"},   // a confident middle stays (and coil after coil)
      {"CHE", {0.5, 0.5, 0.5}, "CCE"},   // coil before, a different letter after
      {"EHC", {0.5, 0.5, 0.5}, "ECC"},   // coil after, a different letter before
      {"HE", {0.1, 0.1}, "HE"},          // too short to change
  };
  for (const Case& c : cases) {
    std::string s = c.letters;
    SmoothSecondaryStructure(&s, c.confidence);
    EXPECT_EQ(s, c.smoothed) << c.letters;
  }
  EXPECT_EQ(SubstitutionProfileRow('a'), SubstitutionProfileRow('Z'));
  EXPECT_EQ(SubstitutionProfileRow('-'), SubstitutionProfileRow('Z'));
  EXPECT_EQ(SubstitutionProfileRow('W')[17], 11);
  EXPECT_EQ(SubstitutionProfileRow('C')[4], 10);
}

TEST_F(SecondaryStructure, PeptideResiduesTakeTheAnglesOfTheirLetters) {
  std::vector<std::string> lines;
  SetCommandTextRunner([&](const std::string& text) {
    lines.push_back(text);
    return true;
  });
  std::vector<int> randoms = {0, 32767, 16384, 8192};
  size_t next = 0;
  SetPeptideRandomSource([&] { return randoms[next++ % randoms.size()]; });
  Sequence* s = AddSequence("s", "AEGXW");
  s->secondaryStructure = "HECCC";
  BuildPeptideFromSequence(*s, 0, 4);
  EXPECT_EQ(lines, (std::vector<std::string>{"amino-phi -58", "amino-psi -47", "add-amino-acid Ala", "amino-phi 180",
                                              "amino-psi 180", "add-amino-acid Glu", "amino-phi -180",
                                              "amino-psi 180", "add-amino-acid Gly", "amino-phi 0", "amino-psi -89",
                                              "add-amino-acid "}));
  lines.clear();
  BuildPeptideFromSequence(*s, 2, 2);
  EXPECT_TRUE(lines.empty());
  SetPeptideRandomSource(nullptr);
  SetCommandTextRunner(nullptr);
  EXPECT_EQ(ResidueNameByLetter('B'), "Asp");
  EXPECT_EQ(ResidueNameByLetter('Z'), "Glu");
  EXPECT_EQ(ResidueNameByLetter('J'), "");
}

}  // namespace

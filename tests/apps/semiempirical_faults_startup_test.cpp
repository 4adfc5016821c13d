// Semi-empirical runs in the running program on molecules read from MOL
// files as a structure builder writes them: benzene under AM1 brings back
// every one of its 30 orbitals, formaldehyde under CNDO converges in 50
// iterations without the accelerator, and after a run whose SCF failed the
// result items refuse instead of answering the zeros nothing computed.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "core/error_frames.h"
#include "script_answers.h"

namespace {

using namespace startup_scripts;

constexpr const char* kBenzene = R"(
     RDKit          3D

 12 12  0  0  0  0  0  0  0  0999 V2000
    1.0721    0.8919   -0.0260 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.3087   -0.4825   -0.0045 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.2366   -1.3744    0.0215 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.0721   -0.8919    0.0260 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.3087    0.4825    0.0045 C   0  0  0  0  0  0  0  0  0  0  0  0
   -0.2366    1.3744   -0.0215 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.9073    1.5868   -0.0462 H   0  0  0  0  0  0  0  0  0  0  0  0
    2.3283   -0.8584   -0.0080 H   0  0  0  0  0  0  0  0  0  0  0  0
    0.4210   -2.4453    0.0383 H   0  0  0  0  0  0  0  0  0  0  0  0
   -1.9073   -1.5868    0.0462 H   0  0  0  0  0  0  0  0  0  0  0  0
   -2.3283    0.8584    0.0080 H   0  0  0  0  0  0  0  0  0  0  0  0
   -0.4210    2.4453   -0.0383 H   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  2  0
  2  3  1  0
  3  4  2  0
  4  5  1  0
  5  6  2  0
  6  1  1  0
  1  7  1  0
  2  8  1  0
  3  9  1  0
  4 10  1  0
  5 11  1  0
  6 12  1  0
M  END
)";

constexpr const char* kFormaldehyde = R"(
     RDKit          3D

  4  3  0  0  0  0  0  0  0  0999 V2000
   -0.0121    0.0023   -0.0001 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.1906   -0.2280    0.0089 O   0  0  0  0  0  0  0  0  0  0  0  0
   -0.7645   -0.8024   -0.0051 H   0  0  0  0  0  0  0  0  0  0  0  0
   -0.4140    1.0281   -0.0037 H   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  2  0
  1  3  1  0
  1  4  1  0
M  END
)";

class SemiEmpiricalFaultsInTheProgram : public WaterInTheProgram {
 protected:
  SemiEmpiricalFaultsInTheProgram() : WaterInTheProgram("semiempirical-faults") {}

  // Starts the program on the MOL text; `probe` runs once it is up.
  int RunOn(const char* name, const char* mol, std::function<void()> probe) {
    const fs::path file = Folder() / name;
    std::ofstream(file) << mol;
    return RunStartScript("file-format = mol\nopen-file \"" + file.string() + "\"\n", std::move(probe));
  }
};

// A statement that may be refused: whether it was.
bool Refused(const std::string& body) {
  bool refused = false;
  ErrorFrame frame;
  try {
    Script(body);
  } catch (const NumberedError&) {
    refused = true;
  }
  PopErrorFrame(1);
  return refused;
}

TEST_F(SemiEmpiricalFaultsInTheProgram, BenzeneUnderAm1BringsBackEveryOrbital) {
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  Answers answers;
  ASSERT_EQ(RunOn("benzene.mol", kBenzene,
                  [&] {
                    answers = Script(
                        "calculation-method = semi-empirical\nsemi-empirical-method = am1\ndo-single-point\n"
                        "orbital-count?\nheat-of-formation?\n");
                  }),
            0)
      << messages_;
  EXPECT_EQ(Number(answers, "orbital-count"), 30) << messages_;
  EXPECT_NEAR(Number(answers, "heat-of-formation"), 22, 2) << "benzene's AM1 heat is about 22 kcal/mol";
  EXPECT_EQ(messages_.find("no orbitals"), std::string::npos) << messages_;
}

// The record's default limit of 50 iterations with the accelerator off.
TEST_F(SemiEmpiricalFaultsInTheProgram, FormaldehydeUnderCndoConvergesInFiftyPlainIterations) {
  Answers answers;
  ASSERT_EQ(RunOn("formaldehyde.mol", kFormaldehyde,
                  [&] {
                    answers = Script(
                        "calculation-method = semi-empirical\nsemi-empirical-method = cndo\nmax-iterations = 50\n"
                        "accelerate-convergence = no\ndo-single-point\ntotal-energy?\norbital-count?\n");
                  }),
            0)
      << messages_;
  EXPECT_LT(Number(answers, "total-energy"), -1000) << messages_;
  EXPECT_EQ(Number(answers, "orbital-count"), 10) << messages_;
  EXPECT_EQ(messages_.find("did not converge"), std::string::npos) << messages_;
}

// Three iterations are too few for MINDO/3: the run ends with the SCF's own
// message, and the heat of formation, the dipole and the total energy are
// refused.
TEST_F(SemiEmpiricalFaultsInTheProgram, AfterAFailedRunTheResultItemsRefuse) {
  bool runRefused = false, heatRefused = false, dipoleRefused = false;
  bool energyRefused = false, magnitudeRefused = false;
  ASSERT_EQ(RunOn("formaldehyde.mol", kFormaldehyde,
                  [&] {
                    Script("calculation-method = semi-empirical\nsemi-empirical-method = mindo3\nmax-iterations = 3\n");
                    runRefused = Refused("do-single-point\n");
                    heatRefused = Refused("heat-of-formation?\n");
                    dipoleRefused = Refused("dipole-moment-components?\n");
                    energyRefused = Refused("total-energy?\n");
                    magnitudeRefused = Refused("dipole-moment?\n");
                  }),
            0)
      << messages_;
  EXPECT_TRUE(runRefused) << messages_;
  EXPECT_NE(messages_.find("the SCF did not converge in 3 iterations"), std::string::npos) << messages_;
  EXPECT_TRUE(heatRefused) << messages_;
  EXPECT_TRUE(dipoleRefused) << messages_;
  EXPECT_TRUE(energyRefused) << messages_;
  EXPECT_TRUE(magnitudeRefused) << messages_;
  EXPECT_NE(messages_.find("total-energy: no computation has delivered this result yet"), std::string::npos)
      << messages_;
  EXPECT_NE(messages_.find("heat-of-formation: no computation has delivered this result yet"), std::string::npos)
      << messages_;
}

}  // namespace

// Singles CI of AM1 in the running program: the real start-up opens water,
// Compute > Single Point CI is answered with singles over two occupied and
// two empty orbitals, and the electronic spectrum a script reads is MOPAC's
// own: its printed states' energies, spins and squared transition-dipole
// components, MOPAC run directly on the same atoms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/semiempirical_support.h"
#include "apps/workbench_app.h"
#include "compute/bands/normal_modes.h"
#include "compute/engine_atoms.h"
#include "engine/semiempirical/mopac_run.h"
#include "script_answers.h"

namespace {

using namespace startup_scripts;

class MopacCiInTheProgram : public WaterInTheProgram {
 protected:
  MopacCiInTheProgram() : WaterInTheProgram("mopac-ci") {}
};

// The three numbers of an answer "x, y, z".
std::vector<double> ThreeNumbers(std::string text) {
  for (char& c : text)
    if (c == ',') c = ' ';
  std::istringstream in(text);
  std::vector<double> out;
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

TEST_F(MopacCiInTheProgram, TheElectronicSpectrumIsMopacsOwnStates) {
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  Answers lines;
  engine::se::testing::Molecule water{"water", {}, {}};
  ASSERT_EQ(Run([&] {
              for (const AtomNode* a : EngineAtoms()) {
                water.elements.push_back(a->element);
                water.positions.push_back({a->point.x, a->point.y, a->point.z});
              }
              AnswerCiDialogWithSingles("2", "2");
              lines = Script("calculation-method = semi-empirical\nsemi-empirical-method = am1\n"
                             "menu-compute-single-point-ci\nconfiguration-interaction?\nci-criterion?\n"
                             "uv-band-count?\nuv-energy?\nuv-oscillator-strength?\nuv-spin?\n"
                             "uv-transition-dipole(1)?\nuv-transition-dipole(2)?\nuv-transition-dipole(3)?\n"
                             "uv-transition-dipole(4)?\nuv-transition-dipole(5)?\nuv-transition-dipole(6)?\n"
                             "uv-transition-dipole(7)?\nuv-transition-dipole(8)?\n");
              bands::FreeElectronicTransitions();
            }),
            0)
      << messages_;
  const auto printed = engine::se::ReadMopacCiStates(
      engine::se::testing::RunMopacDirect("AM1", water, "CIS C.I.=(4,2) MECI NOSYM SINGLET").out);
  ASSERT_EQ(printed.size(), 1u);
  ASSERT_EQ(printed[0].size(), 9u);
  ASSERT_TRUE(printed[0][0].root);
  EXPECT_EQ(lines["configuration-interaction"], "singly-excited") << messages_;
  EXPECT_EQ(lines["ci-criterion"], "orbital");
  ASSERT_EQ(Number(lines, "uv-band-count"), 8) << messages_;
  constexpr double kDebyePerEAngstrom = 2.541746473 / 0.529177210903;
  int bright = 0;
  for (size_t k = 0; k < 8; ++k) {
    const std::string at = "(" + std::to_string(k + 1) + ")";
    const engine::se::MopacCiState& s = printed[0][k + 1];
    EXPECT_NEAR(Number(lines, "uv-energy" + at), 1239.841984 / s.energy, 2e-4 * 1239.84 / s.energy) << at;
    EXPECT_EQ(Number(lines, "uv-spin" + at), 2 * s.spin + 1) << at;
    const double squares = s.squares[0] + s.squares[1] + s.squares[2];
    const double f = 2.0 / 3.0 * s.energy / 27.211386245988 * squares / (0.529177210903 * 0.529177210903);
    EXPECT_NEAR(Number(lines, "uv-oscillator-strength" + at), f, 1e-4 + 1e-3 * f) << at;
    const std::vector<double> m = ThreeNumbers(lines["uv-transition-dipole" + at]);
    ASSERT_EQ(m.size(), 3u) << lines["uv-transition-dipole" + at];
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(std::pow(m[i] / kDebyePerEAngstrom, 2), s.squares[i], 3e-4) << at << i;
    if (f > 1e-3) ++bright;
  }
  EXPECT_GE(bright, 2) << messages_;
}

}  // namespace

// ZINDO/S in the running program, on the real computation server: the real
// start-up opens water, a script chooses the method, Compute > Single Point
// CI runs the configuration-interaction dialog, and the orbital energies and
// the UV lines that arrive are those of the server's own code called directly
// on the same geometry and the shipped parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../engine/semiempirical_support.h"
#include "apps/workbench_app.h"
#include "compute/bands/normal_modes.h"
#include "compute/engine_atoms.h"
#include "compute/setup/setup_dialogs.h"
#include "engine/semiempirical/zindo.h"
#include "platform/win/dialogs.h"
#include "script_answers.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

using namespace startup_scripts;

class ZindoSInTheProgram : public WaterInTheProgram {
 protected:
  ZindoSInTheProgram() : WaterInTheProgram("zindo-s") {}
};

// The orbital energies and UV lines the program answered in `lines` are
// those of the server's code called directly on `elements` at `start` with
// the singles window `window`.
void ExpectTheServersOrbitalsAndUvLines(const Answers& lines, const std::vector<int32_t>& elements,
                                        const std::vector<engine::se::Vec3>& start, engine::se::CiWindow window,
                                        const std::string& messages) {
  engine::se::QuantumSystem system;
  system.atomicNumbers = elements;
  system.scfConvergence = 1e-6;
  system.scfIterations = 200;
  const engine::se::QuantumResult direct =
      engine::se::ComputeZindoS(engine::se::testing::ShippedParameters(9), system, start, window);
  ASSERT_EQ(direct.error, "");
  const int functions = direct.orbitals.basisFunctions;
  ASSERT_EQ(Number(lines, "orbital-count"), functions) << messages;
  for (int k = 0; k < functions; ++k)
    EXPECT_NEAR(Number(lines, "scf-orbital-energy(" + std::to_string(k + 1) + ")"), direct.orbitals.energies[k], 1e-3)
        << k;
  ASSERT_EQ(Number(lines, "uv-band-count"), double(direct.excitedStates.size())) << messages;
  for (size_t k = 0; k < direct.excitedStates.size(); ++k) {
    const std::string at = "(" + std::to_string(k + 1) + ")";
    const engine::se::ExcitedState& s = direct.excitedStates[k];
    EXPECT_NEAR(Number(lines, "uv-energy" + at), 1239.841984 / s.energy, 1e-4 * 1239.84 / s.energy) << at;
    EXPECT_NEAR(Number(lines, "uv-oscillator-strength" + at), s.oscillator, 1e-5 + 1e-4 * s.oscillator) << at;
    EXPECT_EQ(Number(lines, "uv-spin" + at), 2 * s.spin + 1) << at;
  }
}

TEST_F(ZindoSInTheProgram, SinglePointCiGivesTheOrbitalEnergiesAndTheUvLinesOfTheServersCode) {
  Answers lines;
  std::vector<engine::se::Vec3> start;
  ASSERT_EQ(Run([&] {
              for (const AtomNode* a : EngineAtoms()) start.push_back({a->point.x, a->point.y, a->point.z});
              AnswerCiDialogWithSingles("4", "2");
              lines = Script("calculation-method = semi-empirical\nsemi-empirical-method = zindo-s\n"
                             "menu-compute-single-point-ci\nsemi-empirical-method?\norbital-count?\n"
                             "scf-orbital-energy?\nuv-band-count?\nuv-energy?\nuv-oscillator-strength?\nuv-spin?\n");
              bands::FreeElectronicTransitions();
            }),
            0)
      << messages_;
  EXPECT_EQ(lines["semi-empirical-method"], "zindo-s") << messages_;
  ASSERT_EQ(Number(lines, "orbital-count"), 6) << messages_;
  ExpectTheServersOrbitalsAndUvLines(lines, {8, 1, 1}, start, engine::se::CiWindow{4, 2, 0}, messages_);
}

// The overlap weights of the quantum options reach the server: benzene's
// orbitals under the default weights and under a pi weight of 1 are those of
// the server's code under the same weights.
TEST_F(ZindoSInTheProgram, ThePiOverlapWeightOfTheOptionsReachesTheServer) {
  Answers weighted, plain;
  std::vector<engine::se::Vec3> start;
  std::vector<int32_t> elements;
  ASSERT_EQ(Run(fs::path(QUELMAR_TEST_DATA) / "../../data/samples/benzene.kvn",
                [&] {
                  for (const AtomNode* a : EngineAtoms()) {
                    start.push_back({a->point.x, a->point.y, a->point.z});
                    elements.push_back(a->element);
                  }
                  weighted = Script("calculation-method = semi-empirical\nsemi-empirical-method = zindo-s\n"
                                    "do-single-point\nzindo-s-pi-pi?\norbital-count?\nscf-orbital-energy?\n");
                  plain = Script("zindo-s-pi-pi = 1\ndo-single-point\nscf-orbital-energy?\n");
                  bands::FreeElectronicTransitions();
                }),
            0)
      << messages_;
  engine::se::QuantumSystem system;
  system.atomicNumbers = elements;
  system.scfConvergence = 1e-6;
  system.scfIterations = 200;
  const engine::se::MethodParameters p = engine::se::testing::ShippedParameters(9);
  const engine::se::QuantumResult atDefault = engine::se::ComputeZindoS(p, system, start);
  system.overlapPi = 1;
  const engine::se::QuantumResult atOne = engine::se::ComputeZindoS(p, system, start);
  ASSERT_EQ(atDefault.error, "");
  ASSERT_EQ(atOne.error, "");
  EXPECT_EQ(Number(weighted, "zindo-s-pi-pi"), 0.585) << messages_;
  ASSERT_EQ(Number(weighted, "orbital-count"), 30) << messages_;
  for (int k = 0; k < 30; ++k) {
    const std::string at = "scf-orbital-energy(" + std::to_string(k + 1) + ")";
    EXPECT_NEAR(Number(weighted, at), atDefault.orbitals.energies[k], 1e-3) << at;
    EXPECT_NEAR(Number(plain, at), atOne.orbitals.energies[k], 1e-3) << at;
  }
  EXPECT_GT(std::abs(atOne.orbitals.energies[15] - atDefault.orbitals.energies[15]), 0.5)
      << "the pi* orbital follows the weight";
}

// A transition metal through the program: titanium tetrachloride's single
// point CI gives the orbital energies and UV lines of the server's code on
// the same geometry.
TEST_F(ZindoSInTheProgram, TitaniumTetrachlorideGivesTheOrbitalsAndUvLinesOfTheServersCode) {
  const fs::path file = Folder() / "ticl4.kvn";
  std::ofstream(file) << "mol 1 \"ticl4\"\n"
                         "atom 1 Ti Ti ** - 0 0 0 0 4 2 s 3 s 4 s 5 s\n"
                         "atom 2 Cl1 Cl ** - 0 1.25285 1.25285 1.25285 1 1 s\n"
                         "atom 3 Cl2 Cl ** - 0 -1.25285 -1.25285 1.25285 1 1 s\n"
                         "atom 4 Cl3 Cl ** - 0 -1.25285 1.25285 -1.25285 1 1 s\n"
                         "atom 5 Cl4 Cl ** - 0 1.25285 -1.25285 -1.25285 1 1 s\n"
                         "endmol 1\n";
  Answers lines;
  std::vector<engine::se::Vec3> start;
  ASSERT_EQ(Run(file,
                [&] {
                  for (const AtomNode* a : EngineAtoms()) start.push_back({a->point.x, a->point.y, a->point.z});
                  AnswerCiDialogWithSingles("3", "5");
                  lines = Script("calculation-method = semi-empirical\nsemi-empirical-method = zindo-s\n"
                                 "menu-compute-single-point-ci\norbital-count?\nscf-orbital-energy?\n"
                                 "uv-band-count?\nuv-energy?\nuv-oscillator-strength?\nuv-spin?\n");
                  bands::FreeElectronicTransitions();
                }),
            0)
      << messages_;
  ExpectTheServersOrbitalsAndUvLines(lines, {22, 17, 17, 17, 17}, start, engine::se::CiWindow{3, 5, 0}, messages_);
}

}  // namespace

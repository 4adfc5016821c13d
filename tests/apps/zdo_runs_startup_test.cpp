// CNDO/2 and INDO in the running program, on the real computation server:
// the real start-up opens water, scripts choose the method and run a single
// point, an optimisation, a vibrational analysis and a polarizability; Compute > Single Point
// CI runs the configuration-interaction dialog and sends the UV lines to the
// spectrum store. The numbers are those of the server's own code called
// directly on the same geometry and the shipped parameters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../engine/semiempirical_support.h"
#include "compute/bands/normal_modes.h"
#include "script_answers.h"
#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "command/script_files.h"
#include "compute/options/option_state.h"
#include "compute/orbitals/quantum_module.h"
#include "compute/runs/compute_runs.h"
#include "compute/engine_atoms.h"
#include "compute/setup/setup_dialogs.h"
#include "core/error_frames.h"
#include "engine/semiempirical/zdo.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

using namespace startup_scripts;

std::vector<engine::se::Vec3> Positions() {
  std::vector<engine::se::Vec3> out;
  for (const AtomNode* a : EngineAtoms()) out.push_back({a->point.x, a->point.y, a->point.z});
  return out;
}

engine::se::QuantumResult Direct(int32_t method, const std::vector<engine::se::Vec3>& positions,
                                 const engine::se::CiWindow& ci = {}) {
  engine::se::QuantumSystem system;
  system.atomicNumbers = {8, 1, 1};
  system.scfConvergence = 0.01;
  system.scfIterations = 50;
  return engine::se::ComputeZdo(engine::se::testing::ShippedParameters(method), system, positions, false, ci);
}

class ZdoRunsInTheProgram : public WaterInTheProgram {
 protected:
  ZdoRunsInTheProgram() : WaterInTheProgram("zdo-runs") {}
};

TEST_F(ZdoRunsInTheProgram, CndoAndIndoComputeSinglePointsOptimisationsVibrationsAndPolarizabilities) {
  Answers cndo, indo, optimised, vibrations;
  Polarizability polar;
  int32_t gridBasis = -1, gridOrbitals = 0;
  std::vector<engine::se::Vec3> start;
  ASSERT_EQ(Run([&] {
              start = Positions();
              cndo = Script("calculation-method = semi-empirical\nsemi-empirical-method = cndo\ndo-single-point\n"
                            "total-energy?\natom-charge?\ndipole-moment?\norbital-count?\nscf-orbital-energy?\n"
                            "binding-energy?\n");
              if (const QuantumModuleCalls* m = QuantumModule()) {
                gridBasis = m->basisCount();
                gridOrbitals = m->hasOrbitals();
              }
              indo = Script("semi-empirical-method = indo\ndo-single-point\ntotal-energy?\n");
              optimised = Script("optim-convergence = 0.01\ndo-optimization\noptim-converged?\ntotal-energy?\n");
              vibrations = Script("do-vibrational-analysis\nir-frequency?\n");
              Options().quantum.polarizability = 1;
              DispatchMenuCommand(kMenuComputeSinglePoint);
              Options().quantum.polarizability = 0;
              polar = ComputeRuns().polarizability;
            }),
            0)
      << messages_;
  const engine::se::QuantumResult c = Direct(1, start), i = Direct(2, start);
  ASSERT_EQ(c.error, "");
  ASSERT_EQ(i.error, "");
  // The items print seven significant digits.
  EXPECT_NEAR(Number(cndo, "total-energy"), c.energy, 0.01) << messages_;
  EXPECT_NEAR(Number(indo, "total-energy"), i.energy, 0.01) << messages_;
  // Measured from the free atoms, not the total energy again.
  EXPECT_NEAR(Number(cndo, "binding-energy"), c.bindingEnergy, 0.01) << messages_;
  EXPECT_LT(Number(cndo, "binding-energy"), -100);
  for (size_t a = 0; a < 3; ++a)
    EXPECT_NEAR(Number(cndo, "atom-charge(" + std::to_string(a + 1) + ", 1)"), c.charges[a], 1e-5) << a;
  EXPECT_NEAR(Number(cndo, "dipole-moment"), std::hypot(c.dipole[0], c.dipole[1], c.dipole[2]), 1e-4);
  EXPECT_EQ(Number(cndo, "orbital-count"), 6);
  EXPECT_NEAR(Number(cndo, "scf-orbital-energy(4)"), c.orbitals.energies[3], 1e-4) << "the HOMO";
  EXPECT_EQ(gridBasis, 6) << "the grid module builds the same valence basis to plot the orbitals";
  EXPECT_NE(gridOrbitals, 0);

  EXPECT_EQ(optimised["optim-converged"], "true") << messages_;
  EXPECT_LT(Number(optimised, "total-energy"), Number(indo, "total-energy"));
  // A bent triatomic at its minimum: three real modes, the bend the lowest.
  for (int mode = 1; mode <= 3; ++mode) {
    const std::string name = "ir-frequency(" + std::to_string(mode) + ")";
    ASSERT_TRUE(vibrations.count(name)) << name << "\n" << messages_;
    EXPECT_GT(Number(vibrations, name), 500) << name;
  }
  EXPECT_FALSE(vibrations.count("ir-frequency(4)"));
  // The six field runs and the reference: a positive, symmetric tensor.
  EXPECT_EQ(polar.singlePoints, 7) << messages_;
  ASSERT_TRUE(polar.valid) << messages_;
  EXPECT_GT(polar.mean, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(polar.tensor[size_t(i)][size_t(i)], 0) << i;
    for (int j = 0; j < i; ++j)
      EXPECT_NEAR(polar.tensor[size_t(i)][size_t(j)], polar.tensor[size_t(j)][size_t(i)],
                  0.02 * polar.mean + 1e-6) << i << " " << j;
  }
}

// The gradients the atoms hold after a CNDO single point (the arrows the
// view draws) are the server's dE/dx in kcal/(mol Å): they travel per bohr
// and the workbench multiplies them back.
TEST_F(ZdoRunsInTheProgram, TheAtomsTakeTheGradientOfTheServerPerAngstrom) {
  std::vector<engine::se::Vec3> start;
  std::vector<std::array<double, 3>> held;
  ASSERT_EQ(Run([&] {
              start = Positions();
              Script("calculation-method = semi-empirical\nsemi-empirical-method = cndo\ndo-single-point\n");
              for (const AtomNode* a : EngineAtoms()) held.push_back({a->gradient[0], a->gradient[1], a->gradient[2]});
            }),
            0)
      << messages_;
  engine::se::QuantumSystem system;
  system.atomicNumbers = {8, 1, 1};
  system.scfConvergence = 0.01;
  system.scfIterations = 50;
  const engine::se::QuantumResult direct =
      engine::se::ComputeZdo(engine::se::testing::ShippedParameters(1), system, start, true);
  ASSERT_EQ(direct.error, "");
  ASSERT_EQ(held.size(), direct.gradient.size()) << messages_;
  double largest = 0;
  for (size_t a = 0; a < held.size(); ++a)
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(held[a][k], direct.gradient[a][k], 1e-3 + 1e-4 * std::fabs(direct.gradient[a][k])) << a << " " << k;
      largest = std::max(largest, std::fabs(direct.gradient[a][k]));
    }
  EXPECT_GT(largest, 1) << "water from its file is not at CNDO's minimum";
}

// Compute > Single Point CI: the dialog chooses singles over two occupied and
// two empty orbitals; the single point sends their eight states, which the
// UV items read back, each at its wavelength.
TEST_F(ZdoRunsInTheProgram, SinglePointCiRunsTheDialogAndTheUvLinesArrive) {
  Answers lines, refused;
  std::vector<engine::se::Vec3> start;
  ASSERT_EQ(Run([&] {
              start = Positions();
              AnswerCiDialogWithSingles("2", "2");
              lines = Script("calculation-method = semi-empirical\nsemi-empirical-method = indo\n"
                             "menu-compute-single-point-ci\nconfiguration-interaction?\nuv-band-count?\nuv-energy?\n"
                             "uv-oscillator-strength?\nuv-spin?\ntotal-energy?\n");
              bands::FreeElectronicTransitions();
            }),
            0)
      << messages_;
  const engine::se::QuantumResult direct = Direct(2, start, engine::se::CiWindow{2, 2, 0});
  ASSERT_EQ(direct.error, "");
  ASSERT_EQ(direct.excitedStates.size(), 8u);
  EXPECT_EQ(lines["configuration-interaction"], "singly-excited") << messages_;
  EXPECT_NEAR(Number(lines, "total-energy"), direct.energy, 0.01);
  ASSERT_EQ(Number(lines, "uv-band-count"), 8) << messages_;
  for (size_t k = 0; k < 8; ++k) {
    const std::string at = "(" + std::to_string(k + 1) + ")";
    const engine::se::ExcitedState& s = direct.excitedStates[k];
    // The spectrum places a line at its wavelength and keeps 2S + 1.
    EXPECT_NEAR(Number(lines, "uv-energy" + at), 1239.841984 / s.energy, 1e-5 * 1239.84 / s.energy) << at;
    EXPECT_NEAR(Number(lines, "uv-oscillator-strength" + at), s.oscillator, 1e-6 + 1e-5 * s.oscillator) << at;
    EXPECT_EQ(Number(lines, "uv-spin" + at), 2 * s.spin + 1) << at;
  }
}

// Configuration interaction by microstates in the server's own code: the
// statement and the dialog take it for INDO, the single point's energy is
// that of the CI's ground state over the window, below the SCF's; under
// extended Hueckel, which computes none, a run is refused by name before
// anything is sent and the energy stays as it was.
TEST_F(ZdoRunsInTheProgram, AMicrostateInteractionComputesUnderIndoAndIsRefusedWhereNoneIsComputed) {
  Answers before, afterStatement, afterDialog, computed, afterRefused;
  std::vector<engine::se::Vec3> start;
  ASSERT_EQ(Run([&] {
              start = Positions();
              before = Script("calculation-method = semi-empirical\nsemi-empirical-method = indo\n"
                              "configuration-interaction = none\ndo-single-point\ntotal-energy?\n");
              afterStatement = Script("configuration-interaction = microstates\nconfiguration-interaction?\n");
              win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
                if (number != kCiDialog) {
                  win::ClickDialogItem(dialog, win::IDCANCEL);
                  return;
                }
                win::ClickDialogItem(dialog, kCiNoneButton + 2);
                win::ClickDialogItem(dialog, kCiOrbitalButton);
                win::TypeDialogItemText(dialog, kCiOccupied, "2");
                win::TypeDialogItemText(dialog, kCiUnoccupied, "2");
                win::ClickDialogItem(dialog, win::IDOK);
              });
              afterDialog = Script("menu-compute-single-point-ci\nconfiguration-interaction?\ntotal-energy?\n");
              win::SetModalDialogDriver(nullptr);
              computed = Script("do-single-point\ntotal-energy?\n");
              ErrorFrame runFrame;
              try {
                Script("semi-empirical-method = extended-huckel\ndo-single-point\n");
              } catch (const NumberedError&) {
              }
              PopErrorFrame(1);
              afterRefused = Script("total-energy?\n");
              Script("configuration-interaction = none\n");
              bands::FreeElectronicTransitions();
            }),
            0)
      << messages_;
  EXPECT_EQ(afterStatement["configuration-interaction"], "microstates") << messages_;
  EXPECT_EQ(afterDialog["configuration-interaction"], "microstates");
  const engine::se::QuantumResult scf = Direct(2, start);
  const engine::se::QuantumResult ci = Direct(2, start, engine::se::CiWindow{2, 2, 0, true, 1});
  ASSERT_EQ(scf.error, "");
  ASSERT_EQ(ci.error, "");
  EXPECT_LT(ci.energy, scf.energy - 0.1) << "the interaction lowers the ground state";
  EXPECT_NEAR(Number(before, "total-energy"), scf.energy, 0.01) << messages_;
  EXPECT_NEAR(Number(afterDialog, "total-energy"), ci.energy, 0.01) << messages_;
  EXPECT_NEAR(Number(computed, "total-energy"), ci.energy, 0.01) << messages_;
  EXPECT_NE(messages_.find("does not compute configuration interaction by microstates"), std::string::npos)
      << "extended Hueckel refuses it\n" << messages_;
  EXPECT_EQ(afterRefused["total-energy"], computed["total-energy"]);
}

// CNDO/2 computes the third-row elements with their 3d shell: water's
// oxygen made magnesium, silicon or phosphorus (as the cation, for an even
// count), the single point's energy and charges those of the server's code.
TEST_F(ZdoRunsInTheProgram, CndoComputesTheThirdRowElementsWithTheirDShell) {
  struct Case {
    int32_t z, charge;
  };
  const Case cases[] = {{12, 0}, {14, 0}, {15, 1}};
  std::vector<Answers> seen;
  std::vector<engine::se::Vec3> start;
  ASSERT_EQ(Run([&] {
              start = Positions();
              for (const Case& c : cases)
                seen.push_back(Script("atomic-number(1, 1) = " + std::to_string(c.z) +
                                      "\ncalculation-method = semi-empirical\nsemi-empirical-method = cndo\n"
                                      "quantum-total-charge = " + std::to_string(c.charge) +
                                      "\ndo-single-point\ntotal-energy?\natom-charge?\norbital-count?\n"));
            }),
            0)
      << messages_;
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE("element " + std::to_string(cases[k].z));
    engine::se::QuantumSystem system;
    system.atomicNumbers = {cases[k].z, 1, 1};
    system.charge = cases[k].charge;
    system.scfConvergence = 0.01;
    system.scfIterations = 50;
    const engine::se::QuantumResult direct =
        engine::se::ComputeZdo(engine::se::testing::ShippedParameters(1), system, start, false);
    ASSERT_EQ(direct.error, "");
    EXPECT_NEAR(Number(seen[k], "total-energy"), direct.energy, 0.01) << messages_;
    for (size_t a = 0; a < 3; ++a)
      EXPECT_NEAR(Number(seen[k], "atom-charge(" + std::to_string(a + 1) + ", 1)"), direct.charges[a], 1e-4) << a;
    EXPECT_EQ(Number(seen[k], "orbital-count"), 11) << "3s, 3p, 3d and two 1s";
  }
}

// Bad input ends the run with its own message, the atoms keep their places,
// and the next run computes.
TEST_F(ZdoRunsInTheProgram, BadInputEndsTheRunWithItsMessageAndTheNextRunComputes) {
  struct Case {
    const char* what;
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"an SCF that cannot converge in its iterations",
       "calculation-method = semi-empirical\nsemi-empirical-method = cndo\nmax-iterations = 1\ndo-single-point\n",
       "did not converge in 1 iterations"},
      {"an element CNDO has no parameters for",
       "atomic-number(2, 1) = 35\ncalculation-method = semi-empirical\nsemi-empirical-method = cndo\n"
       "quantum-total-charge = 0\ndo-single-point\n",
       "CNDO has no parameters for Br (atom 2)"},
  };
  struct Seen {
    std::vector<std::array<double, 3>> before, after;
    Answers next;
  };
  auto places = [] {
    std::vector<std::array<double, 3>> out;
    for (const AtomNode* a : EngineAtoms()) out.push_back({a->point.x, a->point.y, a->point.z});
    return out;
  };
  std::vector<Seen> seen;
  ASSERT_EQ(Run([&] {
              for (const Case& c : cases) {
                Seen s;
                s.before = places();
                ErrorFrame frame;
                try {
                  Script(c.script);
                } catch (const NumberedError&) {
                }
                PopErrorFrame(1);
                s.after = places();
                s.next = Script("atomic-number(2, 1) = 1\nmax-iterations = 50\ncalculation-method = semi-empirical\n"
                                "semi-empirical-method = indo\ndo-single-point\norbital-count?\n");
                seen.push_back(s);
              }
            }),
            0)
      << messages_;
  ASSERT_EQ(seen.size(), std::size(cases)) << messages_;
  for (size_t k = 0; k < seen.size(); ++k) {
    EXPECT_NE(messages_.find(cases[k].message), std::string::npos) << cases[k].what << "\n" << messages_;
    EXPECT_EQ(seen[k].after, seen[k].before) << cases[k].what;
    EXPECT_EQ(Number(seen[k].next, "orbital-count"), 6) << cases[k].what << "\n" << messages_;
  }
}

}  // namespace

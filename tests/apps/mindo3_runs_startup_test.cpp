// MINDO/3 in the running program, on the real computation server: the real
// start-up opens water, scripts run a single point, an optimisation and a
// vibrational analysis, and a MINDO/3 value edited in the user's copy of a
// parameter file changes the next run's heat of formation. The numbers are
// those of the server's own code called directly on the same geometry and the
// same values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/semiempirical_support.h"
#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "compute/bands/normal_modes.h"
#include "compute/engine_atoms.h"
#include "compute/options/option_state.h"
#include "compute/runs/compute_runs.h"
#include "compute/orbitals/quantum_module.h"
#include "engine/semiempirical/mindo3.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "script_answers.h"

namespace {

namespace fs = std::filesystem;
using namespace startup_scripts;

std::vector<engine::se::Vec3> Positions() {
  std::vector<engine::se::Vec3> out;
  for (const AtomNode* a : EngineAtoms()) out.push_back({a->point.x, a->point.y, a->point.z});
  return out;
}

engine::se::QuantumResult Direct(const engine::se::MethodParameters& parameters,
                                 const std::vector<engine::se::Vec3>& positions) {
  engine::se::QuantumSystem system;
  system.atomicNumbers = {8, 1, 1};
  system.scfConvergence = 1e-6;
  return engine::se::ComputeMindo3(parameters, system, positions, false);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Mindo3RunsInTheProgram : public WaterInTheProgram {
 protected:
  Mindo3RunsInTheProgram() : WaterInTheProgram("mindo3-runs") {}
};

TEST_F(Mindo3RunsInTheProgram, SinglePointOptimisationAndVibrationsOnTheSentValues) {
  Answers single, edited, optimised, vibrations;
  int32_t gridBasis = -1;
  std::vector<engine::se::Vec3> start;
  std::string userPairs;
  ASSERT_EQ(Run([&] {
              start = Positions();
              single = Script("calculation-method = semi-empirical\nsemi-empirical-method = mindo3\n"
                              "do-single-point\nheat-of-formation?\nbinding-energy?\natom-charge?\n"
                              "dipole-moment?\norbital-count?\n");
              if (const QuantumModuleCalls* m = QuantumModule()) gridBasis = m->basisCount();
              // The user's copy of the pair file with the O-H resonance B
              // raised from 0.417759 to 0.43.
              const std::string shipped = ReadAll(ForceFieldFilePath("semi03pair.txt"));
              userPairs = ForceFieldWritePath("semi03pair.txt");
              std::string text = shipped;
              const size_t at = text.find("\n1 8 0.417759 ");
              if (at != std::string::npos) text.replace(at, 14, "\n1 8 0.43 ");
              std::ofstream(userPairs) << text;
              edited = Script("do-single-point\nheat-of-formation?\n");
              fs::remove(userPairs);
              optimised = Script("optim-convergence = 0.01\ndo-optimization\nheat-of-formation?\noptim-converged?\n");
              vibrations = Script("do-vibrational-analysis\nir-frequency?\n");
            }),
            0)
      << messages_;
  engine::se::MethodParameters parameters = engine::se::testing::ShippedParameters(3);
  const engine::se::QuantumResult direct = Direct(parameters, start);
  ASSERT_EQ(direct.error, "");
  // The items print seven significant digits.
  EXPECT_NEAR(Number(single, "heat-of-formation"), direct.heatOfFormation, 1e-3) << messages_;
  EXPECT_NEAR(Number(single, "binding-energy"), direct.heatOfFormation - 59.559 - 2 * 52.102, 1e-3);
  for (size_t a = 0; a < 3; ++a)
    EXPECT_NEAR(Number(single, "atom-charge(" + std::to_string(a + 1) + ", 1)"), direct.charges[a], 1e-5) << a;
  EXPECT_NEAR(Number(single, "dipole-moment"), std::hypot(direct.dipole[0], direct.dipole[1], direct.dipole[2]),
              1e-4);
  EXPECT_EQ(Number(single, "orbital-count"), 6);
  EXPECT_EQ(gridBasis, 6) << "the grid module builds the same valence basis to plot the orbitals";

  parameters.mindo3Pairs[{1, 8}].b = 0.43;
  const engine::se::QuantumResult changed = Direct(parameters, start);
  ASSERT_EQ(changed.error, "");
  EXPECT_GT(std::abs(changed.heatOfFormation - direct.heatOfFormation), 1.0);
  EXPECT_NEAR(Number(edited, "heat-of-formation"), changed.heatOfFormation, 1e-3) << messages_;

  EXPECT_EQ(optimised["optim-converged"], "true") << messages_;
  EXPECT_LT(Number(optimised, "heat-of-formation"), Number(single, "heat-of-formation"));
  // A bent triatomic at its minimum: three real modes.
  for (int mode = 1; mode <= 3; ++mode) {
    const std::string name = "ir-frequency(" + std::to_string(mode) + ")";
    ASSERT_TRUE(vibrations.count(name)) << name << "\n" << messages_;
    EXPECT_GT(Number(vibrations, name), 500) << name;
  }
  EXPECT_FALSE(vibrations.count("ir-frequency(4)"));
}

// Compute > Single Point CI with MINDO/3: singles over two occupied and two
// empty orbitals send their eight states, which the UV items read back;
// with polarizability on the Single Point command runs the six field runs
// and the reference, and the tensor is the dipoles' answer to those fields
// from the server's own code.
TEST_F(Mindo3RunsInTheProgram, SinglesCiAndThePolarizabilityRunOnTheServer) {
  Answers lines;
  Polarizability polar;
  double step = 0;
  std::vector<engine::se::Vec3> start;
  ASSERT_EQ(Run([&] {
              start = Positions();
              AnswerCiDialogWithSingles("2", "2");
              lines = Script("calculation-method = semi-empirical\nsemi-empirical-method = mindo3\n"
                             "menu-compute-single-point-ci\nuv-band-count?\nuv-energy?\nuv-spin?\n"
                             "heat-of-formation?\n");
              platform::win::SetModalDialogDriver(nullptr);
              bands::FreeElectronicTransitions();
              Script("configuration-interaction = none\n");
              Options().quantum.polarizability = 1;
              Options().quantum.polarizabilityField = step = 0.001;
              DispatchMenuCommand(kMenuComputeSinglePoint);
              Options().quantum.polarizability = 0;
              polar = ComputeRuns().polarizability;
            }),
            0)
      << messages_;
  const engine::se::MethodParameters parameters = engine::se::testing::ShippedParameters(3);
  engine::se::QuantumSystem system;
  system.atomicNumbers = {8, 1, 1};
  system.scfConvergence = 1e-6;
  const engine::se::QuantumResult direct =
      engine::se::ComputeMindo3(parameters, system, start, false, engine::se::CiWindow{2, 2, 0});
  ASSERT_EQ(direct.error, "");
  ASSERT_EQ(direct.excitedStates.size(), 8u);
  EXPECT_NEAR(Number(lines, "heat-of-formation"), direct.heatOfFormation, 1e-3) << messages_;
  ASSERT_EQ(Number(lines, "uv-band-count"), 8) << messages_;
  for (size_t k = 0; k < 8; ++k) {
    const std::string at = "(" + std::to_string(k + 1) + ")";
    const engine::se::ExcitedState& s = direct.excitedStates[k];
    EXPECT_NEAR(Number(lines, "uv-energy" + at), 1239.841984 / s.energy, 1e-5 * 1239.84 / s.energy) << at;
    EXPECT_EQ(Number(lines, "uv-spin" + at), 2 * s.spin + 1) << at;
  }

  EXPECT_EQ(polar.singlePoints, 7) << messages_;
  ASSERT_TRUE(polar.valid) << messages_;
  ASSERT_GT(step, 0);
  // The tensor's diagonal from the dipoles the server's code gives in the
  // fields +F and -F along each axis (debye to e bohr: 2.5418).
  system.scfConvergence = 1e-8;
  double mean = 0;
  for (size_t k = 0; k < 3; ++k) {
    engine::se::QuantumSystem up = system, down = system;
    up.field[k] = step;
    down.field[k] = -step;
    const engine::se::QuantumResult a = engine::se::ComputeMindo3(parameters, up, start, false);
    const engine::se::QuantumResult b = engine::se::ComputeMindo3(parameters, down, start, false);
    ASSERT_EQ(a.error, "");
    const double alpha = (a.dipole[k] - b.dipole[k]) / (2 * step * 2.5418);
    EXPECT_NEAR(polar.tensor[k][k], alpha, 0.01 * std::abs(alpha) + 1e-3) << k;
    mean += alpha / 3;
  }
  EXPECT_GT(mean, 0.5);
  EXPECT_NEAR(polar.mean, mean, 0.01 * mean);
}

// After a quantum single point the property file holds what the result items
// answer (the dipole and its components, the orbital energies, each orbital's
// coefficients), and reading the file back restores items changed meanwhile.
TEST_F(Mindo3RunsInTheProgram, ExportedPropertiesHoldTheResultsAndReadBackEqual) {
  const fs::path file = Folder() / "water.ext";
  const std::string queries = "dipole-moment?\ndipole-moment-components?\nscf-orbital-energy?\n"
                              "alpha-scf-eigenvector(1)?\nalpha-scf-eigenvector(6)?\n";
  Answers computed, changed, imported;
  ASSERT_EQ(Run([&] {
              computed = Script("calculation-method = semi-empirical\nsemi-empirical-method = mindo3\n"
                                "export-orbitals = true\nexport-dipole-moment = true\n"
                                "do-single-point\n" + queries + "export-properties \"" + file.string() + "\"\n");
              changed = Script("dipole-moment-components = 1, 2, 3\n"
                               "alpha-scf-eigenvector(6) = 0, 0, 0, 0, 0, 1\n" + queries);
              // The import switches are settings a run before may have left off.
              imported = Script("import-orbitals = true\nimport-dipole-moment = true\nimport-properties \"" +
                                file.string() + "\"\n" + queries);
            }),
            0)
      << messages_;
  ASSERT_GT(Number(computed, "dipole-moment"), 0.1) << messages_;
  const std::string text = ReadText(file);
  // The magnitude as "%f", and the sections that used to stay empty.
  char magnitude[64];
  std::snprintf(magnitude, sizeof magnitude, "[dipole-moment]\n%f\n", Number(computed, "dipole-moment"));
  EXPECT_NE(text.find(magnitude), std::string::npos) << text;
  EXPECT_NE(text.find("[dipole-moment-components]\n" + computed["dipole-moment-components"] + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("; Orbital #6:\n"), std::string::npos) << text;
  EXPECT_NE(computed["alpha-scf-eigenvector(6)"], changed["alpha-scf-eigenvector(6)"]);
  EXPECT_NE(computed["dipole-moment-components"], changed["dipole-moment-components"]);
  for (const auto& [name, value] : computed) {
    if (name == "export-properties") continue;
    EXPECT_EQ(imported[name], value) << name << "\n" << messages_;
  }
}

}  // namespace

// Orvel+ optimisations that start from Model Build: flat drawings built by
// the workbench program, typed and compiled by it, are optimised by our
// conjugate gradients on our MMFF94 model. At the built start the gradient
// agrees with central differences and the energy with RDKit's MMFF94
// (tests/engine/mmff_minimum_check.py, Debian python3-rdkit); within the
// cycles the optimisation dialog presets (15 per atom) the run converges, and
// where it ends RDKit's MMFF94 sees the same energy and a minimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/drivers/optimizers.h"
#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"
#include "mm_test_support.h"
#include "mm_workbench_support.h"

namespace engine::mm {
namespace {

namespace fs = std::filesystem;

// Our model as the optimiser's energy role, as the server's back end has it.
class ModelEnergy : public EnergyModel {
 public:
  explicit ModelEnergy(MmModel& model) : model_(model) {}
  std::string Prepare(const Job&) override { return ""; }
  EnergyEvaluation Evaluate(const std::vector<Vec3>& positions, RunReporter&) override {
    EnergyEvaluation out;
    std::vector<double> xyz, g;
    for (const Vec3& p : positions) xyz.insert(xyz.end(), p.begin(), p.end());
    std::string error;
    if (!model_.Evaluate(xyz, &out.totalEnergy, &g, nullptr, &error)) {
      out.totalEnergy = INFINITY;
      out.gradient.assign(positions.size(), Vec3{0, 0, 0});
      return out;
    }
    out.gradient.resize(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) out.gradient[i] = {g[3 * i], g[3 * i + 1], g[3 * i + 2]};
    return out;
  }

 private:
  MmModel& model_;
};

std::string RunText(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  const int status = ::pclose(p);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return "no rdkit";
  return out;
}

TEST(OrvelFromModelBuild, FlatDrawingsBuiltThenOptimisedConvergeToRdkitsMinimum) {
  // Each drawing took more than the script's default 200 cycles from its
  // built start (ibuprofen about 300, nifedipine about 270).
  const char* const drawings[] = {"ibuprofen", "ephedrine", "nifedipine"};
  if (RunText("/usr/bin/python3 -c 'import rdkit' >/dev/null 2>&1 || exit 3") == "no rdkit") {
    GTEST_SKIP() << "RDKit (python3-rdkit) is not installed";
  }
  char pattern[] = "/tmp/quelmar-mmff-built-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  std::string run = "calculation-method = molecular-mechanics\nmolecular-mechanics-method = orvel+\n";
  for (const char* name : drawings) {
    run += std::string("file-format = mol\nopen-file \"") + QUELMAR_TEST_DATA + "/mmff/" + name +
           "_drawn.mol\"\nmenu-build-model-build\nmenu-build-calculate-types\nfile-format = kvn\nwrite-file \"" +
           (root / (std::string(name) + ".kvn")).string() + "\"\nmenu-file-new\n";
  }
  run += "menu-setup-compile-parameter-file\n";
  fs::create_directories(root / "workbench");
  ASSERT_EQ(testing::RunWorkbench(root / "workbench", run), 0) << "the workbench script failed";
  std::vector<uint8_t> par;
  for (const auto& e : fs::recursive_directory_iterator(root / "workbench" / "home")) {
    if (e.path().extension() == ".par") par = testing::ReadBytes(e.path());
  }
  std::string error;
  auto parameters = ReadParameterFile(par, &error);
  ASSERT_TRUE(parameters) << error;

  for (const char* name : drawings) {
    SCOPED_TRACE(name);
    const fs::path built = root / (std::string(name) + ".kvn");
    const testing::KvnSystem system = testing::ReadKvn(built, *parameters, "");
    ASSERT_GT(system.atoms.size(), 20u) << "Model Build added the hydrogens";
    const std::vector<MmAtom> atoms = testing::AtomsOfRecords(system.atoms);
    MmOptions options;
    options.orvelElectrostatics = 0;  // the charges of the bond increments, as a run sends them
    options.platform = MmOptions::Platform::Reference;
    auto model = MmModel::Build(*parameters, atoms, options, {}, &error);
    ASSERT_TRUE(model) << error;

    // The gradient at the built start against central differences.
    std::vector<double> xyz, gradient;
    for (const MmAtom& a : atoms) xyz.insert(xyz.end(), a.position.begin(), a.position.end());
    double start = 0;
    ASSERT_TRUE(model->Evaluate(xyz, &start, &gradient, nullptr, &error)) << error;
    for (size_t k = 0; k < xyz.size(); ++k) {
      const double h = 1e-5;
      std::vector<double> moved = xyz;
      double up = 0, down = 0;
      moved[k] = xyz[k] + h;
      ASSERT_TRUE(model->Evaluate(moved, &up, nullptr, nullptr, &error)) << error;
      moved[k] = xyz[k] - h;
      ASSERT_TRUE(model->Evaluate(moved, &down, nullptr, nullptr, &error)) << error;
      EXPECT_NEAR(gradient[k], (up - down) / (2 * h), 1e-4 * (1 + std::fabs(gradient[k]))) << "coordinate " << k;
    }

    // Polak-Ribiere with the optimisation dialog's preset cycles.
    ModelEnergy energy(*model);
    RunReporter reporter;
    drivers::OptimizeSettings settings;
    settings.kind = drivers::OptimizerKind::PolakRibiere;
    settings.maxCycles = 15 * static_cast<int32_t>(atoms.size());
    std::vector<Vec3> positions;
    for (const MmAtom& a : atoms) positions.push_back(a.position);
    RunStep last;
    const std::string why = drivers::Minimize(energy, positions, std::vector<bool>(atoms.size(), true), settings,
                                              reporter, [&](const RunStep& step) {
                                                if (step.finished) last = step;
                                              });
    ASSERT_EQ(why, "");
    ASSERT_TRUE(last.finished);
    EXPECT_TRUE(last.converged) << "after " << last.cycle << " cycles, energy " << last.energy.totalEnergy;
    EXPECT_LT(last.energy.totalEnergy, start);

    const fs::path end = root / (std::string(name) + ".xyz");
    {
      std::ofstream out(end);
      out.precision(10);
      for (const Vec3& p : last.positions) out << p[0] << " " << p[1] << " " << p[2] << "\n";
    }
    const std::string script = std::string(QUELMAR_TEST_DATA) + "/../engine/mmff_minimum_check.py";
    std::istringstream judged(RunText("/usr/bin/python3 " + script + " \"" + built.string() + "\" \"" +
                                      end.string() + "\""));
    double theirStart = 0, theirMinimum = 0, theirAtOurs = 0, theirRms = 0, theirFromOurs = 0;
    ASSERT_TRUE(judged >> theirStart >> theirMinimum >> theirAtOurs >> theirRms >> theirFromOurs) << script;
    EXPECT_NEAR(start, theirStart, 1e-4 * std::fabs(theirStart)) << "RDKit's energy at the built start";
    EXPECT_NEAR(last.energy.totalEnergy, theirAtOurs, 1e-4 * std::fabs(theirAtOurs)) << "RDKit's energy at our end";
    EXPECT_LE(theirRms, 0.1 * 1.01) << "RDKit's RMS gradient at our end";
    // A minimum for RDKit too: its own minimisation from our end goes little
    // further down the soft torsions. From the same start RDKit may reach
    // another conformer; the trace gives its energy.
    EXPECT_LT(theirAtOurs - theirFromOurs, 0.5) << "RDKit's own minimisation from the start: " << theirMinimum;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace engine::mm

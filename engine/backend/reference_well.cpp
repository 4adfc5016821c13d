#include "engine/backend/reference_well.h"

#include <cmath>

#include "engine/backend/drivers.h"

namespace engine {
namespace {
constexpr double kDebyePerElectronAngstrom = 4.80320;
// cm^-1 of sqrt(k / m) with k in kcal/(mol Å²) and m in amu.
constexpr double kWavenumberFactor = 108.59;
}  // namespace

Vec3 ReferenceWellCentre(size_t atomIndex) { return {kReferenceSpacing * static_cast<double>(atomIndex), 0, 0}; }

std::string ReferenceWell::Prepare(const Job& job) {
  (void)job;
  return {};
}

EnergyEvaluation ReferenceWell::Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) {
  (void)reporter;
  EnergyEvaluation e;
  e.gradient.resize(positions.size());
  e.charges.resize(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    Vec3 c = ReferenceWellCentre(i);
    double q = 0.1 * static_cast<double>(i % 3) - 0.1;
    e.charges[i] = q;
    for (int k = 0; k < 3; ++k) {
      double d = positions[i][k] - c[k];
      e.totalEnergy += 0.5 * kReferenceForceConstant * d * d;
      e.gradient[i][k] = kReferenceForceConstant * d;
      e.dipole[k] += q * positions[i][k] * kDebyePerElectronAngstrom;
    }
  }
  e.terms[0] = e.totalEnergy;
  return e;
}

std::string ReferenceVibrations::Vibrations(EnergyModel& model, const Job& job, RunReporter& reporter,
                                            std::vector<NormalMode>& modes) {
  (void)model;
  (void)reporter;
  const size_t n = job.atoms.size();
  modes.clear();
  for (size_t i = 0; i < n; ++i) {
    double m = job.atoms[i].mass > 0 ? job.atoms[i].mass : 1.0;
    for (int k = 0; k < 3; ++k) {
      NormalMode mode;
      mode.frequency = kWavenumberFactor * std::sqrt(kReferenceForceConstant / m);
      mode.displacements.assign(n, Vec3{0, 0, 0});
      mode.displacements[i][k] = 1.0;
      modes.push_back(std::move(mode));
    }
  }
  return {};
}

void RegisterReferenceBackEnd() {
  RegisterBackEnd(kReferenceBackEndName, [] {
    BackEnd b;
    b.energy = std::make_unique<ReferenceWell>();
    b.optimization = std::make_unique<DescentOptimizer>();
    b.dynamics = std::make_unique<VerletDynamics>();
    b.vibrations = std::make_unique<ReferenceVibrations>();
    return b;
  });
}

}  // namespace engine

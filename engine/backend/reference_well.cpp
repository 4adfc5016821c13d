#include "engine/backend/reference_well.h"

#include <algorithm>
#include <cmath>

#include "engine/drivers/dynamics.h"
#include "engine/drivers/optimizers.h"
#include "engine/drivers/transition_states.h"

namespace engine {
namespace {
constexpr double kDebyePerElectronAngstrom = 4.80320;
// cm^-1 of sqrt(k / m) with k in kcal/(mol Å²) and m in amu.
constexpr double kWavenumberFactor = 108.59;
// kcal/mol per amu Å²/ps².
constexpr double kKcalPerAmuA2Ps2 = 1.0 / 418.4;
// Boltzmann's constant in kcal/(mol K).
constexpr double kBoltzmann = 0.0019872041;

using drivers::RmsGradient;

}  // namespace

std::string ReferenceDescent::Optimize(EnergyModel& model, const Job& job, RunReporter& reporter,
                                       const StepSink& sink) {
  std::vector<Vec3> x = job.Positions();
  EnergyEvaluation e = model.Evaluate(x, reporter);
  int32_t evaluations = 1;
  const int32_t maxCycles = std::max(1, job.run.maxCycles);
  const int32_t every = std::max(1, job.run.dataFrequency);
  double step = 0.001;
  for (int32_t cycle = 1;; ++cycle) {
    if (reporter.StopRequested()) return "the run was stopped";
    double rms = RmsGradient(e.gradient);
    bool converged = rms <= job.run.rmsGradient;
    bool last = converged || cycle >= maxCycles;
    if (!last) {
      // One descent step with back-tracking.
      for (;;) {
        std::vector<Vec3> trial = x;
        for (size_t i = 0; i < trial.size(); ++i) {
          if (job.atoms[i].fixed) continue;
          for (int k = 0; k < 3; ++k) trial[i][k] -= step * e.gradient[i][k];
        }
        EnergyEvaluation t = model.Evaluate(trial, reporter);
        ++evaluations;
        if (t.totalEnergy <= e.totalEnergy || step < 1e-12) {
          x = std::move(trial);
          e = std::move(t);
          step *= 1.2;
          break;
        }
        step *= 0.5;
      }
      rms = RmsGradient(e.gradient);
      converged = rms <= job.run.rmsGradient;
      last = converged || cycle + 1 >= maxCycles + 1;
    }
    if (last || cycle % every == 0) {
      RunStep s;
      s.positions = x;
      s.energy = e;
      s.cycle = cycle;
      s.evaluations = evaluations;
      s.converged = converged;
      s.finished = last;
      sink(s);
    }
    if (last) return {};
  }
}

std::string ReferenceVerlet::Simulate(EnergyModel& model, const Job& job, RunReporter& reporter,
                                     const StepSink& sink) {
  // Monte Carlo moves the atoms by the shared driver's rule.
  if (job.Type() == protocol::wire::CalculationType::MonteCarlo)
    return drivers::Dynamics().Simulate(model, job, reporter, sink);
  const double dt = job.run.timeStep;
  const drivers::DynamicsSteps counted = drivers::CountDynamicsSteps(job.run, false);
  if (!counted.refused.empty()) return counted.refused;
  const int64_t steps = counted.steps;
  const int32_t every = std::max(1, job.run.dataFrequency);
  const size_t n = job.atoms.size();
  std::vector<Vec3> x = job.Positions();
  std::vector<Vec3> v(n, Vec3{0, 0, 0});
  if (job.run.restart != 0 && job.velocities.size() == n) v = job.velocities;
  std::vector<double> mass(n);
  for (size_t i = 0; i < n; ++i) mass[i] = job.atoms[i].mass > 0 ? job.atoms[i].mass : 1.0;
  EnergyEvaluation e = model.Evaluate(x, reporter);
  for (int64_t step = 1; step <= steps; ++step) {
    if (reporter.StopRequested()) return "the run was stopped";
    for (size_t i = 0; i < n; ++i) {
      if (job.atoms[i].fixed) continue;
      for (int k = 0; k < 3; ++k) {
        double a = -e.gradient[i][k] / mass[i] / kKcalPerAmuA2Ps2;
        v[i][k] += 0.5 * dt * a;
        x[i][k] += dt * v[i][k];
      }
    }
    e = model.Evaluate(x, reporter);
    double kinetic = 0;
    for (size_t i = 0; i < n; ++i) {
      if (job.atoms[i].fixed) continue;
      for (int k = 0; k < 3; ++k) {
        double a = -e.gradient[i][k] / mass[i] / kKcalPerAmuA2Ps2;
        v[i][k] += 0.5 * dt * a;
        kinetic += 0.5 * mass[i] * v[i][k] * v[i][k] * kKcalPerAmuA2Ps2;
      }
    }
    bool last = step == steps;
    if (last || step % every == 0) {
      RunStep s;
      s.positions = x;
      s.velocities = v;
      s.energy = e;
      s.cycle = static_cast<int32_t>(std::min<int64_t>(step, INT32_MAX));
      s.finished = last;
      s.simulationTime = static_cast<double>(step) * dt;
      s.potentialEnergy = e.totalEnergy;
      s.kineticEnergy = kinetic;
      s.energy.totalEnergy = e.totalEnergy + kinetic;
      s.temperature = n > 0 ? 2.0 * kinetic / (3.0 * static_cast<double>(n) * kBoltzmann) : 0;
      sink(s);
    }
  }
  return {};
}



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
  RegisterEnergyModel(kReferenceBackEndName, [](const protocol::catalogue::MethodRow&) {
    BackEnd b;
    b.energy = std::make_unique<ReferenceWell>();
    b.optimization = std::make_unique<ReferenceDescent>();
    b.transitionStates = std::make_unique<drivers::TransitionStates>();
    b.dynamics = std::make_unique<ReferenceVerlet>();
    b.vibrations = std::make_unique<ReferenceVibrations>();
    return b;
  });
}

}  // namespace engine

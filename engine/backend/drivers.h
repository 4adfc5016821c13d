// The run drivers written once over `EnergyModel`: they stand in for the
// optimisation and dynamics roles of a back end that does not offer its own.
#pragma once

#include "engine/backend/backend.h"

namespace engine {

// Steepest descent with an adaptive step: a step that raises the energy is
// taken back and halved, one that lowers it lets the next grow. Converged
// when the RMS gradient falls to `run.rmsGradient`; at most `run.maxCycles`
// cycles. Fixed atoms do not move.
class DescentOptimizer : public OptimizationRole {
 public:
  std::string Optimize(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override;
};

// Velocity Verlet at constant energy over heat, run and cool time. Starting
// velocities are the job's on a restart, else zero. Reports every
// `run.dataFrequency` steps and after the last.
class VerletDynamics : public DynamicsRole {
 public:
  std::string Simulate(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override;
};

// The root mean square of a gradient over its 3N components.
double RmsGradient(const std::vector<Vec3>& gradient);

}  // namespace engine

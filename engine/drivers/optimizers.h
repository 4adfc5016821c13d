// The geometry optimisers shared by every method's back end, written over the
// energy-and-gradient role: steepest descent, Fletcher-Reeves and
// Polak-Ribiere conjugate gradients, and block-diagonal Newton-Raphson.
//
// The run record says which (`optimizer` 0-3), when to stop (the RMS gradient
// over the moving atoms at or below `rmsGradient`, or `maxCycles` cycles) and
// how often to report (every `dataFrequency` cycles, and always at the end
// with `finished` set). Fixed atoms, and the unselected atoms of a
// selection-only run, do not move.
#pragma once

#include <string>
#include <vector>

#include "engine/backend/backend.h"

namespace engine::drivers {

enum class OptimizerKind : int32_t {
  SteepestDescent = 0,
  FletcherReeves = 1,
  PolakRibiere = 2,
  BlockNewtonRaphson = 3,
};

// Which atoms of the job move: not fixed, and selected when the run works on
// the selection only.
std::vector<bool> MovingAtoms(const Job& job);

// The RMS of the gradient over the moving atoms' components.
double MovingRmsGradient(const std::vector<Vec3>& gradient, const std::vector<bool>& moving);
// The RMS of a gradient over all its 3N components.
double RmsGradient(const std::vector<Vec3>& gradient);

class Optimizer : public OptimizationRole {
 public:
  std::string Optimize(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override;
};

// The optimiser itself, for callers that are not runs (tests, other drivers).
struct OptimizeSettings {
  OptimizerKind kind = OptimizerKind::PolakRibiere;
  int32_t maxCycles = 200;
  double rmsGradient = 0.1;
  int32_t reportEvery = 1;
  double maxStep = 0.3;  // Å, the largest move of one atom in one step
};
std::string Minimize(EnergyModel& model, std::vector<Vec3> positions, const std::vector<bool>& moving,
                     const OptimizeSettings& settings, RunReporter& reporter, const StepSink& sink);

}  // namespace engine::drivers

// Transition-state searches over the energy-and-gradient role, for every
// method:
//
// - eigenvector following (run kind 5): each cycle takes the Hessian by
//   finite differences of gradients, walks uphill along one of its
//   eigenvectors and downhill along all the others, each by its own
//   rational-function step (so no step is larger than the mode's gradient
//   allows), at most `maxStep` Å per atom. The mode followed is the lowest
//   one in the first cycle and afterwards the one that overlaps most with the
//   mode followed before; a chosen mode (`guide`) replaces the lowest one;
// - synchronous transit (run kind 6): the highest point on the straight line
//   between the job's reactant and product geometries (a scan of the line,
//   refined by golden sections) starts eigenvector following along the mode
//   that overlaps most with the line.
//
// Both stop when the RMS gradient over the moving atoms falls to
// `rmsGradient`, or after `maxCycles` cycles; they report every
// `dataFrequency` cycles and once more with `finished` set. Fixed atoms do
// not move. Modes whose curvature is nearly 0 (the translations and
// rotations of a free molecule) take no step.
#pragma once

#include <string>
#include <vector>

#include "engine/backend/backend.h"

namespace engine::drivers {

class EigenvectorFollowing : public OptimizationRole {
 public:
  // When not empty, the direction (one vector per atom) whose best
  // overlapping mode is climbed in the first cycle instead of the lowest.
  std::vector<Vec3> guide;
  std::string Optimize(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override;
};

class SynchronousTransit : public OptimizationRole {
 public:
  std::string Optimize(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override;
};

// Both searches as the transition-state role of a back end.
class TransitionStates : public TransitionStateRole {
 public:
  std::string Follow(EnergyModel& model, const Job& job, const std::vector<Vec3>& guide, RunReporter& reporter,
                     const StepSink& sink) override;
  std::string Transit(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override;
};

struct SaddleSettings {
  int32_t maxCycles = 100;
  double rmsGradient = 0.01;
  int32_t reportEvery = 1;
  double maxStep = 0.2;  // Å, the largest move of one atom in one cycle
};

// The search itself, for callers that are not runs. `guide`, when not
// empty, is the direction (one vector per atom) whose best-overlapping mode
// is followed uphill in the first cycle.
std::string FollowToSaddle(EnergyModel& model, std::vector<Vec3> positions, const std::vector<bool>& moving,
                           const std::vector<Vec3>& guide, const SaddleSettings& settings, RunReporter& reporter,
                           const StepSink& sink);

// The highest point on the line from `a` to `b` (moving atoms only), as the
// fraction along it.
double HighestPointOnLine(EnergyModel& model, const std::vector<Vec3>& a, const std::vector<Vec3>& b,
                          RunReporter& reporter);

}  // namespace engine::drivers

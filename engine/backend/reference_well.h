// The reference back end: every atom sits in a harmonic well of its own, so
// energies, gradients, optimised geometries and vibrations are known in
// closed form. It carries no chemistry; the tests run the whole link against
// it before any method exists.
//
// Atom i (0-based) has its well at (1.5 i, 0, 0) Å with force constant
// k = 100 kcal/(mol Å²): E = sum k/2 |r_i - c_i|^2, dE/dr_i = k (r_i - c_i).
// Its charge is 0.1 (i mod 3) - 0.1, its dipole the sum of charge times position
// (in e Å, reported as debye).
#pragma once

#include "engine/backend/backend.h"

namespace engine {

inline constexpr const char* kReferenceBackEndName = "reference";
inline constexpr double kReferenceForceConstant = 100.0;
inline constexpr double kReferenceSpacing = 1.5;

Vec3 ReferenceWellCentre(size_t atomIndex);

class ReferenceWell : public EnergyModel {
 public:
  std::string Prepare(const Job& job) override;
  EnergyEvaluation Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) override;
};

// The reference back end's own optimiser: steepest descent with an adaptive
// step (a step that raises the energy is taken back and halved, one that
// lowers it lets the next grow), converged when the RMS gradient falls to
// `run.rmsGradient`, at most `run.maxCycles` cycles; fixed atoms stay.
class ReferenceDescent : public OptimizationRole {
 public:
  std::string Optimize(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override;
};

// Its own dynamics: velocity Verlet at constant energy over heat, run and
// cool time, from the job's velocities on a restart, else from rest, so
// that the tests know the energy it keeps. Reports every
// `run.dataFrequency` steps and after the last. Monte Carlo is the shared
// driver's.
class ReferenceVerlet : public DynamicsRole {
 public:
  std::string Simulate(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) override;
};

// Three modes per atom, each at the well's frequency for the atom's mass.
class ReferenceVibrations : public VibrationRole {
 public:
  std::string Vibrations(EnergyModel& model, const Job& job, RunReporter& reporter,
                         std::vector<NormalMode>& modes) override;
};

// Registers the reference back end as the energy model of its name, which
// the server computes with in place of a row's own model when
// QUELMAR_ENGINE_BACKEND names it (tests).
void RegisterReferenceBackEnd();

}  // namespace engine

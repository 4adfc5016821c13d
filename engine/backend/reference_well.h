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

// Three modes per atom, each at the well's frequency for the atom's mass.
class ReferenceVibrations : public VibrationRole {
 public:
  std::string Vibrations(EnergyModel& model, const Job& job, RunReporter& reporter,
                         std::vector<NormalMode>& modes) override;
};

// Registers the reference back end under its name.
void RegisterReferenceBackEnd();

}  // namespace engine

// Vibrational analysis over the energy-and-gradient role: the Hessian by
// central differences of gradients (the displacements computed in parallel on
// copies of the model), mass-weighted normal modes, harmonic frequencies and
// infrared intensities from the dipole's change along each mode.
//
// Fixed atoms (and the unselected atoms of a selection-only run) stay where
// they are: they take no part in the modes and their displacements are 0.
// With every atom free, the six (five for a linear molecule) translations and
// rotations are left out of the modes.
#pragma once

#include <vector>

#include "engine/backend/backend.h"

namespace engine::drivers {

struct Hessian {
  int32_t size = 0;                 // 3N
  std::vector<double> values;       // row-major, kcal/(mol Å²)
  std::vector<std::array<double, 3>> dipoleDerivatives;  // dμ/dx per coordinate, debye/Å
  double operator()(int32_t r, int32_t c) const { return values[static_cast<size_t>(r) * size + c]; }
};

// The Hessian at `positions` by central differences of the gradient with step
// `step` (Å), over the moving coordinates only (rows and columns of the
// others are 0). Answers an empty text, or why it failed.
std::string FiniteDifferenceHessian(EnergyModel& model, const std::vector<Vec3>& positions,
                                    const std::vector<bool>& moving, double step, int threads,
                                    RunReporter& reporter, Hessian* hessian);

// Normal modes of a Hessian: frequencies in cm⁻¹ (imaginary ones negative),
// intensities in km/mol, Cartesian displacements of unit length, lowest
// frequency first.
std::vector<NormalMode> NormalModes(const Hessian& hessian, const std::vector<Vec3>& positions,
                                    const std::vector<double>& masses, const std::vector<bool>& moving);

class FiniteDifferenceVibrations : public VibrationRole {
 public:
  std::string Vibrations(EnergyModel& model, const Job& job, RunReporter& reporter,
                         std::vector<NormalMode>& modes) override;
};

// Atomic masses of the job (its masses, or the element's when 0).
std::vector<double> MassesOfJob(const Job& job);

}  // namespace engine::drivers

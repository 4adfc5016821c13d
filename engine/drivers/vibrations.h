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

// A normal mode with the three Cartesian parts of its intensity (km/mol,
// summing to the intensity).
struct AnalysedMode : NormalMode {
  std::array<double, 3> intensityComponents{0, 0, 0};
};

// Normal modes of a Hessian: frequencies in cm⁻¹ (imaginary ones negative),
// intensities in km/mol, Cartesian displacements of unit length, lowest
// frequency first.
std::vector<AnalysedMode> NormalModes(const Hessian& hessian, const std::vector<Vec3>& positions,
                                    const std::vector<double>& masses, const std::vector<bool>& moving);

class FiniteDifferenceVibrations : public VibrationRole {
 public:
  std::string Vibrations(EnergyModel& model, const Job& job, RunReporter& reporter,
                         std::vector<NormalMode>& modes) override;
};

// The messages that carry modes to the workbench: the mode count, the 56-byte
// mode rows (frequency, column, intensity and its components, symmetry number
// and label), then `pieces` pieces of displacements, each a count c of modes
// and their c x N vectors (N the analysed atoms, in the job's order).
std::vector<std::vector<uint8_t>> EncodeModeMessages(const std::vector<AnalysedMode>& modes,
                                                     const std::vector<bool>& analysed, int32_t pieces);

// Atomic masses of the job (its masses, or the element's when 0).
std::vector<double> MassesOfJob(const Job& job);

}  // namespace engine::drivers

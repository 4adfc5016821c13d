// The properties of the last computation: the Molecule, Atomic and Bond
// Properties dialogs with their detail dialogs (energies, dipole, gradient),
// and the Fermi-contact coupling constants of the ESR values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/node_records.h"
#include "compute/compute_namespace.h"

namespace compute {

namespace properties {

inline constexpr int kMoleculePropertiesDialog = 108;
inline constexpr int kAtomicPropertiesDialog = 109;
inline constexpr int kBondPropertiesDialog = 110;
inline constexpr int kEnergeticPropertiesDialog = 114;
inline constexpr int kDipoleMomentDialog = 115;
inline constexpr int kGradientsDialog = 116;

// Control ids used by the dialogs.
inline constexpr int kTotalEnergyField = 4167;
inline constexpr int kDipoleField = 4169;
inline constexpr int kRmsGradientField = 4170;
inline constexpr int kEnergyDetails = 4143;
inline constexpr int kDipoleDetails = 4144;
inline constexpr int kGradientDetails = 4145;
inline constexpr int kPolarizabilityDetails = 4123;
inline constexpr int kSymbolField = 4175;
inline constexpr int kMassField = 4176;
inline constexpr int kAtomicNumberField = 4177;
inline constexpr int kChargeField = 4178;
inline constexpr int kSpinField = 4179;
inline constexpr int kCouplingField = 4155;
inline constexpr int kFirstSymbolField = 4133;
inline constexpr int kSecondSymbolField = 4134;
inline constexpr int kDistanceField = 4137;
inline constexpr int kBondOrderField = 4138;

// The calculation methods of the computations' options.
inline constexpr int32_t kMolecularMechanics = 0;
inline constexpr int32_t kSemiEmpirical = 1;
inline constexpr int32_t kAbInitio = 2;
inline constexpr int32_t kDensityFunctional = 3;

// The Fermi-contact coupling constant of an atom of atomic number `z` with
// its two spin values; nothing under molecular mechanics or for an element
// whose nuclear constants the table lacks. With `uhf` and a singlet (no
// unpaired electron) the ab initio factor is 0 instead of a division by zero.
std::optional<double> FermiContactCoupling(int32_t method, int32_t z, double s1, double s2, int32_t multiplicity,
                                           bool uhf);

// The two spin values of each atom from the last quantum computation.
void PutAtomSpinValues(const std::vector<AtomNode*>& atoms, const std::vector<std::array<double, 2>>& values);
std::optional<std::array<double, 2>> AtomSpinValues(const AtomNode* atom);
void ResetProperties();

// Menu handler: 1 selected atom opens Atomic Properties, 2 Bond Properties,
// any other count Molecule Properties.
void ShowPropertiesDialog();
// A gradient is available under the current method and its options.
bool GradientAvailable();

void RegisterPropertiesModule();

}  // namespace properties

}  // namespace compute

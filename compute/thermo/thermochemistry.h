// Ideal-gas thermochemistry of the current system: zero-point energy,
// energy, entropy, free energy (E - TS) and heat capacity, each split into
// vibrational, rotational and translational parts, with the partition
// functions, from the frequencies of a mode set and the principal moments of
// inertia and mass of the atoms. Energies in kcal/mol, entropies and heat
// capacities in kcal/(mol K); standard pressure 1e5 Pa.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "compute/compute_namespace.h"

namespace compute {

namespace thermo {

struct Contributions {
  double vibrational = 0;
  double rotational = 0;
  double translational = 0;
  double electronic = 0;  // energy and free energy only: the total energy of the results
  double total = 0;
};

struct ThermoResults {
  double zeroPointEnergy = 0;
  Contributions energy, entropy, freeEnergy, heatCapacity;
  double molecularMass = 0;  // amu
  int32_t symmetryNumber = 1;
};

ThermoResults& Results();
void ResetThermo();

// The frequencies the vibrational part uses (cm^-1). Without a source set the
// modes of the vibrational analysis are used; a caller that read modes from
// a property file passes them here; ClearThermoSourceFrequencies goes back to the analysis.
void SetThermoSourceFrequencies(const std::vector<double>& frequencies);
void ClearThermoSourceFrequencies();
// The frequencies in use, and whether there are any modes at all.
bool ThermoFrequencies(std::vector<double>* out);

// Pure forms. Each fills its fields of `r` and answers the partition function.
// Frequencies that are not positive are left out, and so is a mode whose
// h nu / k T reaches 500.
double VibrationalThermo(const std::vector<double>& frequencies, double temperature, ThermoResults* r);
// `moments` ascending (amu A^2), `mass` in amu, `symmetryNumber` the order of
// the rotational subgroup of the molecule's point group.
double TranslationalRotationalThermo(const std::array<double, 3>& moments, double mass, int32_t symmetryNumber,
                                     double temperature, ThermoResults* r);

// The rotational symmetry number of the atoms: the number of proper rotations
// that carry the set onto itself (a linear molecule: 2 with a centre of
// inversion, else 1). Positions in Angstrom; atoms match by element and mass.
int32_t RotationalSymmetryNumber(const std::vector<std::array<double, 3>>& positions,
                                 const std::vector<int32_t>& elements, const std::vector<double>& masses);

// The principal moments of inertia (amu A^2, ascending) of point masses
// about their centre of mass; all 0 without mass.
std::array<double, 3> PrincipalMoments(const std::vector<std::array<double, 3>>& positions,
                                       const std::vector<double>& masses);

// The system forms: the selected atoms, or all atoms when none is selected,
// hidden united-atom hydrogens left out. A positive `symmetryNumber` is used
// as given; 0 computes it from the atoms.
double ComputeVibrationalThermo(double temperature);
double ComputeTranslationalRotationalThermo(double temperature, int32_t symmetryNumber = 0);
std::vector<AtomNode*> ThermoAtoms();

// Adds the electronic energy and the totals (the properties dialog and the
// Entropy and Free Energy command do this after both parts).
void CompleteTotals(double electronicEnergy);

}  // namespace thermo

}  // namespace compute

// The results of a quantum run as the workbench keeps them: the per-atom
// charges and spin values in the atoms, the orbitals with their coefficients
// (handed to the grid module), and the command-language items that read and
// set them: the quantum energies and the dipole of the results record, the
// orbital energies, occupancies and eigenvectors, and the orbital count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "compute/orbitals/orbital_results.h"
#include "core/node_records.h"
#include "compute/compute_namespace.h"

namespace compute {

// The orbital block of `count` orbitals (36 count + 4 bytes, the wire order
// of the server) over `spins` spins: energies, occupancies, the two carried
// arrays, the numbers within the symmetry, the labels, then the molecule's
// symmetry label. Nullopt when the size does not fit or the count does not
// split into the spins.
struct ReceivedOrbitals {
  OrbitalRecord record;
  std::array<char, 4> molecularSymmetry{' ', ' ', '?', 0};
};
std::optional<ReceivedOrbitals> DecodeOrbitalBlock(std::span<const uint8_t> bytes, int32_t count, int32_t spins);

// The bytes of the coefficient blocks that follow orbitals of `count` over
// `spins` spins (b x b doubles per spin, b = count / spins); -1 when the
// count is out of range.
int64_t CoefficientBytes(int32_t count, int32_t spins);

// Each atom its charge (the charges are marked present), and its spin
// population and coupling value (atom results present).
void PutAtomCharges(const std::vector<AtomNode*>& atoms, const std::vector<double>& charges);
void PutAtomSpins(const std::vector<AtomNode*>& atoms, const std::vector<double>& populations,
                  const std::vector<double>& couplings);
// The coupling values of the last quantum run, in the order of the job's atoms.
const std::vector<double>& AtomSpinCouplings();

// The factor of the gradients received under a method: those of the
// methods whose tables are in bohr travel per bohr (the catalogue's
// `gradientPerBohr`).
double ReceivedGradientScale(int32_t calculationMethod, int32_t semiEmpiricalMethod);

// The records of the current system and method that the grid module is
// handed with the orbitals; raises when the system cannot be described.
QuantumSystemRecords CurrentQuantumRecords();

// Keeps the orbitals of a run and hands them to the grid module with the
// current records; answers 1 when the module took them.
int32_t KeepQuantumOrbitals(OrbitalRecord orbitals);

// True where the method's energy is a heat of formation (its catalogue row
// says so); the heat-of-formation item refuses to answer when the last
// computation ran under any other.
bool MethodDefinesHeatOfFormation(int32_t calculationMethod, int32_t semiEmpiricalMethod);

// Announces the result items a quantum results block changes.
void AnnounceQuantumResults(int32_t calculationMethod);

// Registers the quantum result items and the orbital items.
void RegisterQuantumResultItems();

}  // namespace compute

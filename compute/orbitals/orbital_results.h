// The orbitals of the last quantum computation (energies, occupations,
// symmetry labels, coefficients in the shared basis-function order) and
// their hand-over with the system and the method's parameters to the grid
// module. The orbital choice of the plots (HOMO, LUMO, by number) is here
// too.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "compute/quantum/quantum_job.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"
#include "compute/compute_namespace.h"

namespace compute {

struct OrbitalRecord {
  std::vector<double> energies;     // eV, alpha first, then beta
  std::vector<double> occupancies;  // beta negated
  std::vector<std::array<char, 4>> symmetryLabels;
  std::vector<int32_t> symmetryNumbers;
  std::vector<double> coefficients;  // [spin][orbital][function]
  int32_t basisFunctions = 0;
  int32_t spins = 1;
  int32_t OrbitalTotal() const { return static_cast<int32_t>(energies.size()); }
  int32_t OrbitalsPerSpin() const { return spins > 0 ? OrbitalTotal() / spins : 0; }
};

// The program's orbitals; empty when none are stored.
const OrbitalRecord& StoredOrbitals();
bool HasStoredOrbitals();
// For the items that change stored orbitals in place.
OrbitalRecord& MutableStoredOrbitals();


// Gives the module the system and the parameters when it lacks them, and
// answers the module's basis-function count; 0 when the module is not bound
// or refused a record.
int32_t PrepareQuantumModule(const QuantumSystemRecords& records);

// Keeps the orbitals of a finished computation (the caller has read every
// block of them from the link, whether or not the module is there) and hands
// them to the module: answers 1 when the module holds them, 0 when it is
// missing or refused them; the orbitals are stored either way. With
// `densitySums` (a computation's results) each atom's parameter A then holds
// the density sums of its nucleus (below).
int32_t HandOverQuantumResults(const QuantumSystemRecords& records, OrbitalRecord orbitals,
                               bool densitySums = true);

// Stores in each engine atom's parameter A (`atom-parameter-a`) the sum over
// the alpha orbitals 1..`orbitals` of the orbital squared at the atom's
// nucleus, as the module evaluates it; nothing when the module holds no
// orbitals or the workspace's engine atoms are not the records' atoms.
void StoreOrbitalDensitySums(const QuantumSystemRecords& records, int32_t orbitals);

// Clears the module and drops the stored orbitals.
void ReleaseQuantumResults();

// ---- The orbital choice -------------------------------------------------------------------

// Over the occupations of one spin (n values): the first orbital (from 0)
// whose occupation magnitude is below 1e-6, or n; the last above 0.99, or -1.
int32_t FindLumoIndex(const double* occupancies, int32_t n);
int32_t FindHomoIndex(const double* occupancies, int32_t n);
// Selection kinds: 0 counted up from the LUMO, 1 counted down from the HOMO,
// 2 by number. The orbital number from 1 within its spin; n for other kinds.
int32_t GetOrbitalNumber(int32_t selectionKind, int32_t offset, bool beta);

// The frontier orbitals of the energy-level diagram, indices over all stored
// orbitals (alpha then beta): each spin's HOMO and LUMO at its step from
// occupied (|occupation| > 0.5) to empty, or its last orbital when all are
// occupied (no LUMO) and its first when all are empty (no HOMO); -1 for
// none. The alpha/beta boundary is fixed before the steps are sought, so the
// last alpha and the first beta orbital never make a step.
struct FrontierOrbitals {
  int32_t firstBeta = -1;  // -1 without beta orbitals
  int32_t alphaHomo = -1, alphaLumo = -1;
  int32_t betaHomo = -1, betaLumo = -1;
};
FrontierOrbitals FindFrontierOrbitals(const OrbitalRecord& orbitals);

// Tests.
void ResetOrbitalResults();

}  // namespace compute

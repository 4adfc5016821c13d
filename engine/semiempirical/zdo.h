// CNDO/2 and INDO: valence s and p Slater functions (and, for the elements
// whose values give a d exponent, such as S and Cl under CNDO/2, the five d
// functions of the same shell) taken as orthogonal, two-centre electron
// repulsion as the Coulomb integral gamma_AB of the two atoms' valence s
// functions, resonance beta0_AB S_uv from the true overlap, core repulsion
// Z_A Z_B / R. INDO keeps the one-centre exchange integrals (G1, F2) that
// CNDO drops; it refuses an atom it has none for. Closed-shell (RHF) and unrestricted (UHF) SCF with
// DIIS; analytic gradients (the basis is orthogonal, so only S, gamma and the
// core repulsion depend on the geometry); charges, spin populations, the
// dipole with its s-p polarisation term; singly excited CI over a window of
// orbitals for the electronic spectrum, or CI over every microstate of a
// window, whose state then gives the energy.
#pragma once

#include <Eigen/Dense>
#include <functional>

#include "engine/semiempirical/quantum_system.h"
#include "engine/semiempirical/scf.h"
#include "engine/semiempirical/se_parameters.h"

namespace engine::se {

// The Coulomb repulsion (hartree) of the densities of two normalised s-type
// Slater functions r^(n-1) exp(-zeta r), with centres `distance` bohr apart.
double SlaterCoulomb(int32_t nA, double zetaA, int32_t nB, double zetaB, double distance);

// Which configurations the CI holds: single excitations from the `occupied`
// highest occupied to the `unoccupied` lowest empty orbitals of a
// closed-shell ground state, only those whose orbital energy gap is at most
// `maxEnergy` eV when that is above 0; singlets and triplets. With
// `microstates` every configuration of the window's electrons in its
// orbitals instead, the energy then that of the `root`-th state (from 1) of
// the ground state's spin.
struct CiWindow {
  int32_t occupied = 0;
  int32_t unoccupied = 0;
  double maxEnergy = 0;
  bool microstates = false;
  int32_t root = 1;
};

// The singly excited states of a closed-shell ground state with `nAlpha`
// doubly occupied orbitals (columns of `orbitals`, energies in eV) over the
// window `ci`, into `result->excitedStates`: the two-electron integrals are
// the atoms' one-centre blocks and `gamma` (eV) between atoms (per pair of
// atoms, or per pair of functions as ZdoFock takes it); `bohr` the
// positions for the transition dipoles.
void SinglesCi(const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& gamma, const Eigen::MatrixXd& orbitals,
               const Eigen::VectorXd& energies, int32_t nAlpha, int32_t functions, const std::vector<Vec3>& bohr,
               const CiWindow& ci, QuantumResult* result);

// The states of a configuration interaction over every microstate of a
// window: the orbitals from the `occupied` highest occupied (at least the
// singly occupied ones) to the `unoccupied` lowest empty, the electrons they
// hold in every arrangement with the ground state's spin projection, the
// orbitals below doubly occupied and frozen. The Hamiltonian is that of
// `fock` (its core matrix and the two-electron integrals of `atoms` and
// `gamma`, as SinglesCi takes them) over the columns of `orbitals`.
struct MicrostateSpectrum {
  std::string error;
  int32_t microstates = 0;
  double reference = 0;          // the ground determinant's energy, eV
  std::vector<double> energies;  // electronic, eV, ascending
  std::vector<double> spins;     // the total spin S of each
};

// The spectrum up to and including the `wanted`-th state whose spin is that
// of the ground determinant (all of it when there are fewer). Refuses a
// window of more microstates than kMostMicrostates.
inline constexpr int32_t kMostMicrostates = 3000;
MicrostateSpectrum MicrostateCi(const ZdoFock& fock, const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& gamma,
                                const Eigen::MatrixXd& orbitals, int32_t nAlpha, int32_t nBeta, int32_t functions,
                                const CiWindow& ci, int32_t wanted);

// Puts the energy of the `ci.root`-th state of the ground state's spin in
// place of the SCF's in `result` (energy, electronic energy, binding energy,
// and the heat of formation when `heatOfFormation`), the energies in
// kcal/mol at `kcalPerEv`. Answers the reason when it cannot.
std::string TakeMicrostateEnergy(const ZdoFock& fock, const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& gamma,
                                 const ScfSolution& solved, const ScfOptions& options, int32_t functions,
                                 const CiWindow& ci, double kcalPerEv, bool heatOfFormation, QuantumResult* result);

// The gradient (kcal/(mol Å)) of the energy `energyAt` answers, by central
// differences of the positions (Å): for energies that are not variational
// in the orbitals, such as a state of a configuration interaction. Answers
// the first failure of `energyAt`.
std::string CentralDifferenceGradient(const std::function<QuantumResult(const std::vector<Vec3>&)>& energyAt,
                                      const std::vector<Vec3>& positions, std::vector<Vec3>* gradient);

// Ends a run whose window asks for a state of the configuration interaction
// by microstates: that state's energy in place of the SCF's
// (TakeMicrostateEnergy) and, with `withGradient`, its gradient by central
// differences of `energyAt`, which reruns the method without a gradient on
// `system` with a tighter SCF (converged to 1e-8 or better, 200 cycles or
// more). False, with the reason in `result->error`, when the state's energy
// cannot be had; a failed gradient leaves its reason there and answers true.
bool FinishMicrostateCi(
    const ZdoFock& fock, const std::vector<ZdoAtom>& atoms, const Eigen::MatrixXd& gamma, const ScfSolution& solved,
    const ScfOptions& options, int32_t functions, const CiWindow& ci, double kcalPerEv, bool heatOfFormation,
    const QuantumSystem& system, const std::vector<Vec3>& positions, bool withGradient,
    const std::function<QuantumResult(const QuantumSystem& tight, const std::vector<Vec3>& at)>& energyAt,
    QuantumResult* result);

// Why `parameters` cannot compute atoms of these elements with the INDO
// terms (INDO, Zandor's version 2): an element with d functions, or with p
// functions but no exchange integrals; empty when they can.
std::string CheckZdoSystem(const MethodParameters& parameters, const std::vector<int32_t>& atomicNumbers);

// `method` of `parameters` is 1 (CNDO) or 2 (INDO). With a window whose
// counts are both above 0 (closed shells only), the excited states go to
// `result.transitions`.
QuantumResult ComputeZdo(const MethodParameters& parameters, const QuantumSystem& system,
                         const std::vector<Vec3>& positions, bool withGradient = true, const CiWindow& ci = {});

}  // namespace engine::se

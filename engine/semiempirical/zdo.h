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
// orbitals for the electronic spectrum.
#pragma once

#include <Eigen/Dense>

#include "engine/semiempirical/quantum_system.h"
#include "engine/semiempirical/scf.h"
#include "engine/semiempirical/se_parameters.h"

namespace engine::se {

// The Coulomb repulsion (hartree) of the densities of two normalised s-type
// Slater functions r^(n-1) exp(-zeta r), with centres `distance` bohr apart.
double SlaterCoulomb(int32_t nA, double zetaA, int32_t nB, double zetaB, double distance);

// The principal quantum number of an element's valence shell.
int32_t ValenceShell(int32_t atomicNumber);

// Which configurations the CI holds: single excitations from the `occupied`
// highest occupied to the `unoccupied` lowest empty orbitals of a
// closed-shell ground state, only those whose orbital energy gap is at most
// `maxEnergy` eV when that is above 0; singlets and triplets. With
// `microstates` (the methods computed through MOPAC) every configuration of
// the window's electrons in its orbitals instead, the energy then that of
// the `root`-th state (from 1) of the ground state's spin.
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

// What the semi-empirical back ends compute from: the atoms, the charge and
// spin, the SCF settings of the quantum options, and what they answer beside
// the energy (orbitals in the shared basis-function order).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::se {

using Vec3 = std::array<double, 3>;

struct QuantumSystem {
  std::vector<int32_t> atomicNumbers;
  int32_t charge = 0;
  int32_t multiplicity = 1;
  bool uhf = false;
  double scfConvergence = 1e-4;  // kcal/mol
  int32_t scfIterations = 200;
  bool accelerate = true;  // DIIS; without it damped plain iterations
  double levelShift = 0;   // eV added to the empty orbitals while iterating
  Vec3 field{0, 0, 0};     // uniform electric field, atomic units
  double huckelConstant = 1.75;
  bool huckelWeighted = false;
  // ZINDO/S: the weights of the sigma and pi parts of the p-p overlaps in
  // the resonance integrals.
  double overlapSigma = 1.267;
  double overlapPi = 0.585;
};

// Molecular orbitals: per spin (one spin unless UHF) the energies (eV), the
// occupancies and the coefficients, orbital after orbital, each over the
// basis functions in the order of protocol/wire/basis_functions.h.
struct Orbitals {
  int32_t basisFunctions = 0;
  int32_t spins = 1;
  std::vector<double> energies;     // spins x basisFunctions
  std::vector<double> occupancies;  // the same; beta ones positive here
  std::vector<double> coefficients; // spins x basisFunctions x basisFunctions
};

// One excited state of a configuration-interaction computation.
struct ExcitedState {
  double energy = 0;      // excitation energy, eV
  int32_t spin = 0;       // 0 singlet, 1 triplet
  double oscillator = 0;  // oscillator strength
  Vec3 dipole{0, 0, 0};   // transition dipole, debye
};

struct QuantumResult {
  std::string error;  // empty when the computation succeeded
  double energy = 0;  // kcal/mol: the quantity whose gradient is `gradient`
  double heatOfFormation = 0;
  double bindingEnergy = 0;
  double electronicEnergy = 0;
  double nuclearEnergy = 0;
  std::vector<Vec3> gradient;  // dE/dx, kcal/(mol Å)
  std::vector<double> charges;
  std::vector<double> spinPopulations;
  Vec3 dipole{0, 0, 0};  // debye
  Orbitals orbitals;
  std::vector<ExcitedState> excitedStates;  // empty unless a CI was asked for
};

// The valence electrons of an element in the semi-empirical methods (the
// core charge): the electrons outside the last noble-gas shell and, in the
// p block from period 4 on, outside the filled d (and f) shells.
int32_t ValenceElectrons(int32_t atomicNumber);

// The electron count of a system, and whether its multiplicity and SCF kind
// allow it: answers an empty text or the reason.
std::string CheckElectrons(const QuantumSystem& system, int32_t* electrons);

}  // namespace engine::se

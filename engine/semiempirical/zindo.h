// ZINDO/S, the spectroscopic INDO of Zerner's group, for elements whose
// valence shell is s and p: orthogonal Slater s and p functions; one-centre
// energies from the valence-state ionisation energies of the s^2 p^(n-2)
// configuration less the repulsion of the atom's other valence electrons; the
// one-centre INDO repulsion and exchange integrals F0, G1 and F2; two-centre
// repulsion by the Mataga-Nishimoto formula; resonance integrals
// (beta_A + beta_B)/2 times the overlap whose p-p sigma and pi parts are
// weighted (the overlap weights of the quantum options); singly excited CI
// for the electronic spectrum.
#pragma once

#include "engine/semiempirical/quantum_system.h"
#include "engine/semiempirical/se_parameters.h"
#include "engine/semiempirical/zdo.h"

namespace engine::se {

// The Mataga-Nishimoto repulsion (eV) of two atoms whose one-centre
// repulsions are `gammaA` and `gammaB` (eV), `distance` Å apart.
double MatagaNishimoto(double gammaA, double gammaB, double distance);

// A single point of ZINDO/S on the values of `parameters` (`zindo`), with the
// excited states of `ci` when its counts are both above 0. Elements with
// d functions are refused by name.
QuantumResult ComputeZindoS(const MethodParameters& parameters, const QuantumSystem& system,
                            const std::vector<Vec3>& positions, const CiWindow& ci = {});

}  // namespace engine::se

// MINDO/3 on the parameters the workbench sent. A valence basis of Slater s
// (hydrogen) or s and p functions taken as orthogonal; one-centre repulsion
// and exchange integrals from the element values (GSS, GSP, GPP, GP2, HSP);
// one two-centre repulsion per pair of atoms, e^2 / sqrt(R^2 + (rho_A +
// rho_B)^2) with rho = e^2 / (2 GAV); core attraction -Z_B gamma_AB on the
// diagonal; resonance -B_AB S_uv (I_u + I_v) from the true overlap and the
// pair's B; core repulsion Z_A Z_B (gamma + (e^2/R - gamma) exp(-alpha_AB R)),
// alpha_AB exp(-R) in place of the exponential for N-H and O-H. The heat of
// formation is the total energy less the atoms' EISOL plus their EHEAT.
//
// Closed-shell (RHF) and unrestricted (UHF) SCF with the record's convergence
// limit, iteration count, DIIS and level shift. Gradients are analytic in the
// density (the energy is variational and the basis orthogonal); of the
// integrals, gamma and the core repulsion are differentiated in closed form
// and the overlaps by central differences of the oriented overlap block.
// Singly excited CI over a window of orbitals, as CNDO/2 and INDO do it.
#pragma once

#include <string>

#include "engine/semiempirical/quantum_system.h"
#include "engine/semiempirical/se_parameters.h"
#include "engine/semiempirical/zdo.h"

namespace engine::se {

// Empty when every element of `atomicNumbers` has MINDO/3 element values and
// every pair of them has pair values; else the reason, naming the element or
// the pair.
std::string CheckMindo3Parameters(const MethodParameters& parameters, const std::vector<int32_t>& atomicNumbers);

// Energy (the heat of formation, kcal/mol), gradient (kcal/(mol Å)), Mulliken
// charges, spin populations (UHF), dipole (debye) and orbitals; in the
// uniform field of `system` when it has one (the energy then holds the
// field's energy of the cores and electrons). With a window whose counts are
// both above 0 (closed shells only), the singly excited states go to
// `result.excitedStates`.
QuantumResult ComputeMindo3(const MethodParameters& parameters, const QuantumSystem& system,
                            const std::vector<Vec3>& positions, bool withGradient = true, const CiWindow& ci = {});

}  // namespace engine::se

// The density and electrostatic potential of a system without orbitals: each
// atom a point core of its valence charge and one Slater-type ns valence
// shell holding its valence electrons less its partial charge. Values in
// atomic units at points in angstrom, with the sheet layout of the grid
// module, so the plots store them alike.
#pragma once

#include <cstdint>
#include <vector>
#include "compute/compute_namespace.h"

namespace compute {

struct SlaterAtom {
  int32_t atomicNumber = 0;
  double position[3]{};  // bohr
  double charge = 0;     // partial charge q
};

// The valence count V and exponent zeta of element z (its principal number
// n is protocol::ValencePrincipalNumber, protocol/valence_shell.h).
int32_t SlaterValenceCount(int32_t z);
double SlaterExponent(int32_t z);

// The potential at distance R (bohr) of a normalised ns Slater density of
// exponent zeta; 0 for R >= 100 or R <= 0.001.
double SlaterShellPotential(int32_t n, double zeta, double r);

class SlaterModel {
 public:
  explicit SlaterModel(std::vector<SlaterAtom> atoms) : atoms_(std::move(atoms)) {}
  // The selected atoms of the workspace, or every atom when none is selected.
  static SlaterModel FromWorkspace();
  // kind 0 electrostatic potential, 1 total density, else 0.
  double Evaluate(const double pointAngstrom[3], int32_t kind) const;
  // nA x nB values at origin + a stepA + b stepB, at out[b nA + a].
  void EvaluateSheet(const double origin[3], const double stepA[3], const double stepB[3], int32_t nA, int32_t nB,
                     int32_t kind, double* out) const;
  const std::vector<SlaterAtom>& Atoms() const { return atoms_; }

 private:
  std::vector<SlaterAtom> atoms_;
};

}  // namespace compute

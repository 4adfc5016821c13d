// The overlaps of the Slater-type valence functions (s, p and d) of two
// atoms of the methods that neglect differential overlap: the integrals of
// one sigma, pi or delta pair along the axis of the two atoms, and the block
// of every function of one atom with every function of the other in the
// molecule's frame, with its derivatives in the position of the second atom.
//
// Functions of an atom, in the shared order: s; px, py, pz; d0 (2zz-xx-yy),
// d+1 (xz), d-1 (yz), d+2 (xx-yy), d-2 (xy).
#pragma once

#include <array>
#include <cstdint>

#include "engine/semiempirical/scf.h"

namespace engine::se {

inline constexpr int32_t kMaxValenceFunctions = 9;
using ValenceBlock = std::array<std::array<double, kMaxValenceFunctions>, kMaxValenceFunctions>;

// The overlap of two normalised Slater functions r^(n-1) exp(-zeta r) times
// the real spherical harmonics of degrees lA and lB (0 to 2) and of the same
// order m (0 sigma, 1 pi, 2 delta) about the axis from A to B, `distance`
// bohr long; both functions are taken in one frame whose z axis runs from A
// to B (so a p sigma function of A points towards B and one of B away from
// A).
double SlaterAxisOverlap(int32_t nA, int32_t lA, double zetaA, int32_t nB, int32_t lB, double zetaB,
                         double distance, int32_t m);

// The same for the shell of degree lA of atom a and lB of b, each taken as
// the atom holds it (a d shell of another principal quantum number, or of
// two Slater functions).
double ContractedAxisOverlap(const ZdoAtom& a, int32_t lA, const ZdoAtom& b, int32_t lB, double distance,
                             int32_t m);

// The axis overlaps of the valence shells of two atoms: [lA][lB][m].
struct ValenceAxisSet {
  double v[3][3][3] = {};
};
ValenceAxisSet ValenceAxisOverlapSet(const ZdoAtom& a, const ZdoAtom& b, double distance);

// The overlap block S_uv (u a function of a, v one of b) from the axis set
// and the unit vector `unit` from a to b.
ValenceBlock RotateValenceBlock(const ValenceAxisSet& axis, const Vec3& unit, int32_t functionsA,
                                int32_t functionsB);

// The overlap block of atoms a and b at `separation` (b - a, bohr).
ValenceBlock ValenceOverlapBlock(const ZdoAtom& a, const ZdoAtom& b, const Vec3& separation);

// The derivatives of that block in the three coordinates of b's position.
std::array<ValenceBlock, 3> ValenceOverlapDerivatives(const ZdoAtom& a, const ZdoAtom& b, const Vec3& separation);

// <u| r_k |v> of two functions u, v of one atom about its centre, in the
// atom's dipole-length unit: the s-p and the p-d pairs, 0 for the others.
double OneCentreDipole(const ZdoAtom& atom, int32_t u, int32_t v, int32_t k);

}  // namespace engine::se

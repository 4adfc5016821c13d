// The electrostatics of the switched cut-off: the pair's force is switched,
// not its energy. The energy switch S(r) of the van der Waals terms (1 below
// the inner distance Ri, (Ro² - r²)² (Ro² + 2r² - 3Ri²) / (Ro² - Ri²)³
// between, 0 beyond the outer Ro) multiplies the Coulomb force instead:
//
//   dE/dr = qi qj S(r) φ'(r),  E(Ro) = 0,
//
// φ the unswitched potential per unit charge product: k/r, or Orvel+'s
// k/(r + δ). So
//
//   E(r) = qi qj (H(r) - H(Ro))                     between Ri and Ro,
//   E(r) = qi qj (φ(r) - φ(Ri) + H(Ri) - H(Ro))     below Ri,
//
// H an antiderivative of S φ': with v = r + δ, a sum of powers of v and,
// with a buffer, a logarithm. The energy and its first two derivatives
// are continuous at both ends and the force is exactly Coulomb's below Ri.
// (Force switching: Steinbach and Brooks, J. Comput. Chem. 15, 667, 1994.)
//
// Switching the energy of a Coulomb pair instead (the van der Waals form)
// puts a force S'(r) qi qj / r on every pair between the two distances, as
// large as the Coulomb force itself, and neutral molecules there feel the
// switch of each charge apart: water heats by hundreds of kelvin under it
// (docs/mm-forms.md gives the figures). The distance-dependent dielectric's
// k/r² keeps the energy switch: its pairs there are ten times weaker, and
// water under it warms no more with the energy switch than with the force
// switch.
#pragma once

#include <array>
#include <string>

namespace engine::mm {

class ElectrostaticSwitch {
 public:
  // `buffer` δ (Å): Orvel+'s 0.05, else 0.
  ElectrostaticSwitch(double inner, double outer, double buffer);

  // E / (k qi qj) at r (Å), r below the outer distance.
  double Energy(double r) const;
  // r dE/dr / (k qi qj): the unswitched r φ'(r) times S(r).
  double RadialDerivative(double r) const;
  // Below the inner distance E / (k qi qj) = φ(r) + insideShift().
  double insideShift() const { return inside_; }
  // Between the distances, for 1/r without a buffer: E / (k qi qj) =
  // h[0]/r + h[1] r + h[2] r³ + h[3] r⁵ + h[4].
  const std::array<double, 5>& plainCoefficients() const { return plain_; }
  // The same energy as an OpenMM expression per unit charge product, of the
  // distance `r` (nm) in Å⁻¹, with its definitions; names begin with "es".
  std::string OpenMmExpression() const;

 private:
  double Shell(double v) const;  // H(v)
  double ri_, ro_, ri2_, ro2_, den_;
  double buffer_;
  // H(v) = Σ coef_[q + 1] v^q (q = -1 .. 5, q != 0) + log_ ln v.
  std::array<double, 7> coef_{};
  double log_ = 0;
  double atOuter_ = 0;  // H(Ro + δ)
  double inside_ = 0;
  std::array<double, 5> plain_{};
};

}  // namespace engine::mm

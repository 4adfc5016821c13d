// The terms of a small system without a cut-off, computed here in plain
// double precision rather than by OpenMM: its reference platform compiles the
// expressions of its custom forces anew at every evaluation of a custom pair
// force, and for a small molecule its per-call work costs far more than the
// arithmetic. The forms are the force fields' own (force_field_forms.h), as
// the model gives them to OpenMM.
//
// The non-bonded pairs, every pair of atoms at once:
//   van der Waals   A/r¹² - B/r⁶ by pair of types, or for Orvel+ the buffered
//                   14-7 form ε (1.07 R*/(r + 0.07 R*))⁷ (1.12 R*⁷/(r⁷ + 0.12 R*⁷) - 2)
//   hydrogen bonds  C/r¹² - D/r¹⁰ by pair of types (their 6-12 values are 0 then)
//   electrostatics  k qi qj / r, k qi qj / r² (distance-dependent dielectric), or
//                   for Orvel+ k qi qj / (r + 0.05)
// over the pairs that are neither 1-2, 1-3 nor 1-4 partners; the 1-4 pairs
// take their own van der Waals values (already scaled) and the electrostatic
// 1-4 scale, and have no hydrogen-bond term.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine::mm {

struct AllPairsSetup {
  int32_t typeCount = 0;        // m
  std::vector<int32_t> typeOf;  // per atom, 0..m-1
  // Orvel+'s buffered 14-7 form: `a` holds R* (Å) and `b` ε (kcal/mol);
  // else A (kcal/mol Å¹²) and B (kcal/mol Å⁶).
  bool buffered147 = false;
  std::vector<double> a, b;      // m x m, the pairs beyond 1-4
  std::vector<double> a14, b14;  // m x m, the 1-4 pairs, times their scale
  std::vector<double> c, d;      // m x m hydrogen bonds (Å¹², Å¹⁰); empty for none
  std::vector<double> charge;    // e; empty for no electrostatics
  double coulomb = 0;            // kcal/mol Å / e² (Å² with distanceDependent), over the dielectric
  bool distanceDependent = false;
  double coulombBuffer = 0;      // Å added to r in the Coulomb term (Orvel+)
  double electrostatic14Scale = 1;
  std::vector<std::array<int32_t, 2>> pairs14;  // i < j
  std::vector<std::vector<int32_t>> excluded;   // per atom, its 1-2, 1-3 and 1-4 partners
  // The terms counted (the run's components).
  bool vanDerWaals = true, hydrogenBonds = true, electrostatics = true;
};

struct AllPairsSums {
  double vanDerWaals = 0, hydrogenBond = 0, electrostatic = 0;
};

class AllPairsKernel {
 public:
  explicit AllPairsKernel(const AllPairsSetup& setup);
  // The sums at `xyz` (Å, x y z per atom); adds dE/dx (kcal/mol/Å) into
  // `gradient` when given (3 per atom).
  AllPairsSums Compute(const std::vector<double>& xyz, std::vector<double>* gradient) const;

 private:
  // One pair with its values: A and B (or R* and ε), and q1 q2 times the
  // Coulomb constant (and the 1-4 scale).
  struct Pair {
    int32_t i, j;
    double a, b, kqq;
  };
  struct HydrogenBondPair {
    int32_t i, j;
    double c, d;
  };
  bool buffered147_ = false;
  bool distanceDependent_ = false;
  double coulombBuffer_ = 0;
  bool vanDerWaals_ = true, electrostatics_ = true;
  std::vector<Pair> pairs_;  // the pairs beyond 1-4, then the 1-4 pairs
  std::vector<HydrogenBondPair> hydrogenBonds_;
};

// The bonded terms of a small system, in the forms the model gives OpenMM,
// computed in plain double precision without OpenMM: each term's energy goes
// to its group (0 stretch, 1 bend, 2 torsion), in kcal/mol with r in Å and
// angles in radians.
struct SmallBondedTerms {
  // E = k d² (1 + cs d + 7/12 cs² d²), d = r - r0 (cs 0: harmonic). Urey-Bradley
  // terms are stretches of the bend group.
  struct Stretch {
    int32_t i, j;
    double k, r0, cs;
    int32_t group;
  };
  // E = k d² (1 + cb d), d = θ - θ0, θ at the middle atom (cb 0: harmonic).
  struct Bend {
    int32_t i, j, k;
    double kb, t0, cb;
  };
  // E = k (1 + cos θ): the bend at a linear centre.
  struct StraightBend {
    int32_t i, j, k;
    double kb;
  };
  // E = f (k1 (r_ij - r1) + k2 (r_kj - r2)) (θ - θ0).
  struct StretchBend {
    int32_t i, j, k;
    double k1, k2, r1, r2, t0;
  };
  // E = v (1 + cos(n φ - γ)), φ the IUPAC dihedral i-j-k-l.
  struct Torsion {
    int32_t i, j, k, l;
    int32_t n;
    double phase, v;
  };
  // E = k d², d = φ - ψ0 taken into [-π, π).
  struct QuadraticImproper {
    int32_t i, j, k, l;
    double kq, psi0;
  };
  // E = k asin(s)², s the sine of the angle of (l - c) out of the plane of
  // (i - c) and (j - c): Wilson's out-of-plane angle.
  struct Wilson {
    int32_t i, c, j, l;
    double kw;
  };
  std::vector<Stretch> stretches;
  std::vector<Bend> bends;
  std::vector<StraightBend> straightBends;
  std::vector<StretchBend> stretchBends;
  double stretchBendScale = 0;
  std::vector<Torsion> torsions;
  std::vector<QuadraticImproper> impropers;
  std::vector<Wilson> wilsons;
  int64_t Count() const {
    return static_cast<int64_t>(stretches.size() + bends.size() + straightBends.size() + stretchBends.size() +
                                torsions.size() + impropers.size() + wilsons.size());
  }
};

class SmallBondedKernel {
 public:
  explicit SmallBondedKernel(SmallBondedTerms terms);
  // The energies of the three groups at `xyz`; adds dE/dx into `gradient`
  // when given, for the groups whose `counted` flag is set (the others are
  // neither computed nor added).
  std::array<double, 3> Compute(const std::vector<double>& xyz, std::vector<double>* gradient,
                                const std::array<bool, 3>& counted) const;

 private:
  SmallBondedTerms t_;
  std::vector<double> phaseCos_, phaseSin_;  // of each torsion's phase
};

}  // namespace engine::mm

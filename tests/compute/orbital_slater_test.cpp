// The Slater model's density and potential: exponents and counts, the
// shell potential against numerical quadrature of the shell's charge.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "compute/orbitals/slater_density.h"
#include "protocol/valence_shell.h"

namespace {

constexpr double kBohr = 1.889725985;

SlaterAtom At(int32_t z, double x, double q = 0) {
  SlaterAtom a;
  a.atomicNumber = z;
  a.position[0] = x * kBohr;
  a.charge = q;
  return a;
}

TEST(OrbitalSlater, ExponentsAndCounts) {
  struct Case {
    int32_t z, n, v;
    double zeta;
  };
  for (Case c : {Case{1, 1, 1, 1.0}, Case{6, 2, 4, 1.625}, Case{8, 2, 6, 2.275}, Case{17, 3, 7, (17 - (0.35 * 6 + 8.8)) / 3},
                 Case{26, 4, 8, (26 - (0.68 * 6 + 17.15)) / 3.7}}) {
    EXPECT_EQ(protocol::ValencePrincipalNumber(c.z), c.n) << c.z;
    EXPECT_EQ(SlaterValenceCount(c.z), c.v) << c.z;
    EXPECT_NEAR(SlaterExponent(c.z), c.zeta, 1e-12) << c.z;
  }
}

// The potential of a normalised ns shell against the radial quadrature, near
// and far (at 30 bohr the elliptic-coordinate sum lost three digits)
// W(R) = (1/R) int_0^R rho 4 pi r^2 dr + int_R^inf rho 4 pi r dr.
TEST(OrbitalSlater, ShellPotentialMatchesQuadrature) {
  for (int n = 1; n <= 5; ++n)
    for (double zeta : {0.8, 1.625, 3.1})
      for (double r : {0.002, 0.3, 1.0, 2.5, 7.0, 30.0}) {
        const double norm2 = std::pow(2 * zeta, 2 * n + 1) / (4 * std::numbers::pi * std::tgamma(2 * n + 1.0));
        auto rho = [&](double x) { return norm2 * std::pow(x, 2 * n - 2) * std::exp(-2 * zeta * x); };
        const int steps = 200000;
        const double end = 80.0 / zeta + r, h = end / steps;
        double inner = 0, outer = 0;
        for (int i = 0; i < steps; ++i) {
          const double x = (i + 0.5) * h;
          const double q = rho(x) * 4 * std::numbers::pi * x * x * h;
          if (x < r) inner += q;
          else outer += q / x;
        }
        const double expected = inner / r + outer;
        EXPECT_NEAR(SlaterShellPotential(n, zeta, r), expected, 2e-5 * expected) << n << " " << zeta << " " << r;
      }
  EXPECT_EQ(SlaterShellPotential(1, 1.0, 100.0), 0.0);
  EXPECT_EQ(SlaterShellPotential(1, 1.0, 0.0005), 0.0);
}

TEST(OrbitalSlater, DensityAndPotentialOfAtoms) {
  // Hydrogen at the origin: density at 1 bohr is e^-2 / pi.
  SlaterModel h({At(1, 0)});
  const double oneBohr[3] = {1 / kBohr, 0, 0};
  EXPECT_NEAR(h.Evaluate(oneBohr, 1), std::exp(-2.0) / std::numbers::pi, 1e-12);
  // Far from a charged atom only its charge remains; near its core the atom is left out.
  SlaterModel ion({At(6, 0, 0.5)});
  const double far[3] = {150 / kBohr, 0, 0};
  EXPECT_NEAR(ion.Evaluate(far, 0), 0.5 / 150, 1e-12);
  const double core[3] = {0.0005 / kBohr, 0, 0};
  EXPECT_EQ(ion.Evaluate(core, 0), 0.0);
  // Other kinds give 0; a sheet has the layout of the grid module.
  EXPECT_EQ(ion.Evaluate(oneBohr, 3), 0.0);
  SlaterModel two({At(1, 0), At(8, 1.0, -0.4)});
  const double origin[3] = {-1, -1, 0}, a[3] = {0.5, 0, 0}, b[3] = {0, 0.4, 0.1};
  double sheet[4 * 3];
  two.EvaluateSheet(origin, a, b, 4, 3, 0, sheet);
  const double p[3] = {-1 + 3 * 0.5, -1 + 2 * 0.4, 0.2};
  EXPECT_DOUBLE_EQ(sheet[2 * 4 + 3], two.Evaluate(p, 0));
}

}  // namespace

// Configuration interaction over every microstate of a window, in the
// server's own code (CNDO/2, INDO, MINDO/3, ZINDO/S): the whole spectrum of
// a model Hamiltonian against a determinant CI of our own written over the
// atoms' functions (a full CI does not depend on the orbitals it is built
// from), the spins of its states, a window without empty orbitals giving
// the SCF energy back, the states singles CI must share with it by
// symmetry, the gradient, and the refusals.
//
// This source builds Eigen matrices that the engine's code frees and the
// other way round: under the sanitizers the engine's Eigen keeps its own
// alignment header before each block (glibc's malloc is not taken as
// aligned there), and these tests, built without them, must do the same. It
// is compiled on its own (cmake/unity-apart.txt) so that this comes first.
#if defined(QUELMAR_SANITIZED)
#define EIGEN_MALLOC_ALREADY_ALIGNED 0
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/semiempirical/mindo3.h"
#include "engine/semiempirical/scf.h"
#include "engine/semiempirical/zdo.h"
#include "engine/semiempirical/zindo.h"
#include "semiempirical_support.h"

namespace engine::se::microstates {
namespace {

using testing::Molecule;
using testing::ShippedParameters;
using testing::SystemOf;

constexpr int32_t kCndo = 1, kIndo = 2, kMindo3 = 3, kZindoS = 9;

// A chain of sites with one orbital each: core matrix h and repulsions
// gamma (eV), as a method that neglects differential overlap gives them.
struct Model {
  std::vector<ZdoAtom> atoms;
  Eigen::MatrixXd h, gamma;
};

Model Chain(int sites) {
  Model m;
  m.h = Eigen::MatrixXd::Zero(sites, sites);
  m.gamma = Eigen::MatrixXd::Zero(sites, sites);
  for (int a = 0; a < sites; ++a) {
    ZdoAtom atom;
    atom.first = a;
    atom.functions = 1;
    atom.core = 1;
    atom.j[0][0] = atom.k[0][0] = 11.0 + 0.3 * a;
    m.atoms.push_back(atom);
    m.h(a, a) = -12.0 + 0.4 * a;
    for (int b = 0; b < sites; ++b) {
      const double r = 1.4 * std::abs(a - b) + 0.1 * (a + b);
      if (b != a) m.gamma(a, b) = 14.397 / std::sqrt(r * r + 1.6);
      if (std::abs(a - b) == 1) m.h(a, b) = -2.4 - 0.1 * (a + b);
      if (std::abs(a - b) == 2) m.h(a, b) = 0.3;
    }
    m.gamma(a, a) = atom.j[0][0];
  }
  return m;
}

// Every state of `electrons` electrons (spin projection 0) on the sites, by
// a determinant CI over the sites' own functions: hopping h, the on-site
// repulsion of two electrons of opposite spin, and gamma between the
// electrons of two sites.
std::vector<double> SiteSpectrum(const Model& m, int electrons) {
  const int n = static_cast<int>(m.h.rows());
  std::vector<uint32_t> states;  // bit s: alpha on site s; bit n + s: beta
  for (uint32_t d = 0; d < (1u << (2 * n)); ++d)
    if (std::popcount(d & ((1u << n) - 1)) == electrons / 2 && std::popcount(d >> n) == electrons / 2)
      states.push_back(d);
  const int dim = static_cast<int>(states.size());
  Eigen::MatrixXd hm = Eigen::MatrixXd::Zero(dim, dim);
  auto occupation = [n](uint32_t d, int site) { return double((d >> site) & 1) + double((d >> (site + n)) & 1); };
  for (int x = 0; x < dim; ++x) {
    const uint32_t d = states[size_t(x)];
    double e = 0;
    for (int s = 0; s < n; ++s) {
      e += m.h(s, s) * occupation(d, s);
      if (((d >> s) & 1) && ((d >> (s + n)) & 1)) e += m.gamma(s, s);
      for (int t = s + 1; t < n; ++t) e += m.gamma(s, t) * occupation(d, s) * occupation(d, t);
    }
    hm(x, x) += e;
    // An electron hops from site t to site s with its spin.
    for (int spin = 0; spin < 2; ++spin)
      for (int s = 0; s < n; ++s)
        for (int t = 0; t < n; ++t) {
          const int from = t + spin * n, to = s + spin * n;
          if (s == t || !((d >> from) & 1) || ((d >> to) & 1)) continue;
          uint32_t e2 = d & ~(1u << from);
          int sign = std::popcount(d & ((1u << from) - 1)) % 2 ? -1 : 1;
          sign *= std::popcount(e2 & ((1u << to) - 1)) % 2 ? -1 : 1;
          e2 |= 1u << to;
          const int y = static_cast<int>(std::find(states.begin(), states.end(), e2) - states.begin());
          hm(y, x) += sign * m.h(s, t);
        }
  }
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(hm);
  std::vector<double> out(solver.eigenvalues().data(), solver.eigenvalues().data() + dim);
  return out;
}

ScfSolution ModelScf(const Model& m, int electrons) {
  ScfOptions o;
  o.electrons = electrons;
  o.alpha = o.beta = electrons / 2;
  o.tolerance = 1e-12;
  o.iterations = 500;
  return SolveScf(ZdoFock(m.h, m.gamma, m.atoms), m.atoms, int32_t(m.h.rows()), o);
}

TEST(MicrostateCi, AWholeWindowHasTheSpectrumOfADeterminantCiOverTheSites) {
  struct Case {
    const char* what;
    int sites, electrons;
    int singlets, triplets, quintets;  // states of spin projection 0
  };
  const Case cases[] = {
      {"two electrons on two sites", 2, 2, 3, 1, 0},
      {"four electrons on four sites", 4, 4, 20, 15, 1},
      {"two electrons on four sites", 4, 2, 10, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Model m = Chain(c.sites);
    const ScfSolution scf = ModelScf(m, c.electrons);
    ASSERT_EQ(scf.error, "");
    const int half = c.electrons / 2;
    const MicrostateSpectrum got = MicrostateCi(ZdoFock(m.h, m.gamma, m.atoms), m.atoms, m.gamma, scf.orbitalsAlpha,
                                                half, half, c.sites, CiWindow{half, c.sites - half, 0, true, 1}, 1000);
    ASSERT_EQ(got.error, "");
    const std::vector<double> want = SiteSpectrum(m, c.electrons);
    ASSERT_EQ(got.energies.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got.energies[k], want[k], 1e-9) << "state " << k;
    EXPECT_NEAR(got.reference, scf.energy, 1e-9) << "the ground determinant is the SCF's";
    int counts[3] = {0, 0, 0};
    for (double s : got.spins) {
      EXPECT_NEAR(s, std::round(s), 1e-6);
      if (std::round(s) <= 2) ++counts[int(std::round(s))];
    }
    EXPECT_EQ(counts[0], c.singlets);
    EXPECT_EQ(counts[1], c.triplets);
    EXPECT_EQ(counts[2], c.quintets);
  }
}

// With the lowest orbitals frozen the window's ground determinant is still
// the SCF's; and two electrons in one occupied and one empty orbital of
// different symmetry (a symmetric chain of two sites) give the singles CI's
// singlet and triplet exactly.
TEST(MicrostateCi, AFrozenCoreKeepsTheScfEnergyAndTwoOrbitalsAgreeWithSingles) {
  const Model four = Chain(4);
  const ScfSolution scf = ModelScf(four, 4);
  ASSERT_EQ(scf.error, "");
  const MicrostateSpectrum window = MicrostateCi(ZdoFock(four.h, four.gamma, four.atoms), four.atoms, four.gamma,
                                                 scf.orbitalsAlpha, 2, 2, 4, CiWindow{1, 1, 0, true, 1}, 100);
  ASSERT_EQ(window.error, "");
  EXPECT_EQ(window.microstates, 4);
  EXPECT_NEAR(window.reference, scf.energy, 1e-9);
  EXPECT_LT(window.energies[0], scf.energy) << "the interaction lowers the ground state";

  Model two = Chain(2);
  two.h(1, 1) = two.h(0, 0);
  two.atoms[1].j[0][0] = two.atoms[1].k[0][0] = two.gamma(1, 1) = two.gamma(0, 0);
  const ScfSolution pair = ModelScf(two, 2);
  ASSERT_EQ(pair.error, "");
  const MicrostateSpectrum full = MicrostateCi(ZdoFock(two.h, two.gamma, two.atoms), two.atoms, two.gamma,
                                               pair.orbitalsAlpha, 1, 1, 2, CiWindow{1, 1, 0, true, 1}, 100);
  ASSERT_EQ(full.error, "");
  QuantumResult singles;
  SinglesCi(two.atoms, two.gamma, pair.orbitalsAlpha, pair.energiesAlpha, 1, 2, {Vec3{0, 0, 0}, Vec3{0, 0, 2.6}},
            CiWindow{1, 1, 0}, &singles);
  ASSERT_EQ(singles.excitedStates.size(), 2u);
  for (const ExcitedState& s : singles.excitedStates) {
    // The state of that spin that is not the ground state: the triplet's
    // only one, the singlet's the ungerade one between the two gerade.
    std::vector<double> ofSpin;
    for (size_t k = 0; k < full.energies.size(); ++k)
      if (std::abs(full.spins[k] - s.spin) < 0.25) ofSpin.push_back(full.energies[k] - pair.energy);
    ASSERT_EQ(ofSpin.size(), s.spin == 0 ? 3u : 1u);
    EXPECT_NEAR(ofSpin[s.spin == 0 ? 1 : 0], s.energy, 1e-9) << "spin " << s.spin;
  }
}

Molecule Ethylene() {
  return {"ethylene",
          {6, 6, 1, 1, 1, 1},
          {{0, 0, 0.667}, {0, 0, -0.667}, {0.923, 0, 1.237}, {-0.923, 0, 1.237}, {0.923, 0, -1.237},
           {-0.923, 0, -1.237}}};
}
Molecule Hydrogen() { return {"hydrogen", {1, 1}, {{0, 0, 0}, {0, 0, 0.74}}}; }

QuantumResult ComputeOwn(int32_t method, const Molecule& m, const CiWindow& ci, bool gradient = false) {
  QuantumSystem system = SystemOf(m);
  system.scfConvergence = 1e-9;
  const MethodParameters p = ShippedParameters(method);
  if (method == kMindo3) return ComputeMindo3(p, system, m.positions, gradient, ci);
  if (method == kZindoS) return ComputeZindoS(p, system, m.positions, ci);
  return ComputeZdo(p, system, m.positions, gradient, ci);
}

// A window of occupied orbitals only holds one microstate, the SCF's own
// determinant: the energy is the SCF's, whatever is frozen below it.
TEST(MicrostateCi, AWindowWithoutEmptyOrbitalsGivesTheScfEnergy) {
  struct Case {
    int32_t method;
    Molecule molecule;
    int32_t occupied;
  };
  const Case cases[] = {
      {kCndo, testing::Water(), 1}, {kCndo, testing::Water(), 4},   {kIndo, testing::Water(), 2},
      {kIndo, testing::Formaldehyde(), 6}, {kMindo3, testing::Water(), 3}, {kMindo3, Ethylene(), 2},
      {kZindoS, testing::Formaldehyde(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.molecule.name) + " method " + std::to_string(c.method) + " occupied " +
                 std::to_string(c.occupied));
    const QuantumResult scf = ComputeOwn(c.method, c.molecule, {});
    const QuantumResult ci = ComputeOwn(c.method, c.molecule, CiWindow{c.occupied, 0, 0, true, 1});
    ASSERT_EQ(scf.error, "");
    ASSERT_EQ(ci.error, "");
    EXPECT_NEAR(ci.energy, scf.energy, 1e-6);
    EXPECT_NEAR(ci.electronicEnergy, scf.electronicEnergy, 1e-6);
  }
}

// The HOMO and LUMO of hydrogen and of ethylene differ in symmetry: the
// excited singlet of the two-orbital window mixes with neither closed
// shell, so its energy above the SCF is the singles CI's singlet; the
// ground state lies below the SCF and the states come in order.
TEST(MicrostateCi, TheExcitedSingletOfTwoOrbitalsIsTheSinglesOne) {
  struct Case {
    int32_t method;
    Molecule molecule;
    double kcalPerEv;
  };
  const Case cases[] = {
      {kCndo, Hydrogen(), 23.060547830619},  {kCndo, Ethylene(), 23.060547830619},
      {kIndo, Ethylene(), 23.060547830619},  {kMindo3, Ethylene(), 23.061},
      {kMindo3, Hydrogen(), 23.061},         {kZindoS, Ethylene(), 23.060547830619},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.molecule.name) + " method " + std::to_string(c.method));
    const QuantumResult singles = ComputeOwn(c.method, c.molecule, CiWindow{1, 1, 0});
    ASSERT_EQ(singles.error, "");
    double singlet = NAN;
    for (const ExcitedState& s : singles.excitedStates)
      if (s.spin == 0) singlet = s.energy;
    ASSERT_TRUE(std::isfinite(singlet));
    std::vector<double> roots;
    for (int32_t root = 1; root <= 3; ++root) {
      const QuantumResult r = ComputeOwn(c.method, c.molecule, CiWindow{1, 1, 0, true, root});
      ASSERT_EQ(r.error, "") << "root " << root;
      roots.push_back(r.energy);
    }
    EXPECT_LT(roots[0], singles.energy) << "below the SCF";
    EXPECT_LT(roots[0], roots[1]);
    EXPECT_LT(roots[1], roots[2]);
    EXPECT_NEAR((roots[1] - singles.energy) / c.kcalPerEv, singlet, 1e-6);
  }
}

// The energy of a CI state is not variational in the orbitals: its gradient
// is that of the energy itself, here against differences of another step.
TEST(MicrostateCi, TheGradientIsThatOfTheStatesEnergy) {
  struct Case {
    int32_t method;
    Molecule molecule;
  };
  const Case cases[] = {{kCndo, testing::Water()}, {kMindo3, testing::Water()}};
  const CiWindow ci{2, 2, 0, true, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method));
    const QuantumResult at = ComputeOwn(c.method, c.molecule, ci, true);
    ASSERT_EQ(at.error, "");
    ASSERT_EQ(at.gradient.size(), c.molecule.positions.size());
    const double h = 4e-3;
    for (size_t a = 0; a < c.molecule.positions.size(); ++a)
      for (size_t k = 0; k < 3; ++k) {
        Molecule plus = c.molecule, minus = c.molecule;
        plus.positions[a][k] += h;
        minus.positions[a][k] -= h;
        const double slope = (ComputeOwn(c.method, plus, ci).energy - ComputeOwn(c.method, minus, ci).energy) / (2 * h);
        // The two steps differ by the third derivative (a share of the
        // slope) and by the SCF's convergence, which a CI state's energy
        // feels at first order (some 0.01 kcal/(mol Å) at these steps).
        EXPECT_NEAR(at.gradient[a][k], slope, 0.03 + 1e-3 * std::abs(slope)) << "atom " << a + 1 << " axis " << k;
      }
  }
}

TEST(MicrostateCi, WhatCannotBeComputedIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    Molecule molecule;
    bool uhf;
    CiWindow ci;
    const char* said;
  };
  const Molecule benzene{"benzene",
                         {6, 6, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1},
                         {{1.39, 0, 0}, {0.695, 1.204, 0}, {-0.695, 1.204, 0}, {-1.39, 0, 0}, {-0.695, -1.204, 0},
                          {0.695, -1.204, 0}, {2.47, 0, 0}, {1.235, 2.139, 0}, {-1.235, 2.139, 0}, {-2.47, 0, 0},
                          {-1.235, -2.139, 0}, {1.235, -2.139, 0}}};
  const Case cases[] = {
      {"unrestricted orbitals", testing::Water(), true, CiWindow{2, 2, 0, true, 1}, "restricted (RHF) orbitals"},
      {"a window too large", benzene, false, CiWindow{8, 8, 0, true, 1},
       "over 16 orbitals has 165636900 microstates, more than the 3000"},
      {"a state beyond the window's", Hydrogen(), false, CiWindow{1, 1, 0, true, 4},
       "has 3 states of the ground state's spin, not 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuantumSystem system = SystemOf(c.molecule);
    system.uhf = c.uhf;
    const QuantumResult r = ComputeZdo(ShippedParameters(kCndo), system, c.molecule.positions, false, c.ci);
    EXPECT_NE(r.error.find(c.said), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace engine::se::microstates

// The shared basis-function order: counts per shell type, the split of sp and
// spd shells, the atoms that carry functions, and the Slater expansions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "protocol/wire/basis_functions.h"

namespace wire = protocol::wire;

namespace {

// Two sets: set 1 carries carbon (an s and an sp shell) and hydrogen (an s);
// set 2 carries carbon with one spd shell.
wire::BasisSetBlocks TwoSets() {
  wire::BasisSetBlocks b;
  b.elementsPerSet = {2, 1};
  b.elements = {{1, 1}, {6, 2}, {6, 1}};
  b.shells = {{wire::kBasisShellS, 2, 1.0},
              {wire::kBasisShellS, 1, 1.0},
              {wire::kBasisShellSP, 2, 1.2},
              {wire::kBasisShellSPD, 1, 1.0}};
  b.primitives = {{3.4, 0.15, 0, 0}, {0.6, 0.9, 0, 0}, {70.0, 1, 0, 0}, {2.9, -0.1, 0.15, 0}, {0.6, 1.0, 0.6, 0},
                  {0.8, 0.5, 0.5, 1.0}};
  return b;
}

TEST(BasisOrder, FunctionsFollowAtomsShellsAndComponents) {
  struct Case {
    bool pureD;
    int32_t expected;
  };
  for (Case c : {Case{true, 1 + 1 + 4 + 9}, Case{false, 1 + 1 + 4 + 10}}) {
    // H (set 1), C (set 1), an atom outside the quantum region, C (set 2).
    const wire::BasisAtom atoms[] = {{1, 1, 1}, {6, 2, 1}, {8, 0, 1}, {6, 3, 2}};
    std::string why;
    auto layout = wire::AbInitioBasisLayout(TwoSets(), atoms, c.pureD, &why);
    ASSERT_TRUE(layout) << why;
    ASSERT_EQ(layout->Count(), c.expected);
    // Atom by atom, never the atom outside the quantum region.
    std::vector<int32_t> atomOf, angularOf;
    for (const auto& f : layout->functions) atomOf.push_back(f.atom), angularOf.push_back(f.angular);
    std::vector<int32_t> expectAtoms = {0, 1, 1, 1, 1, 1};
    std::vector<int32_t> expectAngular = {0, 0, 0, 1, 1, 1, 0, 1, 1, 1};
    expectAtoms.insert(expectAtoms.end(), c.pureD ? 9 : 10, 3);
    expectAngular.insert(expectAngular.end(), c.pureD ? 5 : 6, 2);
    EXPECT_EQ(atomOf, expectAtoms);
    EXPECT_EQ(angularOf, expectAngular);
    // p components x, y, z; the sp shell's exponents scaled by 1.2^2.
    const auto& px = layout->functions[3];
    EXPECT_EQ(px.terms[0].powers, (std::array<uint8_t, 3>{1, 0, 0}));
    EXPECT_EQ(layout->functions[5].terms[0].powers, (std::array<uint8_t, 3>{0, 0, 1}));
    EXPECT_DOUBLE_EQ(layout->shells[px.shell].exponents[0], 2.9 * 1.44);
    // d: pure d0 first, or Cartesian xx, xy, xz, yy, yz, zz.
    const auto& d0 = layout->functions[c.expected - (c.pureD ? 5 : 6)];
    if (c.pureD) {
      EXPECT_EQ(d0.terms.size(), 3u);
    } else {
      std::vector<std::array<uint8_t, 3>> powers;
      for (int i = 0; i < 6; ++i) powers.push_back(layout->functions[c.expected - 6 + i].terms[0].powers);
      EXPECT_EQ(powers, (std::vector<std::array<uint8_t, 3>>{
                            {2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}}));
      // xy is normalised on its own: sqrt(3) times the xx factor.
      EXPECT_NEAR(layout->functions[c.expected - 5].normalisation, std::sqrt(3.0), 1e-12);
    }
  }
}

TEST(BasisOrder, RefusesWhatTheBlocksDoNotCarry) {
  struct Case {
    const char* what;
    wire::BasisAtom atom;
    int32_t shellType;
    int32_t lastPrimitives;
  };
  for (Case c : {Case{"element missing from its set", {8, 1, 1}, wire::kBasisShellS, 1},
                 Case{"set not sent", {6, 1, 3}, wire::kBasisShellS, 1},
                 Case{"unknown shell type", {6, 1, 2}, 9, 1},
                 Case{"primitives past the end", {6, 1, 2}, wire::kBasisShellSPD, 4}}) {
    wire::BasisSetBlocks b = TwoSets();
    b.shells[3].type = c.shellType;
    b.shells[3].primitives = c.lastPrimitives;
    std::string why;
    EXPECT_FALSE(wire::AbInitioBasisLayout(b, std::span<const wire::BasisAtom>(&c.atom, 1), true, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST(BasisOrder, BlocksSurviveTheirWireForm) {
  wire::BasisSetBlocks b = TwoSets();
  std::vector<uint8_t> bytes = wire::EncodeBasisSetBlocks(b);
  const int32_t counts[4] = {2, 3, 4, 6};
  auto back = wire::DecodeBasisSetBlocks(counts, bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->elements, b.elements);
  EXPECT_EQ(back->primitives, b.primitives);
  bytes.pop_back();
  EXPECT_FALSE(wire::DecodeBasisSetBlocks(counts, bytes));
}

// The Gaussian expansion of a Slater function against the function itself:
// close everywhere outside the cusp, and normalised.
TEST(BasisOrder, SlaterExpansionsFollowTheirFunctions) {
  for (wire::SlaterShell s : {wire::SlaterShell{1, 0, 1.0}, wire::SlaterShell{2, 0, 1.625}, wire::SlaterShell{2, 1, 1.625},
                              wire::SlaterShell{3, 1, 1.8}, wire::SlaterShell{3, 2, 2.1}, wire::SlaterShell{5, 2, 1.4}}) {
    auto layout = wire::SlaterBasisLayout(std::vector<std::vector<wire::SlaterShell>>{{s}});
    ASSERT_TRUE(layout);
    const auto& shell = layout->shells[0];
    // The radial part times the axis factor of the first function is R(r) Y,
    // with the normalised Slater R(r) = N r^(n-1) e^(-zeta r), N from (2 zeta)^(n+1/2) / sqrt((2n)!).
    const double n = s.principal, norm = std::pow(2 * s.zeta, n + 0.5) / std::sqrt(std::tgamma(2 * n + 1));
    // Within 1% of the peak (the expansion is even in r, the function is not
    // where n - l is even). The shell is scaled so that x^l has unit norm:
    // compare shapes, the
    // scale taken by least squares over the sample points.
    std::vector<double> fits, exacts;
    for (double r = 0.2; r < 8; r += 0.2) {
      double fit = 0;
      for (size_t k = 0; k < shell.exponents.size(); ++k) fit += shell.coefficients[k] * std::exp(-shell.exponents[k] * r * r);
      fits.push_back(fit * std::pow(r, s.angular));
      exacts.push_back(norm * std::pow(r, n - 1) * std::exp(-s.zeta * r));
    }
    double sxy = 0, sxx = 0, peak = 0;
    for (size_t i = 0; i < fits.size(); ++i) sxy += fits[i] * exacts[i], sxx += fits[i] * fits[i], peak = std::max(peak, exacts[i]);
    for (size_t i = 0; i < fits.size(); ++i)
      EXPECT_NEAR(fits[i] * sxy / sxx, exacts[i], 1e-2 * peak) << "n " << s.principal << " l " << s.angular << " point " << i;
  }
  EXPECT_FALSE(wire::SlaterBasisLayout(std::vector<std::vector<wire::SlaterShell>>{{{2, 2, 1.0}}}));
}

}  // namespace

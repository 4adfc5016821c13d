// ZINDO/S atoms with a d shell: the two-exponent 3d/4d/5d functions beside
// the next shell's s and p in the overlaps, the one-centre energies of the
// mixed valence state (a free Cu+ ion against MOPAC's INDO/S levels), the
// valence electrons of the sixth-period d block. (The Fock matrix with a
// repulsion per pair of shells is held against MOPAC by the d-block
// molecules of zindo_s_test.cpp; tests here use no Eigen types: they are
// built without the sanitizers, the code under test with them.)
#include <gtest/gtest.h>

#include <cmath>

#include "engine/semiempirical/scf.h"
#include "engine/semiempirical/valence_overlaps.h"
#include "engine/semiempirical/zindo.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

ZdoAtom DShellAtom(const ZindoElement& e) {
  ZdoAtom a;
  int32_t count = 0;
  PlaceValenceShell(29, e.zetaS, e.zetaP, &count, &a, e.principal, e.zetaD1);
  a.shellD = e.principalD;
  a.zetaD2 = e.zetaD2;
  a.coefD1 = e.zetaD2 != 0 ? e.coefD1 : 1.0;
  a.coefD2 = e.zetaD2 != 0 ? e.coefD2 : 0.0;
  return a;
}

TEST(ZindoDShell, TheDOverlapsAreThoseOfTheTwoSlaterFunctionsOfTheirOwnShell) {
  const MethodParameters p = testing::ShippedParameters(9);
  const ZindoElement& chlorine = p.zindo[17];
  ZdoAtom cl;
  int32_t count = 0;
  PlaceValenceShell(17, chlorine.zetaS, chlorine.zetaP, &count, &cl, chlorine.principal);
  struct Case {
    int32_t z;
    double bohr;
  };
  for (const Case& c : {Case{22, 4.12}, Case{29, 3.97}, Case{45, 4.44}, Case{79, 4.27}}) {
    const ZindoElement& e = p.zindo[size_t(c.z)];
    const ZdoAtom metal = DShellAtom(e);
    SCOPED_TRACE(ElementSymbol(c.z));
    ASSERT_EQ(metal.functions, 9);
    for (int32_t l = 0; l < 2; ++l)
      for (int32_t m = 0; m <= l; ++m) {
        double expected = metal.coefD1 * SlaterAxisOverlap(e.principalD, 2, e.zetaD1, 3, l, chlorine.zetaS, c.bohr, m);
        if (metal.coefD2 != 0)
          expected += metal.coefD2 * SlaterAxisOverlap(e.principalD, 2, e.zetaD2, 3, l, chlorine.zetaS, c.bohr, m);
        EXPECT_NEAR(ContractedAxisOverlap(metal, 2, cl, l, c.bohr, m), expected, 1e-12) << "d with l " << l << " m " << m;
        EXPECT_GT(std::abs(expected), 1e-3) << "the pair overlaps at a bond's length";
      }
    // The shipped contraction is normalised (to the digits of its
    // coefficients), and the s function keeps its own shell.
    EXPECT_NEAR(ContractedAxisOverlap(metal, 2, metal, 2, 0, 0), 1.0, 1e-4);
    EXPECT_NEAR(ContractedAxisOverlap(metal, 0, cl, 0, c.bohr, 0),
                SlaterAxisOverlap(e.principal, 0, e.zetaS, 3, 0, chlorine.zetaS, c.bohr, 0), 1e-12);
  }
}

// A free Cu+ ion (3d10) has one level per shell: MOPAC's INDO/S puts d at
// -19.70895, s at -7.70580 and p at -3.80802 eV. They follow U_s, U_p and
// U_d of the mixed valence state d^9s^2 / d^10s^1 and the one-centre
// repulsion of the ten d electrons.
TEST(ZindoDShell, AFreeCopperIonHasMopacsLevels) {
  QuantumSystem ion;
  ion.atomicNumbers = {29};
  ion.charge = 1;
  ion.scfConvergence = 1e-10;
  const QuantumResult r = ComputeZindoS(testing::ShippedParameters(9), ion, {{0, 0, 0}});
  ASSERT_EQ(r.error, "");
  const double expected[] = {-19.70895, -19.70895, -19.70895, -19.70895, -19.70895,
                             -7.70580,  -3.80802,  -3.80802,  -3.80802};
  ASSERT_EQ(r.orbitals.energies.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_NEAR(r.orbitals.energies[i], expected[i], 1e-5) << i;
}

TEST(ZindoDShell, TheSixthPeriodDBlockCountsTheElectronsOutsideTheFilled4f) {
  struct Case {
    int32_t z, valence;
  };
  for (const Case& c : {Case{20, 2}, Case{29, 11}, Case{47, 11}, Case{57, 3}, Case{71, 3}, Case{72, 4}, Case{79, 11},
                        Case{80, 2}, Case{82, 4}, Case{86, 8}})
    EXPECT_EQ(ValenceElectrons(c.z), c.valence) << ElementSymbol(c.z);
}

}  // namespace
}  // namespace engine::se

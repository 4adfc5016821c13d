// The one-centre repulsion of ZINDO/S over s, p and d functions: the s/p
// block against the INDO integrals the main-group elements use, the d-d
// integrals against their closed forms in the Condon-Shortley parameters,
// invariance under a rotation that mixes the d functions, the spherical
// potential of a closed shell, and the average-of-configuration pair
// energies.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/semiempirical/scf.h"
#include "engine/semiempirical/zindo.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

// Iron's values as the shipped files hold them (raw F^k, G^k, eV).
SlaterCondonParameters IronShell() {
  const MethodParameters p = testing::ShippedParameters(9);
  return SlaterCondonOf(p.zindo[26]);
}

TEST(ZindoOneCentre, TheSAndPBlockIsTheIndoOneOfTheMainGroupElements) {
  const MethodParameters p = testing::ShippedParameters(9);
  const ZindoElement& oxygen = p.zindo[8];
  const OneCentreRepulsion g(SlaterCondonOf(oxygen), 4);
  ZdoAtom atom;
  atom.functions = 4;
  SetOneCentreIntegrals(oxygen.f0ss, oxygen.g1sp, oxygen.f2pp, &atom);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int c = 0; c < 4; ++c)
        for (int d = 0; d < 4; ++d)
          EXPECT_NEAR(g(a, b, c, d), atom.OneCentre(a, b, c, d), 1e-10) << a << b << c << d;
}

TEST(ZindoOneCentre, DIntegralsAreTheirClosedForms) {
  const SlaterCondonParameters iron = IronShell();
  const OneCentreRepulsion g(iron, 9);
  const double f0 = iron.f0dd, f2 = iron.f2dd / 49, f4 = iron.f4dd / 441;
  enum { kZ2 = 4, kXz = 5, kYz = 6, kX2y2 = 7, kXy = 8 };
  struct Case {
    const char* what;
    int a, b;
    double coulomb, exchange;
  };
  const Case cases[] = {
      {"z2 with x2-y2 (two e_g)", kZ2, kX2y2, f0 - 4 * f2 + 6 * f4, 4 * f2 + 15 * f4},
      {"xz with yz (two t_2g)", kXz, kYz, f0 - 2 * f2 - 4 * f4, 3 * f2 + 20 * f4},
      {"xy with x2-y2", kXy, kX2y2, f0 + 4 * f2 - 34 * f4, 35 * f4},
      {"z2 with xz", kZ2, kXz, f0 + 2 * f2 - 24 * f4, f2 + 30 * f4},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(g(c.a, c.a, c.b, c.b), c.coulomb, 1e-10) << c.what;
    EXPECT_NEAR(g(c.a, c.b, c.a, c.b), c.exchange, 1e-10) << c.what;
  }
  for (int a = kZ2; a <= kXy; ++a) EXPECT_NEAR(g(a, a, a, a), f0 + 4 * f2 + 36 * f4, 1e-10) << "function " << a;
  // Real d functions also meet three at a time: (z2 xz|xz x2-y2) is not 0.
  EXPECT_GT(std::abs(g(kZ2, kXz, kXz, kX2y2)), 1e-3);
  EXPECT_NEAR(g(0, kZ2, 0, kZ2), iron.g2sd / 5, 1e-10) << "(s d|s d) = G^2/5";
  EXPECT_NEAR(g(0, 0, kZ2, kZ2), iron.f0sd, 1e-10);
  EXPECT_NEAR(g(3, 3, kZ2, kZ2), iron.f0sd + 4 * iron.f2pd / 35, 1e-10) << "(pz pz|z2 z2)";
}

TEST(ZindoOneCentre, ARotationThatMixesTheFunctionsLeavesEveryIntegralItsValue) {
  // The rotation taking x to y, y to z and z to x: the p functions permute,
  // xz, yz and xy permute, z2 and x2-y2 mix.
  std::array<std::array<double, 9>, 9> t{};
  const double h = std::sqrt(3.0) / 2;
  t[0][0] = 1;
  t[1][2] = t[2][3] = t[3][1] = 1;  // px' = py, py' = pz, pz' = px
  t[4][4] = -0.5, t[4][7] = h;      // z2' = -z2/2 + (sqrt 3/2)(x2-y2)
  t[7][4] = -h, t[7][7] = -0.5;     // (x2-y2)' = -(sqrt 3/2) z2 - (x2-y2)/2
  t[5][8] = 1, t[6][5] = 1, t[8][6] = 1;  // xz' = xy, yz' = zx, xy' = yz
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) {
      double dot = 0;
      for (int k = 0; k < 9; ++k) dot += t[i][k] * t[j][k];
      ASSERT_NEAR(dot, i == j ? 1 : 0, 1e-12) << "the rotation is orthogonal";
    }
  const OneCentreRepulsion g(IronShell(), 9);
  double worst = 0;
  for (int a = 0; a < 9; ++a)
    for (int b = 0; b < 9; ++b)
      for (int c = 0; c < 9; ++c)
        for (int d = 0; d < 9; ++d) {
          double rotated = 0;
          for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 9; ++j) {
              const double tij = t[a][i] * t[b][j];
              if (tij == 0) continue;
              for (int k = 0; k < 9; ++k)
                for (int l = 0; l < 9; ++l) rotated += tij * t[c][k] * t[d][l] * g(i, j, k, l);
            }
          worst = std::max(worst, std::abs(rotated - g(a, b, c, d)));
        }
  EXPECT_LT(worst, 1e-10);
}

TEST(ZindoOneCentre, AClosedShellActsAlikeOnEveryFunction) {
  // The closed shells s^2 p^6 d^10 are spherical: 2J - K summed over them is
  // the same for every function of a shell.
  const OneCentreRepulsion g(IronShell(), 9);
  auto field = [&](int a) {
    double sum = 0;
    for (int b = 0; b < 9; ++b) sum += 2 * g(a, a, b, b) - g(a, b, a, b);
    return sum;
  };
  for (int a = 2; a < 4; ++a) EXPECT_NEAR(field(a), field(1), 1e-10) << "p function " << a;
  for (int a = 5; a < 9; ++a) EXPECT_NEAR(field(a), field(4), 1e-10) << "d function " << a;
}

TEST(ZindoOneCentre, AveragePairEnergiesAreSlatersAveragesOfConfiguration) {
  const SlaterCondonParameters p = IronShell();
  const OneCentreRepulsion g(p, 9);
  struct Case {
    int l, m;
    double expected;
  };
  const Case cases[] = {
      {0, 0, p.f0ss},
      {0, 1, p.f0ss - p.g1sp / 6},
      {1, 1, p.f0ss - 2 * p.f2pp / 25},
      {0, 2, p.f0sd - p.g2sd / 10},
      {1, 2, p.f0sd - p.g1pd / 15 - 3 * p.g3pd / 70},
      {2, 2, p.f0dd - 2 * (p.f2dd + p.f4dd) / 63},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(g.AveragePair(c.l, c.m), c.expected, 1e-10) << c.l << " " << c.m;
    EXPECT_NEAR(g.AveragePair(c.m, c.l), c.expected, 1e-10) << c.m << " " << c.l;
  }
}

}  // namespace
}  // namespace engine::se

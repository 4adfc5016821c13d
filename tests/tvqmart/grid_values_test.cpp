// The grid module's values against psi4 for the same molecule, basis and
// coefficients: orbitals, densities and spin densities on psi4's cube grids,
// the electrostatic potential on psi4's list of points, Mayer bond indices.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#include "orbital_fixture.h"
#include "tvqmart/boys.h"

namespace {

struct CubeCase {
  const char* molecule;
  const char* cube;
  int32_t kind;
  int32_t orbital;
};

class GridValues : public testing::TestWithParam<CubeCase> {};

// Every point of psi4's cube, with the cube's own precision (six digits).
TEST_P(GridValues, MatchPsi4Cube) {
  const CubeCase& c = GetParam();
  fixture::Molecule m = fixture::Read(c.molecule);
  tvqmart::ModuleState state;
  ASSERT_TRUE(fixture::Load(state, m));
  fixture::Cube cube = fixture::ReadCube(c.cube);
  ASSERT_EQ(cube.values.size(), size_t(cube.n[0]) * cube.n[1] * cube.n[2]);
  double largest = 0;
  for (double v : cube.values) largest = std::max(largest, std::abs(v));
  int bad = 0;
  for (int i = 0; i < cube.n[0]; ++i)
    for (int j = 0; j < cube.n[1]; ++j)
      for (int k = 0; k < cube.n[2]; ++k) {
        auto p = cube.Point(i, j, k);
        double ours = state.Grid().Evaluate(p.data(), c.kind, c.orbital);
        double theirs = cube.Value(i, j, k);
        if (std::abs(ours - theirs) > 2e-5 * std::abs(theirs) + 1e-7 * largest && bad++ < 5)
          ADD_FAILURE() << c.cube << " at (" << i << "," << j << "," << k << "): " << ours << " vs " << theirs;
      }
  EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Psi4, GridValues,
                         testing::Values(CubeCase{"water", "water.Dt.cube", tvqmart::kTotalDensity, 0},
                                         CubeCase{"water", "water.Psi_a_5_5-A.cube", tvqmart::kOrbitalValue, 5},
                                         CubeCase{"hydroxyl", "hydroxyl.Dt.cube", tvqmart::kTotalDensity, 0},
                                         CubeCase{"hydroxyl", "hydroxyl.Ds.cube", tvqmart::kSpinDensity, 0},
                                         CubeCase{"hydroxyl", "hydroxyl.Psi_b_4_4-A.cube", tvqmart::kOrbitalValue, -4}),
                         [](const testing::TestParamInfo<CubeCase>& info) {
                           std::string name = info.param.cube;
                           name = name.substr(0, name.size() - 5);
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The potential of the nuclei and electrons of water (Cartesian d functions)
// at points near and far: psi4 writes ten digits, and agrees to about seven.
TEST(GridPotential, MatchesPsi4Points) {
  fixture::Molecule m = fixture::Read("water");
  tvqmart::ModuleState state;
  ASSERT_TRUE(fixture::Load(state, m));
  std::ifstream in(fixture::Path("water.esp"));
  int count = 0;
  for (double x, y, z, v; in >> x >> y >> z >> v; ++count) {
    const double p[3] = {x, y, z};
    EXPECT_NEAR(state.Grid().Evaluate(p, tvqmart::kElectrostaticPotential, 0), v, 1e-6 * std::max(1.0, std::abs(v)))
        << x << " " << y << " " << z;
  }
  EXPECT_GT(count, 40);
}

// Sheets and lists give the values of single points, in their layout.
TEST(GridPotential, SheetsAndListsAgreeWithPoints) {
  fixture::Molecule m = fixture::Read("hydroxyl");
  tvqmart::ModuleState state;
  ASSERT_TRUE(fixture::Load(state, m));
  const double origin[3] = {-1.0, -0.8, -0.5}, stepA[3] = {0.3, 0.05, 0}, stepB[3] = {0, 0.25, 0.2};
  const int32_t nA = 7, nB = 9;
  for (int32_t kind : {0, 1, 2, 3, 4}) {
    std::vector<double> sheet(nA * nB), list(nA * nB), points;
    ASSERT_TRUE(state.Grid().EvaluateSheet(origin, stepA, stepB, nA, nB, kind, -3, sheet.data()));
    for (int b = 0; b < nB; ++b)
      for (int a = 0; a < nA; ++a)
        for (int x = 0; x < 3; ++x) points.push_back(origin[x] + a * stepA[x] + b * stepB[x]);
    ASSERT_TRUE(state.Grid().EvaluateList(points.data(), nA * nB, kind, -3, list.data()));
    for (int i = 0; i < nA * nB; ++i) {
      double one = state.Grid().Evaluate(&points[3 * i], kind, -3);
      EXPECT_DOUBLE_EQ(sheet[i], one) << "kind " << kind << " index " << i;
      EXPECT_DOUBLE_EQ(list[i], one) << "kind " << kind << " index " << i;
    }
  }
}

// A sheet's progress can stop it: it answers false. (The grid's threads may
// finish every row before the calling thread reports a second time, so the
// progress stops it at its first report.)
TEST(GridPotential, SheetStopsWhenProgressSaysSo) {
  fixture::Molecule m = fixture::Read("water");
  tvqmart::ModuleState state;
  ASSERT_TRUE(fixture::Load(state, m));
  const double origin[3] = {-2, -2, 0}, stepA[3] = {0.1, 0, 0}, stepB[3] = {0, 0.1, 0};
  std::vector<double> out(40 * 40);
  int32_t calls = 0;
  EXPECT_FALSE(state.Grid().EvaluateSheet(origin, stepA, stepB, 40, 40, tvqmart::kElectrostaticPotential, 0,
                                          out.data(), [&](int32_t) { return ++calls < 1; }));
  EXPECT_EQ(calls, 1) << "asked again after it said stop";
}

TEST(GridBondOrders, MayerIndicesMatchPsi4) {
  for (const char* name : {"water", "hydroxyl"}) {
    fixture::Molecule m = fixture::Read(name);
    tvqmart::ModuleState state;
    ASSERT_TRUE(fixture::Load(state, m));
    ASSERT_EQ(m.mayer.size(), m.z.size());
    for (size_t i = 0; i < m.z.size(); ++i)
      for (size_t j = 0; j < m.z.size(); ++j)
        if (i != j) {
          EXPECT_NEAR(state.Grid().BondOrder(int32_t(i + 1), int32_t(j + 1)), m.mayer[i][j], 1e-6)
              << name << " " << i + 1 << "-" << j + 1;
        }
    EXPECT_EQ(state.Grid().BondOrder(1, 1), 0.0);
    EXPECT_EQ(state.Grid().BondOrder(0, 1), 0.0);
    EXPECT_EQ(state.Grid().BondOrder(1, int32_t(m.z.size() + 1)), 0.0);
  }
}

// The overlap of the basis has a unit diagonal: every function is normalised,
// the Cartesian d components each on their own.
TEST(GridBasis, FunctionsAreNormalised) {
  for (const char* name : {"water", "hydroxyl"}) {
    fixture::Molecule m = fixture::Read(name);
    tvqmart::ModuleState state;
    ASSERT_TRUE(fixture::Load(state, m));
    std::vector<double> s = state.Grid().Overlap();
    const int32_t b = state.BasisCount();
    for (int32_t i = 0; i < b; ++i) EXPECT_NEAR(s[size_t(i) * b + i], 1.0, 1e-10) << name << " function " << i;
  }
}

// The Boys function against a direct quadrature of its integral.
TEST(GridBoys, MatchesQuadrature) {
  for (double t : {0.0, 1e-9, 0.3, 1.7, 7.5, 19.99, 33.0, 35.0, 36.0, 60.0, 400.0}) {
    double f[tvqmart::kMaxBoysOrder + 1];
    tvqmart::BoysFunction(tvqmart::kMaxBoysOrder, t, f);
    for (int m : {0, 1, 4, 8, 16}) {
      // Simpson's rule on [0, 1] with many points: exact to ~1e-14 for smooth integrands.
      const int n = 20000;
      long double sum = 0;
      for (int i = 0; i <= n; ++i) {
        long double u = (long double)i / n, w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
        sum += w * std::pow(u, 2 * m) * std::exp(-(long double)t * u * u);
      }
      double expected = static_cast<double>(sum / (3 * n));
      EXPECT_NEAR(f[m], expected, 1e-12 * std::max(1.0, expected) + 1e-12 * expected) << "m " << m << " T " << t;
    }
  }
}

// Records that do not fit are refused and nothing is held.
TEST(GridRecords, RefusesWhatDoesNotFit) {
  fixture::Molecule m = fixture::Read("water");
  fixture::Records r = fixture::Encode(m, false);
  tvqmart::ModuleState state;
  // Parameters before a system.
  EXPECT_FALSE(state.SetAbParams(r.path.data(), r.abInitio.data(), r.blocks.data(), int64_t(r.blocks.size()),
                                 r.atomBasis.data(), 3));
  ASSERT_TRUE(state.SetSystem(3, r.atoms.data(), r.quantum.data(), 2, 0));
  // Basis arrays one byte short, and an atom count that is not the system's.
  EXPECT_FALSE(state.SetAbParams(r.path.data(), r.abInitio.data(), r.blocks.data(), int64_t(r.blocks.size()) - 1,
                                 r.atomBasis.data(), 3));
  EXPECT_FALSE(state.SetAbParams(r.path.data(), r.abInitio.data(), r.blocks.data(), int64_t(r.blocks.size()),
                                 r.atomBasis.data(), 2));
  EXPECT_FALSE(state.HasParams());
  EXPECT_EQ(state.BasisCount(), 0);
  // Orbitals without a basis; then more orbitals than functions.
  EXPECT_FALSE(state.SetOrbitals(m.orbitals, m.coefficients.data(), m.occupancies.data()));
  ASSERT_TRUE(state.SetAbParams(r.path.data(), r.abInitio.data(), r.blocks.data(), int64_t(r.blocks.size()),
                                r.atomBasis.data(), 3));
  EXPECT_FALSE(state.SetOrbitals(m.functions + 1, m.coefficients.data(), m.occupancies.data()));
  EXPECT_FALSE(state.HasOrbitals());
  const double p[3] = {0, 0, 1};
  EXPECT_EQ(state.Grid().Evaluate(p, tvqmart::kTotalDensity, 0), 0.0);
  // An orbital beyond the set, and an unknown kind, give 0.
  ASSERT_TRUE(state.SetOrbitals(m.orbitals, m.coefficients.data(), m.occupancies.data()));
  EXPECT_EQ(state.Grid().Evaluate(p, tvqmart::kOrbitalValue, m.orbitals + 1), 0.0);
  EXPECT_EQ(state.Grid().Evaluate(p, 7, 1), 0.0);
  EXPECT_NE(state.Grid().Evaluate(p, tvqmart::kOrbitalValue, 1), 0.0);
}

}  // namespace

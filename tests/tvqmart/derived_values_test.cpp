// What the grid module derives from the orbitals (the density matrices, the
// potential's primitive pairs, the bond orders' products) is built when a
// value first needs it, and the basis values of the last point are kept for
// the next value asked there. Neither may change a value: whatever is asked
// first, and after new orbitals, a new basis or a new system, every value is
// the same to the last bit as a fresh module's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbital_fixture.h"

namespace {

using tvqmart::ModuleState;
using tvqmart::QuantumGrid;

// Points near and between the nuclei and away from them, angstrom.
const std::vector<std::array<double, 3>> kDerivedValuePoints = {
    {0, 0, 0}, {0.3, -0.2, 0.1}, {-0.7, 0.4, -0.5}, {1.5, 1.1, 0.9}, {0, 0, 2.5}, {-2.0, 0.1, 0.3}};

// Every value the module gives, asked in the order of `order`: p the
// potential point by point, s the potential as a threaded sheet, d the
// densities, spin densities and orbitals point by point, b the bond orders.
struct GridValuesAsked {
  std::vector<double> potential, sheet, densities, bondOrders;
};

GridValuesAsked AskDerived(const QuantumGrid& g, const std::string& order, int32_t atoms, int32_t orbitals) {
  GridValuesAsked v;
  for (char what : order) {
    switch (what) {
      case 'p':
        for (const auto& p : kDerivedValuePoints) v.potential.push_back(g.Evaluate(p.data(), tvqmart::kElectrostaticPotential, 0));
        break;
      case 's': {
        const double origin[3] = {-1.2, -1.0, -0.4}, stepA[3] = {0.25, 0.02, 0}, stepB[3] = {0, 0.2, 0.15};
        v.sheet.assign(23 * 19, 0.0);
        EXPECT_TRUE(g.EvaluateSheet(origin, stepA, stepB, 23, 19, tvqmart::kElectrostaticPotential, 0, v.sheet.data()));
        break;
      }
      case 'd':
        for (const auto& p : kDerivedValuePoints) {
          for (int32_t kind : {tvqmart::kTotalDensity, tvqmart::kSpinDensity})
            v.densities.push_back(g.Evaluate(p.data(), kind, 0));
          for (int32_t k = 1; k <= orbitals; ++k) {
            v.densities.push_back(g.Evaluate(p.data(), tvqmart::kOrbitalValue, k));
            v.densities.push_back(g.Evaluate(p.data(), tvqmart::kOrbitalSquared, -k));
          }
        }
        break;
      case 'b':
        for (int32_t i = 1; i <= atoms; ++i)
          for (int32_t j = 1; j <= atoms; ++j) v.bondOrders.push_back(g.BondOrder(i, j));
        break;
    }
  }
  return v;
}

// Everything, in the order the module computed it when it built it all with
// the orbitals: the potential, then the rest.
GridValuesAsked AskAllDerived(const QuantumGrid& g, const fixture::Molecule& m) {
  return AskDerived(g, "psdb", int32_t(m.z.size()), m.orbitals);
}

void ExpectSameDerived(const GridValuesAsked& a, const GridValuesAsked& b, const std::string& what) {
  EXPECT_EQ(a.potential, b.potential) << what;
  EXPECT_EQ(a.sheet, b.sheet) << what;
  EXPECT_EQ(a.densities, b.densities) << what;
  EXPECT_EQ(a.bondOrders, b.bondOrders) << what;
}

// The molecule with its first occupied orbital emptied into the first empty
// one: another wave function of the same basis.
fixture::Molecule HomoEmptied(fixture::Molecule m) {
  const int32_t n = m.orbitals;
  int32_t homo = -1, lumo = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (m.occupancies[k] > 0.5) homo = k;
    if (lumo < 0 && m.occupancies[k] < 0.5) lumo = k;
  }
  if (homo >= 0 && lumo >= 0) std::swap(m.occupancies[homo], m.occupancies[lumo]);
  return m;
}

// Whatever a caller asks for first, each value is the one it is when all is
// asked in the old order; a closed shell and an open one.
TEST(DerivedValues, TheOrderOfAskingChangesNoValue) {
  for (const char* name : {"water", "hydroxyl"}) {
    const fixture::Molecule m = fixture::Read(name);
    ModuleState reference;
    ASSERT_TRUE(fixture::Load(reference, m));
    const GridValuesAsked expected = AskAllDerived(reference.Grid(), m);
    for (const char* order : {"spdb", "dbps", "bdsp", "dpbs", "bspd"}) {
      ModuleState state;
      ASSERT_TRUE(fixture::Load(state, m));
      GridValuesAsked got = AskDerived(state.Grid(), order, int32_t(m.z.size()), m.orbitals);
      ExpectSameDerived(got, expected, std::string(name) + " asked in the order " + order);
      // Asked again, from what is kept.
      ExpectSameDerived(AskAllDerived(state.Grid(), m), expected, std::string(name) + " asked again after " + order);
    }
  }
}

// Each derived value is built when the first value needs it, and dropped
// with the orbitals it came from.
TEST(DerivedValues, BuiltWhenFirstNeededAndDroppedWithTheOrbitals) {
  const fixture::Molecule m = fixture::Read("water");
  ModuleState state;
  ASSERT_TRUE(fixture::Load(state, m));
  const QuantumGrid& g = state.Grid();
  struct Step {
    const char* ask;
    bool densities, pairs, products;
  };
  for (const Step& s : {Step{"", false, false, false}, Step{"d", false, false, false}, Step{"b", true, false, true},
                        Step{"p", true, true, true}}) {
    AskDerived(g, s.ask, 3, m.orbitals);
    EXPECT_EQ(g.DensityMatricesBuilt(), s.densities) << "after '" << s.ask << "'";
    EXPECT_EQ(g.PotentialPairsBuilt(), s.pairs) << "after '" << s.ask << "'";
    EXPECT_EQ(g.BondProductsBuilt(), s.products) << "after '" << s.ask << "'";
  }
  const fixture::Molecule e = HomoEmptied(m);
  ASSERT_TRUE(state.SetOrbitals(e.orbitals, e.coefficients.data(), e.occupancies.data()));
  EXPECT_FALSE(g.DensityMatricesBuilt());
  EXPECT_FALSE(g.PotentialPairsBuilt());
  EXPECT_FALSE(g.BondProductsBuilt());
  // The potential alone needs the densities and the pairs, not the products.
  AskDerived(g, "s", 3, e.orbitals);
  EXPECT_TRUE(g.DensityMatricesBuilt());
  EXPECT_TRUE(g.PotentialPairsBuilt());
  EXPECT_FALSE(g.BondProductsBuilt());
}

// What was built from earlier orbitals, an earlier basis or an earlier
// system is never served after new ones arrive: every value then equals a
// fresh module's given the new ones.
TEST(DerivedValues, NothingStaleAfterNewOrbitalsBasisOrSystem) {
  const fixture::Molecule water = fixture::Read("water"), hydroxyl = fixture::Read("hydroxyl");
  const fixture::Molecule excited = HomoEmptied(water);
  ModuleState fresh;
  ASSERT_TRUE(fixture::Load(fresh, excited));
  const GridValuesAsked expectedExcited = AskAllDerived(fresh.Grid(), excited);
  ASSERT_TRUE(fixture::Load(fresh, hydroxyl));
  const GridValuesAsked expectedHydroxyl = AskAllDerived(fresh.Grid(), hydroxyl);
  ASSERT_TRUE(fixture::Load(fresh, water));
  const GridValuesAsked expectedWater = AskAllDerived(fresh.Grid(), water);
  ASSERT_NE(expectedExcited.potential, expectedWater.potential);

  ModuleState state;
  ASSERT_TRUE(fixture::Load(state, water));
  ExpectSameDerived(AskAllDerived(state.Grid(), water), expectedWater, "water");
  // New orbitals of the same basis.
  ASSERT_TRUE(state.SetOrbitals(excited.orbitals, excited.coefficients.data(), excited.occupancies.data()));
  ExpectSameDerived(AskAllDerived(state.Grid(), excited), expectedExcited, "new orbitals");
  // The first orbitals again.
  ASSERT_TRUE(state.SetOrbitals(water.orbitals, water.coefficients.data(), water.occupancies.data()));
  ExpectSameDerived(AskAllDerived(state.Grid(), water), expectedWater, "the first orbitals again");
  // Another system with its own basis, then the first one back, each after
  // everything was asked of the one before.
  ASSERT_TRUE(fixture::Load(state, hydroxyl));
  ExpectSameDerived(AskAllDerived(state.Grid(), hydroxyl), expectedHydroxyl, "another system");
  ASSERT_TRUE(fixture::Load(state, water));
  ExpectSameDerived(AskAllDerived(state.Grid(), water), expectedWater, "the first system again");
}

// The basis values kept for the last point belong to one module's positions
// and basis: two modules asked in turn at the same points each answer their
// own, and the orbitals asked one by one at a nucleus (the density sums of a
// computation's hand-over) are those a list of points gives.
TEST(DerivedValues, TheLastPointsValuesServeOnlyTheirOwnModule) {
  const fixture::Molecule water = fixture::Read("water"), hydroxyl = fixture::Read("hydroxyl");
  ModuleState a, b;
  ASSERT_TRUE(fixture::Load(a, water));
  ASSERT_TRUE(fixture::Load(b, hydroxyl));
  for (const fixture::Molecule* m : {&water, &hydroxyl}) {
    const ModuleState& own = m == &water ? a : b;
    const ModuleState& other = m == &water ? b : a;
    for (const auto& nucleus : m->positions) {
      // A list evaluates each of its points afresh.
      std::vector<double> fromList(size_t(m->orbitals));
      for (int32_t k = 1; k <= m->orbitals; ++k)
        ASSERT_TRUE(own.Grid().EvaluateList(nucleus.data(), 1, tvqmart::kOrbitalSquared, k, &fromList[k - 1]));
      // In turn at the nucleus, as a hand-over's sums ask them.
      for (int32_t k = 1; k <= m->orbitals; ++k)
        EXPECT_EQ(own.Grid().Evaluate(nucleus.data(), tvqmart::kOrbitalSquared, k), fromList[k - 1]) << k;
      // With the other module asked at the same point in between: each
      // answers its own.
      double otherFirst = 0;
      ASSERT_TRUE(other.Grid().EvaluateList(nucleus.data(), 1, tvqmart::kOrbitalSquared, 1, &otherFirst));
      for (int32_t k = 1; k <= m->orbitals; ++k) {
        EXPECT_EQ(other.Grid().Evaluate(nucleus.data(), tvqmart::kOrbitalSquared, 1), otherFirst) << k;
        EXPECT_EQ(own.Grid().Evaluate(nucleus.data(), tvqmart::kOrbitalSquared, k), fromList[k - 1]) << k;
      }
    }
  }
}

}  // namespace

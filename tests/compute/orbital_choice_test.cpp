// The orbital choice of the plots and the frontier orbitals of the
// energy-level diagram, over small occupation tables.
#include <gtest/gtest.h>

#include "compute/orbitals/orbital_results.h"

namespace {

OrbitalRecord Record(std::vector<double> occupancies, int32_t spins) {
  OrbitalRecord r;
  r.spins = spins;
  r.occupancies = occupancies;
  for (size_t i = 0; i < occupancies.size(); ++i) r.energies.push_back(-10.0 + double(i));
  return r;
}

TEST(OrbitalChoice, HomoAndLumoOfOneSpin) {
  struct Case {
    std::vector<double> occupancies;
    int32_t homo, lumo;
  };
  for (const Case& c : {Case{{2, 2, 2, 2, 2, 0, 0, 0, 0, 0}, 4, 5}, Case{{2, 2, 1, 0}, 2, 3},
                        Case{{1, 1, 1}, 2, 3}, Case{{0, 0}, -1, 0}, Case{{-1, -1, 0}, 1, 2},
                        Case{{2, 1e-7, 0}, 0, 1}}) {
    const int32_t n = static_cast<int32_t>(c.occupancies.size());
    EXPECT_EQ(FindHomoIndex(c.occupancies.data(), n), c.homo);
    EXPECT_EQ(FindLumoIndex(c.occupancies.data(), n), c.lumo);
  }
}

// Ten closed-shell orbitals with five occupied: LUMO + 0 is orbital 6, HOMO -
// 0 is 5, HOMO - 1 is 4; a number stands; beta counts in the beta half.
TEST(OrbitalChoice, NumbersFromTheFrontier) {
  HandOverQuantumResults({}, Record({2, 2, 2, 2, 2, 0, 0, 0, 0, 0}, 1));
  struct Case {
    int32_t kind, offset, number;
  };
  for (Case c : {Case{0, 0, 6}, Case{0, 2, 8}, Case{1, 0, 5}, Case{1, 1, 4}, Case{2, 7, 7}, Case{9, 0, 10}})
    EXPECT_EQ(GetOrbitalNumber(c.kind, c.offset, false), c.number) << c.kind << " " << c.offset;
  HandOverQuantumResults({}, Record({1, 1, 1, 0, -1, 0, 0, 0}, 2));
  EXPECT_EQ(GetOrbitalNumber(1, 0, false), 3);
  EXPECT_EQ(GetOrbitalNumber(1, 0, true), 1);
  EXPECT_EQ(GetOrbitalNumber(0, 0, true), 2);
  ReleaseQuantumResults();
  EXPECT_FALSE(HasStoredOrbitals());
}

// The alpha/beta boundary is fixed first: all alpha occupied and all beta
// empty is no HOMO/LUMO step across the spins.
TEST(OrbitalChoice, FrontierOrbitalsKeepTheSpinsApart) {
  struct Case {
    std::vector<double> occupancies;
    int32_t spins;
    FrontierOrbitals expected;
  };
  for (const Case& c : {
           Case{{1, 1, 1, 0, 0, 0}, 2, {3, 2, -1, -1, 3}},
           Case{{1, 1, 0, -1, 0, 0}, 2, {3, 1, 2, 3, 4}},
           Case{{1, -1}, 2, {1, 0, -1, 1, -1}},
           Case{{2, 2, 0, 0}, 1, {-1, 1, 2, -1, -1}},
           Case{{0, 0, 0, 0}, 2, {2, -1, 0, -1, 2}},
       }) {
    FrontierOrbitals f = FindFrontierOrbitals(Record(c.occupancies, c.spins));
    EXPECT_EQ(f.firstBeta, c.expected.firstBeta);
    EXPECT_EQ(f.alphaHomo, c.expected.alphaHomo);
    EXPECT_EQ(f.alphaLumo, c.expected.alphaLumo);
    EXPECT_EQ(f.betaHomo, c.expected.betaHomo);
    EXPECT_EQ(f.betaLumo, c.expected.betaLumo);
  }
}

}  // namespace

// The methods computed through MOPAC, judged by MOPAC run directly on its
// own parameters: the electronic energy and core-core repulsion it prints,
// a uniform electric field (its FIELD keyword) and its sign, the energy of
// a configuration interaction over microstates (its MECI table), and singles
// chosen by an energy limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/semiempirical/mopac_run.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

using testing::Molecule;

constexpr int32_t kMndo = 4, kAm1 = 5, kPm3 = 6, kMndoD = 7;
constexpr double kKcalPerEv = 23.060547830619;
constexpr double kKcalPerHartree = 627.509474;
constexpr double kDebyePerAu = 2.541746473;
constexpr double kVoltsPerAngstromPerAu = 51.422067476;

const char* KeywordOf(int32_t method) {
  return method == kMndo ? "MNDO" : method == kAm1 ? "AM1" : method == kPm3 ? "PM3" : "MNDOD";
}

// The number after "=" on the last line of `text` that holds `label` and
// ends with `unit`.
double Printed(const std::string& text, const char* label, const char* unit) {
  std::istringstream in(text);
  std::string line;
  double value = NAN;
  while (std::getline(in, line)) {
    if (line.find(label) == std::string::npos || line.find(unit) == std::string::npos) continue;
    value = std::strtod(line.c_str() + line.find('=') + 1, nullptr);
  }
  return value;
}

// The values of a key of MOPAC's auxiliary output (D exponents).
std::vector<double> AuxKey(const std::string& aux, const char* key) {
  std::istringstream in(aux);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(key) == std::string::npos) continue;
    std::string rest = line.substr(line.find('=') + 1);
    for (char& c : rest)
      if (c == 'D') c = 'E';
    std::istringstream words(rest);
    std::vector<double> values;
    double v;
    while (words >> v) values.push_back(v);
    return values;
  }
  return {};
}

QuantumResult Server(int32_t method, const Molecule& m, const QuantumSystem& system, const CiWindow& ci = {}) {
  return RunMopac(testing::ShippedParameters(method), system, m.positions, {}, ci);
}

class MopacTerms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveMopac()) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  }
};

// The two terms, in kcal/mol, are MOPAC's printed ones; they add up to its
// total energy, and the heat of formation is that total and the atoms'
// energies it prints.
TEST_F(MopacTerms, TheElectronicAndNuclearEnergiesAreMopacsPrintedTerms) {
  for (int32_t method : {kMndo, kAm1, kPm3, kMndoD}) {
    for (const Molecule& m : {testing::Water(), testing::Formaldehyde()}) {
      SCOPED_TRACE(std::string(KeywordOf(method)) + " " + m.name);
      const QuantumResult r = Server(method, m, testing::SystemOf(m));
      ASSERT_EQ(r.error, "");
      const std::string out = testing::RunMopacDirect(KeywordOf(method), m, "DISP").out;
      double electronic = 0, core = 0;
      ASSERT_TRUE(ReadMopacEnergyTerms(out, &electronic, &core)) << out;
      EXPECT_NEAR(r.electronicEnergy, electronic * kKcalPerEv, 0.02);
      EXPECT_NEAR(r.nuclearEnergy, core * kKcalPerEv, 0.02);
      EXPECT_GT(r.nuclearEnergy, 1000) << "the cores repel";
      EXPECT_NEAR(r.electronicEnergy + r.nuclearEnergy, Printed(out, "TOTAL ENERGY", " EV") * kKcalPerEv, 0.02);
      // MNDO/d's atoms from the shipped parameters lie some 0.2 kcal/mol
      // from those MOPAC builds in; the terms themselves are the same.
      if (method != kMndoD)
        EXPECT_NEAR(r.heatOfFormation - r.electronicEnergy - r.nuclearEnergy,
                    Printed(out, "ENERGY OF ATOMS", "KCAL"), 0.02);
    }
  }
}

// A field along each axis, both ways: the server's heat and dipole are
// MOPAC's with FIELD, and they move as a field does: the dipole turns
// along the field, and the energy of the dipole already there is -mu.F.
TEST_F(MopacTerms, AFieldMovesTheDipoleAlongItAndLowersTheEnergyByMuDotF) {
  const Molecule water = testing::Water();
  const QuantumResult none = Server(kAm1, water, testing::SystemOf(water));
  ASSERT_EQ(none.error, "");
  constexpr double kField = 0.002;  // atomic units
  for (size_t axis = 0; axis < 3; ++axis) {
    double heat[2], dipole[2];
    for (int side = 0; side < 2; ++side) {
      const double f = side == 0 ? kField : -kField;
      SCOPED_TRACE("axis " + std::to_string(axis) + " field " + std::to_string(f));
      QuantumSystem system = testing::SystemOf(water);
      system.field[axis] = f;
      const QuantumResult r = Server(kAm1, water, system);
      ASSERT_EQ(r.error, "");
      Vec3 mopac{0, 0, 0};
      mopac[axis] = -f * kVoltsPerAngstromPerAu;
      std::ostringstream keyword;
      keyword.precision(12);
      keyword << "FIELD=(" << mopac[0] << "," << mopac[1] << "," << mopac[2] << ")";
      const testing::MopacFiles direct = testing::RunMopacDirect("AM1", water, keyword.str());
      EXPECT_NEAR(r.heatOfFormation, AuxKey(direct.aux, "HEAT_OF_FORMATION")[0], 0.01);
      const std::vector<double> mu = AuxKey(direct.aux, "DIP_VEC");
      ASSERT_EQ(mu.size(), 3u);
      for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(r.dipole[k], mu[k], 2e-3) << k;
      heat[side] = r.heatOfFormation;
      dipole[side] = r.dipole[axis];
    }
    // Out of the molecule's plane the minimal basis barely answers (some
    // 0.26 bohr^3 against 6 in the plane), but it answers the field's way.
    EXPECT_GT(dipole[0] - dipole[1], 0.001) << "the dipole follows the field, axis " << axis;
    const double expected = -2 * kField * none.dipole[axis] / kDebyePerAu * kKcalPerHartree;
    EXPECT_NEAR(heat[0] - heat[1], expected, 0.03 * std::abs(expected) + 0.01) << "axis " << axis;
  }
}

// Microstates over two occupied and two empty orbitals: the heat of the
// lowest state and of the second singlet are MOPAC's with C.I.=(4,2), each
// above the SCF's by the state's energy in MOPAC's MECI table.
TEST_F(MopacTerms, AMicrostateInteractionGivesTheEnergyOfMopacsState) {
  for (const Molecule& m : {testing::Water(), testing::Formaldehyde()}) {
    SCOPED_TRACE(m.name);
    const QuantumResult scf = Server(kAm1, m, testing::SystemOf(m));
    ASSERT_EQ(scf.error, "");
    const testing::MopacFiles direct = testing::RunMopacDirect("AM1", m, "C.I.=(4,2) MECI");
    const auto tables = ReadMopacCiStates(direct.out);
    ASSERT_EQ(tables.size(), 1u) << direct.out;
    ASSERT_EQ(tables[0].size(), 36u) << "every microstate of four electrons in four orbitals";
    std::vector<MopacCiState> singlets;
    for (const MopacCiState& s : tables[0])
      if (s.spin == 0) singlets.push_back(s);
    ASSERT_GE(singlets.size(), 2u);
    ASSERT_TRUE(singlets[0].root);
    for (int32_t root : {1, 2}) {
      SCOPED_TRACE("root " + std::to_string(root));
      const QuantumResult r = Server(kAm1, m, testing::SystemOf(m), CiWindow{2, 2, 0, true, root});
      ASSERT_EQ(r.error, "");
      const double printed =
          root == 1 ? AuxKey(direct.aux, "HEAT_OF_FORMATION")[0]
                    : AuxKey(testing::RunMopacDirect("AM1", m, "C.I.=(4,2) ROOT=2 SINGLET").aux, "HEAT_OF_FORMATION")[0];
      EXPECT_NEAR(r.heatOfFormation, printed, 0.01);
      EXPECT_NEAR(r.heatOfFormation - scf.heatOfFormation, singlets[size_t(root - 1)].energy * kKcalPerEv, 0.01);
      EXPECT_NEAR(r.electronicEnergy + r.nuclearEnergy - scf.electronicEnergy - scf.nuclearEnergy,
                  r.heatOfFormation - scf.heatOfFormation, 0.01);
      EXPECT_EQ(r.gradient.size(), m.elements.size());
      EXPECT_TRUE(r.excitedStates.empty()) << "the transitions are those of singles";
    }
  }
}

// Singles chosen by an energy limit: the window of the ground state's
// orbitals that holds every excitation below it, and there MOPAC's states.
TEST_F(MopacTerms, SinglesWithinAnEnergyLimitAreMopacsOverTheWindowThatHoldsThem) {
  const Molecule m = testing::Formaldehyde();
  const QuantumResult scf = Server(kAm1, m, testing::SystemOf(m));
  ASSERT_EQ(scf.error, "");
  const CiWindow all = MopacEnergyWindow(scf.orbitals, 0);
  const CiWindow gap = MopacEnergyWindow(scf.orbitals, 1e-9);
  ASSERT_EQ(gap.occupied + gap.unoccupied, 0);
  // The smallest limit with two occupied orbitals in the window.
  double limit = 0;
  for (double e = 1; e < 60 && limit == 0; e += 0.25)
    if (MopacEnergyWindow(scf.orbitals, e).occupied >= 2) limit = e;
  const CiWindow window = MopacEnergyWindow(scf.orbitals, limit);
  ASSERT_GE(window.unoccupied, 1);
  ASSERT_LT(window.occupied + window.unoccupied, all.occupied + all.unoccupied) << "a part of the orbitals";
  const QuantumResult r = Server(kAm1, m, testing::SystemOf(m), CiWindow{32767, 32767, limit});
  ASSERT_EQ(r.error, "");
  const int32_t n = window.occupied + window.unoccupied;
  const auto printed = ReadMopacCiStates(testing::RunMopacDirect(
      "AM1", m, "CIS C.I.=(" + std::to_string(n) + "," + std::to_string(window.occupied) + ") MECI NOSYM SINGLET")
                                             .out);
  ASSERT_EQ(printed.size(), 1u);
  ASSERT_EQ(r.excitedStates.size() + 1, printed[0].size()) << "limit " << limit;
  for (size_t k = 0; k < r.excitedStates.size(); ++k) {
    EXPECT_NEAR(r.excitedStates[k].energy, printed[0][k + 1].energy, 2e-3) << k;
    EXPECT_EQ(r.excitedStates[k].spin, printed[0][k + 1].spin) << k;
  }
  // Below the gap no configuration is left: no states, and no failure.
  const QuantumResult none = Server(kAm1, m, testing::SystemOf(m), CiWindow{32767, 32767, 0.5});
  EXPECT_EQ(none.error, "");
  EXPECT_TRUE(none.excitedStates.empty());
}

}  // namespace
}  // namespace engine::se

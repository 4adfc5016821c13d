// ZINDO/S with d shells against MOPAC's INDO/S run now: titanium
// tetrachloride, ferrocene and a bent calcium fluoride, orbital energies and
// the singlet excitations of the singles CI (ferrocene's lowest ones are d-d
// transitions on the iron) to the printed digits.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "engine/semiempirical/zindo.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

// The orbital energies MOPAC prints for INDO: the line two below each
// "ROOT NO." heading.
std::vector<double> MopacIndoOrbitals(const std::string& out) {
  std::istringstream in(out.substr(out.find("MOLECULAR ORBITALS")));
  std::vector<double> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("ROOT NO.") == std::string::npos) continue;
    std::getline(in, line);
    std::getline(in, line);
    std::istringstream words(line);
    for (double v; words >> v;) values.push_back(v);
  }
  return values;
}

// The excitation energies and oscillator strengths of MOPAC's CI table.
std::vector<std::pair<double, double>> MopacCiStates(const std::string& out) {
  std::vector<std::pair<double, double>> states;
  const size_t table = out.find("CI trans.  energy");
  if (table == std::string::npos) return states;
  std::istringstream in(out.substr(table));
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    int state = 0;
    double energy = 0, frequency = 0, wavelength = 0, strength = 0;
    if (!(words >> state >> energy >> frequency >> wavelength >> strength)) break;
    states.emplace_back(energy, strength);
  }
  return states;
}

testing::Molecule TitaniumTetrachloride() {
  const double a = 1.26;
  return {"titanium tetrachloride", {22, 17, 17, 17, 17}, {{0, 0, 0}, {a, a, a}, {-a, -a, a}, {-a, a, -a}, {a, -a, -a}}};
}

testing::Molecule Ferrocene() {
  testing::Molecule m{"ferrocene", {26}, {{0, 0, 0}}};
  for (double z : {1.66, -1.66})
    for (const auto& [radius, element] : {std::pair{1.2165, 6}, std::pair{2.2965, 1}})
      for (int k = 0; k < 5; ++k) {
        const double angle = 2 * 3.14159265358979 * k / 5;
        m.elements.push_back(element);
        m.positions.push_back({radius * std::cos(angle), radius * std::sin(angle), z});
      }
  return m;
}

// Calcium's empty d shell and its p level, off the axes of the frame.
testing::Molecule CalciumFluoride() {
  const double r = 2.10, half = 70 * 3.14159265358979 / 180;
  return {"calcium fluoride", {20, 9, 9}, {{0, 0, 0}, {r * std::sin(half), 0.3, r * std::cos(half)},
                                           {-r * std::sin(half), -0.2, r * std::cos(half)}}};
}

TEST(ZindoSDBlockAgainstMopac, OrbitalsAndSingletExcitationsOfMopacRunNow) {
  if (!testing::HaveMopac()) GTEST_SKIP() << "mopac is not installed";
  struct Case {
    testing::Molecule molecule;
    int32_t occupied, unoccupied;  // a window that cuts no degenerate set
  };
  const Case cases[] = {{TitaniumTetrachloride(), 3, 5}, {Ferrocene(), 3, 6}, {CalciumFluoride(), 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.molecule.name);
    const std::string keyword = "INDO CIS C.I.=(" + std::to_string(c.occupied + c.unoccupied) + "," +
                                std::to_string(c.occupied) + ") VECTORS";
    const testing::MopacFiles files = testing::RunMopacDirect(keyword.c_str(), c.molecule, "SCFCRT=1.D-12");
    const std::vector<double> orbitals = MopacIndoOrbitals(files.out);
    const std::vector<std::pair<double, double>> states = MopacCiStates(files.out);
    ASSERT_FALSE(states.empty()) << files.out;
    QuantumSystem system;
    system.atomicNumbers = c.molecule.elements;
    system.scfConvergence = 1e-9;
    system.scfIterations = 500;
    const QuantumResult r = ComputeZindoS(testing::ShippedParameters(9), system, c.molecule.positions,
                                          CiWindow{c.occupied, c.unoccupied, 0});
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(orbitals.size(), size_t(r.orbitals.basisFunctions));
    for (size_t i = 0; i < orbitals.size(); ++i) EXPECT_NEAR(r.orbitals.energies[i], orbitals[i], 2e-4) << i;
    std::vector<ExcitedState> singlets;
    for (const ExcitedState& s : r.excitedStates)
      if (s.spin == 0) singlets.push_back(s);
    ASSERT_GE(singlets.size(), states.size());
    for (size_t i = 0; i < states.size(); ++i) {
      EXPECT_NEAR(singlets[i].energy, states[i].first, 2e-4) << "state " << i + 1;
      EXPECT_NEAR(singlets[i].oscillator, states[i].second, 2e-6 + 2e-4 * states[i].second) << "state " << i + 1;
    }
  }
}

}  // namespace
}  // namespace engine::se

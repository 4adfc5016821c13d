// ZINDO/S in the server's own code: the Mataga-Nishimoto repulsion against
// its limits, the molecule table against MOPAC's INDO/S (orbital energies,
// charges, dipoles, singlet excitations and oscillator strengths; the
// numbers made by tools/semiempirical_parameters/zindo_s_oracle.py), MOPAC
// run on water now, the overlap weights of the options, the refusals, and
// the block the workbench sends read back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/semiempirical/zindo.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

using testing::ShippedParameters;

using testing::kZindoS;

using Reference = testing::ReferenceMolecule;

std::vector<Reference> ReadReferences() { return testing::ReadReferenceMolecules("zindo_s_mopac.txt"); }

QuantumSystem SystemOf(const std::vector<int32_t>& elements) {
  QuantumSystem s;
  s.atomicNumbers = elements;
  s.scfConvergence = 1e-9;
  s.scfIterations = 500;
  return s;
}

double Length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(ZindoSIntegrals, MatagaNishimotoRunsFromTheOneCentreMeanToTheScreenedPointCharges) {
  EXPECT_NEAR(MatagaNishimoto(11.11, 13.0, 0), (11.11 + 13.0) / 2, 1e-12) << "no distance: the mean of the two";
  const double e2 = 27.211386245988 * 0.529177210903;  // eV Å
  EXPECT_NEAR(MatagaNishimoto(11.11, 13.0, 1e6) * 1e6, 1.2 * e2, 1e-4) << "far apart: 1.2 e^2 / R";
  EXPECT_NEAR(MatagaNishimoto(12.85, 12.85, 0.74), 1.2 * e2 / (0.74 + 2 * 1.2 * e2 / 25.7), 1e-12);
  EXPECT_GT(MatagaNishimoto(11.11, 13.0, 1.2), MatagaNishimoto(11.11, 13.0, 1.3));
}

TEST(ZindoSAgainstMopac, TheMoleculeTableToThePrintedPrecision) {
  const MethodParameters p = ShippedParameters(kZindoS);
  const std::vector<Reference> table = ReadReferences();
  ASSERT_FALSE(table.empty());
  for (const Reference& ref : table) {
    SCOPED_TRACE(ref.name);
    QuantumSystem system = SystemOf(ref.elements);
    system.charge = ref.charge;
    const QuantumResult r = ComputeZindoS(p, system, ref.positions, ref.window);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.orbitals.spins, 1);
    ASSERT_EQ(size_t(r.orbitals.basisFunctions), ref.orbitals.size());
    for (size_t i = 0; i < ref.orbitals.size(); ++i) EXPECT_NEAR(r.orbitals.energies[i], ref.orbitals[i], 2e-4) << i;
    ASSERT_EQ(r.charges.size(), ref.charges.size());
    for (size_t i = 0; i < ref.charges.size(); ++i) EXPECT_NEAR(r.charges[i], ref.charges[i], 3e-4) << "atom " << i;
    // MOPAC's dipoles come out 5.5e-5 smaller in relation than ours (its
    // debye per atomic unit is not quite CODATA's): beyond 4 D that is more
    // than the printed digits, and the tolerance follows it.
    EXPECT_NEAR(Length(r.dipole), ref.dipole, ref.dipole < 4 ? 2e-4 : 6e-5 * ref.dipole);
    std::vector<ExcitedState> singlets;
    for (const ExcitedState& s : r.excitedStates)
      if (s.spin == 0) singlets.push_back(s);
    ASSERT_GE(singlets.size(), ref.states.size());
    for (size_t i = 0; i < ref.states.size(); ++i) {
      EXPECT_NEAR(singlets[i].energy, ref.states[i].first, 2e-4) << "state " << i + 1;
      EXPECT_NEAR(singlets[i].oscillator, ref.states[i].second, 2e-6 + 2e-4 * ref.states[i].second)
          << "state " << i + 1;
    }
  }
}

// MOPAC run now on water: the same lowest excitation and HOMO.
TEST(ZindoSAgainstMopac, WaterComputedByMopacNow) {
  if (!testing::HaveMopac()) GTEST_SKIP() << "mopac is not installed";
  const testing::Molecule water = testing::Water();
  const testing::MopacFiles files = RunMopacDirect("INDO CIS C.I.=(6,4)", water, "SCFCRT=1.D-12");
  const size_t table = files.out.find("CI trans.  energy");
  ASSERT_NE(table, std::string::npos) << files.out;
  std::istringstream lines(files.out.substr(table));
  std::string line;
  for (int i = 0; i < 4; ++i) std::getline(lines, line);  // the heading's two lines, a blank one
  int state = 0;
  double energy = 0, frequency = 0, wavelength = 0, strength = 0;
  std::istringstream(line) >> state >> energy >> frequency >> wavelength >> strength;
  ASSERT_EQ(state, 2) << line;
  const QuantumResult r =
      ComputeZindoS(ShippedParameters(kZindoS), SystemOf(water.elements), water.positions, CiWindow{4, 2, 0});
  ASSERT_EQ(r.error, "");
  double lowest = 1e9, f = 0;
  for (const ExcitedState& s : r.excitedStates)
    if (s.spin == 0 && s.energy < lowest) lowest = s.energy, f = s.oscillator;
  EXPECT_NEAR(lowest, energy, 2e-4);
  EXPECT_NEAR(f, strength, 2e-6 + 2e-4 * strength);
}

// The overlap weights of the options reach the resonance integrals: the pi
// weight moves formaldehyde's pi* orbital; water, whose overlaps are all s-s
// and s-p, follows neither weight.
TEST(ZindoSOptions, TheOverlapWeightsMoveTheOrbitalsTheyWeigh) {
  const MethodParameters p = ShippedParameters(kZindoS);
  const std::vector<Reference> table = ReadReferences();
  ASSERT_GE(table.size(), 2u);
  const Reference& water = table[0];
  const Reference& formaldehyde = table[1];
  QuantumSystem s = SystemOf(formaldehyde.elements);
  const QuantumResult weighted = ComputeZindoS(p, s, formaldehyde.positions);
  s.overlapPi = 1.0;
  const QuantumResult plain = ComputeZindoS(p, s, formaldehyde.positions);
  ASSERT_EQ(plain.error, "");
  const size_t lumo = 6;  // 12 valence electrons
  EXPECT_GT(std::abs(plain.orbitals.energies[lumo] - weighted.orbitals.energies[lumo]), 0.5)
      << "the pi* orbital follows the pi weight";
  QuantumSystem w = SystemOf(water.elements);
  const QuantumResult before = ComputeZindoS(p, w, water.positions);
  w.overlapPi = 1.0;
  const QuantumResult piOnly = ComputeZindoS(p, w, water.positions);
  EXPECT_NEAR(piOnly.orbitals.energies[3], before.orbitals.energies[3], 1e-9)
      << "water's out-of-plane lone pair has no partner to overlap with";
  w.overlapSigma = 1.0;
  const QuantumResult sigma = ComputeZindoS(p, w, water.positions);
  EXPECT_NEAR(sigma.orbitals.energies[1], before.orbitals.energies[1], 1e-9)
      << "water has no p-p sigma overlap either: only s-p and s-s";
}

TEST(ZindoSRefusals, ElementsWithoutValuesAreNamed) {
  MethodParameters p = ShippedParameters(kZindoS);
  const std::vector<Vec3> twoAtoms = {{0, 0, 0}, {0, 0, 1.6}};
  QuantumResult r = ComputeZindoS(p, SystemOf({46, 8}), twoAtoms);
  EXPECT_EQ(r.error, "the element Pd (atom 1) has no ZINDO/S parameters");
  r = ComputeZindoS(p, SystemOf({8, 8}), {{0, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(r.error, "atoms 1 and 2 lie on one another");
}

TEST(ZindoSBlock, TheBlockTheWorkbenchSendsReadsBackToTheSameValues) {
  const MethodParameters p = ShippedParameters(kZindoS);
  const std::vector<uint8_t> block = EncodeParameters(p);
  std::string why;
  const std::optional<MethodParameters> back = DecodeParameters(kZindoS, block, &why);
  ASSERT_TRUE(back.has_value()) << why;
  EXPECT_EQ(EncodeParameters(*back), block);
  const ZindoElement& chlorine = back->zindo[17];
  // Rhodium mixes three configurations; its ionisation energies are the
  // weighted means over those that have an electron of the shell.
  const ZindoElement& rhodium = back->zindo[45];
  struct Case {
    const char* what;
    double read, expected;
  };
  const Case cases[] = {
      {"Cl zeta_s", chlorine.zetaS, 2.13},
      {"Cl I_p", chlorine.ip, 13.93},
      {"Cl G1(s,p)", chlorine.g1sp, 8.802854},
      {"Cl F0(d,d)", chlorine.f0dd, 9.68},
      {"Cl valence electrons", double(chlorine.valence), 7},
      {"Cl n", double(chlorine.principal), 3},
      {"Cl spectroscopic beta_p", chlorine.spectroscopicBetaP, -11.0},
      {"Rh I_s", rhodium.is, (0.003 * 8.93 + 0.319 * 7.58) / 0.322},
      {"Rh I_d", rhodium.id, 0.003 * 14.54 + 0.319 * 10.70 + 0.678 * 7.75},
      {"Rh first d exponent", rhodium.zetaD1, 4.485},
      {"Rh second d coefficient", rhodium.coefD2, 0.58137},
      {"Rh F4(d,d)", rhodium.f4dd, 3.918358},
      {"Rh G3(p,d)", rhodium.g3pd, 0.526037},
      {"Rh n", double(rhodium.principal), 5},
      {"Rh n of d", double(rhodium.principalD), 4},
      {"Rh spectroscopic beta_d", rhodium.spectroscopicBetaD, -21.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.read, c.expected, 1e-9) << c.what;
  EXPECT_EQ(chlorine.configurationWeights, (std::array<double, 3>{1, 0, 0}));
  EXPECT_EQ(rhodium.configurationWeights, (std::array<double, 3>{0.003, 0.319, 0.678}));
  std::vector<uint8_t> shorter(block.begin(), block.end() - 8);
  EXPECT_FALSE(DecodeParameters(kZindoS, shorter, &why).has_value());
  EXPECT_NE(why.find("ZINDO/S"), std::string::npos) << why;
}

}  // namespace
}  // namespace engine::se

// Thermochemistry: the sums over the modes and the rigid-rotor, ideal-gas
// parts against an independent implementation on the same frequencies,
// masses and geometry; the symmetry number of common point groups; the
// modes that count and those that do not.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "command/state_variable_table.h"
#include "compute/bands/normal_modes.h"
#include "compute/thermo/thermochemistry.h"
#include "tests/core/test_molecules.h"

namespace {

using test_molecules::StructureTest;

struct GasMolecule {
  const char* name;
  std::vector<int> elements;
  std::vector<const char*> symbols;
  std::vector<std::array<double, 3>> positions;
  std::vector<double> frequencies;
  const char* geometry;
  int32_t symmetryNumber;
};

const GasMolecule kWater{"water",
                         {8, 1, 1},
                         {"O", "H", "H"},
                         {{0, 0, 0.1173}, {0, 0.7572, -0.4692}, {0, -0.7572, -0.4692}},
                         {1595, 3657, 3756},
                         "nonlinear",
                         2};
const GasMolecule kCarbonDioxide{"carbon dioxide",
                                 {6, 8, 8},
                                 {"C", "O", "O"},
                                 {{0, 0, 0}, {0, 0, 1.162}, {0, 0, -1.162}},
                                 {667, 667, 1333, 2349},
                                 "linear",
                                 2};

class ThermoTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    AllocateStateVariableTable();
    thermo::ResetThermo();
  }
  void TearDown() override {
    bands::ResetNormalModeStore();
    thermo::ResetThermo();
    ResetStateVariableTable();
    StructureTest::TearDown();
  }
  std::vector<AtomNode*> Build(const GasMolecule& m) {
    MoleculeNode* molecule = Molecule();
    std::vector<AtomNode*> atoms;
    for (size_t i = 0; i < m.elements.size(); ++i) {
      atoms.push_back(NewAtom(molecule, m.elements[i]));
      test_molecules::Place(atoms.back(), m.positions[i][0], m.positions[i][1], m.positions[i][2]);
    }
    return atoms;
  }
  // Puts the frequencies as the modes of a vibrational analysis.
  void PutModes(const std::vector<double>& frequencies) {
    bands::PutEmptyModes(static_cast<int32_t>(frequencies.size()), bands::ModeOrigin::Vibrations);
    for (size_t i = 0; i < frequencies.size(); ++i) {
      bands::NormalMode mode = bands::ModeAt(static_cast<int32_t>(i));
      mode.frequency = frequencies[i];
      bands::SetModeAt(static_cast<int32_t>(i), mode);
    }
  }
};

// Zero-point energy, thermal energy, entropy and U - TS from the reference tool.
std::array<double, 4> Reference(const GasMolecule& m, const std::vector<AtomNode*>& atoms, double t) {
  std::ostringstream in;
  in.precision(12);
  in << t << ' ' << m.symmetryNumber << ' ' << m.geometry << ' ';
  for (size_t i = 0; i < atoms.size(); ++i) in << (i ? "," : "") << m.symbols[i];
  in << ' ';
  for (size_t i = 0; i < atoms.size(); ++i) in << (i ? "," : "") << atoms[i]->mass;
  in << ' ';
  for (size_t i = 0; i < atoms.size(); ++i)
    for (int d = 0; d < 3; ++d) in << (i || d ? "," : "") << m.positions[i][static_cast<size_t>(d)];
  in << ' ';
  for (size_t i = 0; i < m.frequencies.size(); ++i) in << (i ? "," : "") << m.frequencies[i];
  const std::string command = "printf '%s' '" + in.str() + "' | /usr/bin/python3 " QUELMAR_SOURCE_DIR
                              "/tools/ideal_gas_reference.py";
  std::array<double, 4> out{};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  if (std::fscanf(pipe, "%lf %lf %lf %lf", &out[0], &out[1], &out[2], &out[3]) != 4) out = {};
  pclose(pipe);
  return out;
}

TEST_F(ThermoTest, WaterAndCarbonDioxideAgreeWithAnIndependentIdealGasModel) {
  for (const GasMolecule* m : {&kWater, &kCarbonDioxide}) {
    SCOPED_TRACE(m->name);
    test_molecules::EndSystem();
    workspace_ = test_molecules::StartEmptySystem();
    const std::vector<AtomNode*> atoms = Build(*m);
    PutModes(m->frequencies);
    for (double t : {298.15, 1000.0}) {
      SCOPED_TRACE(t);
      thermo::ResetThermo();
      thermo::ComputeVibrationalThermo(t);
      thermo::ComputeTranslationalRotationalThermo(t);
      thermo::CompleteTotals(0);
      const thermo::ThermoResults& r = thermo::Results();
      EXPECT_EQ(r.symmetryNumber, m->symmetryNumber);
      const std::array<double, 4> want = Reference(*m, atoms, t);
      ASSERT_GT(want[2], 0) << "the reference tool gave nothing";
      EXPECT_NEAR(r.zeroPointEnergy, want[0], 1e-4 * want[0]);
      EXPECT_NEAR(r.energy.total, want[1], 1e-4 * want[1]);
      EXPECT_NEAR(r.entropy.total, want[2], 1e-4 * want[2]);
      EXPECT_NEAR(r.freeEnergy.total, want[3], 1e-4 * std::fabs(want[3]) + 1e-4);
    }
    bands::FreeVibrationalData();
  }
}

TEST_F(ThermoTest, SymmetryNumberFollowsThePointGroup) {
  const double a = 0.63;
  struct Case {
    const char* name;
    std::vector<int32_t> elements;
    std::vector<std::array<double, 3>> positions;
    int32_t want;
  };
  const Case cases[] = {
      {"water", {8, 1, 1}, kWater.positions, 2},
      {"carbon dioxide", {6, 8, 8}, kCarbonDioxide.positions, 2},
      {"hydrogen cyanide", {1, 6, 7}, {{0, 0, -1.06}, {0, 0, 0}, {0, 0, 1.15}}, 1},
      {"ammonia", {7, 1, 1, 1}, {{0, 0, 0.1}, {0.94, 0, -0.27}, {-0.47, 0.8141, -0.27}, {-0.47, -0.8141, -0.27}}, 3},
      {"methane", {6, 1, 1, 1, 1}, {{0, 0, 0}, {a, a, a}, {a, -a, -a}, {-a, a, -a}, {-a, -a, a}}, 12},
      {"ethylene",
       {6, 6, 1, 1, 1, 1},
       {{0, 0, 0.667}, {0, 0, -0.667}, {0, 0.923, 1.232}, {0, -0.923, 1.232}, {0, 0.923, -1.232}, {0, -0.923, -1.232}},
       4},
      {"hydroxyl deuteride (mass breaks the symmetry)", {8, 1, 1}, kWater.positions, 1},
      {"one atom", {18}, {{1, 2, 3}}, 1},
  };
  for (const Case& c : cases) {
    std::vector<double> masses;
    for (int32_t e : c.elements) masses.push_back(e == 1 ? 1.008 : 2.0 * e);
    if (std::string(c.name).rfind("hydroxyl", 0) == 0) masses[2] = 2.014;
    EXPECT_EQ(thermo::RotationalSymmetryNumber(c.positions, c.elements, masses), c.want) << c.name;
  }
}

TEST_F(ThermoTest, OnlyRealModesBelowTheCutOffCount) {
  thermo::ThermoResults r;
  // Imaginary, zero and a 3000 cm^-1 mode at 5 K (h nu / k T above 500) add nothing.
  const double q = thermo::VibrationalThermo({-500, 0, 3000}, 5.0, &r);
  EXPECT_DOUBLE_EQ(q, 1.0);
  EXPECT_DOUBLE_EQ(r.zeroPointEnergy, 0.0);
  EXPECT_DOUBLE_EQ(r.energy.vibrational, 0.0);
  // A 1000 cm^-1 mode: zero-point energy h c nu N_A / 2 (1 cm^-1 is 2.859144e-3 kcal/mol).
  thermo::VibrationalThermo({-500, 1000}, 298.15, &r);
  EXPECT_NEAR(r.zeroPointEnergy, 0.5 * 1000 * 2.859144e-3, 1e-5);

  // A single atom: no rotation, translational entropy in kcal/(mol K) (argon, 298.15 K: 154.8 J/(mol K)).
  const double qr = thermo::TranslationalRotationalThermo({0, 0, 0}, 39.948, 1, 298.15, &r);
  EXPECT_DOUBLE_EQ(qr, 1.0);
  EXPECT_DOUBLE_EQ(r.entropy.rotational, 0.0);
  EXPECT_NEAR(r.entropy.translational * 4184, 154.8, 0.1);

  // Without modes the vibrational part changes nothing.
  thermo::Results() = {};
  EXPECT_DOUBLE_EQ(thermo::ComputeVibrationalThermo(298.15), 1.0);
  EXPECT_DOUBLE_EQ(thermo::Results().entropy.vibrational, 0.0);
}

}  // namespace

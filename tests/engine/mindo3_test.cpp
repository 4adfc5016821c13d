// MINDO/3 in the server's own code, on the parameters the workbench sends:
// heats of formation and dipoles against MOPAC 7 run directly on the same
// molecules (its own input forms and its built-in values, which the shipped
// files were made from), Cartesian gradients against finite differences
// (a linear chain among them, which MOPAC 7 cannot take), open shells, an
// edited value changing the result, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/semiempirical/mindo3.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

using testing::Molecule;
using testing::QuietReporter;
using testing::ShippedParameters;
using testing::SystemOf;

using testing::kMindo3;

// Acetonitrile with its three first atoms on one line, N-C-C.
Molecule Acetonitrile() {
  return {"acetonitrile",
          {7, 6, 6, 1, 1, 1},
          {{0, 0, 2.79}, {0, 0, 1.63}, {0, 0, 0.17}, {1.03, 0, -0.2}, {-0.515, 0.892, -0.2}, {-0.515, -0.892, -0.2}}};
}

// Methane turned about a skew axis and its atoms given hydrogen first.
Molecule TurnedMethane() {
  Molecule m = testing::Methane();
  const double c = std::cos(0.7), s = std::sin(0.7);
  for (Vec3& p : m.positions) {
    const Vec3 q = p;
    p = {q[0], c * q[1] - s * q[2], s * q[1] + c * q[2]};
    p = {c * p[0] + s * p[2] + 0.3, p[1] - 0.2, -s * p[0] + c * p[2] + 1.1};
  }
  std::swap(m.elements[0], m.elements[2]);
  std::swap(m.positions[0], m.positions[2]);
  return m;
}

Molecule LinearCarbonDioxide() { return {"carbon dioxide", {8, 6, 8}, {{0, 0, -1.18}, {0, 0, 0}, {0, 0, 1.16}}}; }
Molecule BentCarbonDioxide() { return {"bent carbon dioxide", {8, 6, 8}, {{0, 0, -1.18}, {0, 0, 0}, {0.4, 0, 1.1}}}; }
Molecule Acetylene() {
  return {"acetylene", {1, 6, 6, 1}, {{0, 0, -1.66}, {0, 0, -0.6}, {0, 0, 0.61}, {0, 0, 1.67}}};
}

// What MOPAC 7 prints of a run.
struct Mopac7Printout {
  double heat = NAN;    // kcal/mol
  double dipole = NAN;  // debye
};

// MOPAC 7 run directly with `keywords`: Cartesian input from four atoms on (last atom
// first, so that acetonitrile's first three are off a line), internal
// coordinates for fewer (MOPAC 7 takes three atoms as internal coordinates
// whatever their form).
Mopac7Printout Mopac7Direct(const Molecule& m, const std::string& keywords = "") {
  char pattern[] = "/tmp/quelmar-mopac7-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const std::string folder = pattern;
  {
    std::ofstream job(folder + "/direct.dat");
    job.precision(12);
    job << "MINDO3 1SCF SCFCRT=1e-9 " << keywords << "\ndirect\n\n";
    const auto& p = m.positions;
    const auto distance = [&](size_t a, size_t b) {
      return std::hypot(p[a][0] - p[b][0], p[a][1] - p[b][1], p[a][2] - p[b][2]);
    };
    if (m.elements.size() >= 4) {
      for (size_t i = m.elements.size(); i-- > 0;)
        job << ElementSymbol(m.elements[i]) << " " << p[i][0] << " 1 " << p[i][1] << " 1 " << p[i][2] << " 1\n";
    } else {
      job << ElementSymbol(m.elements[0]) << "\n";
      job << ElementSymbol(m.elements[1]) << " " << distance(0, 1) << " 1 0 0 0 0 1\n";
      if (m.elements.size() == 3) {
        const double a = distance(0, 1), b = distance(0, 2), c = distance(1, 2);
        const double angle = std::acos((a * a + b * b - c * c) / (2 * a * b)) * 180 / M_PI;
        job << ElementSymbol(m.elements[2]) << " " << b << " 1 " << angle << " 1 0 0 1 2\n";
      }
    }
  }
  const std::string command = "cd " + folder + " && FOR005=direct.dat /usr/lib/mopac7/mopac7 >direct.txt 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(folder + "/direct.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove_all(folder);
  const std::string out = text.str();
  Mopac7Printout printed;
  const size_t at = out.find("FINAL HEAT OF FORMATION =");
  if (at != std::string::npos) printed.heat = std::strtod(out.c_str() + at + 25, nullptr);
  const size_t dipole = out.find("\n SUM ", out.find(" DIPOLE "));
  if (dipole != std::string::npos) {
    std::istringstream line(out.substr(dipole + 6, out.find('\n', dipole + 1) - dipole - 6));
    double x, y, z;
    line >> x >> y >> z >> printed.dipole;
  }
  return printed;
}

QuantumResult ComputeOnce(const Molecule& m, QuantumSystem system = QuantumSystem{},
                          const MethodParameters& parameters = ShippedParameters(kMindo3)) {
  if (system.atomicNumbers.empty()) system = SystemOf(m);
  return ComputeMindo3(parameters, system, m.positions);
}

TEST(Mindo3, HeatsOfFormationAndDipolesAgreeWithMopac7RunDirectly) {
  if (!testing::HaveMopac7()) GTEST_SKIP() << "MOPAC 7 is not installed (deps/debian.txt lists mopac7-bin)";
  const Molecule molecules[] = {
      testing::Water(),
      testing::Methane(),
      testing::Ammonia(),
      testing::Formaldehyde(),
      testing::HydrogenSulfide(),
      {"hydrogen fluoride", {9, 1}, {{0, 0, 0}, {0.3, 0.5, 0.7}}},
      Acetonitrile(),
      TurnedMethane(),
      BentCarbonDioxide(),
      {"silane", {14, 1, 1, 1, 1}, {{0, 0, 0}, {0.86, 0.86, 0.86}, {-0.86, -0.86, 0.86}, {-0.86, 0.86, -0.86},
                                    {0.86, -0.86, -0.86}}},
      {"phosphine", {15, 1, 1, 1}, {{0, 0, 0.1}, {1.4, 0, -0.3}, {-0.7, 1.21, -0.3}, {-0.7, -1.21, -0.3}}},
      {"chloromethane", {6, 17, 1, 1, 1}, {{0, 0, 0}, {0, 0, 1.78}, {1.03, 0, -0.36}, {-0.515, 0.892, -0.36},
                                           {-0.515, -0.892, -0.36}}},
      {"borane", {5, 1, 1, 1}, {{0, 0, 0}, {1.19, 0, 0.05}, {-0.6, 1.03, 0}, {-0.6, -1.03, -0.05}}},
      {"fluoromethanol", {6, 8, 9, 1, 1, 1}, {{0, 0, 0}, {1.4, 0, 0}, {-0.45, 1.3, 0}, {1.7, 0.9, 0.1},
                                               {-0.4, -0.5, 0.9}, {-0.4, -0.5, -0.9}}},
  };
  for (const Molecule& m : molecules) {
    const QuantumResult r = ComputeOnce(m);
    ASSERT_EQ(r.error, "") << m.name;
    const Mopac7Printout direct = Mopac7Direct(m);
    EXPECT_NEAR(r.heatOfFormation, direct.heat, 0.01) << m.name;
    EXPECT_NEAR(std::hypot(r.dipole[0], r.dipole[1], r.dipole[2]), direct.dipole, 0.002) << m.name;
    EXPECT_EQ(r.energy, r.heatOfFormation);
    double charge = 0, force[3] = {0, 0, 0};
    for (double q : r.charges) charge += q;
    for (const Vec3& g : r.gradient)
      for (int k = 0; k < 3; ++k) force[k] += g[size_t(k)];
    EXPECT_NEAR(charge, 0, 1e-9) << m.name;
    for (double f : force) EXPECT_NEAR(f, 0, 1e-6) << m.name;
  }
  // Turning the molecule and reordering its atoms changes nothing.
  EXPECT_NEAR(ComputeOnce(TurnedMethane()).heatOfFormation, ComputeOnce(testing::Methane()).heatOfFormation, 1e-6);
}

TEST(Mindo3, OrbitalsAreOrthonormalInTheSharedOrderAndHoldTheElectrons) {
  const Molecule water = testing::Water();
  const QuantumResult r = ComputeOnce(water);
  ASSERT_EQ(r.error, "");
  const Orbitals& o = r.orbitals;
  ASSERT_EQ(o.basisFunctions, 6) << "s, px, py, pz of oxygen, then each hydrogen's s";
  ASSERT_EQ(o.coefficients.size(), 36u);
  for (size_t a = 0; a < 6; ++a)
    for (size_t b = 0; b < 6; ++b) {
      double dot = 0;
      for (size_t f = 0; f < 6; ++f) dot += o.coefficients[a * 6 + f] * o.coefficients[b * 6 + f];
      EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-9) << a << " " << b;
    }
  // Water lies in the xy plane: its highest occupied orbital is the
  // oxygen's pz alone.
  EXPECT_NEAR(std::abs(o.coefficients[3 * 6 + 3]), 1, 1e-9);
  double electrons = 0;
  for (double x : o.occupancies) electrons += x;
  EXPECT_EQ(electrons, 8);
  EXPECT_TRUE(std::is_sorted(o.energies.begin(), o.energies.end()));
  // The atoms' heats from the shipped file: O 59.559, H 52.102 kcal/mol.
  EXPECT_NEAR(r.bindingEnergy, r.heatOfFormation - 59.559 - 2 * 52.102, 1e-9);
}

TEST(Mindo3, CartesianGradientsAgreeWithFiniteDifferences) {
  QuantumSystem open;
  const Molecule methyl{"methyl", {6, 1, 1, 1}, {{0, 0, 0.1}, {1.08, 0, 0}, {-0.54, 0.94, 0}, {-0.54, -0.94, 0}}};
  open = SystemOf(methyl);
  open.uhf = true;
  open.multiplicity = 2;
  struct Case {
    Molecule molecule;
    QuantumSystem system;
  };
  const Case cases[] = {{testing::Water(), {}},
                        {Acetonitrile(), {}},
                        {TurnedMethane(), {}},
                        {LinearCarbonDioxide(), {}},
                        {BentCarbonDioxide(), {}},
                        {Acetylene(), {}},
                        {testing::HydrogenSulfide(), {}},
                        {methyl, open}};
  for (const Case& c : cases) {
    const Molecule& m = c.molecule;
    QuantumSystem system = c.system.atomicNumbers.empty() ? SystemOf(m) : c.system;
    system.scfConvergence = 1e-9;
    const QuantumResult r = ComputeMindo3(ShippedParameters(kMindo3), system, m.positions);
    ASSERT_EQ(r.error, "") << m.name;
    const double h = 1e-4;
    for (size_t a = 0; a < m.positions.size(); ++a) {
      for (size_t k = 0; k < 3; ++k) {
        std::vector<Vec3> plus = m.positions, minus = m.positions;
        plus[a][k] += h;
        minus[a][k] -= h;
        const double difference = (ComputeMindo3(ShippedParameters(kMindo3), system, plus, false).energy -
                                   ComputeMindo3(ShippedParameters(kMindo3), system, minus, false).energy) /
                                  (2 * h);
        EXPECT_NEAR(r.gradient[a][k], difference, 2e-3) << m.name << " atom " << a + 1 << " axis " << k;
      }
    }
  }
}

// A uniform field: the energy's slope in the field is minus the dipole (the
// point charges and the s-p term of both are one integral), and the
// gradients in the field are those of its energy.
TEST(Mindo3, InAFieldTheEnergysSlopeIsMinusTheDipoleAndTheGradientsFollowIt) {
  const Molecule methyl{"methyl", {6, 1, 1, 1}, {{0, 0, 0.1}, {1.08, 0, 0}, {-0.54, 0.94, 0}, {-0.54, -0.94, 0}}};
  QuantumSystem open = SystemOf(methyl);
  open.uhf = true;
  open.multiplicity = 2;
  struct Case {
    Molecule molecule;
    QuantumSystem system;
  };
  const Case cases[] = {{testing::Water(), {}}, {Acetonitrile(), {}}, {testing::Formaldehyde(), {}}, {methyl, open}};
  constexpr double kKcalPerHartree = 627.509474, kDebyePerAu = 2.541746473;
  const MethodParameters p = ShippedParameters(kMindo3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.molecule.name);
    QuantumSystem system = c.system.atomicNumbers.empty() ? SystemOf(c.molecule) : c.system;
    system.scfConvergence = 1e-10;
    const QuantumResult at = ComputeMindo3(p, system, c.molecule.positions, false);
    ASSERT_EQ(at.error, "");
    const double f = 2e-4;
    for (size_t k = 0; k < 3; ++k) {
      QuantumSystem up = system, down = system;
      up.field[k] = f;
      down.field[k] = -f;
      const QuantumResult a = ComputeMindo3(p, up, c.molecule.positions, false);
      const QuantumResult b = ComputeMindo3(p, down, c.molecule.positions, false);
      ASSERT_EQ(a.error, "");
      const double slope = (a.energy - b.energy) / (2 * f) / kKcalPerHartree;
      EXPECT_NEAR(-slope * kDebyePerAu, at.dipole[k], 2e-3) << "axis " << k;
      EXPECT_GT(std::abs(a.dipole[k] - b.dipole[k]), 1e-5) << "the field polarises the molecule, axis " << k;
    }
    QuantumSystem inField = system;
    inField.field = {0.004, -0.003, 0.005};
    const QuantumResult r = ComputeMindo3(p, inField, c.molecule.positions);
    ASSERT_EQ(r.error, "");
    const double h = 1e-4;
    for (size_t a = 0; a < c.molecule.positions.size(); ++a)
      for (size_t k = 0; k < 3; ++k) {
        std::vector<Vec3> plus = c.molecule.positions, minus = plus;
        plus[a][k] += h;
        minus[a][k] -= h;
        const double difference =
            (ComputeMindo3(p, inField, plus, false).energy - ComputeMindo3(p, inField, minus, false).energy) / (2 * h);
        EXPECT_NEAR(r.gradient[a][k], difference, 2e-3) << "atom " << a + 1 << " axis " << k;
      }
  }
}

TEST(Mindo3, LinearChainsHaveTheSymmetryOfTheirLine) {
  // Carbon dioxide and acetylene along z: no force across the line, and the
  // bent molecule lies above the straight one.
  for (const Molecule& m : {LinearCarbonDioxide(), Acetylene()}) {
    const QuantumResult r = ComputeOnce(m);
    ASSERT_EQ(r.error, "") << m.name;
    for (const Vec3& g : r.gradient) {
      EXPECT_NEAR(g[0], 0, 1e-9) << m.name;
      EXPECT_NEAR(g[1], 0, 1e-9) << m.name;
    }
    EXPECT_NEAR(r.dipole[0], 0, 1e-9);
    EXPECT_NEAR(r.dipole[1], 0, 1e-9);
  }
  EXPECT_LT(ComputeOnce(LinearCarbonDioxide()).heatOfFormation, ComputeOnce(BentCarbonDioxide()).heatOfFormation);
}

TEST(Mindo3, OpenShellsAgreeWithMopac7RunDirectly) {
  const Molecule methyl{"methyl", {6, 1, 1, 1}, {{0, 0, 0}, {1.08, 0, 0}, {-0.54, 0.94, 0}, {-0.54, -0.94, 0}}};
  QuantumSystem open = SystemOf(methyl);
  open.uhf = true;
  open.multiplicity = 2;
  const QuantumResult r = ComputeOnce(methyl, open);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.spinPopulations.size(), 4u);
  double spin = 0;
  for (double s : r.spinPopulations) spin += s;
  EXPECT_NEAR(spin, 1.0, 1e-9) << "one unpaired electron";
  EXPECT_GT(r.spinPopulations[0], 0.5) << "on the carbon";
  EXPECT_EQ(r.orbitals.spins, 2);
  if (testing::HaveMopac7()) {
    EXPECT_NEAR(r.heatOfFormation, Mopac7Direct(methyl, "UHF DOUBLET").heat, 0.01);
  }
}

// Every value the workbench sends takes effect: an edit of each kind moves
// water's heat, and the atoms' heat moves it by exactly the edit.
TEST(Mindo3, EditedValuesChangeTheResult) {
  const MethodParameters shipped = ShippedParameters(kMindo3);
  const double base = ComputeOnce(testing::Water()).heatOfFormation;
  struct Case {
    const char* what;
    std::function<void(MethodParameters&)> edit;
  };
  const Case cases[] = {
      {"oxygen's USS", [](MethodParameters& p) { p.mindo3[8].uss += 0.1; }},
      {"oxygen's UPP", [](MethodParameters& p) { p.mindo3[8].upp += 0.1; }},
      {"oxygen's Is", [](MethodParameters& p) { p.mindo3[8].is += 0.5; }},
      {"oxygen's p exponent", [](MethodParameters& p) { p.mindo3[8].zp += 0.05; }},
      {"oxygen's GSS", [](MethodParameters& p) { p.mindo3[8].gss += 0.2; }},
      {"oxygen's HSP", [](MethodParameters& p) { p.mindo3[8].hsp += 0.2; }},
      {"oxygen's GAV", [](MethodParameters& p) { p.mindo3[8].gav += 0.2; }},
      {"the O-H B", [](MethodParameters& p) { p.mindo3Pairs[{1, 8}].b += 0.01; }},
      {"the O-H alpha", [](MethodParameters& p) { p.mindo3Pairs[{1, 8}].alpha += 0.01; }},
      {"hydrogen's EISOL", [](MethodParameters& p) { p.mindo3[1].eisol += 0.1; }},
  };
  for (const Case& c : cases) {
    MethodParameters edited = shipped;
    c.edit(edited);
    // Through the block the workbench sends.
    std::string why;
    const auto sent = DecodeParameters(kMindo3, EncodeParameters(edited), &why);
    ASSERT_TRUE(sent.has_value()) << why;
    const QuantumResult r = ComputeOnce(testing::Water(), {}, *sent);
    ASSERT_EQ(r.error, "") << c.what;
    EXPECT_GT(std::abs(r.heatOfFormation - base), 0.05) << c.what;
  }
  MethodParameters hotter = shipped;
  hotter.mindo3[8].eheat += 1.5;
  EXPECT_NEAR(ComputeOnce(testing::Water(), {}, hotter).heatOfFormation, base + 1.5, 1e-9);
}

TEST(Mindo3, BadInputIsRefusedWithItsReason) {
  MethodParameters withoutPair = ShippedParameters(kMindo3);
  withoutPair.mindo3Pairs.erase({1, 8});
  const Molecule methyl{"methyl", {6, 1, 1, 1}, {{0, 0, 0}, {1.08, 0, 0}, {-0.54, 0.94, 0}, {-0.54, -0.94, 0}}};
  struct Case {
    const char* what;
    Molecule molecule;
    MethodParameters parameters;
    const char* expected;
  };
  const Case cases[] = {
      {"no element values", {"sodium hydride", {11, 1}, {{0, 0, 0}, {1.9, 0, 0}}}, ShippedParameters(kMindo3),
       "MINDO/3 has no parameters for Na (atom 1)"},
      {"no pair values", {"silicon nitride", {14, 7}, {{0, 0, 0}, {1.6, 0, 0}}}, ShippedParameters(kMindo3),
       "no parameters for the pair N-Si"},
      {"an edited file without the pair", testing::Water(), withoutPair, "no parameters for the pair H-O"},
      {"atoms in one place",
       {"crowded", {8, 1, 1, 8}, {{0, 0, 0}, {0.96, 0, 0}, {-0.24, 0.93, 0}, {0.96, 0, 0}}},
       ShippedParameters(kMindo3),
       "one place"},
      {"odd electrons as a singlet", methyl, ShippedParameters(kMindo3), "odd number of electrons"},
  };
  for (const Case& c : cases) {
    SemiEmpiricalEnergyModel model(kMindo3, std::make_shared<SharedState>());
    std::string error = model.Prepare(c.parameters, SystemOf(c.molecule));
    EnergyEvaluation e;
    if (error.empty()) {
      QuietReporter reporter;
      e = model.Evaluate(c.molecule.positions, reporter);
      error = model.lastError();
    }
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(std::isnan(e.totalEnergy)) << c.what;
  }
  // A pair block that is not whole pairs, or names no element.
  std::vector<uint8_t> block = EncodeParameters(ShippedParameters(kMindo3));
  std::string why;
  std::vector<uint8_t> ragged = block;
  ragged.resize(ragged.size() - 8);
  EXPECT_FALSE(DecodeParameters(kMindo3, ragged, &why).has_value());
  EXPECT_NE(why.find("multiple of 32"), std::string::npos) << why;
  std::vector<uint8_t> nowhere = block;
  const double bad = 300;
  std::memcpy(&nowhere[nowhere.size() - 32], &bad, 8);
  EXPECT_FALSE(DecodeParameters(kMindo3, nowhere, &why).has_value());
  EXPECT_NE(why.find("names no pair"), std::string::npos) << why;
}

}  // namespace
}  // namespace engine::se

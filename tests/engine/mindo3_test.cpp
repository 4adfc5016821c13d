// MINDO/3 through MOPAC 7: heats of formation against MOPAC 7 run directly on
// the same molecules (its own input forms, not the server's internal
// coordinates), Cartesian gradients against finite differences whatever the
// order and orientation of the atoms, open shells, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/semiempirical/mopac_run.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

using testing::Molecule;
using testing::QuietReporter;
using testing::ShippedParameters;
using testing::SystemOf;

constexpr int32_t kMindo3 = 3;

class Mindo3 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveMopac7()) GTEST_SKIP() << "MOPAC 7 is not installed (deps/debian.txt lists mopac7-bin)";
  }
};

// Acetonitrile with its three first atoms on one line, N-C-C: the server
// must choose another atom to fix MOPAC 7's frame.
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

// MOPAC 7 run directly with `keywords`: Cartesian input from four atoms on (last atom
// first, so that acetonitrile's first three are off a line), the internal
// coordinates of the test's own reading for fewer (MOPAC 7 takes three
// atoms as internal coordinates whatever their form). The heat, kcal/mol.
double Mopac7Direct(const Molecule& m, const char* keywords = "ANALYT") {
  char pattern[] = "/tmp/quelmar-mopac7-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return NAN;
  const std::string folder = pattern;
  {
    std::ofstream job(folder + "/direct.dat");
    job.precision(12);
    job << "MINDO3 1SCF SCFCRT=1e-7 " << keywords << "\ndirect\n\n";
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
  const size_t at = out.find("FINAL HEAT OF FORMATION =");
  return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + 25, nullptr);
}

EnergyEvaluation EvaluateOnce(const Molecule& m, std::string* error, QuantumSystem system = QuantumSystem{}) {
  if (system.atomicNumbers.empty()) system = SystemOf(m);
  SemiEmpiricalEnergyModel model(kMindo3, std::make_shared<SharedState>());
  *error = model.Prepare(ShippedParameters(kMindo3), system);
  if (!error->empty()) return {};
  QuietReporter reporter;
  EnergyEvaluation e = model.Evaluate(m.positions, reporter);
  *error = model.lastError();
  return e;
}

TEST_F(Mindo3, HeatsOfFormationAgreeWithMopac7RunDirectly) {
  const Molecule hydrogenFluoride{"hydrogen fluoride", {9, 1}, {{0, 0, 0}, {0.3, 0.5, 0.7}}};
  const Molecule molecules[] = {testing::Water(),        testing::Methane(), testing::Ammonia(),
                                testing::Formaldehyde(), testing::HydrogenSulfide(), hydrogenFluoride,
                                Acetonitrile(),          TurnedMethane()};
  for (const Molecule& m : molecules) {
    std::string error;
    const EnergyEvaluation e = EvaluateOnce(m, &error);
    ASSERT_EQ(error, "") << m.name;
    // MOPAC 7's analytic-derivative integrals move the heat by some 0.03
    // kcal/mol with the molecule's orientation in its frame; its default
    // ones do not but give a gradient off by more.
    EXPECT_NEAR(e.heatOfFormation, Mopac7Direct(m), 0.05) << m.name;
    EXPECT_NEAR(e.heatOfFormation, Mopac7Direct(m, ""), 0.05) << m.name;
    EXPECT_EQ(e.totalEnergy, e.heatOfFormation);
    double charge = 0, force[3] = {0, 0, 0};
    for (double q : e.charges) charge += q;
    for (const Vec3& g : e.gradient)
      for (int k = 0; k < 3; ++k) force[k] += g[size_t(k)];
    EXPECT_EQ(e.charges.size(), m.elements.size()) << m.name;
    EXPECT_NEAR(charge, 0, 1e-3) << m.name;
    for (double f : force) EXPECT_NEAR(f, 0, 1e-6) << m.name;
    // The orbitals: one s per hydrogen, s and p per other atom, each of
    // unit length in the workbench's axes (MOPAC 7 prints four decimals).
    size_t functions = 0;
    for (int32_t z : m.elements) functions += z == 1 ? 1 : 4;
    auto state = std::make_shared<SharedState>();
    SemiEmpiricalEnergyModel withState(kMindo3, state);
    ASSERT_EQ(withState.Prepare(ShippedParameters(kMindo3), SystemOf(m)), "");
    QuietReporter reporter;
    withState.Evaluate(m.positions, reporter);
    const Orbitals& o = state->last.orbitals;
    ASSERT_EQ(size_t(o.basisFunctions), functions) << m.name;
    for (size_t k = 0; k < functions; ++k) {
      double norm = 0;
      for (size_t f = 0; f < functions; ++f) norm += o.coefficients[k * functions + f] * o.coefficients[k * functions + f];
      EXPECT_NEAR(norm, 1, 1e-3) << m.name << " orbital " << k + 1;
    }
    // Water lies in the xy plane: its highest occupied orbital is the
    // oxygen's pz alone, whatever frame MOPAC 7 computed in.
    if (std::string(m.name) == "water") EXPECT_NEAR(std::abs(o.coefficients[3 * functions + 3]), 1, 1e-3);
    double electrons = 0;
    for (double x : o.occupancies) electrons += x;
    int32_t valence = 0;
    for (int32_t z : m.elements) valence += ValenceElectrons(z);
    EXPECT_EQ(electrons, valence) << m.name;
    // The atoms' heats from the shipped file: C 170.89, H 52.102 kcal/mol.
    if (std::string(m.name) == "methane")
      EXPECT_NEAR(e.bindingEnergy, e.heatOfFormation - 170.89 - 4 * 52.102, 1e-9);
  }
  // Turning the molecule and reordering its atoms changes nothing.
  std::string error;
  EXPECT_NEAR(EvaluateOnce(TurnedMethane(), &error).heatOfFormation,
              EvaluateOnce(testing::Methane(), &error).heatOfFormation, 0.05);
}

TEST_F(Mindo3, CartesianGradientsAgreeWithFiniteDifferences) {
  for (const Molecule& m : {testing::Water(), Acetonitrile(), TurnedMethane()}) {
    SemiEmpiricalEnergyModel model(kMindo3, std::make_shared<SharedState>());
    ASSERT_EQ(model.Prepare(ShippedParameters(kMindo3), SystemOf(m)), "");
    QuietReporter reporter;
    const EnergyEvaluation e = model.Evaluate(m.positions, reporter);
    ASSERT_EQ(e.gradient.size(), m.positions.size()) << model.lastError();
    const double h = 2e-3;
    for (size_t a = 0; a < m.positions.size(); ++a) {
      for (size_t k = 0; k < 3; ++k) {
        std::vector<Vec3> plus = m.positions, minus = m.positions;
        plus[a][k] += h;
        minus[a][k] -= h;
        const double difference =
            (model.Evaluate(plus, reporter).totalEnergy - model.Evaluate(minus, reporter).totalEnergy) / (2 * h);
        EXPECT_NEAR(e.gradient[a][k], difference, 0.05) << m.name << " atom " << a + 1 << " axis " << k;
      }
    }
  }
}

TEST_F(Mindo3, OpenShellsAndBadInput) {
  const Molecule methyl{"methyl", {6, 1, 1, 1}, {{0, 0, 0}, {1.08, 0, 0}, {-0.54, 0.94, 0}, {-0.54, -0.94, 0}}};
  QuantumSystem open = SystemOf(methyl);
  open.uhf = true;
  open.multiplicity = 2;
  std::string error;
  const EnergyEvaluation e = EvaluateOnce(methyl, &error, open);
  ASSERT_EQ(error, "");
  ASSERT_EQ(e.spinPopulations.size(), 4u);
  double spin = 0;
  for (double s : e.spinPopulations) spin += s;
  EXPECT_NEAR(spin, 1.0, 1e-3) << "one unpaired electron";
  EXPECT_GT(e.spinPopulations[0], 0.5) << "on the carbon";

  struct Case {
    const char* what;
    Molecule molecule;
    int32_t multiplicity;
    const char* program;
    const char* expected;
  };
  const Case cases[] = {
      {"no MINDO/3 parameters", {"sodium hydride", {11, 1}, {{0, 0, 0}, {1.9, 0, 0}}}, 1, nullptr,
       "MINDO/3 has no parameters for Na (atom 1)"},
      {"linear chain", {"carbon dioxide", {8, 6, 8}, {{0, 0, -1.16}, {0, 0, 0}, {0, 0, 1.16}}}, 1, nullptr,
       "linear chain"},
      {"atoms on one another", {"crowded", {8, 1, 1, 8}, {{0, 0, 0}, {0.96, 0, 0}, {-0.24, 0.93, 0}, {0.96, 0, 0}}}, 1, nullptr,
       "one place"},
      {"odd electrons as a singlet", methyl, 1, nullptr, "odd number of electrons"},
      {"MOPAC 7 missing", testing::Water(), 1, "/nonexistent/mopac7", "cannot be started"},
  };
  for (const Case& c : cases) {
    if (c.program) setenv("QUELMAR_MOPAC7", c.program, 1);
    QuantumSystem system = SystemOf(c.molecule);
    system.multiplicity = c.multiplicity;
    const EnergyEvaluation bad = EvaluateOnce(c.molecule, &error, system);
    unsetenv("QUELMAR_MOPAC7");
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(std::isnan(bad.totalEnergy)) << c.what;
  }
}

}  // namespace
}  // namespace engine::se

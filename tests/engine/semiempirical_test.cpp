// The semi-empirical methods of the computation server: MNDO, AM1, PM3 and
// MNDO/d through MOPAC on the parameters the workbench sends (against MOPAC
// run directly and published heats of formation), extended Hueckel in our
// own code (against closed forms), gradients against finite differences,
// orbitals in the shared basis-function order, and the refusals of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <numbers>

#include "engine/drivers/optimizers.h"
#include "engine/semiempirical/extended_huckel.h"
#include "engine/semiempirical/mopac_run.h"
#include "protocol/wire/basis_functions.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

using testing::Molecule;
using testing::QuietReporter;
using testing::ShippedParameters;
using testing::SystemOf;

using testing::kAm1;
using testing::kMndo;
using testing::kMndoD;
using testing::kPm3;

const char* KeywordOf(int32_t method) {
  return method == kMndo ? "MNDO" : method == kAm1 ? "AM1" : method == kPm3 ? "PM3" : "MNDOD";
}

EnergyEvaluation EvaluateOnce(int32_t method, const Molecule& m, std::string* error,
                              QuantumSystem system = QuantumSystem{}) {
  if (system.atomicNumbers.empty()) system = SystemOf(m);
  SemiEmpiricalEnergyModel model(method, std::make_shared<SharedState>());
  *error = model.Prepare(ShippedParameters(method), system);
  if (!error->empty()) return {};
  QuietReporter reporter;
  EnergyEvaluation e = model.Evaluate(m.positions, reporter);
  *error = model.lastError();
  return e;
}

class SemiEmpiricalMopac : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveMopac()) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  }
};

TEST_F(SemiEmpiricalMopac, HeatsOfFormationAgreeWithMopacRunDirectlyOnItsOwnParameters) {
  const Molecule molecules[] = {testing::Water(), testing::Methane(), testing::Ammonia(), testing::Formaldehyde(),
                                testing::HydrogenSulfide()};
  for (int32_t method : {kMndo, kAm1, kPm3, kMndoD}) {
    for (const Molecule& m : molecules) {
      std::string error;
      EnergyEvaluation e = EvaluateOnce(method, m, &error);
      ASSERT_EQ(error, "") << KeywordOf(method) << " " << m.name;
      const double direct = testing::MopacDirect(KeywordOf(method), m);
      EXPECT_NEAR(e.heatOfFormation, direct, 0.01) << KeywordOf(method) << " " << m.name;
      EXPECT_EQ(e.totalEnergy, e.heatOfFormation);
      double charge = 0;
      for (double q : e.charges) charge += q;
      EXPECT_EQ(e.charges.size(), m.elements.size());
      EXPECT_NEAR(charge, 0, 1e-4) << KeywordOf(method) << " " << m.name;
    }
  }
}

TEST_F(SemiEmpiricalMopac, OptimisedHeatsOfFormationMatchPublishedValues) {
  // MNDO: M. J. S. Dewar, W. Thiel, J. Am. Chem. Soc. 99, 4907 (1977);
  // AM1: M. J. S. Dewar et al., J. Am. Chem. Soc. 107, 3902 (1985);
  // PM3: J. J. P. Stewart, J. Comput. Chem. 10, 221 (1989).
  struct Case {
    int32_t method;
    Molecule molecule;
    double published;  // kcal/mol
  };
  const Case cases[] = {
      {kMndo, testing::Water(), -60.9},   {kAm1, testing::Water(), -59.2},   {kPm3, testing::Water(), -53.4},
      {kMndo, testing::Methane(), -11.9}, {kAm1, testing::Methane(), -8.8}, {kPm3, testing::Methane(), -13.0},
  };
  for (const Case& c : cases) {
    SemiEmpiricalEnergyModel model(c.method, std::make_shared<SharedState>());
    ASSERT_EQ(model.Prepare(ShippedParameters(c.method), SystemOf(c.molecule)), "");
    QuietReporter reporter;
    drivers::OptimizeSettings settings;
    settings.rmsGradient = 0.01;
    settings.maxCycles = 300;
    RunStep last;
    const std::string why = drivers::Minimize(model, c.molecule.positions,
                                              std::vector<bool>(c.molecule.elements.size(), true), settings,
                                              reporter, [&](const RunStep& s) { last = s; });
    EXPECT_EQ(why, "") << KeywordOf(c.method) << " " << c.molecule.name;
    EXPECT_NEAR(last.energy.heatOfFormation, c.published, 0.3) << KeywordOf(c.method) << " " << c.molecule.name;
  }
}

TEST_F(SemiEmpiricalMopac, AnEditedParameterReachesMopac) {
  // A change of hydrogen's one-centre energy by 1 eV moves the heat of
  // formation of water; the same change made by MOPAC's own external input
  // gives the same heat.
  MethodParameters edited = ShippedParameters(kPm3);
  edited.nddo[1].uss += 1.0;
  SemiEmpiricalEnergyModel model(kPm3, std::make_shared<SharedState>());
  const Molecule water = testing::Water();
  ASSERT_EQ(model.Prepare(edited, SystemOf(water)), "");
  QuietReporter reporter;
  const double heat = model.Evaluate(water.positions, reporter).heatOfFormation;
  const double shipped = testing::MopacDirect("PM3", water);
  EXPECT_GT(std::abs(heat - shipped), 5.0);

  char pattern[] = "/tmp/quelmar-mopac-external-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  {
    std::ofstream external(std::string(pattern) + "/uss.txt");
    external << "USS H " << std::setprecision(12) << edited.nddo[1].uss << "\nEND\n";
  }
  const double direct = testing::MopacDirect("PM3", water, "EXTERNAL=" + std::string(pattern) + "/uss.txt");
  std::filesystem::remove_all(pattern);
  EXPECT_NEAR(heat, direct, 0.01);
}

// Every orbital comes back, also where a molecule has more than the twenty
// MOPAC writes to its auxiliary file by default: as many as the basis has
// functions, with the orbital energies MOPAC itself prints.
TEST_F(SemiEmpiricalMopac, EveryOrbitalComesBackWithMopacsOwnEnergies) {
  struct Case {
    Molecule molecule;
    int32_t functions;
  };
  const Case cases[] = {{testing::BuiltBenzene(), 30}, {testing::Naphthalene(), 48}};
  for (int32_t method : {kMndo, kAm1, kPm3, kMndoD})
    for (const Case& c : cases) {
      auto state = std::make_shared<SharedState>();
      SemiEmpiricalEnergyModel model(method, state);
      ASSERT_EQ(model.Prepare(ShippedParameters(method), SystemOf(c.molecule)), "");
      QuietReporter reporter;
      model.Evaluate(c.molecule.positions, reporter);
      ASSERT_EQ(model.lastError(), "") << KeywordOf(method) << " " << c.molecule.name;
      OrbitalSet orbitals;
      SemiEmpiricalOrbitals role(state);
      ASSERT_EQ(role.Orbitals(Job{}, orbitals), "") << KeywordOf(method) << " " << c.molecule.name;
      EXPECT_EQ(orbitals.basisFunctions, c.functions) << KeywordOf(method) << " " << c.molecule.name;
      const std::vector<double> direct = testing::MopacDirectEigenvalues(KeywordOf(method), c.molecule);
      ASSERT_EQ(orbitals.energies.size(), direct.size()) << KeywordOf(method) << " " << c.molecule.name;
      EXPECT_EQ(orbitals.coefficients.size(), direct.size() * direct.size());
      for (size_t k = 0; k < direct.size(); ++k)
        EXPECT_NEAR(orbitals.energies[k], direct[k], 1e-4) << KeywordOf(method) << " " << c.molecule.name << " orbital " << k + 1;
    }
}

// Central differences of the energy against the model's gradient.
void ExpectGradientMatchesDifferences(int32_t method, const Molecule& m, double tolerance) {
  SemiEmpiricalEnergyModel model(method, std::make_shared<SharedState>());
  ASSERT_EQ(model.Prepare(ShippedParameters(method), SystemOf(m)), "") << m.name;
  QuietReporter reporter;
  const EnergyEvaluation e = model.Evaluate(m.positions, reporter);
  ASSERT_EQ(e.gradient.size(), m.positions.size());
  const double h = 1e-3;
  for (size_t a = 0; a < m.positions.size(); ++a) {
    for (int k = 0; k < 3; ++k) {
      std::vector<Vec3> plus = m.positions, minus = m.positions;
      plus[a][k] += h;
      minus[a][k] -= h;
      const double difference =
          (model.Evaluate(plus, reporter).totalEnergy - model.Evaluate(minus, reporter).totalEnergy) / (2 * h);
      EXPECT_NEAR(e.gradient[a][k], difference, tolerance)
          << MethodName(method) << " " << m.name << " atom " << a + 1 << " axis " << k;
    }
  }
}

TEST_F(SemiEmpiricalMopac, GradientsAgreeWithFiniteDifferences) {
  ExpectGradientMatchesDifferences(kAm1, testing::Water(), 0.05);
  ExpectGradientMatchesDifferences(kPm3, testing::Formaldehyde(), 0.05);
  ExpectGradientMatchesDifferences(kMndoD, testing::HydrogenSulfide(), 0.05);
}

TEST(ExtendedHuckel, GradientsAgreeWithFiniteDifferences) {
  ExpectGradientMatchesDifferences(0, testing::Water(), 1e-3);
  ExpectGradientMatchesDifferences(0, testing::Formaldehyde(), 1e-3);
  ExpectGradientMatchesDifferences(0, testing::Ammonia(), 1e-3);
}

TEST(ExtendedHuckel, OverlapsMatchTheClosedFormsOfSlaterFunctions) {
  // R. S. Mulliken, C. A. Rieke, D. Orloff, H. Orloff, J. Chem. Phys. 17,
  // 1248 (1949), equal exponents, p = zeta R.
  for (double p : {0.5, 1.7, 3.2, 6.0}) {
    const double e = std::exp(-p);
    EXPECT_NEAR(SlaterOverlap(1, 0, 1.3, 1, 0, 1.3, p / 1.3), e * (1 + p + p * p / 3), 1e-10) << p;
    EXPECT_NEAR(SlaterOverlap(2, 1, 1.625, 2, 1, 1.625, p / 1.625, true),
                e * (1 + p + 2 * p * p / 5 + p * p * p / 15), 1e-10)
        << p;
    // The sigma form there has the two p functions point at each other; here
    // both point from A to B, which turns its sign.
    EXPECT_NEAR(SlaterOverlap(2, 1, 1.625, 2, 1, 1.625, p / 1.625),
                -e * (-1 - p - p * p / 5 + 2 * p * p * p / 15 + p * p * p * p / 15), 1e-10)
        << p;
  }
  EXPECT_NEAR(SlaterOverlap(2, 0, 1.625, 2, 0, 1.625, 0), 1.0, 1e-12) << "a function with itself";
  EXPECT_EQ(SlaterOverlap(2, 0, 1.625, 2, 1, 1.625, 0), 0.0) << "s and p on one atom";
}

TEST(ExtendedHuckel, TheHydrogenMoleculeHasTheOrbitalEnergiesOfTheTwoByTwoProblem) {
  // e = (a +- K S a) / (1 +- S) with a = H_ss, S the 1s overlap.
  const MethodParameters eht = ShippedParameters(0);
  const double alpha = eht.huckel[1].hss, zeta = eht.huckel[1].zetaS;
  for (double distance : {0.74, 1.2}) {
    QuantumSystem system;
    system.atomicNumbers = {1, 1};
    for (bool weighted : {false, true}) {
      system.huckelWeighted = weighted;
      QuantumResult r = ComputeExtendedHuckel(eht, system, {{0, 0, 0}, {0, 0, distance}});
      ASSERT_EQ(r.error, "");
      const double p = zeta * distance / 0.529177210903;
      const double s = std::exp(-p) * (1 + p + p * p / 3);
      ASSERT_EQ(r.orbitals.energies.size(), 2u);
      EXPECT_NEAR(r.orbitals.energies[0], (alpha + 1.75 * s * alpha) / (1 + s), 1e-8) << distance;
      EXPECT_NEAR(r.orbitals.energies[1], (alpha - 1.75 * s * alpha) / (1 - s), 1e-8) << distance;
      EXPECT_NEAR(r.energy, 2 * r.orbitals.energies[0] * 23.060547830619, 1e-6);
      EXPECT_EQ(r.orbitals.occupancies, (std::vector<double>{2, 0}));
    }
  }
}

TEST(ExtendedHuckel, MullikenChargesAddUpToTheChargeAndGiveTheDipole) {
  const MethodParameters eht = ShippedParameters(0);
  for (int32_t charge : {0, 2}) {
    const Molecule m = testing::Formaldehyde();
    QuantumSystem system = SystemOf(m);
    system.charge = charge;
    QuantumResult r = ComputeExtendedHuckel(eht, system, m.positions);
    ASSERT_EQ(r.error, "");
    double sum = 0, dipoleZ = 0;
    for (size_t i = 0; i < r.charges.size(); ++i) {
      sum += r.charges[i];
      dipoleZ += r.charges[i] * m.positions[i][2] * 4.80320471;
    }
    EXPECT_NEAR(sum, charge, 1e-9);
    EXPECT_NEAR(r.dipole[2], dipoleZ, 1e-9);
    if (charge == 0) EXPECT_LT(r.charges[1], 0) << "oxygen takes electrons from carbon";
  }
}

TEST_F(SemiEmpiricalMopac, OrbitalsFollowTheSharedBasisOrderWithTheGridModulesCount) {
  // Each molecule lies in the xy plane, so every orbital is either symmetric
  // or antisymmetric under z -> -z; the antisymmetric functions are the
  // heavy atom's pz and, with d, its d+1 (xz) and d-1 (yz): places 3, 5 and
  // 6 of its functions in the shared order. An orbital that mixes the two
  // kinds shows functions in wrong places.
  struct Case {
    int32_t method;
    Molecule molecule;
    bool dShell;  // the heavy atom carries d functions
  };
  const Case cases[] = {
      {kAm1, testing::Water(), false}, {kMndoD, testing::HydrogenSulfide(), true}, {0, testing::Water(), false},
      {1, testing::Water(), false},    {2, testing::Water(), false}};
  for (const Case& c : cases) {
    auto state = std::make_shared<SharedState>();
    SemiEmpiricalEnergyModel model(c.method, state);
    ASSERT_EQ(model.Prepare(ShippedParameters(c.method), SystemOf(c.molecule)), "");
    QuietReporter reporter;
    const EnergyEvaluation energy = model.Evaluate(c.molecule.positions, reporter);
    SemiEmpiricalOrbitals role(state);
    OrbitalSet set;
    ASSERT_EQ(role.Orbitals(Job{}, set), "") << MethodName(c.method);

    std::vector<std::vector<protocol::wire::SlaterShell>> shells(c.molecule.elements.size());
    for (size_t i = 0; i < shells.size(); ++i) {
      const bool heavy = c.molecule.elements[i] > 2;
      const int32_t n = c.molecule.elements[i] > 10 ? 3 : (heavy ? 2 : 1);
      shells[i].push_back({n, 0, 1.0});
      if (heavy) shells[i].push_back({n, 1, 1.0});
      if (heavy && c.dShell) shells[i].push_back({3, 2, 1.0});
    }
    const auto layout = protocol::wire::SlaterBasisLayout(shells);
    ASSERT_TRUE(layout.has_value());
    const size_t b = static_cast<size_t>(layout->Count());
    EXPECT_EQ(set.basisFunctions, layout->Count()) << MethodName(c.method);
    ASSERT_EQ(set.coefficients.size(), b * b);
    ASSERT_EQ(set.energies.size(), b);
    const std::vector<size_t> antisymmetric = c.dShell ? std::vector<size_t>{3, 5, 6} : std::vector<size_t>{3};
    size_t pure = 0;
    for (size_t k = 0; k < b; ++k) {
      const double* row = &set.coefficients[k * b];
      double all = 0, anti = 0;
      for (size_t f = 0; f < b; ++f) all += row[f] * row[f];
      for (size_t f : antisymmetric) anti += row[f] * row[f];
      const double fraction = anti / all;
      EXPECT_TRUE(fraction < 1e-6 || fraction > 1 - 1e-6) << MethodName(c.method) << " orbital " << k + 1;
      if (fraction > 0.5) ++pure;
    }
    EXPECT_EQ(pure, antisymmetric.size()) << MethodName(c.method);
    if (c.method != 0) {
      // The occupied orbitals, read orbital after orbital, give back the
      // charges (their functions are orthonormal in these methods).
      size_t first = 0;
      for (size_t atom = 0; atom < c.molecule.elements.size(); ++atom) {
        const size_t count = shells[atom].size() == 1 ? 1 : (c.dShell ? 9 : 4);
        double electrons = 0;
        for (size_t k = 0; k < b; ++k)
          for (size_t f = first; f < first + count; ++f)
            electrons += set.occupancies[k] * set.coefficients[k * b + f] * set.coefficients[k * b + f];
        EXPECT_NEAR(ValenceElectrons(c.molecule.elements[atom]) - electrons, energy.charges[atom], 1e-5)
            << MethodName(c.method) << " atom " << atom + 1;
        first += count;
      }
    }
  }
}

TEST_F(SemiEmpiricalMopac, BadInputIsRefusedWithAClearMessageAndNeverANumberThatIsNot) {
  struct Case {
    const char* what;
    int32_t method;
    Molecule molecule;
    int32_t charge, multiplicity;
    bool uhf;
    int32_t iterations;
    const char* program;
    const char* expected;  // part of the message
  };
  const Molecule methyl{"methyl", {6, 1, 1, 1}, {{0, 0, 0}, {1.08, 0, 0}, {-0.54, 0.94, 0}, {-0.54, -0.94, 0}}};
  const Molecule iron{"iron hydride", {26, 1}, {{0, 0, 0}, {1.6, 0, 0}}};
  const Molecule sodium{"sodium hydride", {11, 1}, {{0, 0, 0}, {1.9, 0, 0}}};
  const Molecule crowded{"atoms on one another", {1, 1}, {{0, 0, 0}, {0, 0, 0}}};
  const Case cases[] = {
      {"element without parameters", kMndo, iron, 0, 1, false, 500, nullptr, "no parameters for Fe (atom 1)"},
      {"extended Hueckel without sodium", 0, sodium, 0, 1, false, 500, nullptr, "no parameters for Na"},
      {"odd electrons under RHF", kAm1, methyl, 0, 1, false, 500, nullptr, "odd number of electrons (7)"},
      {"multiplicity that the electrons cannot have", kAm1, methyl, 0, 1, true, 500, nullptr, "multiplicity 1"},
      {"closed shell with a triplet", kPm3, testing::Water(), 0, 3, false, 500, nullptr, "multiplicity 1"},
      {"SCF without enough cycles", kPm3, testing::Formaldehyde(), 0, 1, false, 1, nullptr, "SCF"},
      {"MOPAC missing", kPm3, testing::Water(), 0, 1, false, 500, "/nonexistent/mopac", "cannot be started"},
      {"atoms on one another", 0, crowded, 0, 1, false, 500, nullptr, "lie on one another"},
  };
  for (const Case& c : cases) {
    if (c.program) setenv("QUELMAR_MOPAC", c.program, 1);
    QuantumSystem system = SystemOf(c.molecule);
    system.charge = c.charge;
    system.multiplicity = c.multiplicity;
    system.uhf = c.uhf;
    system.scfIterations = c.iterations;
    std::string error;
    EnergyEvaluation e = EvaluateOnce(c.method, c.molecule, &error, system);
    unsetenv("QUELMAR_MOPAC");
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(std::isnan(e.totalEnergy)) << c.what;
    for (const Vec3& g : e.gradient)
      for (double x : g) EXPECT_FALSE(std::isnan(x)) << c.what;
  }
  // A doublet under UHF is computed.
  QuantumSystem open = SystemOf(methyl);
  open.uhf = true;
  open.multiplicity = 2;
  std::string error;
  EnergyEvaluation e = EvaluateOnce(kAm1, methyl, &error, open);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(std::isfinite(e.heatOfFormation));
  double spin = 0;
  for (double s : e.spinPopulations) spin += s;
  ASSERT_EQ(e.spinPopulations.size(), 4u);
  EXPECT_NEAR(spin, 1.0, 1e-4) << "one unpaired electron";
  EXPECT_GT(e.spinPopulations[0], 0.5) << "on the carbon";
}

TEST(SemiEmpiricalParameters, TheBlockOfEveryComputedMethodRoundTripsAndAShortOneIsRefused) {
  for (int32_t method : {0, 1, 2, 3, kMndo, kAm1, kPm3, kMndoD}) {
    const MethodParameters p = ShippedParameters(method);
    const std::vector<uint8_t> block = EncodeParameters(p);
    // MINDO/3's values go on with its pairs, four doubles each.
    EXPECT_EQ(static_cast<int64_t>(block.size()), ValueBlockBytes(method) + 32 * int64_t(p.mindo3Pairs.size()))
        << method;
    std::string why;
    auto again = DecodeParameters(method, block, &why);
    ASSERT_TRUE(again.has_value()) << why;
    if (method == 0) {
      EXPECT_EQ(again->huckel[6].hpp, p.huckel[6].hpp);
    } else if (method == 3) {
      EXPECT_EQ(again->mindo3[8].gss, p.mindo3[8].gss);
      EXPECT_EQ(again->mindo3Pairs.at({1, 8}).alpha, p.mindo3Pairs.at({1, 8}).alpha);
    } else if (IsZdo(method)) {
      EXPECT_EQ(again->cndo[8].f2, p.cndo[8].f2);
      EXPECT_EQ(again->cndo[6].betaP, -21.0);
    } else {
      EXPECT_EQ(again->nddo[8].gss, p.nddo[8].gss);
      EXPECT_EQ(again->nddo[1].k, p.nddo[1].k);
    }
    EXPECT_FALSE(DecodeParameters(method, std::span(block).first(block.size() - 8), &why).has_value());
    EXPECT_NE(why.find("bytes"), std::string::npos);
  }
  std::string why;
  EXPECT_FALSE(DecodeParameters(10, {}, &why).has_value());
  EXPECT_NE(why.find("TNDO is not computed"), std::string::npos) << why;
}

}  // namespace
}  // namespace engine::se

namespace engine::se {
namespace {

std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

TEST(ExtendedHuckel, OrbitalEnergiesAgreeWithAnIndependentNumpyImplementation) {
  if (std::system((Python() + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "numpy is not installed (deps/debian.txt lists python3-numpy)";
  const MethodParameters eht = ShippedParameters(0);
  for (const Molecule& m : {testing::Water(), testing::Formaldehyde(), testing::Ammonia(), testing::Methane()}) {
    char pattern[] = "/tmp/quelmar-eht-reference-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    {
      std::ofstream molecule(folder + "/molecule.txt");
      molecule << std::setprecision(12);
      for (size_t i = 0; i < m.elements.size(); ++i)
        molecule << m.elements[i] << " " << m.positions[i][0] << " " << m.positions[i][1] << " " << m.positions[i][2]
                 << "\n";
    }
    const std::string command = Python() + " " + testing::SourceRoot() + "/tests/engine/eht_reference.py " +
                                testing::SourceRoot() + "/data/forcefield/semi00a.txt < " + folder +
                                "/molecule.txt > " + folder + "/energies.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<double> reference;
    std::ifstream in(folder + "/energies.txt");
    for (double e; in >> e;) reference.push_back(e);
    std::filesystem::remove_all(folder);

    const QuantumResult r = ComputeExtendedHuckel(eht, SystemOf(m), m.positions, false);
    ASSERT_EQ(r.error, "") << m.name;
    ASSERT_EQ(r.orbitals.energies.size(), reference.size()) << m.name;
    for (size_t k = 0; k < reference.size(); ++k)
      EXPECT_NEAR(r.orbitals.energies[k], reference[k], 1e-5) << m.name << " orbital " << k + 1;
  }
}

}  // namespace
}  // namespace engine::se

namespace engine::se {
namespace {

// A job as the server assembles it: the method's parameter block, the quantum
// options and the atoms.
Job JobOf(int32_t method, const Molecule& m, protocol::wire::QuantumOptionRecord quantum = {}) {
  Job job;
  job.calculationMethod = 1;
  job.quantum = quantum;
  job.methodParameters = EncodeParameters(ShippedParameters(method));
  const double masses[] = {0, 1.008, 4.0, 6.94, 9.01, 10.81, 12.011, 14.007, 15.999};
  for (size_t i = 0; i < m.elements.size(); ++i) {
    JobAtom a;
    a.number = static_cast<int32_t>(i);
    a.atomicNumber = m.elements[i];
    a.position = m.positions[i];
    a.mass = m.elements[i] <= 8 ? masses[m.elements[i]] : 32.06;
    job.atoms.push_back(a);
  }
  return job;
}

TEST_F(SemiEmpiricalMopac, AJobRunsASinglePointAnOptimisationAndVibrationsThroughTheBackEndsRoles) {
  RegisterSemiEmpiricalBackEnd();
  // The back end of extended Hueckel's catalogue row computes the job's method 0.
  std::optional<BackEnd> eht = MakeBackEnd(*protocol::catalogue::FindMethod(protocol::catalogue::kSemiEmpirical, 0));
  ASSERT_TRUE(eht.has_value());
  ASSERT_EQ(eht->energy->Prepare(JobOf(0, testing::Water())), "");

  BackEnd pm3 = MakeSemiEmpiricalBackEnd(kPm3);
  Job job = JobOf(kPm3, testing::Water());
  job.run.rmsGradient = 0.01;
  ASSERT_EQ(pm3.energy->Prepare(job), "");
  QuietReporter reporter;
  RunStep last;
  ASSERT_EQ(pm3.optimization->Optimize(*pm3.energy, job, reporter, [&](const RunStep& s) { last = s; }), "");
  EXPECT_TRUE(last.finished);
  EXPECT_NEAR(last.energy.heatOfFormation, -53.4, 0.3);
  OrbitalSet orbitals;
  ASSERT_EQ(pm3.orbitals->Orbitals(job, orbitals), "");
  EXPECT_EQ(orbitals.basisFunctions, 6);
  EXPECT_EQ(orbitals.occupancies, (std::vector<double>{2, 2, 2, 2, 0, 0}));

  for (size_t i = 0; i < job.atoms.size(); ++i) job.atoms[i].position = last.positions[i];
  std::vector<NormalMode> modes;
  ASSERT_EQ(pm3.vibrations->Vibrations(*pm3.energy, job, reporter, modes), "");
  ASSERT_EQ(modes.size(), 3u) << "a bent triatomic has three modes";
  for (const NormalMode& mode : modes) EXPECT_GT(mode.frequency, 1000) << "water's modes are all above 1000 cm-1";

  // The job's quantum options reach the computation: an odd-electron cation
  // under RHF is refused by name.
  protocol::wire::QuantumOptionRecord cation;
  cation.totalCharge = 1;
  EXPECT_NE(pm3.energy->Prepare(JobOf(kPm3, testing::Water(), cation)).find("odd number of electrons (7)"),
            std::string::npos);
  cation.uhf = 1;
  cation.multiplicity = 2;
  EXPECT_EQ(pm3.energy->Prepare(JobOf(kPm3, testing::Water(), cation)), "");
}

// An optimisation job by `optimizer` to an RMS gradient of `rms`, a step
// sent every `every` cycles.
Job OptimisationJobOf(int32_t method, const Molecule& m, int32_t optimizer, double rms, int32_t maxCycles,
                      int32_t every) {
  Job job = JobOf(method, m);
  job.run.optimizer = optimizer;
  job.run.rmsGradient = rms;
  job.run.maxCycles = maxCycles;
  job.run.dataFrequency = every;
  return job;
}

// MOPAC optimising with its own optimiser: each point it writes goes out
// as a step (every `dataFrequency` cycles), with its heat and the size of its
// gradient; the last step carries the atoms' gradients and is converged by
// the run's RMS limit over the moving atoms; a fixed atom stays where it was;
// the minimum is the one the shared driver finds.
TEST_F(SemiEmpiricalMopac, MopacsOwnOptimiserReportsItsPointsAndEndsAtTheRunsLimit) {
  struct Case {
    const char* name;
    int32_t method;
    Molecule molecule;
    int32_t optimizer;
    int32_t every;
    int fixedAtom;  // -1: none
  };
  Molecule stretched = testing::Methane();
  for (Vec3& p : stretched.positions)
    for (double& x : p) x *= 1.15;
  const Case cases[] = {
      {"AM1 water, Polak-Ribiere", kAm1, testing::Water(), 2, 1, -1},
      {"PM3 stretched methane, eigenvector following, every second cycle", kPm3, stretched, 4, 2, -1},
      {"AM1 formaldehyde, conjugate directions, carbon fixed", kAm1, testing::Formaldehyde(), 5, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackEnd backEnd = MakeSemiEmpiricalBackEnd(c.method);
    Job job = OptimisationJobOf(c.method, c.molecule, c.optimizer, 0.05, 200, c.every);
    if (c.fixedAtom >= 0) job.atoms[size_t(c.fixedAtom)].fixed = true;
    ASSERT_EQ(backEnd.energy->Prepare(job), "");
    QuietReporter reporter;
    std::vector<RunStep> steps;
    ASSERT_EQ(backEnd.optimization->Optimize(*backEnd.energy, job, reporter,
                                             [&](const RunStep& s) { steps.push_back(s); }),
              "");
    ASSERT_GE(steps.size(), 2u) << "MOPAC's points come out while it runs";
    for (size_t k = 0; k + 1 < steps.size(); ++k) {
      const RunStep& s = steps[k];
      EXPECT_FALSE(s.finished);
      EXPECT_EQ(s.cycle % c.every, 0);
      if (k > 0) {
        EXPECT_GT(s.cycle, steps[k - 1].cycle);
      }
      EXPECT_TRUE(s.energy.gradient.empty());
      EXPECT_GE(s.energy.gradientRms, 0);
      EXPECT_EQ(s.positions.size(), c.molecule.elements.size());
    }
    const RunStep& last = steps.back();
    EXPECT_TRUE(last.finished);
    EXPECT_TRUE(last.converged);
    ASSERT_EQ(last.energy.gradient.size(), c.molecule.elements.size());
    std::vector<bool> moving(c.molecule.elements.size(), true);
    if (c.fixedAtom >= 0) moving[size_t(c.fixedAtom)] = false;
    EXPECT_LE(drivers::MovingRmsGradient(last.energy.gradient, moving), 0.05);
    EXPECT_EQ(last.energy.charges.size(), c.molecule.elements.size());
    if (c.fixedAtom >= 0) {
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(last.positions[size_t(c.fixedAtom)][k], c.molecule.positions[size_t(c.fixedAtom)][k], 1e-6);
    }
    OrbitalSet orbitals;
    EXPECT_EQ(backEnd.orbitals->Orbitals(job, orbitals), "");
    // The shared driver to the same limit from the same start.
    SemiEmpiricalEnergyModel model(c.method, std::make_shared<SharedState>());
    ASSERT_EQ(model.Prepare(job), "");
    drivers::OptimizeSettings settings;
    settings.rmsGradient = 0.05;
    settings.maxCycles = 300;
    RunStep ours;
    ASSERT_EQ(drivers::Minimize(model, job.Positions(), moving, settings, reporter, [&](const RunStep& s) { ours = s; }),
              "");
    EXPECT_NEAR(last.energy.heatOfFormation, ours.energy.heatOfFormation, 0.02);
  }
}

// MOPAC optimising on its own from the same geometry with the same stop,
// run directly with nothing but the method, the gradient norm and its
// auxiliary output: its final heat (printed), its number of cycles and the
// geometry it reached.
struct MopacAloneResult {
  double heat = 0;
  int cycles = 0;
  std::vector<Vec3> positions;
};
MopacAloneResult OptimiseWithMopacAlone(const std::string& keywords, const Molecule& m) {
  MopacAloneResult result;
  char pattern[] = "/tmp/quelmar-mopac-alone-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return result;
  const std::string folder = pattern;
  {
    std::ofstream job(folder + "/alone.mop");
    job << keywords << " THREADS=1 GEO-OK AUX\nalone\n\n" << std::setprecision(12);
    for (size_t i = 0; i < m.elements.size(); ++i)
      job << ElementSymbol(m.elements[i]) << " " << m.positions[i][0] << " 1 " << m.positions[i][1] << " 1 "
          << m.positions[i][2] << " 1\n";
  }
  const std::string command = "cd " + folder + " && OMP_NUM_THREADS=1 mopac alone.mop >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream out(folder + "/alone.out");
  for (std::string line; std::getline(out, line);) {
    if (line.find(" CYCLE:") != std::string::npos) ++result.cycles;
    if (const size_t at = line.find("FINAL HEAT OF FORMATION ="); at != std::string::npos)
      result.heat = std::strtod(line.c_str() + at + 25, nullptr);
  }
  std::ifstream aux(folder + "/alone.aux");
  std::stringstream auxText;
  auxText << aux.rdbuf();
  const std::vector<double> values = testing::NumbersUnder(auxText.str(), "ATOM_X_OPT");
  for (size_t i = 0; i + 2 < values.size(); i += 3) result.positions.push_back({values[i], values[i + 1], values[i + 2]});
  std::filesystem::remove_all(folder);
  return result;
}

// A zig-zag alkane of `carbons` carbons, its hydrogens roughly placed.
Molecule ZigZagAlkane(int carbons) {
  Molecule m{"zig-zag alkane", {}, {}};
  for (int i = 0; i < carbons; ++i) {
    const double side = i % 2 == 0 ? 1 : -1;
    const double x = 1.258 * i, y = 0.445 * side;
    m.elements.push_back(6), m.positions.push_back({x, y, 0});
    for (double z : {0.89, -0.89}) m.elements.push_back(1), m.positions.push_back({x, y + 0.63 * side, z});
    if (i == 0 || i == carbons - 1)
      m.elements.push_back(1), m.positions.push_back({x + (i == 0 ? -1.03 : 1.03), y - 0.36 * side, 0});
  }
  return m;
}

// The server's run of MOPAC's optimiser takes the path MOPAC takes alone:
// what it asks of MOPAC beside the optimisation (the points for the view,
// the results at the end) changes none of MOPAC's cycles, so the cycles, the
// final heat and the geometry reached are MOPAC's own.
TEST_F(SemiEmpiricalMopac, MopacsOptimisationThroughTheServerEndsWhereMopacAloneEnds) {
  Molecule stretched = testing::Methane();
  for (Vec3& p : stretched.positions)
    for (double& x : p) x *= 1.15;
  struct Case {
    const char* name;
    int32_t method;
    Molecule molecule;
    int32_t optimizer;
    const char* keywords;  // MOPAC's own for the same optimisation, before the gradient norm
  };
  const Case cases[] = {
      {"AM1 hexane, Polak-Ribiere (MOPAC's default optimiser)", kAm1, ZigZagAlkane(6), 2, "AM1"},
      {"PM3 stretched methane, eigenvector following", kPm3, stretched, 4, "PM3 EF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackEnd backEnd = MakeSemiEmpiricalBackEnd(c.method);
    Job job = OptimisationJobOf(c.method, c.molecule, c.optimizer, 0.1, 500, 1);
    ASSERT_EQ(backEnd.energy->Prepare(job), "");
    QuietReporter reporter;
    RunStep last;
    ASSERT_EQ(backEnd.optimization->Optimize(*backEnd.energy, job, reporter, [&](const RunStep& s) { last = s; }), "");
    ASSERT_TRUE(last.finished);

    std::ostringstream keywords;
    keywords << c.keywords << " GNORM=" << std::setprecision(12)
             << 0.1 * std::sqrt(3.0 * double(c.molecule.elements.size()));
    const MopacAloneResult alone = OptimiseWithMopacAlone(keywords.str(), c.molecule);
    ASSERT_GT(alone.cycles, 1);
    // MOPAC's first point is where it starts; the server reports the others.
    EXPECT_EQ(last.cycle + 1, alone.cycles);
    EXPECT_NEAR(last.energy.heatOfFormation, alone.heat, 1e-3);
    ASSERT_EQ(alone.positions.size(), last.positions.size());
    for (size_t i = 0; i < last.positions.size(); ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(last.positions[i][k], alone.positions[i][k], 2e-4) << "atom " << i + 1 << " axis " << k;
    // The results at the end are those of the geometry reached, at full precision.
    ASSERT_EQ(last.energy.gradient.size(), c.molecule.elements.size());
    EXPECT_LE(drivers::MovingRmsGradient(last.energy.gradient, std::vector<bool>(c.molecule.elements.size(), true)),
              0.1);
  }
}

// Steepest descent has no counterpart in MOPAC: the shared driver runs it,
// one evaluation after another, and says nothing of a gradient's size alone.
TEST_F(SemiEmpiricalMopac, SteepestDescentStaysWithTheSharedDriver) {
  BackEnd backEnd = MakeSemiEmpiricalBackEnd(kAm1);
  Job job = JobOf(kAm1, testing::Water());
  job.run.optimizer = 0;
  job.run.rmsGradient = 0.5;
  ASSERT_EQ(backEnd.energy->Prepare(job), "");
  QuietReporter reporter;
  std::vector<RunStep> steps;
  ASSERT_EQ(backEnd.optimization->Optimize(*backEnd.energy, job, reporter, [&](const RunStep& s) { steps.push_back(s); }),
            "");
  ASSERT_FALSE(steps.empty());
  for (const RunStep& s : steps) {
    EXPECT_EQ(s.energy.gradient.size(), 3u);
    EXPECT_LT(s.energy.gradientRms, 0);
  }
  EXPECT_GE(steps.back().evaluations, steps.back().cycle);
}

// The points of MOPAC's auxiliary output while it is still being written:
// only whole points are read, and the rest is read again once complete.
TEST(MopacCycles, OnlyWholePointsAreReadFromAGrowingFile) {
  const std::string aux =
      " ATOM_X:ANGSTROMS[0006]=\n"
      "    0.0 0.0 0.0\n    0.96 0.0 0.0\n"
      " HEAT_OF_FORM_UPDATED:KCAL/MOL=-0.592000000000000D+02\n"
      " GRADIENT_UPDATED:KCAL/MOL/ANG=+0.120000000000000D+02\n"
      " ATOM_X_UPDATED:ANGSTROMS[0006]=\n"
      "    0.0100000000000    0.0000000000000    0.0000000000000\n"
      "    0.9500000000000    0.0000000000000    0.0000000000000\n"
      " HEAT_OF_FORM_UPDATED:KCAL/MOL=-0.593000000000000D+02\n"
      " GRADIENT_UPDATED:KCAL/MOL/ANG=+0.300000000000000D+01\n"
      " ATOM_X_UPDATED:ANGSTROMS[0006]=\n"
      "    0.0200000000000    0.0000000000000    0.0000000000000\n"
      "    0.9400000000000    0.0000000000000    0.0000000000000\n"
      " HEAT_OF_FORMATION:KCAL/MOL=-0.593000000000000D+02\n";
  const size_t secondPoint = aux.find("HEAT_OF_FORM_UPDATED", aux.find("HEAT_OF_FORM_UPDATED") + 1);
  const size_t secondPlaces = aux.find("ATOM_X_UPDATED", secondPoint);
  struct Cut {
    const char* name;
    size_t length;
    size_t points;
  };
  const Cut cuts[] = {
      {"before any point", aux.find("HEAT_OF_FORM_UPDATED"), 0},
      {"in the first point's numbers", aux.find("0.9500000"), 0},
      {"after the first point's last line", secondPoint, 1},
      {"in the second point's key line", secondPlaces + 5, 1},
      {"inside the second point's last number", aux.find("0.9400000") + 4, 1},
      {"whole", aux.size(), 2},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    std::vector<MopacCycle> points;
    const size_t used = ReadMopacCycles(std::string_view(aux).substr(0, c.length), 2, &points);
    ASSERT_EQ(points.size(), c.points);
    // What is read again later gives the rest, each point once.
    ReadMopacCycles(std::string_view(aux).substr(used), 2, &points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[0].heatOfFormation, -59.2);
    EXPECT_DOUBLE_EQ(points[0].gradientNorm, 12.0);
    EXPECT_DOUBLE_EQ(points[0].positions[1][0], 0.95);
    EXPECT_DOUBLE_EQ(points[1].heatOfFormation, -59.3);
    EXPECT_DOUBLE_EQ(points[1].positions[0][0], 0.02);
    EXPECT_DOUBLE_EQ(points[1].positions[1][0], 0.94);
  }
}

}  // namespace
}  // namespace engine::se

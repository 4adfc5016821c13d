// CNDO/2 and INDO in the server's own code: the Coulomb integrals against
// their closed forms, the hydrogen molecule against its two-by-two solution,
// gradients against finite differences, the spin polarisation that sets INDO
// apart, the singly excited CI of formaldehyde, and jobs through the back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/semiempirical/zdo.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

using testing::Molecule;
using testing::QuietReporter;
using testing::ShippedParameters;
using testing::SystemOf;

using testing::kCndo;
using testing::kIndo;
using testing::kZindoS;
constexpr double kEvPerHartree = 27.211386245988;
constexpr double kBohrPerAngstrom = 1.0 / 0.529177210903;

Molecule Methyl() {
  const double r = 1.08, c = std::cos(2 * M_PI / 3), s = std::sin(2 * M_PI / 3);
  return {"methyl radical", {6, 1, 1, 1}, {{0, 0, 0}, {r, 0, 0}, {r * c, r * s, 0}, {r * c, -r * s, 0}}};
}

Molecule HydrogenBromide() { return {"hydrogen bromide", {35, 1}, {{0, 0, 0}, {1.41, 0, 0}}}; }

QuantumSystem Doublet(const Molecule& m) {
  QuantumSystem s = SystemOf(m);
  s.uhf = true;
  s.multiplicity = 2;
  return s;
}

TEST(ZdoIntegrals, SlaterCoulombMatchesItsClosedForms) {
  struct Case {
    const char* what;
    int32_t nA;
    double zA;
    int32_t nB;
    double zB;
    double r, expected;
  };
  const double z = 1.2, r = 1.4, t = z * r;
  const Case cases[] = {
      {"1s on one centre: 5 zeta / 8", 1, z, 1, z, 0, 5 * z / 8},
      {"2s on one centre: 93 zeta / 256", 2, 1.625, 2, 1.625, 0, 93 * 1.625 / 256},
      // C. C. J. Roothaan, J. Chem. Phys. 19, 1445 (1951): two 1s densities.
      {"two 1s densities apart", 1, z, 1, z, r,
       1 / r - std::exp(-2 * t) * (1 / r + 11 * z / 8 + 0.75 * z * t + z * t * t / 6)},
      {"far apart: the point charges", 2, 2.275, 1, 1.2, 40, 1 / 40.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(SlaterCoulomb(c.nA, c.zA, c.nB, c.zB, c.r), c.expected, 1e-9) << c.what;
  EXPECT_NEAR(SlaterCoulomb(2, 2.275, 1, 1.2, 1.8), SlaterCoulomb(1, 1.2, 2, 2.275, 1.8), 1e-9)
      << "the integral does not depend on which density is which";
  EXPECT_NEAR(SlaterCoulomb(2, 1.625, 2, 1.625, 0.02), SlaterCoulomb(2, 1.625, 2, 1.625, 0), 1e-4)
      << "the two-centre form joins the one-centre value";
}

// Atoms of the third shell (Na-Cl) are computed in the s-p basis, with no 3d,
// from whatever values the workbench sends for them: the 3s Coulomb integrals
// against their one-centre closed form and against the defining integral done
// another way (shells averaged around the 3s centre), the energy and the
// gradient of molecules holding such atoms.
TEST(ZdoThirdShell, ThreeSIntegralsMatchTheirDefinitionsAndGradientsHold) {
  const double z = 2.0;
  EXPECT_NEAR(SlaterCoulomb(3, z, 3, z, 0), 793.0 / 3072.0 * z, 1e-9) << "(3s 3s|3s 3s) = 793 zeta / 3072";
  // A 1s density of exponent zA at A and a 3s one of exponent zB at B, R
  // apart: the 1s potential, V(s) = 1/s - exp(-2 zA s) (zA + 1/s), averaged
  // over each sphere of radius r about B, weighted by the 3s radial density.
  const double zA = 1.2, zB = 1.6, a = 2 * zA;
  for (double R : {1.5, 2.6, 4.0}) {
    auto averaged = [&](double r) {
      const double lo = std::abs(r - R), hi = r + R;
      const double inverse = 1 / std::max(r, R);
      const double screenedInverse = (std::exp(-a * lo) - std::exp(-a * hi)) / a / (2 * r * R);
      auto primitive = [&](double s) { return -(s / a + 1 / (a * a)) * std::exp(-a * s); };
      const double screened = (primitive(hi) - primitive(lo)) / (2 * r * R);
      return inverse - zA * screened - screenedInverse;
    };
    const double norm = std::pow(2 * zB, 7) / 720.0;
    const int steps = 20000;
    const double top = 30.0, h = top / steps;
    double sum = 0;
    for (int i = 1; i < steps; ++i) {  // Simpson's rule; the integrand is 0 at both ends
      const double r = i * h;
      sum += (i % 2 ? 4 : 2) * norm * std::pow(r, 6) * std::exp(-2 * zB * r) * averaged(r);
    }
    EXPECT_NEAR(SlaterCoulomb(1, zA, 3, zB, R), sum * h / 3, 1e-7) << "R = " << R;
    EXPECT_NEAR(SlaterCoulomb(3, zB, 1, zA, R), sum * h / 3, 1e-7) << "either density first, R = " << R;
  }

  // The test lends chlorine fluorine's values and sulphur oxygen's (without
  // d functions), so only the shell (n = 3) tells the atoms apart.
  for (int32_t method : {kCndo, kIndo}) {
    MethodParameters p = ShippedParameters(method);
    p.cndo[17] = p.cndo[9];
    p.cndo[16] = p.cndo[8];
    struct Case {
      Molecule third, second;
    };
    const Case cases[] = {
        {{"HCl", {1, 17}, {{0, 0, 0}, {0.2, 0.1, 1.3}}}, {"HF", {1, 9}, {{0, 0, 0}, {0.2, 0.1, 1.3}}}},
        {{"H2S", {16, 1, 1}, {{0, 0, 0}, {1.33, 0, 0.1}, {-0.05, 1.32, -0.1}}},
         {"H2O", {8, 1, 1}, {{0, 0, 0}, {1.33, 0, 0.1}, {-0.05, 1.32, -0.1}}}},
    };
    for (const Case& c : cases) {
      const QuantumResult q = ComputeZdo(p, SystemOf(c.third), c.third.positions);
      const QuantumResult second = ComputeZdo(p, SystemOf(c.second), c.second.positions, false);
      ASSERT_EQ(q.error, "") << MethodName(method) << " " << c.third.name;
      ASSERT_EQ(second.error, "") << MethodName(method) << " " << c.second.name;
      EXPECT_GT(std::abs(q.energy - second.energy), 1.0) << "the 3s and 3p functions are not the 2s and 2p";
      double total = 0;
      for (double charge : q.charges) total += charge;
      EXPECT_NEAR(total, 0, 1e-9);
      EXPECT_EQ(q.orbitals.basisFunctions, second.orbitals.basisFunctions) << "s and p, no d";
      const double h = 1e-4;
      for (size_t at = 0; at < c.third.positions.size(); ++at)
        for (int k = 0; k < 3; ++k) {
          std::vector<Vec3> plus = c.third.positions, minus = plus;
          plus[at][k] += h;
          minus[at][k] -= h;
          const double difference = (ComputeZdo(p, SystemOf(c.third), plus, false).energy -
                                     ComputeZdo(p, SystemOf(c.third), minus, false).energy) /
                                    (2 * h);
          EXPECT_NEAR(q.gradient[at][k], difference, 1e-3)
              << MethodName(method) << " " << c.third.name << " atom " << at + 1 << " axis " << k;
        }
    }
  }
}

// CNDO/2 and INDO agree for H2 (hydrogen has no one-centre exchange), whose
// bonding orbital is fixed by symmetry: E = 2U + gAA/2 - 3 gAB/2 + 2 beta S + 1/R
// with U = -(I+A)/2 - gAA/2.
TEST(ZdoHydrogenMolecule, TotalEnergyIsTheTwoByTwoSolution) {
  const double angstrom = 0.74, r = angstrom * kBohrPerAngstrom, z = 1.2, t = z * r;
  const double gaa = 5 * z / 8 * kEvPerHartree;
  const double gab = (1 / r - std::exp(-2 * t) * (1 / r + 11 * z / 8 + 0.75 * z * t + z * t * t / 6)) * kEvPerHartree;
  const double overlap = std::exp(-t) * (1 + t + t * t / 3);
  const double u = -7.176 - gaa / 2;
  const double expected = 2 * u + gaa / 2 - 1.5 * gab + 2 * -9.0 * overlap + kEvPerHartree / r;
  const Molecule h2{"hydrogen", {1, 1}, {{0, 0, 0}, {0, 0, angstrom}}};
  for (int32_t method : {kCndo, kIndo}) {
    const QuantumResult q = ComputeZdo(ShippedParameters(method), SystemOf(h2), h2.positions);
    ASSERT_EQ(q.error, "") << MethodName(method);
    EXPECT_NEAR(q.energy / 23.060547830619, expected, 1e-6) << MethodName(method);
    // The free hydrogen atom's energy is U itself: the binding energy is
    // measured from two of them. No heat of formation is defined.
    EXPECT_NEAR(q.bindingEnergy / 23.060547830619, expected - 2 * u, 1e-6) << MethodName(method);
    EXPECT_EQ(q.heatOfFormation, 0);
    EXPECT_NEAR(q.charges[0], 0, 1e-9);
    EXPECT_NEAR(q.orbitals.energies[1] - q.orbitals.energies[0], -4 * -9.0 * overlap / 2 + gab, 1e-6)
        << "the gap is 2 |beta S| plus the exchange of the pair";
  }
}

TEST(ZdoBindingEnergy, IsMeasuredFromTheFreeAtomsInTheirGroundStates) {
  // A free atom in its ground state binds nothing; molecules near their
  // equilibrium bind.
  const Molecule carbon{"carbon atom", {6}, {{0, 0, 0}}}, oxygen{"oxygen atom", {8}, {{0, 0, 0}}};
  struct Case {
    Molecule molecule;
    int32_t multiplicity;
    bool bound;
  };
  const Case cases[] = {{carbon, 3, false}, {oxygen, 3, false}, {testing::Water(), 1, true},
                        {testing::Methane(), 1, true}, {Methyl(), 2, true}};
  for (int32_t method : {kCndo, kIndo}) {
    for (const Case& c : cases) {
      QuantumSystem system = SystemOf(c.molecule);
      system.multiplicity = c.multiplicity;
      system.uhf = c.multiplicity > 1;
      const QuantumResult q = ComputeZdo(ShippedParameters(method), system, c.molecule.positions, false);
      ASSERT_EQ(q.error, "") << MethodName(method) << " " << c.molecule.name;
      if (c.bound)
        EXPECT_LT(q.bindingEnergy, -100) << MethodName(method) << " " << c.molecule.name;
      else
        EXPECT_NEAR(q.bindingEnergy, 0, 1e-5) << MethodName(method) << " " << c.molecule.name;
    }
  }
}

TEST(ZdoGradients, AgreeWithFiniteDifferencesClosedAndOpenShell) {
  struct Case {
    int32_t method;
    Molecule molecule;
    bool doublet;
  };
  const Case cases[] = {
      {kCndo, testing::Water(), false},
      {kIndo, testing::Formaldehyde(), false},
      {kCndo, testing::Ammonia(), false},
      {kIndo, Methyl(), true},
      {kCndo, Methyl(), true},
  };
  for (const Case& c : cases) {
    const MethodParameters p = ShippedParameters(c.method);
    const QuantumSystem system = c.doublet ? Doublet(c.molecule) : SystemOf(c.molecule);
    const QuantumResult q = ComputeZdo(p, system, c.molecule.positions);
    ASSERT_EQ(q.error, "") << c.molecule.name;
    const double h = 1e-4;
    for (size_t a = 0; a < c.molecule.positions.size(); ++a)
      for (int k = 0; k < 3; ++k) {
        std::vector<Vec3> plus = c.molecule.positions, minus = plus;
        plus[a][k] += h;
        minus[a][k] -= h;
        const double difference =
            (ComputeZdo(p, system, plus, false).energy - ComputeZdo(p, system, minus, false).energy) / (2 * h);
        EXPECT_NEAR(q.gradient[a][k], difference, 1e-3)
            << MethodName(c.method) << " " << c.molecule.name << " atom " << a + 1 << " axis " << k;
      }
  }
}

// J. A. Pople, D. L. Beveridge, P. A. Dobosh, J. Chem. Phys. 47, 2026 (1967):
// INDO's one-centre exchange polarises the sigma electrons of the planar
// methyl radical, leaving a negative spin density on the hydrogens (the
// observed hyperfine coupling is about -23 G, a_H = 539.9 G x rho_H); CNDO,
// without that exchange, leaves them none.
TEST(ZdoSpinDensities, IndoPolarisesTheMethylHydrogensAndCndoDoesNot) {
  const Molecule m = Methyl();
  const QuantumResult indo = ComputeZdo(ShippedParameters(kIndo), Doublet(m), m.positions);
  const QuantumResult cndo = ComputeZdo(ShippedParameters(kCndo), Doublet(m), m.positions);
  ASSERT_EQ(indo.error, "");
  ASSERT_EQ(cndo.error, "");
  double total = 0;
  for (double s : indo.spinPopulations) total += s;
  EXPECT_NEAR(total, 1.0, 1e-9) << "one unpaired electron";
  EXPECT_GT(indo.spinPopulations[0], 1.0) << "the carbon carries more than the whole spin";
  for (size_t h = 1; h < 4; ++h) {
    EXPECT_LT(indo.spinPopulations[h], -0.005) << "hydrogen " << h;
    EXPECT_GT(539.9 * indo.spinPopulations[h], -60.0) << "a coupling of tens of gauss, hydrogen " << h;
    EXPECT_NEAR(cndo.spinPopulations[h], 0, 1e-6) << "hydrogen " << h;
  }
}

TEST(ZdoProperties, ChargesDipoleAndOrbitalsOfWater) {
  const Molecule w = testing::Water();
  for (int32_t method : {kCndo, kIndo}) {
    const QuantumResult q = ComputeZdo(ShippedParameters(method), SystemOf(w), w.positions);
    ASSERT_EQ(q.error, "") << MethodName(method);
    EXPECT_NEAR(q.charges[0] + q.charges[1] + q.charges[2], 0, 1e-9);
    EXPECT_LT(q.charges[0], -0.2) << "the oxygen carries the negative charge";
    EXPECT_NEAR(q.charges[1], q.charges[2], 1e-3) << "the two hydrogens are nearly alike";
    // CNDO/2 dipoles of small polar molecules lie near the observed ones
    // (water 1.85 D); the s-p polarisation term carries a good part of it.
    const double dipole = std::hypot(q.dipole[0], q.dipole[1], q.dipole[2]);
    EXPECT_GT(dipole, 1.4) << MethodName(method);
    EXPECT_LT(dipole, 2.8) << MethodName(method);
    const Orbitals& o = q.orbitals;
    ASSERT_EQ(o.basisFunctions, 6);
    ASSERT_EQ(o.spins, 1);
    EXPECT_EQ(o.occupancies, (std::vector<double>{2, 2, 2, 2, 0, 0}));
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        double dot = 0;
        for (int f = 0; f < 6; ++f) dot += o.coefficients[size_t(i * 6 + f)] * o.coefficients[size_t(j * 6 + f)];
        EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-9) << "orbitals " << i << " " << j;
      }
  }
  const QuantumResult cndo = ComputeZdo(ShippedParameters(kCndo), SystemOf(w), w.positions);
  const QuantumResult indo = ComputeZdo(ShippedParameters(kIndo), SystemOf(w), w.positions);
  EXPECT_GT(std::abs(cndo.energy - indo.energy), 1.0) << "INDO's one-centre exchange changes the energy";
}

// A uniform field: the energy's slope along it is minus the dipole (the
// dipole of charges and s-p polarisation that the method reports), the
// dipole grows along the field, and the gradient still matches differences.
TEST(ZdoField, TheEnergySlopeIsMinusTheDipoleAndTheGradientHoldsInTheField) {
  constexpr double kKcalPerHartree = 627.5094740631, kDebyePerAu = 2.541746473, step = 2e-4;
  const Molecule m = testing::Formaldehyde();
  for (int32_t method : {kCndo, kIndo}) {
    QuantumSystem system = SystemOf(m);
    const QuantumResult zero = ComputeZdo(ShippedParameters(method), system, m.positions, false);
    ASSERT_EQ(zero.error, "");
    for (int k = 0; k < 3; ++k) {
      QuantumSystem plus = system, minus = system;
      plus.field[size_t(k)] = step;
      minus.field[size_t(k)] = -step;
      const QuantumResult up = ComputeZdo(ShippedParameters(method), plus, m.positions, false);
      const QuantumResult down = ComputeZdo(ShippedParameters(method), minus, m.positions, false);
      const double slope = (up.energy - down.energy) / kKcalPerHartree / (2 * step);
      EXPECT_NEAR(slope, -zero.dipole[size_t(k)] / kDebyePerAu, 1e-5) << MethodName(method) << " axis " << k;
      EXPECT_GT(up.dipole[size_t(k)] - down.dipole[size_t(k)], 0) << "a positive polarisability, axis " << k;
    }
    QuantumSystem inField = system;
    inField.field = {0.01, -0.02, 0.015};
    const QuantumResult q = ComputeZdo(ShippedParameters(method), inField, m.positions);
    ASSERT_EQ(q.error, "");
    const double h = 1e-4;
    for (size_t a = 0; a < m.positions.size(); ++a)
      for (int k = 0; k < 3; ++k) {
        std::vector<Vec3> p1 = m.positions, p2 = p1;
        p1[a][k] += h;
        p2[a][k] -= h;
        const double difference = (ComputeZdo(ShippedParameters(method), inField, p1, false).energy -
                                   ComputeZdo(ShippedParameters(method), inField, p2, false).energy) /
                                  (2 * h);
        EXPECT_NEAR(q.gradient[a][k], difference, 1e-3) << MethodName(method) << " atom " << a + 1 << " axis " << k;
      }
  }
}

// The SCF settings of the quantum options change the way, not the end: with
// or without the accelerator, with or without a level shift.
TEST(ZdoScf, EveryAcceleratorAndLevelShiftReachesTheSameEnergy) {
  const Molecule m = testing::Formaldehyde();
  struct Case {
    bool accelerate;
    double levelShift;
  };
  const Case cases[] = {{true, 0}, {false, 0}, {true, 3}, {false, 3}};
  for (int32_t method : {kCndo, kIndo}) {
    QuantumSystem system = SystemOf(m);
    const QuantumResult reference = ComputeZdo(ShippedParameters(method), system, m.positions, false);
    ASSERT_EQ(reference.error, "");
    for (const Case& c : cases) {
      system.accelerate = c.accelerate;
      system.levelShift = c.levelShift;
      const QuantumResult q = ComputeZdo(ShippedParameters(method), system, m.positions, false);
      ASSERT_EQ(q.error, "") << MethodName(method) << " accelerate " << c.accelerate << " shift " << c.levelShift;
      EXPECT_NEAR(q.energy, reference.energy, 1e-5)
          << MethodName(method) << " accelerate " << c.accelerate << " shift " << c.levelShift;
      EXPECT_NEAR(q.orbitals.energies[5], reference.orbitals.energies[5], 1e-5) << "the HOMO, unshifted";
    }
  }
}

// Formaldehyde, planar: the lowest excitation is n -> pi*, forbidden by
// symmetry, its triplet below it under INDO.
TEST(ZdoConfigurationInteraction, FormaldehydeHasAForbiddenLowestSingletAndIndoSplitsItsTriplet) {
  const Molecule m = testing::Formaldehyde();
  for (int32_t method : {kCndo, kIndo}) {
    const QuantumResult q = ComputeZdo(ShippedParameters(method), SystemOf(m), m.positions, false, CiWindow{3, 3, 0});
    ASSERT_EQ(q.error, "") << MethodName(method);
    ASSERT_EQ(q.excitedStates.size(), 18u) << "3 x 3 excitations, singlets and triplets";
    const ExcitedState* singlet = nullptr;
    const ExcitedState* triplet = nullptr;
    double strongest = 0;
    for (const ExcitedState& s : q.excitedStates) {
      EXPECT_GT(s.energy, 0);
      if (s.spin == 0 && !singlet) singlet = &s;
      if (s.spin == 1 && !triplet) triplet = &s;
      if (s.spin == 1) {
        EXPECT_EQ(s.oscillator, 0);
      }
      strongest = std::max(strongest, s.oscillator);
    }
    ASSERT_TRUE(singlet && triplet);
    // The n -> pi* pair splits through the one-centre exchange of the oxygen,
    // which only INDO keeps; under CNDO singlet and triplet coincide.
    if (method == kIndo) {
      EXPECT_LT(triplet->energy, singlet->energy - 0.1);
    } else {
      EXPECT_NEAR(triplet->energy, singlet->energy, 1e-9);
    }
    EXPECT_LT(singlet->oscillator, 1e-8) << "n -> pi* is forbidden, " << MethodName(method);
    EXPECT_GT(strongest, 0.01) << "some excitation is allowed, " << MethodName(method);
    for (size_t k = 1; k < q.excitedStates.size(); ++k)
      EXPECT_LE(q.excitedStates[k - 1].energy, q.excitedStates[k].energy) << "in order of energy";
    // By energy: a limit just above the smallest gap keeps one configuration,
    // the same states as a window of one orbital each.
    const double gap = q.orbitals.energies[6] - q.orbitals.energies[5];
    const QuantumResult one = ComputeZdo(ShippedParameters(method), SystemOf(m), m.positions, false,
                                         CiWindow{32767, 32767, gap + 1e-6});
    const QuantumResult window =
        ComputeZdo(ShippedParameters(method), SystemOf(m), m.positions, false, CiWindow{1, 1, 0});
    ASSERT_EQ(one.excitedStates.size(), 2u);
    ASSERT_EQ(window.excitedStates.size(), 2u);
    for (size_t k = 0; k < 2; ++k) EXPECT_NEAR(one.excitedStates[k].energy, window.excitedStates[k].energy, 1e-9);
  }
}

Job ZdoJob(int32_t method, const Molecule& m, const protocol::wire::QuantumOptionRecord& quantum) {
  Job job;
  job.calculationMethod = 1;
  job.semiEmpiricalMethod = method;
  job.quantum = quantum;
  job.methodParameters = EncodeParameters(ShippedParameters(method));
  for (size_t i = 0; i < m.elements.size(); ++i) {
    JobAtom a;
    a.number = static_cast<int32_t>(i);
    a.atomicNumber = m.elements[i];
    a.position = m.positions[i];
    a.mass = m.elements[i] == 1 ? 1.008 : 12.0;
    job.atoms.push_back(a);
  }
  return job;
}

double RecordValue(const std::array<uint8_t, 112>& record, size_t index) {
  double v;
  std::memcpy(&v, record.data() + index * 8, 8);
  return v;
}

TEST(ZdoBackEnd, AConfigurationInteractionJobSendsItsTransitionsAndBadJobsAreRefusedByName) {
  protocol::wire::QuantumOptionRecord ci;
  ci.ciKind = 1;
  ci.ciCriterion = 1;
  ci.ciOccupied = 2;
  ci.ciUnoccupied = 2;
  BackEnd b = MakeSemiEmpiricalBackEnd(-1);
  Job job = ZdoJob(kIndo, testing::Formaldehyde(), ci);
  ASSERT_EQ(b.energy->Prepare(job), "");
  QuietReporter reporter;
  const EnergyEvaluation e = b.energy->Evaluate(job.Positions(), reporter);
  ASSERT_TRUE(std::isfinite(e.totalEnergy)) << (reporter.warnings.empty() ? "" : reporter.warnings[0]);
  std::vector<std::array<uint8_t, 112>> rows;
  ASSERT_EQ(b.transitions->Transitions(job, rows), "");
  ASSERT_EQ(rows.size(), 8u);
  for (const auto& row : rows) {
    EXPECT_GT(RecordValue(row, 0), 0) << "eV";
    EXPECT_NEAR(RecordValue(row, 1) * RecordValue(row, 0), 1239.84, 0.01) << "nm";
    EXPECT_NEAR(RecordValue(row, 2) / RecordValue(row, 0), 8065.54, 0.01) << "cm-1";
  }
  OrbitalSet orbitals;
  ASSERT_EQ(b.orbitals->Orbitals(job, orbitals), "");
  EXPECT_EQ(orbitals.basisFunctions, 10) << "s and p on C and O, s on each H";

  struct Bad {
    const char* what;
    int32_t method;
    Molecule molecule;
    protocol::wire::QuantumOptionRecord quantum;
    const char* message;
  };
  protocol::wire::QuantumOptionRecord plain, uhfCi = ci, emptyWindow = ci;
  uhfCi.uhf = 1;
  protocol::wire::QuantumOptionRecord field;
  field.useElectricField = 1;
  field.fieldDirection = 3;
  field.fieldStrength = 0.01;
  emptyWindow.ciOccupied = 0;
  const Bad cases[] = {
      {"an element without CNDO parameters", kCndo, HydrogenBromide(), plain, "CNDO has no parameters for Br"},
      {"sulfur under INDO, which has no exchange integrals for it", kIndo, testing::HydrogenSulfide(), plain,
       "INDO has no one-centre exchange integrals for S (atom 1)"},
      {"odd electrons under RHF", kIndo, Methyl(), plain, "odd number of electrons (7)"},
      {"CI of an open-shell computation", kIndo, testing::Water(), uhfCi, "closed-shell (RHF)"},
      {"an empty CI window", kCndo, testing::Water(), emptyWindow, "at least one occupied"},
      {"a field under a method that does not take one", kZindoS, testing::Water(), field,
       "does not take an electric field"},
  };
  for (const Bad& c : cases) {
    BackEnd fresh = MakeSemiEmpiricalBackEnd(-1);
    EXPECT_NE(fresh.energy->Prepare(ZdoJob(c.method, c.molecule, c.quantum)).find(c.message), std::string::npos)
        << c.what;
  }

  // An SCF that cannot converge in the iterations allowed says so, and the
  // energy is not a number the drivers could take for a result.
  protocol::wire::QuantumOptionRecord short_;
  short_.scfIterations = 1;
  BackEnd stopped = MakeSemiEmpiricalBackEnd(-1);
  Job one = ZdoJob(kCndo, testing::Water(), short_);
  ASSERT_EQ(stopped.energy->Prepare(one), "");
  const EnergyEvaluation failed = stopped.energy->Evaluate(one.Positions(), reporter);
  EXPECT_FALSE(std::isfinite(failed.totalEnergy));
  ASSERT_FALSE(reporter.warnings.empty());
  EXPECT_NE(reporter.warnings.back().find("did not converge"), std::string::npos) << reporter.warnings.back();
}

}  // namespace
}  // namespace engine::se

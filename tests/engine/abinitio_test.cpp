// The ab initio back end on psi4, checked against NWChem run on the same
// geometry with the same basis written out primitive by primitive; the
// orbitals in the workbench's basis-function order; bad input refused with
// a clear reason; a whole optimisation on one worker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>

#include "engine/abinitio/abinitio_backend.h"
#include "engine/drivers/optimizers.h"
#include "engine/drivers/vibrations.h"
#include "tests/engine/abinitio_support.h"

namespace engine::abinitio {
namespace {

using testing::JobChoice;
using testing::Molecule;

// Tests the psi4 back end directly, on jobs from MakeJob and without the server's messages.
// Prepared creates a back end and prepares it for one job; a test checks the text that leaves
// before it computes, and asks for orbitals or transitions only after an evaluation or an
// optimisation has run. Energies, gradients and dipoles are held against NWChem, orbitals against
// an overlap matrix worked out here, and the rest against reference numbers or a second method.
// The back end answers in kcal/mol and Å, which the two constants convert to hartree and bohr.
constexpr double kKcal = 627.5094740631;
// One bohr in Å. A length in Å is divided by it, while a gradient per Å is multiplied by it to
// become one per bohr.
constexpr double kBohr = 0.529177210903;

bool Psi4Missing() { return testing::Which("psi4").empty(); }

// The back end is created by the member's initialiser, before the constructor's body prepares it.
// `why` is empty when the job was accepted and otherwise holds the reason, so each test looks at
// it first.
struct Prepared {
  BackEnd backEnd = MakeAbInitioBackEnd(1);
  std::string why;
  explicit Prepared(const Job& job) { why = backEnd.energy->Prepare(job); }
};

struct OracleCase {
  const char* name;
  Molecule (*molecule)();
  const char* basis;
  JobChoice choice;
  const char* xc;
  // This and the next two are the largest differences allowed, not expected values. A value of -1
  // leaves the comparison out, as for MP2, where NWChem is asked for the energy alone.
  double energy;     // hartree
  double gradient;   // hartree/bohr
  double dipole;     // debye
};

TEST(AbInitio, EnergiesGradientsAndDipolesAgreeWithNwchem) {
  if (Psi4Missing() || testing::Which("nwchem").empty()) GTEST_SKIP() << "psi4 or nwchem is not installed";
  JobChoice rhf;
  JobChoice cartesian;
  cartesian.fiveD = false;
  JobChoice radical;
  radical.uhf = true;
  radical.multiplicity = 2;
  JobChoice b3lyp;
  b3lyp.method = 3;
  b3lyp.exchange = 8;
  JobChoice mp2;
  mp2.mp2 = true;
  // B3LYP gets wider limits than the others: each program integrates the functional on a grid of
  // its own, and the grids differ.
  const OracleCase cases[] = {
      {"water RHF 6-31G* five d", testing::Water, "6-31gs.bas", rhf, "", 2e-7, 2e-6, 2e-4},
      {"water RHF 6-31G* six d", testing::Water, "6-31gs.bas", cartesian, "", 2e-7, 2e-6, 2e-4},
      {"formaldehyde RHF 3-21G", testing::Formaldehyde, "3-21g.bas", rhf, "", 2e-7, 2e-6, 2e-4},
      {"methyl radical UHF 6-31G*", testing::Methyl, "6-31gs.bas", radical, "", 2e-7, 2e-6, 2e-4},
      {"water B3LYP 6-31G*", testing::Water, "6-31gs.bas", b3lyp, "b3lyp", 5e-5, 2e-4, 5e-3},
      {"water MP2 6-31G*", testing::Water, "6-31gs.bas", mp2, "", 2e-7, -1, -1},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Molecule m = c.molecule();
    Job job = testing::MakeJob(m, c.basis, c.choice);
    // A single point computes its gradient only when asked to.
    job.abInitio->calculateGradient = c.gradient > 0 ? 1 : 0;
    Prepared p(job);
    ASSERT_EQ(p.why, "");
    RunReporter reporter;
    EnergyEvaluation e = p.backEnd.energy->Evaluate(job.Positions(), reporter);
    // A failed evaluation is marked by an energy that is not finite; the reason has to be asked
    // for separately.
    ASSERT_TRUE(std::isfinite(e.totalEnergy)) << static_cast<AbInitioEnergyModel&>(*p.backEnd.energy).lastError();
    testing::OracleResult o = testing::RunNwchem(m, c.basis, c.choice, c.xc);
    // Shows at most the last 3,000 characters of NWChem's output when no energy was found.
    ASSERT_TRUE(o.ran) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
    EXPECT_NEAR(e.totalEnergy / kKcal, o.energy, c.energy);
    if (c.choice.mp2) {
      EXPECT_LT(e.mp2Energy, -0.1 * kKcal);  // the correlation energy of water is about -0.2 hartree
      // The total is the SCF energy plus the MP2 correlation energy, so their difference has to
      // give the latter back.
      EXPECT_NEAR(e.totalEnergy - e.scfEnergy, e.mp2Energy, 1e-6);
    }
    // The nuclear and electronic parts add up to the SCF energy, not the total; for MP2 the two
    // differ by the correlation energy.
    EXPECT_NEAR(e.nuclearEnergy + e.electronicEnergy, e.scfEnergy, 1e-6);
    if (c.gradient > 0) {
      // Has to hold before the loop below indexes three values per atom. There, one hartree/bohr
      // corresponds to about 1,186 kcal/mol per Å.
      ASSERT_EQ(o.gradient.size(), 3 * m.z.size());
      for (size_t i = 0; i < m.z.size(); ++i)
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(e.gradient[i][k] * kBohr / kKcal, o.gradient[3 * i + k], c.gradient) << "atom " << i << " axis " << k;
    }
    if (c.dipole > 0)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(e.dipole[k], o.dipole[k], c.dipole) << "axis " << k;
    // Charges sum to the total charge; a radical's spin populations to its unpaired electrons.
    double charge = 0, spin = 0;
    for (size_t i = 0; i < m.z.size(); ++i) charge += e.charges[i], spin += e.spinPopulations[i];
    EXPECT_NEAR(charge, c.choice.charge, 1e-6);
    // Multiplicity less one is the number of unpaired electrons: 0 for the closed shells, 1 for
    // the methyl radical.
    EXPECT_NEAR(spin, c.choice.multiplicity - 1, 1e-6);
  }
}

// ---- The orbitals in the workbench's order ---------------------------------------------------

double DoubleFactorial(int n) {
  // 5 gives 5 * 3 = 15. For 1, 0 and -1 the loop does not run and the result is 1; Axis needs this
  // for -1, its argument when both powers are 0.
  double r = 1;
  for (int k = n; k > 1; k -= 2) r *= k;
  return r;
}

double Binomial(int n, int k) {
  // Multiplies and divides in turn: for 4 over 2 the steps give 3 / 1 = 3, then 3 * 4 / 2 = 6.
  // With k = 0 the result is 1.
  double r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

// <x^i e^{-a(x-A)^2} | x^j e^{-b(x-B)^2}> along one axis, without the
// Gaussian product's prefactor.
double Axis(int i, int j, double a, double b, double A, double B) {
  // The product of two Gaussians is a Gaussian with exponent p centred at P. Both powers are
  // expanded about P, which leaves a sum of plain moments.
  double p = a + b, P = (a * A + b * B) / p;
  double sum = 0;
  for (int k = 0; k <= i; ++k)
    for (int l = 0; l <= j; ++l) {
      int n = k + l;
      // Odd powers about P integrate to zero by symmetry. An even n gives (n-1)!! / (2p)^(n/2)
      // times the root of pi/p: for i = j = 1, a = b = 1 and one centre, 1/4 * 1.2533 = 0.3133.
      if (n % 2) continue;
      sum += Binomial(i, k) * Binomial(j, l) * std::pow(P - A, i - k) * std::pow(P - B, j - l) * DoubleFactorial(n - 1) /
             std::pow(2 * p, n / 2);
    }
  return sum * std::sqrt(std::numbers::pi / p);
}

// The overlap matrix of a layout's functions from their terms and shells.
std::vector<double> Overlap(const protocol::wire::BasisLayout& layout, const std::vector<Vec3>& centresBohr) {
  // Centres must be in bohr, to match the unit of the exponents. No function is normalised here:
  // the shells' coefficients and the terms' factors have to bring that with them, so a wrong one
  // shows up in the test below.
  const size_t b = layout.functions.size();
  std::vector<double> s(b * b, 0);
  for (size_t f = 0; f < b; ++f) {
    for (size_t g = 0; g < b; ++g) {
      const auto& F = layout.functions[f];
      const auto& G = layout.functions[g];
      const auto& sf = layout.shells[size_t(F.shell)];
      const auto& sg = layout.shells[size_t(G.shell)];
      const Vec3& A = centresBohr[size_t(F.atom)];
      const Vec3& B = centresBohr[size_t(G.atom)];
      double sum = 0;
      for (size_t i = 0; i < sf.exponents.size(); ++i)
        for (size_t j = 0; j < sg.exponents.size(); ++j) {
          double a = sf.exponents[i], bb = sg.exponents[j];
          double d2 = 0;
          for (int k = 0; k < 3; ++k) d2 += (A[k] - B[k]) * (A[k] - B[k]);
          // The prefactor Axis leaves out: exp(-ab/(a+b) d²), with 1, 1 and d² = 2 giving exp(-1),
          // about 0.368. It does not depend on the powers, so it is worked out once per pair of
          // primitives.
          double pre = std::exp(-a * bb / (a + bb) * d2) * sf.coefficients[i] * sg.coefficients[j];
          for (const auto& tf : F.terms)
            for (const auto& tg : G.terms) {
              // A function may be a sum of several Cartesian terms, so each pair of terms adds its
              // product of three one-axis integrals.
              double v = tf.factor * tg.factor * pre;
              for (int k = 0; k < 3; ++k) v *= Axis(tf.powers[size_t(k)], tg.powers[size_t(k)], a, bb, A[k], B[k]);
              sum += v;
            }
        }
      s[f * b + g] = sum;
    }
  }
  return s;
}

// With coefficients C in rows and the overlap matrix S, C S Cᵀ must be the unit matrix. S is built
// from the layout's functions in their order, so coefficients in another order or with another
// normalisation would miss it.
TEST(AbInitio, OrbitalsAreOrthonormalInTheWorkbenchBasisOrder) {
  if (Psi4Missing()) GTEST_SKIP() << "psi4 is not installed";
  JobChoice five, six, open;
  six.fiveD = false;
  open.uhf = true;
  open.multiplicity = 2;
  const struct {
    const char* name;
    Molecule (*molecule)();
    JobChoice choice;
  } cases[] = {{"five d", testing::Formaldehyde, five}, {"six d", testing::Formaldehyde, six},
               {"unrestricted", testing::Methyl, open}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Molecule m = c.molecule();
    Job job = testing::MakeJob(m, "6-31gs.bas", c.choice);
    Prepared p(job);
    ASSERT_EQ(p.why, "");
    RunReporter reporter;
    // The orbitals asked for next belong to this evaluation, so it has to run first and succeed.
    ASSERT_TRUE(std::isfinite(p.backEnd.energy->Evaluate(job.Positions(), reporter).totalEnergy));
    OrbitalSet orbitals;
    ASSERT_EQ(p.backEnd.orbitals->Orbitals(job, orbitals), "");
    std::string why;
    auto upload = DecodeBasisUpload(job.methodParameters, &why);
    ASSERT_TRUE(upload) << why;
    // Builds the layout from the same job and upload the back end was given, so its functions are
    // those the coefficients should refer to.
    auto system = BuildAbInitioSystem(job, upload->blocks, DefaultQuantumAtoms(job, upload->blocks), &why);
    ASSERT_TRUE(system) << why;
    const size_t b = size_t(system->layout.Count());
    ASSERT_EQ(size_t(orbitals.basisFunctions), b);
    // An unrestricted run returns two sets of orbitals, alpha first and then beta, each with b
    // energies and b x b coefficients.
    const size_t spins = c.choice.uhf ? 2 : 1;
    ASSERT_EQ(orbitals.coefficients.size(), spins * b * b);
    ASSERT_EQ(orbitals.energies.size(), spins * b);
    std::vector<Vec3> bohr;
    for (const Vec3& r : m.xyz) bohr.push_back({r[0] / kBohr, r[1] / kBohr, r[2] / kBohr});
    std::vector<double> s = Overlap(system->layout, bohr);
    double worst = 0;
    for (size_t spin = 0; spin < spins; ++spin) {
      const double* c0 = orbitals.coefficients.data() + spin * b * b;
      for (size_t i = 0; i < b; ++i)
        for (size_t j = 0; j < b; ++j) {
          // The overlap of orbitals i and j, wanted as 1 on the diagonal and 0 elsewhere. Orbital
          // i is row i of its spin's matrix.
          double v = 0;
          for (size_t f = 0; f < b; ++f)
            for (size_t g = 0; g < b; ++g) v += c0[i * b + f] * s[f * b + g] * c0[j * b + g];
          worst = std::max(worst, std::abs(v - (i == j ? 1.0 : 0.0)));
        }
    }
    EXPECT_LT(worst, 1e-6);
    // Energies rise within each spin, in eV; occupancies count the electrons,
    // beta ones negated.
    double alpha = 0, beta = 0;
    // With beta counted negative, alpha - beta is the number of electrons and alpha + beta the
    // number unpaired: methyl gives 5 and -4, so 9 and 1. In a restricted run formaldehyde's 16
    // electrons all land in alpha.
    for (size_t k = 0; k < orbitals.occupancies.size(); ++k) {
      double o = orbitals.occupancies[k];
      (o >= 0 ? alpha : beta) += o;
    }
    double electrons = 0;
    for (int32_t z : m.z) electrons += z;
    EXPECT_DOUBLE_EQ(alpha - beta, electrons);
    if (c.choice.uhf) EXPECT_DOUBLE_EQ(alpha + beta, 1.0);
    EXPECT_LT(orbitals.energies[0], -200.0);  // a carbon or oxygen 1s, about -300 to -560 eV
  }
}

// ---- Bad input -------------------------------------------------------------------------------

TEST(AbInitio, RefusesBadInputWithAReason) {
  if (Psi4Missing()) GTEST_SKIP() << "psi4 is not installed";
  // Each case spoils a water job that is otherwise good and names a piece of text the reason must
  // contain. `atEvaluation` marks a fault that Prepare cannot see and that comes out only in the
  // computation.
  const struct {
    const char* name;
    std::function<void(Job&)> spoil;
    const char* says;
    bool atEvaluation;
  } cases[] = {
      {"element without functions",
       [](Job& j) { j.atoms[1].atomicNumber = 17; },
       "functions for element 17", false},
      {"charge and multiplicity", [](Job& j) { j.quantum->multiplicity = 2; }, "impossible", false},
      {"more electrons taken than there are", [](Job& j) { j.quantum->totalCharge = 11; }, "impossible", false},
      {"open shell functional without UHF",
       [](Job& j) {
         // A triplet with the restricted form that JobChoice sets by default.
         j.calculationMethod = 3;
         j.quantum->multiplicity = 3;
       },
       "unrestricted", false},
      {"unknown functional",
       [](Job& j) {
         j.calculationMethod = 3;
         j.quantum->exchangeFunctional = 99;
       },
       "exchange functional 99", false},
      {"no basis sets", [](Job& j) { j.methodParameters.clear(); }, "no basis sets", false},
      {"SCF does not converge",
       [](Job& j) {
         // Two iterations cannot reach 1e-12, so the job is well formed and fails only once it is
         // run.
         j.quantum->scfIterations = 2;
         j.abInitio->scfConvergence = 1e-12;
       },
       "did not converge", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = testing::MakeJob(testing::Water(), "sto-3g.bas", JobChoice{});
    // Applied after MakeJob has built the upload for hydrogen and oxygen, so turning an atom into
    // element 17 leaves it without functions. Water's ten electrons rule out a doublet, which
    // needs an odd number, and a charge of 11.
    c.spoil(job);
    Prepared p(job);
    std::string said = p.why;
    if (c.atEvaluation) {
      // Prepare has to accept this job; otherwise its text would be taken for the failure the
      // evaluation should give.
      ASSERT_EQ(said, "");
      RunReporter reporter;
      EnergyEvaluation e = p.backEnd.energy->Evaluate(job.Positions(), reporter);
      EXPECT_FALSE(std::isfinite(e.totalEnergy));
      said = static_cast<AbInitioEnergyModel&>(*p.backEnd.energy).lastError();
    }
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

TEST(AbInitio, SaysWhenPsi4IsMissing) {
  const char* old = std::getenv("PATH");
  // A copy, because the pointer from getenv may not hold once setenv has changed the variable.
  std::string saved = old ? old : "";
  testing::ScratchFolder empty;
  // An empty folder as the whole PATH hides psi4 even where it is installed, so this test needs no
  // skip. The old value goes back as soon as Prepare has returned, before anything is checked, for
  // the tests that follow.
  setenv("PATH", empty.path.c_str(), 1);
  Job job = testing::MakeJob(testing::Water(), "sto-3g.bas", JobChoice{});
  Prepared p(job);
  setenv("PATH", saved.c_str(), 1);
  EXPECT_NE(p.why.find("psi4 is not installed"), std::string::npos) << p.why;
}

// ---- Runs --------------------------------------------------------------------------------------

struct Counting : RunReporter {};

TEST(AbInitio, OptimisesOnOneWorkerToTheMinimum) {
  if (Psi4Missing()) GTEST_SKIP() << "psi4 is not installed";
  Molecule m = testing::Water();
  // Takes one O-H bond from 0.958 to 1.022 Å and leaves the other, so the optimiser also has to
  // bring back the symmetry.
  m.xyz[1][1] += 0.08;  // a stretched bond
  Job job = testing::MakeJob(m, "sto-3g.bas", JobChoice{});
  job.run.calculationType = 1;
  job.run.optimizer = 2;
  job.run.maxCycles = 100;
  job.run.rmsGradient = 0.05;
  Prepared p(job);
  ASSERT_EQ(p.why, "");
  Counting reporter;
  std::vector<RunStep> steps;
  // The sink collects the steps in order, so the first holds the starting energy and the last the
  // end of the run.
  std::string why = p.backEnd.optimization->Optimize(*p.backEnd.energy, job, reporter,
                                                       [&](const RunStep& s) { steps.push_back(s); });
  ASSERT_EQ(why, "");
  ASSERT_FALSE(steps.empty());
  const RunStep& last = steps.back();
  EXPECT_TRUE(last.finished);
  EXPECT_TRUE(last.converged);
  EXPECT_LT(last.energy.totalEnergy, steps.front().energy.totalEnergy);
  // The STO-3G minimum of water: O-H 0.989 Å, angle 100.0 degrees.
  auto distance = [&](int a, int b) {
    // Measured on the last step's positions; both bonds have to come out at the same length.
    double d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += std::pow(last.positions[a][k] - last.positions[b][k], 2);
    return std::sqrt(d2);
  };
  EXPECT_NEAR(distance(0, 1), 0.989, 0.01);
  EXPECT_NEAR(distance(0, 2), 0.989, 0.01);
  // The orbitals of the final geometry are there to send.
  OrbitalSet orbitals;
  EXPECT_EQ(p.backEnd.orbitals->Orbitals(job, orbitals), "");
}

// The worker process this test process started (its command line names the
// worker script), or 0.
pid_t OurWorker() {
  // Walks the process table, whose numeric folder names are process ids. The first child of this
  // process with the worker's script on its command line is returned.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself contain spaces or brackets, so the
    // fields are counted from the last closing one. In "4711 (python3) S 4700" reading starts at S
    // and gives the parent 4700. A process that ended meanwhile leaves an empty line and is passed
    // over.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != ::getpid()) continue;
    std::ifstream cmd(entry.path() / "cmdline");
    // The arguments are separated by zero bytes, so the file is read by iterators into a string,
    // in which find looks past them.
    std::string words((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    if (words.find("abinitio-worker") != std::string::npos) return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// A worker killed during a run: each kind of run says that the worker
// process ended and by which signal, not that the atoms overlap.
TEST(AbInitio, AKilledWorkerIsNamedWithItsSignal) {
  if (Psi4Missing()) GTEST_SKIP() << "psi4 is not installed";
  struct Case {
    const char* run;
    int signal;
    const char* said;
  };
  const Case cases[] = {
      {"optimisation", SIGKILL, "by signal 9 (SIGKILL)"},
      {"dynamics", SIGSEGV, "by signal 11 (SIGSEGV)"},
      {"single point", SIGTERM, "by signal 15 (SIGTERM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    Job job = testing::MakeJob(testing::Water(), "sto-3g.bas", JobChoice{});
    const std::string run = c.run;
    // One loop serves the three kinds of run, so the settings of each are filled in and this picks
    // the one that counts. The dynamics would take 0.01 / 0.001 = 10 steps.
    job.run.calculationType = run == "optimisation" ? 1 : run == "dynamics" ? 2 : 0;
    job.run.optimizer = 2;
    job.run.maxCycles = 50;
    job.run.rmsGradient = 0.05;
    job.run.heatTime = 0;
    job.run.coolTime = 0;
    job.run.runTime = 0.01;
    job.run.timeStep = 0.001;
    job.run.dataFrequency = 1;
    Prepared p(job);
    ASSERT_EQ(p.why, "");
    // Looked for after Prepare, which starts the worker, and killed before the run begins, so the
    // first evaluation of the run meets the dead process.
    const pid_t worker = OurWorker();
    // Also keeps a 0 away from kill, which would send the signal to the test's own process group.
    ASSERT_GT(worker, 0) << "no worker was started";
    ASSERT_EQ(::kill(worker, c.signal), 0);
    Counting reporter;
    std::string why;
    const StepSink sink = [](const RunStep&) {};
    if (run == "optimisation") {
      why = p.backEnd.optimization->Optimize(*p.backEnd.energy, job, reporter, sink);
    } else if (run == "dynamics") {
      why = p.backEnd.dynamics->Simulate(*p.backEnd.energy, job, reporter, sink);
    } else {
      EnergyEvaluation e = p.backEnd.energy->Evaluate(job.Positions(), reporter);
      EXPECT_FALSE(std::isfinite(e.totalEnergy));
      // Evaluate returns no text, only an energy that is not finite, so the reason is fetched
      // here; the optimiser and the dynamics return it themselves.
      why = p.backEnd.energy->LastFailure();
    }
    EXPECT_NE(why.find("the psi4 worker process ended"), std::string::npos) << why;
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
    EXPECT_EQ(why.find("overlap"), std::string::npos) << why;
  }
}

// Computes the same vibrations twice with one prepared energy model: by the back end's own method
// and by the driver that takes finite differences.
TEST(AbInitio, AnalyticAndFiniteDifferenceVibrationsAgree) {
  if (Psi4Missing()) GTEST_SKIP() << "psi4 is not installed";
  // Near the STO-3G minimum of water.
  Molecule m{{8, 1, 1}, {{0, 0, 0.0}, {0, 0.7576, 0.6357}, {0, -0.7576, 0.6357}}};
  Job job = testing::MakeJob(m, "sto-3g.bas", JobChoice{});
  job.run.calculationType = 4;
  Prepared p(job);
  ASSERT_EQ(p.why, "");
  RunReporter reporter;
  std::vector<NormalMode> analytic, differences;
  ASSERT_EQ(p.backEnd.vibrations->Vibrations(*p.backEnd.energy, job, reporter, analytic), "");
  drivers::FiniteDifferenceVibrations fd;
  ASSERT_EQ(fd.Vibrations(*p.backEnd.energy, job, reporter, differences), "");
  // Three atoms have 3 * 3 - 6 = 3 vibrations once translations and rotations are taken out.
  ASSERT_EQ(analytic.size(), 3u);
  ASSERT_EQ(differences.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(analytic[k].frequency, differences[k].frequency, 3.0) << "mode " << k;
    // Allows 5 % and a fixed 0.5 on top, so a weak mode is not held to a vanishing limit: an
    // intensity of 10 may differ by 1.
    EXPECT_NEAR(analytic[k].intensity, differences[k].intensity, 0.05 * differences[k].intensity + 0.5) << "mode " << k;
  }
  // Water's STO-3G bend lies near 2170 cm^-1, its stretches above 4100.
  EXPECT_NEAR(analytic[0].frequency, 2170, 40);
  // The modes come in rising order, with the bend first and the higher stretch last.
  EXPECT_GT(analytic[2].frequency, 4100);
}

TEST(AbInitio, SinglesGiveExcitationsWithTheirStrengths) {
  if (Psi4Missing()) GTEST_SKIP() << "psi4 is not installed";
  JobChoice cis;
  cis.ciKind = 1;
  Job job = testing::MakeJob(testing::Formaldehyde(), "3-21g.bas", cis);
  // A window of the 4 highest occupied and 4 lowest empty orbitals, which gives 16 single
  // excitations, each as a singlet and as a triplet.
  job.quantum->ciCriterion = 1;  // by orbitals
  job.quantum->ciOccupied = 4;
  job.quantum->ciUnoccupied = 4;
  Prepared p(job);
  ASSERT_EQ(p.why, "");
  RunReporter reporter;
  ASSERT_TRUE(std::isfinite(p.backEnd.energy->Evaluate(job.Positions(), reporter).totalEnergy));
  std::vector<std::array<uint8_t, 112>> rows;
  ASSERT_EQ(p.backEnd.transitions->Transitions(job, rows), "");
  ASSERT_EQ(rows.size(), 2u * 16u);  // singlets and triplets of a 4 x 4 window
  // Reads the k-th of a row's 14 doubles. This test uses 0 for the energy in eV, 1 for the
  // wavelength in nm, 3 for the spin and 5 for the oscillator strength.
  auto field = [](const std::array<uint8_t, 112>& row, int k) {
    double v;
    std::memcpy(&v, row.data() + 8 * k, 8);
    return v;
  };
  double previous = 0, strongest = 0;
  bool sawTriplet = false;
  for (const auto& row : rows) {
    double ev = field(row, 0), nm = field(row, 1), spin = field(row, 3), f = field(row, 5);
    EXPECT_GE(ev, previous);
    previous = ev;
    // Energy times wavelength is constant: 4.5 eV belongs to 275.52 nm.
    EXPECT_NEAR(nm, 1239.84198 / ev, 1e-3);
    EXPECT_TRUE(spin == 0 || spin == 1);
    if (spin == 1) {
      sawTriplet = true;
      // Exactly zero: a transition from the singlet ground state to a triplet is forbidden by
      // spin.
      EXPECT_EQ(f, 0);
    }
    strongest = std::max(strongest, f);
  }
  EXPECT_TRUE(sawTriplet);
  EXPECT_GT(strongest, 0.01);
  // The lowest singlet is formaldehyde's dark n -> pi* state, near 4.5 eV.
  for (const auto& row : rows) {
    // The rows rise in energy, so the first one that is not a triplet is the lowest singlet, and
    // the loop ends there.
    if (field(row, 3) != 0) continue;
    EXPECT_NEAR(field(row, 0), 4.5, 0.8);
    EXPECT_LT(field(row, 5), 1e-6);
    break;
  }

  // By energy: every excitation of the whole space, the states up to the
  // maximum kept; the window's lowest state is among them.
  Job byEnergy = job;
  // Changed on a copy with a back end of its own, so the rows of the first run stay as they are
  // for the comparison at the end.
  byEnergy.quantum->ciCriterion = 0;
  byEnergy.quantum->ciExcitationEnergy = 12;
  Prepared q(byEnergy);
  ASSERT_EQ(q.why, "");
  ASSERT_TRUE(std::isfinite(q.backEnd.energy->Evaluate(byEnergy.Positions(), reporter).totalEnergy));
  std::vector<std::array<uint8_t, 112>> limited;
  ASSERT_EQ(q.backEnd.transitions->Transitions(byEnergy, limited), "");
  ASSERT_FALSE(limited.empty());
  for (const auto& row : limited) EXPECT_LE(field(row, 0), 12.0 + 1e-9);
  // The window's excitations are a part of the full space, and enlarging the space can only lower
  // the lowest state or leave it; the small margin is for rounding.
  EXPECT_LE(field(limited[0], 0), field(rows[0], 0) + 1e-9) << "a larger space reaches at least as low";
}

}  // namespace
}  // namespace engine::abinitio

namespace engine::abinitio {
namespace {

TEST(AbInitio, SpinDensityAtTheNucleusOfTheHydrogenAtom) {
  if (Psi4Missing()) GTEST_SKIP() << "psi4 is not installed";
  // The exact value is 1/pi bohr^-3; Gaussians miss the cusp, and psi4's own
  // 6-311G functions, evaluated at the nucleus, give 0.2874437.
  JobChoice open;
  open.uhf = true;
  open.multiplicity = 2;
  // The atom sits away from the origin, so a density evaluated at the origin instead of at the
  // nucleus would give another value.
  Molecule atom{{1}, {{0.3, -0.2, 0.1}}};
  Job job = testing::MakeJob(atom, "6-311g.bas", open);
  Prepared p(job);
  ASSERT_EQ(p.why, "");
  RunReporter reporter;
  EnergyEvaluation e = p.backEnd.energy->Evaluate(job.Positions(), reporter);
  ASSERT_EQ(e.spinCouplings.size(), 1u);
  EXPECT_NEAR(e.spinCouplings[0], 0.2874437, 1e-6);
  // 1/pi is about 0.3183. Gaussians are flat at the nucleus where the true function has a cusp, so
  // the computed value has to stay below it.
  EXPECT_LT(e.spinCouplings[0], 1 / std::numbers::pi);
  // The single electron is unpaired and there is no other atom to share it, so its whole spin
  // belongs here.
  EXPECT_NEAR(e.spinPopulations[0], 1.0, 1e-9);
  EXPECT_NEAR(e.totalEnergy / kKcal, -0.49981, 2e-4);  // 6-311G's hydrogen atom
}

}  // namespace
}  // namespace engine::abinitio

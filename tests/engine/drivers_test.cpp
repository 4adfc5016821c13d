// The shared drivers: the optimisers on an analytic function and a small
// molecule, the vibrations of cases with known frequencies and intensities,
// and dynamics that keep their energy, follow their bath and stop with a
// message instead of numbers that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/drivers/dynamics.h"
#include "engine/drivers/optimizers.h"
#include "engine/drivers/vibrations.h"
#include "engine/mm/mm_backend.h"
#include "engine/mm/mm_dynamics.h"
#include "mm_test_support.h"

namespace engine::drivers {
namespace {

using mm::testing::AddEntry;
using mm::testing::Atom;
using mm::testing::MakeParameters;
using mm::testing::SetAtomVdw;

using mm::testing::kPi;

// Per atom a bent valley: (x - 1)² + 10 (y - x²)² + 0.5 (z + 2)², lowest at (1, 1, -2).
class Valley : public EnergyModel {
 public:
  std::string Prepare(const Job&) override { return ""; }
  EnergyEvaluation Evaluate(const std::vector<Vec3>& p, RunReporter&) override {
    EnergyEvaluation e;
    e.gradient.resize(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      const double x = p[i][0], y = p[i][1], z = p[i][2];
      e.totalEnergy += (x - 1) * (x - 1) + 10 * (y - x * x) * (y - x * x) + 0.5 * (z + 2) * (z + 2);
      e.gradient[i] = {2 * (x - 1) - 40 * x * (y - x * x), 20 * (y - x * x), z + 2};
    }
    return e;
  }
};

// The molecular-mechanics model of a parameter set and atoms, as a back end's energy role.
class MmEnergy : public EnergyModel {
 public:
  MmEnergy(const mm::ParameterFile& p, const std::vector<mm::MmAtom>& atoms, mm::MmOptions o = {}) {
    std::string error;
    model_ = mm::MmModel::Build(p, atoms, o, {}, &error);
    EXPECT_TRUE(model_) << error;
  }
  explicit MmEnergy(std::unique_ptr<mm::MmModel> m) : model_(std::move(m)) {}
  std::string Prepare(const Job&) override { return ""; }
  EnergyEvaluation Evaluate(const std::vector<Vec3>& p, RunReporter&) override {
    EnergyEvaluation e;
    std::vector<double> xyz, g;
    for (const Vec3& v : p) xyz.insert(xyz.end(), v.begin(), v.end());
    mm::TermEnergies t{};
    std::string error;
    ++evaluations;
    if (!model_->Evaluate(xyz, &e.totalEnergy, &g, &t, &error)) {
      e.totalEnergy = std::numeric_limits<double>::infinity();
      e.gradient.assign(p.size(), Vec3{0, 0, 0});
      return e;
    }
    for (size_t i = 0; i < p.size(); ++i) {
      e.gradient.push_back({g[3 * i], g[3 * i + 1], g[3 * i + 2]});
      for (int k = 0; k < 3; ++k) e.dipole[k] += model_->charges()[i] * p[i][k] * 4.80320;
    }
    return e;
  }
  std::unique_ptr<EnergyModel> Replicate(int threads) override {
    ++replicas;
    return std::make_unique<MmEnergy>(model_->Clone(threads));
  }
  std::unique_ptr<mm::MmModel> model_;
  int evaluations = 0;
  int replicas = 0;
};

Job JobOf(const std::vector<mm::MmAtom>& atoms, const mm::ParameterFile& p) {
  Job job;
  for (size_t i = 0; i < atoms.size(); ++i) {
    JobAtom a;
    a.number = static_cast<int32_t>(i);
    a.typeIndex = atoms[i].type;
    a.position = atoms[i].position;
    a.neighbours = atoms[i].neighbours;
    a.charge = atoms[i].charge;
    a.mass = p.masses[atoms[i].type];
    a.fixed = atoms[i].fixed;
    job.atoms.push_back(a);
  }
  return job;
}

// The branched molecule of the energy tests, without its improper and hydrogen bond.
struct Molecule : mm::testing::BranchedMolecule {
  Molecule() : BranchedMolecule(false, false) {}
};

struct Recorder {
  std::vector<RunStep> steps;
  StepSink sink() {
    return [this](const RunStep& s) { steps.push_back(s); };
  }
};

TEST(Optimizers, EachReachesTheValleyFloorAndReportsAsAsked) {
  const OptimizerKind kinds[] = {OptimizerKind::SteepestDescent, OptimizerKind::FletcherReeves,
                                 OptimizerKind::PolakRibiere, OptimizerKind::BlockNewtonRaphson};
  for (OptimizerKind kind : kinds) {
    Valley valley;
    RunReporter reporter;
    Recorder rec;
    OptimizeSettings s;
    s.kind = kind;
    s.maxCycles = 20000;
    s.rmsGradient = 1e-4;
    s.reportEvery = 5;
    const std::vector<bool> moving = {true, true, false};
    const std::vector<Vec3> start = {{-1.2, 1, 0}, {0.5, -0.5, 1}, {3, 3, 3}};
    ASSERT_EQ(Minimize(valley, start, moving, s, reporter, rec.sink()), "") << int(kind);
    ASSERT_FALSE(rec.steps.empty());
    const RunStep& last = rec.steps.back();
    EXPECT_TRUE(last.finished && last.converged) << int(kind);
    for (size_t k = 0; k + 1 < rec.steps.size(); ++k) {
      EXPECT_EQ(rec.steps[k].cycle % 5, 0) << int(kind);
      EXPECT_FALSE(rec.steps[k].finished);
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(last.positions[i][0], 1, 2e-3) << int(kind);
      EXPECT_NEAR(last.positions[i][1], 1, 4e-3) << int(kind);
      EXPECT_NEAR(last.positions[i][2], -2, 1e-3) << int(kind);
    }
    EXPECT_EQ(last.positions[2], (Vec3{3, 3, 3})) << "a fixed atom moved";
    EXPECT_LE(MovingRmsGradient(last.energy.gradient, moving), 1e-4);
  }
}

TEST(Optimizers, StopAtTheCycleLimitUnconverged) {
  Valley valley;
  RunReporter reporter;
  Recorder rec;
  OptimizeSettings s;
  s.kind = OptimizerKind::SteepestDescent;
  s.maxCycles = 3;
  s.rmsGradient = 1e-8;
  ASSERT_EQ(Minimize(valley, {{-1.2, 1, 0}}, {true}, s, reporter, rec.sink()), "");
  ASSERT_EQ(rec.steps.size(), 3u);
  EXPECT_EQ(rec.steps.back().cycle, 3);
  EXPECT_TRUE(rec.steps.back().finished);
  EXPECT_FALSE(rec.steps.back().converged);
  EXPECT_LT(rec.steps.back().energy.totalEnergy, rec.steps.front().energy.totalEnergy + 1e-12);
}

TEST(Optimizers, RelaxASmallMoleculeWithEveryMethodToOneMinimum) {
  Molecule m;
  m.atoms.pop_back();  // the unbonded neighbour has shallow minima of its own
  // A minimum first, then each optimiser from a geometry pushed off it.
  auto relax = [&](int32_t kind, const std::vector<Vec3>& start, double rms, RunStep* out) {
    MmEnergy energy(m.p, m.atoms);
    Job job = JobOf(m.atoms, m.p);
    for (size_t i = 0; i < start.size(); ++i) job.atoms[i].position = start[i];
    job.run.optimizer = kind;
    job.run.maxCycles = 5000;
    job.run.rmsGradient = rms;
    job.run.dataFrequency = 1000000;
    RunReporter reporter;
    Recorder rec;
    Optimizer optimizer;
    ASSERT_EQ(optimizer.Optimize(energy, job, reporter, rec.sink()), "") << kind;
    ASSERT_EQ(rec.steps.size(), 1u) << "only the last step is reported";
    EXPECT_TRUE(rec.steps.back().converged) << kind;
    EXPECT_EQ(rec.steps.back().evaluations, energy.evaluations) << kind;
    EXPECT_LE(MovingRmsGradient(rec.steps.back().energy.gradient, std::vector<bool>(start.size(), true)), rms);
    *out = rec.steps.back();
  };
  std::vector<Vec3> start;
  for (const auto& a : m.atoms) start.push_back(a.position);
  RunStep minimum;
  relax(2, start, 1e-4, &minimum);
  std::vector<Vec3> pushed = minimum.positions;
  for (size_t i = 0; i < pushed.size(); ++i) {
    for (int k = 0; k < 3; ++k) pushed[i][k] += 0.04 * std::sin(3.0 * i + k);
  }
  for (int32_t kind = 0; kind <= 3; ++kind) {
    RunStep s;
    relax(kind, pushed, 0.01, &s);
    EXPECT_NEAR(s.energy.totalEnergy, minimum.energy.totalEnergy, 1e-3) << kind;
  }
}

// Conjugate gradients with a line search that ends near the line's minimum
// find the floor of a quadratic bowl in about as many cycles as it has
// coordinates; a search that takes the first lower point wanders for hundreds.
TEST(Optimizers, ConjugateGradientsFindTheFloorOfABowlInFewCycles) {
  // Per atom an elongated, tilted bowl: a x² + b y² + c z² + d x y.
  class Bowl : public EnergyModel {
   public:
    std::string Prepare(const Job&) override { return ""; }
    EnergyEvaluation Evaluate(const std::vector<Vec3>& p, RunReporter&) override {
      EnergyEvaluation e;
      for (size_t i = 0; i < p.size(); ++i) {
        const double a = 1 + i, b = 30, c = 0.2, d = 3;
        const double x = p[i][0], y = p[i][1], z = p[i][2];
        e.totalEnergy += a * x * x + b * y * y + c * z * z + d * x * y;
        e.gradient.push_back({2 * a * x + d * y, 2 * b * y + d * x, 2 * c * z});
      }
      return e;
    }
  };
  for (OptimizerKind kind : {OptimizerKind::FletcherReeves, OptimizerKind::PolakRibiere}) {
    Bowl bowl;
    RunReporter reporter;
    Recorder rec;
    OptimizeSettings s;
    s.kind = kind;
    s.maxCycles = 1000;
    s.rmsGradient = 1e-6;
    s.maxStep = 100;
    ASSERT_EQ(Minimize(bowl, {{1, 1, 1}, {-2, 0.5, 3}}, {true, true}, s, reporter, rec.sink()), "");
    ASSERT_FALSE(rec.steps.empty());
    EXPECT_TRUE(rec.steps.back().converged) << int(kind);
    EXPECT_LE(rec.steps.back().cycle, 2 * 6) << int(kind);
  }
}

// What moves in a run: the free atoms, or the selected free atoms of a run on
// the selection. A run on the selection with nothing selected is a run on the
// whole system, as the workbench counts it; a run where nothing can move
// reports no convergence, whatever the gradient.
TEST(Optimizers, TheAtomsThatMoveAndARunWhereNoneCan) {
  struct Case {
    const char* what;
    int32_t selectionOnly;
    std::vector<int32_t> flags;
    std::vector<bool> fixed;
    std::vector<bool> moving;
  };
  const Case cases[] = {
      {"every atom", 0, {0, 8, 0}, {false, false, false}, {true, true, true}},
      {"a fixed atom", 0, {0, 0, 0}, {false, true, false}, {true, false, true}},
      {"the selection", 1, {8, 0, 8}, {false, false, true}, {true, false, false}},
      {"an empty selection", 1, {0, 0, 0}, {false, true, false}, {true, false, true}},
  };
  for (const Case& c : cases) {
    Job job;
    job.run.selectionOnly = c.selectionOnly;
    for (size_t i = 0; i < c.flags.size(); ++i) {
      JobAtom a;
      a.flags = c.flags[i];
      a.fixed = c.fixed[i];
      job.atoms.push_back(a);
    }
    EXPECT_EQ(MovingAtoms(job), c.moving) << c.what;
  }

  Valley valley;
  Job job;
  for (const Vec3& p : {Vec3{-1.2, 1, 0}, Vec3{0.5, -0.5, 1}}) {
    JobAtom a;
    a.position = p;
    a.fixed = true;
    job.atoms.push_back(a);
  }
  job.run.rmsGradient = 0.01;
  job.run.maxCycles = 100;
  RunReporter reporter;
  Recorder rec;
  Optimizer optimizer;
  ASSERT_EQ(optimizer.Optimize(valley, job, reporter, rec.sink()), "");
  ASSERT_EQ(rec.steps.size(), 1u);
  EXPECT_TRUE(rec.steps.back().finished);
  EXPECT_FALSE(rec.steps.back().converged) << "nothing moved, and the gradient is far above the limit";
}

TEST(Optimizers, RefuseAnUnknownOptimizer) {
  Valley valley;
  Job job;
  job.atoms.resize(1);
  job.run.optimizer = 5;
  RunReporter reporter;
  Recorder rec;
  Optimizer optimizer;
  EXPECT_NE(optimizer.Optimize(valley, job, reporter, rec.sink()).find("optimiser 5"), std::string::npos);
  EXPECT_TRUE(rec.steps.empty());
}

TEST(Vibrations, DiatomicFrequencyAndIntensityAsComputedByHand) {
  auto p = MakeParameters(1, {"A", "B"});
  p.masses = {1.0, 12.0, 16.0};
  AddEntry(&p, mm::kTagStretch, {1, 2}, {500, 1.2});
  std::vector<mm::MmAtom> atoms = {Atom(1, 0, 0, 0, {1}, 0.3), Atom(2, 1.2, 0, 0, {0}, -0.3)};
  MmEnergy energy(p, atoms);
  Job job = JobOf(atoms, p);
  RunReporter reporter;
  std::vector<NormalMode> modes;
  FiniteDifferenceVibrations vibrations;
  ASSERT_EQ(vibrations.Vibrations(energy, job, reporter, modes), "");
  ASSERT_EQ(modes.size(), 1u) << "a diatomic has one vibration";
  const double mu = 12.0 * 16.0 / 28.0;
  const double expected = std::sqrt(2 * 500 / mu * 4.184e26) / (2 * kPi * 2.99792458e10);
  EXPECT_NEAR(modes[0].frequency, expected, 1e-4 * expected);
  EXPECT_NEAR(modes[0].intensity, 42.2561 * std::pow(0.3 * 4.80320, 2) / mu, 1e-4 * modes[0].intensity);
  // Unit Cartesian displacement along the bond, the light atom moving more.
  const auto& d = modes[0].displacements;
  EXPECT_NEAR(d[0][0] * d[0][0] + d[1][0] * d[1][0], 1.0, 1e-9);
  EXPECT_NEAR(d[0][0] / d[1][0], -16.0 / 12.0, 1e-6);
}

TEST(Vibrations, ParallelHessianEqualsTheSerialOneAndModesAreComplete) {
  Molecule m;
  m.atoms.pop_back();  // the unbonded neighbour would make a loose complex
  MmEnergy energy(m.p, m.atoms);
  // Relax first so that every frequency is real.
  Job job = JobOf(m.atoms, m.p);
  job.run.rmsGradient = 1e-5;
  job.run.maxCycles = 5000;
  job.run.dataFrequency = 1000000;
  RunReporter reporter;
  Recorder rec;
  Optimizer optimizer;
  ASSERT_EQ(optimizer.Optimize(energy, job, reporter, rec.sink()), "");
  const std::vector<Vec3> x = rec.steps.back().positions;
  const std::vector<bool> moving(x.size(), true);
  Hessian serial, parallel;
  ASSERT_EQ(FiniteDifferenceHessian(energy, x, moving, 0.005, 1, reporter, &serial), "");
  ASSERT_EQ(FiniteDifferenceHessian(energy, x, moving, 0.005, 4, reporter, &parallel), "");
  EXPECT_EQ(energy.replicas, 3);
  ASSERT_EQ(serial.values.size(), parallel.values.size());
  for (size_t k = 0; k < serial.values.size(); ++k) EXPECT_DOUBLE_EQ(serial.values[k], parallel.values[k]);
  std::vector<double> masses;
  for (const auto& a : m.atoms) masses.push_back(m.p.masses[a.type]);
  const auto modes = NormalModes(serial, x, masses, moving);
  EXPECT_EQ(modes.size(), 3 * x.size() - 6);
  for (size_t k = 0; k < modes.size(); ++k) {
    EXPECT_GT(modes[k].frequency, 10.0) << k;
    if (k) EXPECT_LE(modes[k - 1].frequency, modes[k].frequency);
  }
  // A fixed atom takes no part: three fewer coordinates, no rigid motions left out.
  std::vector<bool> oneFixed = moving;
  oneFixed[3] = false;
  const auto pinned = NormalModes(serial, x, masses, oneFixed);
  EXPECT_EQ(pinned.size(), 3 * x.size() - 3);
  for (const NormalMode& mode : pinned) EXPECT_EQ(mode.displacements[3], (Vec3{0, 0, 0}));
}

TEST(Vibrations, ModesTravelAsCountRowsAndDisplacementPieces) {
  std::vector<AnalysedMode> modes(3);
  for (int k = 0; k < 3; ++k) {
    modes[k].frequency = 1000.0 + k;
    modes[k].intensity = 6.0 * (k + 1);
    modes[k].intensityComponents = {1.0 * (k + 1), 2.0 * (k + 1), 3.0 * (k + 1)};
    modes[k].displacements = {{0.1 * k, 0, 0}, {9, 9, 9}, {0, 0.2 * k, 0.5}};
  }
  // The middle atom is not analysed (fixed in a selection-only run): its vectors are left out.
  const auto messages = EncodeModeMessages(modes, {true, false, true}, 2);
  auto i32 = [](const std::vector<uint8_t>& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  auto f64 = [](const std::vector<uint8_t>& b, size_t at) {
    double v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
  };
  ASSERT_EQ(messages.size(), 6u) << "count, rows, then two pieces of a count and a block";
  EXPECT_EQ(messages[0].size(), 4u);
  EXPECT_EQ(i32(messages[0], 0), 3);
  ASSERT_EQ(messages[1].size(), 3u * 56);
  EXPECT_EQ(f64(messages[1], 56 + 0), 1001.0);
  EXPECT_EQ(i32(messages[1], 56 + 8), 1) << "column index";
  EXPECT_EQ(f64(messages[1], 56 + 16), 12.0);
  EXPECT_EQ(f64(messages[1], 56 + 40), 6.0) << "third intensity component";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(messages[1].data()) + 56 + 52, 4), "    ");
  EXPECT_EQ(i32(messages[2], 0), 2);
  ASSERT_EQ(messages[3].size(), 2u * 2 * 24);
  EXPECT_EQ(f64(messages[3], 48 + 0), 0.1) << "mode 2, first atom, x";
  EXPECT_EQ(f64(messages[3], 48 + 24 + 8), 0.2) << "mode 2, third atom, y";
  EXPECT_EQ(i32(messages[4], 0), 1);
  EXPECT_EQ(messages[5].size(), 1u * 2 * 24);
}

Job DynamicsJob(const Molecule& m, protocol::wire::CalculationType type) {
  Job job = JobOf(m.atoms, m.p);
  job.run.calculationType = static_cast<int32_t>(type);
  job.run.randomSeed = 7;
  job.run.heatTime = 0;
  job.run.coolTime = 0;
  job.run.dataFrequency = 10;
  return job;
}

TEST(Dynamics, ConstantEnergyRunKeepsItsTotalEnergy) {
  // Velocity Verlet keeps the total energy up to a fluctuation that shrinks
  // with the square of the time step, and does not drift.
  std::vector<double> spreads;
  for (double dt : {0.0002, 0.0001}) {
    Molecule m;
    MmEnergy energy(m.p, m.atoms);
    Job job = DynamicsJob(m, protocol::wire::CalculationType::MolecularDynamics);
    job.run.constantTemperature = 0;
    job.run.simulationTemperature = 300;
    job.run.runTime = 0.04;
    job.run.timeStep = dt;
    job.run.dataFrequency = 1;
    RunReporter reporter;
    Recorder rec;
    Dynamics dynamics;
    ASSERT_EQ(dynamics.Simulate(energy, job, reporter, rec.sink()), "");
    ASSERT_EQ(rec.steps.size(), static_cast<size_t>(std::llround(0.04 / dt)));
    EXPECT_TRUE(rec.steps.back().finished);
    EXPECT_NEAR(rec.steps.back().simulationTime, 0.04, 1e-9);
    double lo = 1e300, hi = -1e300;
    for (const RunStep& s : rec.steps) {
      lo = std::min(lo, s.energy.totalEnergy);
      hi = std::max(hi, s.energy.totalEnergy);
      EXPECT_NEAR(s.energy.totalEnergy, s.potentialEnergy + s.kineticEnergy, 1e-9);
      ASSERT_EQ(s.velocities.size(), m.atoms.size());
    }
    spreads.push_back(hi - lo);
    EXPECT_LT(hi - lo, 0.02 * rec.steps.front().kineticEnergy) << dt;
    EXPECT_GT(rec.steps.front().temperature, 100.0);
  }
  EXPECT_NEAR(spreads[0] / spreads[1], 4.0, 1.0) << "the fluctuation goes with the square of the time step";
}

// OpenMM's integrator steps the driver's own equations: the same starting
// velocities give the same trajectory (the model computes in double precision
// for a molecule this small), whatever the bath, its ramps and fixed atoms.
TEST(Dynamics, OpenMmSteppedRunFollowsTheDriversTrajectory) {
  struct Case {
    const char* name;
    int32_t constantTemperature;
    double heatTime, coolTime, startingTemperature, temperatureStep;
    int fixedAtom;  // -1 none
    int32_t dataFrequency;
  };
  const Case cases[] = {
      {"constant energy", 0, 0, 0, 0, 1, -1, 7},
      {"Berendsen bath, fixed atom", 1, 0, 0, 0, 1, 2, 10},
      {"Berendsen bath heating and cooling", 1, 0.01, 0.01, 50, 25, -1, 9},
      {"heating and cooling by rescaling alone", 0, 0.012, 0.008, 100, 40, 5, 5},
  };
  for (const Case& c : cases) {
    Molecule m;
    if (c.fixedAtom >= 0) m.atoms[c.fixedAtom].fixed = true;
    MmEnergy energy(m.p, m.atoms);
    Job job = DynamicsJob(m, protocol::wire::CalculationType::MolecularDynamics);
    job.run.constantTemperature = c.constantTemperature;
    job.run.bathRelaxationTime = 0.01;
    job.run.startingTemperature = c.startingTemperature;
    job.run.simulationTemperature = 300;
    job.run.finalTemperature = 20;
    job.run.temperatureStep = c.temperatureStep;
    job.run.heatTime = c.heatTime;
    job.run.coolTime = c.coolTime;
    job.run.runTime = 0.03;
    job.run.timeStep = 0.0005;
    job.run.dataFrequency = c.dataFrequency;
    RunReporter reporter;
    Recorder driven, stepped;
    Dynamics dynamics;
    ASSERT_EQ(dynamics.Simulate(energy, job, reporter, driven.sink()), "") << c.name;
    mm::OpenMmDynamicsStepper stepper(*energy.model_);
    ASSERT_EQ(dynamics.Simulate(energy, job, reporter, stepped.sink(), &stepper), "") << c.name;
    ASSERT_EQ(driven.steps.size(), stepped.steps.size()) << c.name;
    ASSERT_FALSE(driven.steps.empty());
    EXPECT_TRUE(stepped.steps.back().finished) << c.name;
    for (size_t k = 0; k < driven.steps.size(); ++k) {
      const RunStep &a = driven.steps[k], &b = stepped.steps[k];
      EXPECT_EQ(a.cycle, b.cycle) << c.name;
      EXPECT_NEAR(a.simulationTime, b.simulationTime, 1e-12) << c.name;
      EXPECT_NEAR(a.temperature, b.temperature, 1e-6 * std::max(1.0, a.temperature)) << c.name << " step " << a.cycle;
      EXPECT_NEAR(a.energy.totalEnergy, b.energy.totalEnergy, 1e-7 * std::max(1.0, std::fabs(a.energy.totalEnergy)))
          << c.name << " step " << a.cycle;
      for (size_t i = 0; i < a.positions.size(); ++i) {
        for (int d = 0; d < 3; ++d) {
          ASSERT_NEAR(a.positions[i][d], b.positions[i][d], 1e-8) << c.name << " step " << a.cycle << " atom " << i;
          ASSERT_NEAR(a.velocities[i][d], b.velocities[i][d], 1e-6) << c.name << " step " << a.cycle << " atom " << i;
        }
      }
      ASSERT_EQ(b.energy.gradient.size(), m.atoms.size());
    }
    if (c.fixedAtom >= 0) {
      EXPECT_EQ(stepped.steps.back().positions[c.fixedAtom], m.atoms[c.fixedAtom].position) << c.name;
    }
  }
}

TEST(Dynamics, BathHeatsTheRunToItsTemperatureAndCoolsIt) {
  // By the driver and by OpenMM's integrator (whose random kicks are its own).
  for (bool onOpenMm : {false, true}) {
    SCOPED_TRACE(onOpenMm ? "stepped by OpenMM" : "stepped by the driver");
    Molecule m;
    MmEnergy energy(m.p, m.atoms);
    Job job = DynamicsJob(m, protocol::wire::CalculationType::LangevinDynamics);
    job.run.startingTemperature = 0;
    job.run.simulationTemperature = 400;
    job.run.finalTemperature = 0;
    job.run.heatTime = 0.1;
    job.run.runTime = 1.0;
    job.run.coolTime = 0.1;
    job.run.timeStep = 0.0005;
    job.run.friction = 50;
    job.run.dataFrequency = 1;
    RunReporter reporter;
    Recorder rec;
    Dynamics dynamics;
    mm::OpenMmDynamicsStepper stepper(*energy.model_);
    ASSERT_EQ(dynamics.Simulate(energy, job, reporter, rec.sink(), onOpenMm ? &stepper : nullptr), "");
    ASSERT_EQ(rec.steps.size(), 2400u);
    double sum = 0;
    int count = 0;
    for (const RunStep& s : rec.steps) {
      if (s.simulationTime > 0.3 && s.simulationTime <= 1.1) {
        sum += s.temperature;
        ++count;
      }
    }
    EXPECT_NEAR(sum / count, 400, 80) << "average temperature of the run phase";
    EXPECT_LT(rec.steps.back().temperature, 150) << "cooled towards 0 K";
  }
}

TEST(Dynamics, MonteCarloAcceptsByTheMetropolisRuleAndKeepsFixedAtoms) {
  Molecule m;
  m.atoms[7].fixed = true;
  MmEnergy energy(m.p, m.atoms);
  Job job = DynamicsJob(m, protocol::wire::CalculationType::MonteCarlo);
  job.run.runTime = 50;     // sweeps
  job.run.timeStep = 0.05;  // largest trial move, Å
  job.run.simulationTemperature = 300;
  RunReporter reporter;
  Recorder rec;
  Dynamics dynamics;
  ASSERT_EQ(dynamics.Simulate(energy, job, reporter, rec.sink()), "");
  ASSERT_EQ(rec.steps.size(), 5u);
  const RunStep& last = rec.steps.back();
  EXPECT_GT(last.monteCarloAcceptance, 0.2);
  EXPECT_LT(last.monteCarloAcceptance, 1.0);
  EXPECT_TRUE(last.velocities.empty());
  EXPECT_EQ(last.positions[7], m.atoms[7].position);
  // At 0 K only downhill moves are taken.
  job.run.simulationTemperature = 0;
  Recorder cold;
  ASSERT_EQ(dynamics.Simulate(energy, job, reporter, cold.sink()), "");
  for (size_t k = 1; k < cold.steps.size(); ++k) {
    EXPECT_LE(cold.steps[k].potentialEnergy, cold.steps[k - 1].potentialEnergy + 1e-12);
  }
}

TEST(Dynamics, CollapsingAtomsStopTheRunWithAMessageAndNoNumberThatIsNotFinite) {
  auto p = MakeParameters(1, {"A"});
  p.masses = {1.0, 1.0};
  std::vector<mm::MmAtom> atoms = {Atom(1, 0, 0, 0, {}, 1), Atom(1, 1.0, 0, 0, {}, -1)};
  mm::MmOptions o;
  o.inverseDielectricScale = 1;
  MmEnergy energy(p, atoms, o);
  Job job = JobOf(atoms, p);
  job.run.calculationType = static_cast<int32_t>(protocol::wire::CalculationType::MolecularDynamics);
  job.run.constantTemperature = 0;
  job.run.simulationTemperature = 0;
  job.run.runTime = 1;
  job.run.timeStep = 0.001;
  RunReporter reporter;
  Dynamics dynamics;
  for (bool onOpenMm : {false, true}) {
    Recorder rec;
    mm::OpenMmDynamicsStepper stepper(*energy.model_);
    const std::string why = dynamics.Simulate(energy, job, reporter, rec.sink(), onOpenMm ? &stepper : nullptr);
    EXPECT_NE(why.find("atoms overlap"), std::string::npos) << why;
    for (const RunStep& s : rec.steps) {
      EXPECT_TRUE(std::isfinite(s.energy.totalEnergy));
      for (const Vec3& x : s.positions) EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]));
    }
  }
}

// A stop asked for during a run stepped by OpenMM ends it within a few steps.
TEST(Dynamics, OpenMmSteppedRunStopsWhenAsked) {
  struct StopAfter : RunReporter {
    int polls = 0;
    bool StopRequested() override { return ++polls > 3; }
  };
  Molecule m;
  MmEnergy energy(m.p, m.atoms);
  Job job = DynamicsJob(m, protocol::wire::CalculationType::MolecularDynamics);
  job.run.runTime = 10;  // 10,000 steps
  job.run.timeStep = 0.001;
  job.run.dataFrequency = 10000;
  StopAfter reporter;
  Recorder rec;
  Dynamics dynamics;
  mm::OpenMmDynamicsStepper stepper(*energy.model_);
  EXPECT_EQ(dynamics.Simulate(energy, job, reporter, rec.sink(), &stepper), "the run was stopped");
  EXPECT_TRUE(rec.steps.empty());
}

}  // namespace
}  // namespace engine::drivers

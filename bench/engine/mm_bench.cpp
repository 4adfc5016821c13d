// Molecular mechanics through the run's own path: the server's back end
// (MakeMolecularMechanicsBackEnd) prepares a job as the workbench sends it
// (atoms, options, the binary parameter file) and runs it: a single point,
// an optimisation and molecular dynamics, as a run does them, terms at the
// reported steps only. Each is timed in CPU time against OpenMM's standard
// forces on the same system (HarmonicBondForce, HarmonicAngleForce,
// PeriodicTorsionForce, NonbondedForce with the 1-4 pairs as exceptions),
// run in a process of its own (forked, CPU time of that process) on the CPU
// platform: label "ratio" is our CPU time / OpenMM's.
//
// Systems: chain A of 1hpv with amber94 in vacuum (no cut-off; typed and
// compiled by the workbench program from tests/data/mm/1hpv_a_amber94.pdb),
// and periodic water boxes of 3,000, 5,184 and 17,496 atoms with the switched
// cut-off (8-10 Å), whose peer switches its Lennard-Jones terms between the
// same distances and takes reaction-field electrostatics at 10 Å (OpenMM has
// no form of our switch of both terms; ours is a custom force there).
//
// Peer invocation (the child process): System with the forces above, a
// VerletIntegrator of the run's time step, Context on Platform "CPU",
// integrator.step(steps); a single point is getState(Energy | Forces); an
// optimisation LocalEnergyMinimizer::minimize(context, 10 kJ/mol/nm, cycles).
// Dynamics are timed a second time against OpenMM running our own forms (the
// model's system as built for the job with every pair term on OpenMM, custom
// pair forces where OpenMM has no standard form, the same VerletIntegrator
// and step count), label "ratio_same_form".
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <OpenMM.h>

#include "engine/backend/backend.h"
#include "engine/mm/force_field_forms.h"
#include "engine/mm/mm_backend.h"
#include "engine/mm/parameter_file.h"
#include "protocol/catalogue.h"

namespace {
std::string BinDir() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  return std::filesystem::path(path).parent_path().string();
}
}  // namespace
#define QUELMAR_BIN_DIR BinDir()
#include "tests/engine/mm_water_box.h"
#include "tests/engine/mm_workbench_support.h"

namespace {

using namespace engine;
using namespace engine::mm;
using testing::System;
using testing::WaterBox;
namespace fs = std::filesystem;

// Chain A of 1hpv as the workbench types it under amber94 and compiles it.
bool Protein(System* s, std::string* why) {
  const fs::path pdb = fs::path(BinDir()) / "../../../tests/data/mm/1hpv_a_amber94.pdb";
  if (!fs::exists(pdb)) {
    *why = "tests/data/mm/1hpv_a_amber94.pdb not found beside the build";
    return false;
  }
  char pattern[] = "/tmp/quelmar-bench-mm-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return false;
  const fs::path folder = pattern;
  const std::string script = "calculation-method = molecular-mechanics\nmolecular-mechanics-method = amber\n"
                             "use-parameter-set \"amber94\"\nfile-format = pdb\nopen-file \"" +
                             fs::canonical(pdb).string() +
                             "\"\nmenu-build-calculate-types\nmenu-setup-compile-parameter-file\n"
                             "file-format = kvn\nwrite-file \"" + (folder / "entry.kvn").string() + "\"\n";
  if (testing::RunWorkbench(folder, script) != 0) {
    *why = "the workbench did not type the entry";
    return false;
  }
  std::vector<uint8_t> par;
  for (const auto& e : fs::recursive_directory_iterator(folder / "home"))
    if (e.path().extension() == ".par") par = testing::ReadBytes(e.path());
  std::string error;
  auto parameters = ReadParameterFile(par, &error);
  if (!parameters) {
    *why = "no parameter file: " + error;
    return false;
  }
  const testing::KvnSystem entry = testing::ReadKvn(folder / "entry.kvn", *parameters, "");
  fs::remove_all(folder);
  s->name = "1hpv chain A (" + std::to_string(entry.atoms.size()) + " atoms)";
  s->parameters = *parameters;
  s->job.methodParameters = par;
  for (const protocol::wire::EngineAtomRecord& r : entry.atoms) {
    JobAtom a;
    a.number = r.atomNumber;
    a.atomicNumber = r.atomicNumber;
    a.typeIndex = r.typeIndex;
    a.charge = r.charge;
    a.position = {r.position[0], r.position[1], r.position[2]};
    a.mass = r.mass;
    for (int32_t k = 0; k < r.neighbourCount; ++k) {
      a.neighbours.push_back(r.neighbours[k] & 0xFFFF);
      a.bondOrders.push_back(r.neighbours[k] >> 16);
    }
    s->job.atoms.push_back(a);
  }
  protocol::wire::ForceFieldOptionRecord f;
  f.inverseDielectricScale = 1.0;
  f.vdw14Scale = 0.5;
  f.electrostatic14Scale = 1 / 1.2;
  s->job.forceField = f;
  return true;
}

const System& Box1k5() {
  static System s = WaterBox(8);
  return s;
}
const System& Box3k() {
  static System s = WaterBox(10);
  return s;
}
const System& Box5k() {
  static System s = WaterBox(12);
  return s;
}
const System& Box17k() {
  static System s = WaterBox(18);
  return s;
}

// ---- The peer: OpenMM's standard forces, in a process of its own ----

// The same system with OpenMM's standard forces: the model's own bonded
// forces copied over, the pair terms as one NonbondedForce.
std::unique_ptr<OpenMM::System> StandardSystem(const System& s) {
  std::string error;
  const MmOptions options = OptionsOfJob(s.job, s.parameters.kind);
  auto model = MmModel::Build(s.parameters, AtomsOfJob(s.job), options, {}, &error);
  if (!model) return nullptr;
  const auto& ours = *static_cast<const OpenMM::System*>(model->system());
  auto out = std::make_unique<OpenMM::System>();
  for (int i = 0; i < ours.getNumParticles(); ++i) out->addParticle(ours.getParticleMass(i));
  OpenMM::Vec3 a, b, c;
  ours.getDefaultPeriodicBoxVectors(a, b, c);
  out->setDefaultPeriodicBoxVectors(a, b, c);
  for (int k = 0; k < ours.getNumForces(); ++k) {
    const OpenMM::Force& f = ours.getForce(k);
    if (auto* h = dynamic_cast<const OpenMM::HarmonicBondForce*>(&f); h && f.getForceGroup() == 0) {
      auto* copy = new OpenMM::HarmonicBondForce();
      for (int i = 0; i < h->getNumBonds(); ++i) {
        int p, q;
        double r0, kb;
        h->getBondParameters(i, p, q, r0, kb);
        copy->addBond(p, q, r0, kb);
      }
      out->addForce(copy);
    } else if (auto* g = dynamic_cast<const OpenMM::HarmonicAngleForce*>(&f)) {
      auto* copy = new OpenMM::HarmonicAngleForce();
      for (int i = 0; i < g->getNumAngles(); ++i) {
        int p, q, r;
        double t0, ka;
        g->getAngleParameters(i, p, q, r, t0, ka);
        copy->addAngle(p, q, r, t0, ka);
      }
      out->addForce(copy);
    } else if (auto* t = dynamic_cast<const OpenMM::PeriodicTorsionForce*>(&f)) {
      auto* copy = new OpenMM::PeriodicTorsionForce();
      for (int i = 0; i < t->getNumTorsions(); ++i) {
        int p, q, r, u, n;
        double ph, kt;
        t->getTorsionParameters(i, p, q, r, u, n, ph, kt);
        copy->addTorsion(p, q, r, u, n, ph, kt);
      }
      out->addForce(copy);
    }
  }
  // Non-bonded: LJ by the R*ε rule, charges, 1-4 exceptions at the job's scales.
  auto* nb = new OpenMM::NonbondedForce();
  const TypeTable* vdw = s.parameters.ByType(kTagAtomVdw);
  std::vector<std::pair<int, int>> bonds;
  for (const JobAtom& at : s.job.atoms) {
    const double r = vdw ? vdw->columns[0][at.typeIndex] : 0, e = vdw ? vdw->columns[1][at.typeIndex] : 0;
    nb->addParticle(at.charge, 2 * r / std::pow(2.0, 1.0 / 6) * 0.1, e * forms::kKjPerKcal);
    for (int32_t j : at.neighbours)
      if (at.number < j) bonds.emplace_back(at.number, j);
  }
  nb->createExceptionsFromBonds(bonds, s.job.forceField->electrostatic14Scale, s.job.forceField->vdw14Scale);
  if (s.job.run.periodicBoundaries != 0) {
    nb->setNonbondedMethod(OpenMM::NonbondedForce::CutoffPeriodic);
    nb->setCutoffDistance(s.job.forceField->outerCutoff * 0.1);
    nb->setUseSwitchingFunction(true);
    nb->setSwitchingDistance(s.job.forceField->innerCutoff * 0.1);
  } else {
    nb->setNonbondedMethod(OpenMM::NonbondedForce::NoCutoff);
  }
  out->addForce(nb);
  return out;
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

enum class Work { SinglePoint, Optimisation, Dynamics };

// CPU seconds of the peer doing `work` (`count` steps or cycles), in a child
// process; negative when it could not run. With `sameForm`, OpenMM runs our
// own system (the model's forces, its switch and all) instead of its standard
// forces: what OpenMM itself takes for the identical form.
double PeerSeconds(const System& s, Work work, int count, double timeStep, bool sameForm = false, int period = 0) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    double seconds = -1;
    try {
      OpenMM::Platform::loadPluginsFromDirectory("/usr/lib/x86_64-linux-gnu/openmm/plugins");
      std::unique_ptr<OpenMM::System> system;
      std::unique_ptr<MmModel> model;
      if (sameForm) {
        std::string error;
        MmOptions options = OptionsOfJob(s.job, s.parameters.kind);
        options.openMmPairs = true;
        model = MmModel::Build(s.parameters, AtomsOfJob(s.job), options, {}, &error);
      } else {
        system = StandardSystem(s);
      }
      const double start = CpuSeconds();
      OpenMM::VerletIntegrator integrator(timeStep);
      std::unique_ptr<OpenMM::Context> own =
          model ? model->NewContext(integrator, nullptr)
                : std::make_unique<OpenMM::Context>(*system, integrator, OpenMM::Platform::getPlatformByName("CPU"));
      OpenMM::Context& context = *own;
      std::vector<OpenMM::Vec3> x;
      for (const JobAtom& a : s.job.atoms) x.emplace_back(a.position[0] * 0.1, a.position[1] * 0.1, a.position[2] * 0.1);
      context.setPositions(x);
      const double ready = CpuSeconds();
      if (work == Work::SinglePoint) {
        context.getState(OpenMM::State::Energy | OpenMM::State::Forces);
        seconds = CpuSeconds() - start;  // with its set-up, as a single point run
      } else if (work == Work::Optimisation) {
        OpenMM::LocalEnergyMinimizer::minimize(context, 10.0, count);
        seconds = CpuSeconds() - ready;
      } else if (period > 0) {
        // The state of every reported step read as a run reports it.
        context.setVelocitiesToTemperature(300);
        for (int done = 0; done < count; done += period) {
          integrator.step(std::min(period, count - done));
          context.getState(OpenMM::State::Positions | OpenMM::State::Velocities | OpenMM::State::Forces |
                           OpenMM::State::Energy);
        }
        seconds = CpuSeconds() - ready;
      } else {
        context.setVelocitiesToTemperature(300);
        integrator.step(count);
        context.getState(OpenMM::State::Energy);
        seconds = CpuSeconds() - ready;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the peer failed: %s\n", e.what());
    }
    if (::write(fds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
    _exit(0);
  }
  ::close(fds[1]);
  double seconds = -1;
  if (::read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return seconds;
}

class QuietReporter : public RunReporter {};

// CPU seconds of our run of `work` on the system.
double OurSeconds(const System& s, Work work, int count, double timeStep, std::string* error, int period = 100) {
  Job job = s.job;
  job.run.timeStep = timeStep;
  job.run.heatTime = 0;
  job.run.coolTime = 0;
  job.run.runTime = count * timeStep;
  job.run.maxCycles = count;
  job.run.rmsGradient = 1e-6;
  job.run.dataFrequency = work == Work::Dynamics ? period : 10;
  job.run.calculationType =
      static_cast<int32_t>(work == Work::SinglePoint    ? protocol::wire::CalculationType::SinglePoint
                           : work == Work::Optimisation ? protocol::wire::CalculationType::Optimization
                                                        : protocol::wire::CalculationType::MolecularDynamics);
  // The catalogue row the server makes its back end for (AMBER's, as the
  // workbench types the chain; all force fields share one model).
  BackEnd backEnd = MakeMolecularMechanicsBackEnd(*protocol::catalogue::FindMethod(0, 0));
  QuietReporter reporter;
  const double start = CpuSeconds();
  *error = backEnd.energy->Prepare(job);
  if (!error->empty()) return -1;
  if (work == Work::SinglePoint) {
    backEnd.energy->Evaluate(job.Positions(), reporter);
    return CpuSeconds() - start;
  }
  const double ready = CpuSeconds();
  const StepSink sink = [](const RunStep&) {};
  *error = work == Work::Optimisation ? backEnd.optimization->Optimize(*backEnd.energy, job, reporter, sink)
                                      : backEnd.dynamics->Simulate(*backEnd.energy, job, reporter, sink);
  return CpuSeconds() - ready;
}

// `everyStep`: dynamics reporting every step (the workbench's default
// collection period of 1), against the peer reading its state at every step
// (label "ratio"), and against the peer stepping alone ("ratio_plain").
void Compare(benchmark::State& state, const System& s, Work work, int count, bool everyStep = false) {
  const double dt = s.job.run.periodicBoundaries != 0 ? 0.0005 : 0.001;
  std::string error;
  double ours = 0, theirs = 0, sameForm = 0, plain = 0;
  for (auto _ : state) {
    ours = OurSeconds(s, work, count, dt, &error, everyStep ? 1 : 100);
    theirs = PeerSeconds(s, work, count, dt, false, everyStep ? 1 : 0);
    if (everyStep) plain = PeerSeconds(s, work, count, dt);
    if (work == Work::Dynamics && !everyStep) sameForm = PeerSeconds(s, work, count, dt, true);
  }
  if (ours < 0 || !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.counters["atoms"] = static_cast<double>(s.job.atoms.size());
  state.counters["ours_cpu_s"] = ours;
  state.counters["openmm_cpu_s"] = theirs;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  if (sameForm > 0) {
    state.counters["openmm_same_form_cpu_s"] = sameForm;
    state.counters["ratio_same_form"] = ours / sameForm;
  }
  if (plain > 0) {
    state.counters["openmm_stepping_alone_cpu_s"] = plain;
    state.counters["ratio_plain"] = ours / plain;
  }
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  char label[160];
  if (everyStep) {
    std::snprintf(label, sizeof label,
                  "%s, every step reported: our CPU time / OpenMM's reading each step = %.2f, / OpenMM stepping "
                  "alone = %.2f (load %.1f)",
                  s.name.c_str(), theirs > 0 ? ours / theirs : 0.0, plain > 0 ? ours / plain : 0.0, load[0]);
  } else {
    std::snprintf(label, sizeof label, "%s: our CPU time / OpenMM's = %.2f, / OpenMM's on our form = %.2f (load %.1f)",
                  s.name.c_str(), theirs > 0 ? ours / theirs : 0.0, sameForm > 0 ? ours / sameForm : 0.0, load[0]);
  }
  state.SetLabel(label);
}

const System* ProteinOrNull(std::string* why) {
  static System s;
  static std::string reason;
  static bool tried = false, ok = false;
  if (!tried) {
    tried = true;
    ok = Protein(&s, &reason);
  }
  *why = reason;
  return ok ? &s : nullptr;
}

// The protein's runs; skipped with the reason when it cannot be typed.
void CompareProtein(benchmark::State& state, Work work, int count) {
  std::string why;
  if (const System* s = ProteinOrNull(&why)) {
    Compare(state, *s, work, count);
  } else {
    state.SkipWithError(why.c_str());
  }
}

void BM_DynamicsProtein(benchmark::State& state) { CompareProtein(state, Work::Dynamics, 1000); }
BENCHMARK(BM_DynamicsProtein)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Dynamics1k5(benchmark::State& state) { Compare(state, Box1k5(), Work::Dynamics, 1000); }
BENCHMARK(BM_Dynamics1k5)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Dynamics3k(benchmark::State& state) { Compare(state, Box3k(), Work::Dynamics, 500); }
BENCHMARK(BM_Dynamics3k)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Dynamics5k(benchmark::State& state) { Compare(state, Box5k(), Work::Dynamics, 500); }
BENCHMARK(BM_Dynamics5k)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Dynamics17k(benchmark::State& state) { Compare(state, Box17k(), Work::Dynamics, 200); }
BENCHMARK(BM_Dynamics17k)->Unit(benchmark::kSecond)->Iterations(1);

// The same runs reporting every step, as the workbench's default collection
// period has them.
void BM_DynamicsEveryStepProtein(benchmark::State& state) {
  std::string why;
  if (const System* s = ProteinOrNull(&why)) {
    Compare(state, *s, Work::Dynamics, 500, true);
  } else {
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_DynamicsEveryStepProtein)->Unit(benchmark::kSecond)->Iterations(1);

void BM_DynamicsEveryStep1k5(benchmark::State& state) { Compare(state, Box1k5(), Work::Dynamics, 500, true); }
BENCHMARK(BM_DynamicsEveryStep1k5)->Unit(benchmark::kSecond)->Iterations(1);

void BM_DynamicsEveryStep5k(benchmark::State& state) { Compare(state, Box5k(), Work::Dynamics, 300, true); }
BENCHMARK(BM_DynamicsEveryStep5k)->Unit(benchmark::kSecond)->Iterations(1);

void BM_DynamicsEveryStep17k(benchmark::State& state) { Compare(state, Box17k(), Work::Dynamics, 100, true); }
BENCHMARK(BM_DynamicsEveryStep17k)->Unit(benchmark::kSecond)->Iterations(1);

// Energy drift of constant-energy dynamics: 10 ps of the 1,536-atom box
// (switched cut-off, 8-10 Å) at 1 fs from 300 K, ours through the back end
// and OpenMM's VerletIntegrator on the identical form (the model's own
// system, every pair term on OpenMM) from the same lattice, also at 300 K.
// The drift is the slope of a least-squares line through the total energy
// (kcal/mol/ps), read every 0.1 ps; the spread is its highest less its
// lowest. Then 10 ps of ours with the bath (Berendsen, 0.1 ps) at 300 K: the
// mean temperature of its second half.
double Slope(const std::vector<double>& t, const std::vector<double>& e) {
  const double n = static_cast<double>(t.size());
  double st = 0, se = 0, stt = 0, ste = 0;
  for (size_t k = 0; k < t.size(); ++k) st += t[k], se += e[k], stt += t[k] * t[k], ste += t[k] * e[k];
  return (n * ste - st * se) / (n * stt - st * st);
}

double Spread(const std::vector<double>& e) {
  const auto [lo, hi] = std::minmax_element(e.begin(), e.end());
  return *hi - *lo;
}

void BM_Drift10psWater1k5(benchmark::State& state) {
  constexpr double kDt = 0.001;
  constexpr int kSteps = 10000, kPeriod = 100;
  const System& s = Box1k5();
  std::vector<double> ourTime, ourTotal, theirTime, theirTotal, bathTemperature;
  std::string error;
  for (auto _ : state) {
    for (bool bath : {false, true}) {
      Job job = s.job;
      job.run.calculationType = static_cast<int32_t>(protocol::wire::CalculationType::MolecularDynamics);
      job.run.timeStep = kDt;
      job.run.heatTime = 0;
      job.run.coolTime = 0;
      job.run.runTime = kSteps * kDt;
      job.run.dataFrequency = kPeriod;
      job.run.startingTemperature = 300;
      job.run.simulationTemperature = 300;
      job.run.constantTemperature = bath ? 1 : 0;
      job.run.bathRelaxationTime = 0.1;
      BackEnd backEnd = MakeMolecularMechanicsBackEnd(*protocol::catalogue::FindMethod(0, 0));
      QuietReporter reporter;
      error = backEnd.energy->Prepare(job);
      if (error.empty()) {
        error = backEnd.dynamics->Simulate(*backEnd.energy, job, reporter, [&](const RunStep& step) {
          if (bath) {
            if (step.simulationTime > 0.5 * kSteps * kDt) bathTemperature.push_back(step.temperature);
          } else {
            ourTime.push_back(step.simulationTime);
            ourTotal.push_back(step.energy.totalEnergy);
          }
        });
      }
      if (!error.empty()) break;
    }
    MmOptions options = OptionsOfJob(s.job, s.parameters.kind);
    options.openMmPairs = true;
    auto model = MmModel::Build(s.parameters, AtomsOfJob(s.job), options, {}, &error);
    if (!model) break;
    OpenMM::Platform::loadPluginsFromDirectory("/usr/lib/x86_64-linux-gnu/openmm/plugins");
    OpenMM::VerletIntegrator integrator(kDt);
    auto context = model->NewContext(integrator, &error);
    if (!context) break;
    std::vector<OpenMM::Vec3> x;
    for (const JobAtom& a : s.job.atoms) x.emplace_back(a.position[0] * 0.1, a.position[1] * 0.1, a.position[2] * 0.1);
    context->setPositions(x);
    context->setVelocitiesToTemperature(300, 11);
    for (int done = 0; done < kSteps; done += kPeriod) {
      integrator.step(kPeriod);
      const OpenMM::State st = context->getState(OpenMM::State::Energy);
      theirTime.push_back(st.getTime());
      theirTotal.push_back((st.getPotentialEnergy() + st.getKineticEnergy()) / forms::kKjPerKcal);
    }
  }
  if (!error.empty() || ourTotal.size() < 10 || theirTotal.size() < 10 || bathTemperature.empty()) {
    state.SkipWithError(error.empty() ? "a run reported too few steps" : error.c_str());
    return;
  }
  const double ours = Slope(ourTime, ourTotal), theirs = Slope(theirTime, theirTotal);
  double bathMean = 0;
  for (double t : bathTemperature) bathMean += t / static_cast<double>(bathTemperature.size());
  state.counters["atoms"] = static_cast<double>(s.job.atoms.size());
  state.counters["ours_drift_kcal_per_ps"] = ours;
  state.counters["openmm_drift_kcal_per_ps"] = theirs;
  state.counters["ours_spread_kcal"] = Spread(ourTotal);
  state.counters["openmm_spread_kcal"] = Spread(theirTotal);
  state.counters["bath_mean_K"] = bathMean;
  char label[200];
  std::snprintf(label, sizeof label,
                "%s, 10 ps NVE at 1 fs: drift ours %.3f, OpenMM same form %.3f kcal/mol/ps (spread %.2f, %.2f); "
                "bath at 300 K holds %.1f K",
                s.name.c_str(), ours, theirs, Spread(ourTotal), Spread(theirTotal), bathMean);
  state.SetLabel(label);
}
BENCHMARK(BM_Drift10psWater1k5)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SinglePointProtein(benchmark::State& state) { CompareProtein(state, Work::SinglePoint, 1); }
BENCHMARK(BM_SinglePointProtein)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SinglePoint17k(benchmark::State& state) { Compare(state, Box17k(), Work::SinglePoint, 1); }
BENCHMARK(BM_SinglePoint17k)->Unit(benchmark::kSecond)->Iterations(1);

void BM_OptimisationProtein(benchmark::State& state) { CompareProtein(state, Work::Optimisation, 100); }
BENCHMARK(BM_OptimisationProtein)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

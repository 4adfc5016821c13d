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
#include "tests/engine/mm_workbench_support.h"

namespace {

using namespace engine;
using namespace engine::mm;
namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// ---- The binary parameter file, as the workbench compiles it ----

void PutI32(std::string* out, int32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}
void PutF64(std::string* out, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void Record(std::string* out, int32_t tag, const std::string& payload) {
  PutI32(out, tag);
  PutI32(out, static_cast<int32_t>(payload.size()));
  *out += payload;
}

// TIP3P-like water of an AMBER set: types OW and HW, one stretch, one bend,
// R*ε van der Waals on the oxygen.
std::vector<uint8_t> WaterParameters() {
  std::string out, p;
  PutI32(&out, 0);
  PutI32(&out, 8);
  PutI32(&p, 1);
  Record(&out, kTagKind, p);
  p.clear();
  PutI32(&p, 3);
  for (double m : {1.0, 15.9994, 1.008}) PutF64(&p, m);
  std::string names;
  for (const char* n : {"**", "OW", "HW"}) {
    char e[5] = {0, 0, 0, 0, 0};
    std::strncpy(e, n, 4);
    names.append(e, 5);
  }
  names.append(4 - names.size() % 4, '\0');
  Record(&out, kTagAtomTypes, p + names);
  p.clear();
  PutI32(&p, 1);
  PutI32(&p, 1), PutI32(&p, 2), PutF64(&p, 553.0), PutF64(&p, 0.9572);
  Record(&out, kTagStretch, p);
  p.clear();
  PutI32(&p, 1);
  PutI32(&p, 2), PutI32(&p, 1), PutI32(&p, 2), PutF64(&p, 100.0), PutF64(&p, 104.52 * kPi / 180);
  Record(&out, kTagBend, p);
  p.clear();
  PutI32(&p, kVdwRStarEpsilon);
  Record(&out, kTagAtomVdwFormat, p);
  p.clear();
  PutI32(&p, 3);
  for (double r : {0.0, 1.7683, 0.0}) PutF64(&p, r);
  for (double e : {0.0, 0.1521, 0.0}) PutF64(&p, e);
  Record(&out, kTagAtomVdw, p);
  PutI32(&out, 1);
  PutI32(&out, 0);
  return std::vector<uint8_t>(out.begin(), out.end());
}

struct System {
  std::string name;
  Job job;
  ParameterFile parameters;
};

System WaterBox(int side) {
  System s;
  s.name = "water box of " + std::to_string(3 * side * side * side) + " atoms";
  constexpr double kSpacing = 3.1;
  const double a = 104.52 * kPi / 180;
  Job& job = s.job;
  job.methodParameters = WaterParameters();
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      for (int k = 0; k < side; ++k) {
        const int32_t o = static_cast<int32_t>(job.atoms.size());
        const double x = kSpacing * i, y = kSpacing * j, z = kSpacing * k;
        JobAtom ow, h1, h2;
        ow.atomicNumber = 8, ow.typeIndex = 1, ow.charge = -0.834, ow.position = {x, y, z};
        ow.neighbours = {o + 1, o + 2}, ow.bondOrders = {1, 1};
        h1.atomicNumber = 1, h1.typeIndex = 2, h1.charge = 0.417, h1.position = {x + 0.9572, y, z};
        h2.atomicNumber = 1, h2.typeIndex = 2, h2.charge = 0.417;
        h2.position = {x + 0.9572 * std::cos(a), y + 0.9572 * std::sin(a), z};
        h1.neighbours = h2.neighbours = {o};
        h1.bondOrders = h2.bondOrders = {1};
        for (JobAtom* at : {&ow, &h1, &h2}) {
          at->number = static_cast<int32_t>(job.atoms.size());
          at->mass = at->typeIndex == 1 ? 15.9994 : 1.008;
          job.atoms.push_back(*at);
        }
      }
    }
  }
  job.run.periodicBoundaries = 1;
  job.run.boxSize = {side * kSpacing, side * kSpacing, side * kSpacing};
  wire::ForceFieldOptionRecord f;
  f.inverseDielectricScale = 1.0;
  f.vdw14Scale = 0.5;
  f.electrostatic14Scale = 1 / 1.2;
  f.cutoffType = 1;
  f.innerCutoff = 8;
  f.outerCutoff = 10;
  job.forceField = f;
  std::string error;
  s.parameters = *ReadParameterFile(job.methodParameters, &error);
  return s;
}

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
  for (const wire::EngineAtomRecord& r : entry.atoms) {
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
  wire::ForceFieldOptionRecord f;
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
  job.run.calculationType = static_cast<int32_t>(work == Work::SinglePoint     ? wire::CalculationType::SinglePoint
                                                 : work == Work::Optimisation ? wire::CalculationType::Optimization
                                                                              : wire::CalculationType::MolecularDynamics);
  // The catalogue row the server makes its back end for (AMBER's, as the
  // workbench types the chain; all force fields share one model).
  BackEnd backEnd = MakeMolecularMechanicsBackEnd(*catalogue::FindMethod(0, 0));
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

void BM_SinglePointProtein(benchmark::State& state) { CompareProtein(state, Work::SinglePoint, 1); }
BENCHMARK(BM_SinglePointProtein)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SinglePoint17k(benchmark::State& state) { Compare(state, Box17k(), Work::SinglePoint, 1); }
BENCHMARK(BM_SinglePoint17k)->Unit(benchmark::kSecond)->Iterations(1);

void BM_OptimisationProtein(benchmark::State& state) { CompareProtein(state, Work::Optimisation, 100); }
BENCHMARK(BM_OptimisationProtein)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

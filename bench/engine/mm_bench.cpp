// The molecular-mechanics back end on a periodic box of about 20,000 atoms
// (6,859 waters, switched cut-off 8-10 Å): energy and gradient evaluations and
// dynamics steps per second, each with its ratio to OpenMM driven directly on
// the same system with its standard forces (label "ratio": our time / OpenMM's
// time, so 1.0 is equal speed and 2.0 half the speed).
//
// GROMACS (gmx_d, double precision like our model's reference sums; gmx, its
// mixed-precision build, like the CPU platform) is the other peer: the same
// box with the same bonds, angles and van der Waals, switched at 8-10 Å, and
// electrostatics cut at 10 Å, one molecular-dynamics step with energies at
// every step standing for both an evaluation and a step (label
// "ratio_vs_gromacs"). Its packaged mdrun stops on processors without the
// rdtscp instruction; there the output says GROMACS was not timed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <OpenMM.h>

#include "engine/mm/force_field_forms.h"
#include "engine/mm/mm_model.h"

namespace {

using namespace engine::mm;

constexpr double kPi = 3.14159265358979323846;
constexpr int kSide = 19;          // waters per box edge
constexpr double kSpacing = 3.1;   // Å between waters
constexpr double kInner = 8, kOuter = 10;

struct WaterBox {
  ParameterFile p;
  std::vector<MmAtom> atoms;
  MmOptions options;
  WaterBox() {
    p.kind = 1;
    p.typeNames = {"**", "OW", "HW"};
    p.masses = {1.0, 15.9994, 1.008};
    EntryTable& s = p.entries[kTagStretch];
    s.typeColumns = 2;
    s.valueColumns = 2;
    s.types = {{1, 2, -1, -1}};
    s.values = {{553.0, 0.9572}};
    EntryTable& b = p.entries[kTagBend];
    b.typeColumns = 3;
    b.valueColumns = 2;
    b.types = {{2, 1, 2, -1}};
    b.values = {{100.0, 104.52 * kPi / 180}};
    p.byType[kTagAtomVdw].columns = {{0, 1.7683, 0}, {0, 0.1521, 0}};
    const double a = 104.52 * kPi / 180;
    for (int i = 0; i < kSide; ++i) {
      for (int j = 0; j < kSide; ++j) {
        for (int k = 0; k < kSide; ++k) {
          const int32_t o = static_cast<int32_t>(atoms.size());
          const double x = kSpacing * i, y = kSpacing * j, z = kSpacing * k;
          MmAtom ow, h1, h2;
          ow.type = 1, ow.charge = -0.834, ow.position = {x, y, z}, ow.neighbours = {o + 1, o + 2};
          h1.type = 2, h1.charge = 0.417, h1.position = {x + 0.9572, y, z}, h1.neighbours = {o};
          h2.type = 2, h2.charge = 0.417, h2.position = {x + 0.9572 * std::cos(a), y + 0.9572 * std::sin(a), z};
          h2.neighbours = {o};
          atoms.push_back(ow);
          atoms.push_back(h1);
          atoms.push_back(h2);
        }
      }
    }
    options.periodic = true;
    options.box = {kSide * kSpacing, kSide * kSpacing, kSide * kSpacing};
    options.cutoff = CutoffKind::Switched;
    options.innerCutoff = kInner;
    options.outerCutoff = kOuter;
    options.inverseDielectricScale = 1.0;
    options.platform = MmOptions::Platform::Cpu;
  }
  std::vector<double> Coordinates() const {
    std::vector<double> xyz;
    for (const MmAtom& a : atoms) xyz.insert(xyz.end(), a.position.begin(), a.position.end());
    return xyz;
  }
};

const WaterBox& Box() {
  static WaterBox box;
  return box;
}

// The same box as OpenMM's standard forces: harmonic bonds and angles, and
// its non-bonded force with a periodic cut-off and a van der Waals switch.
struct DirectOpenMM {
  OpenMM::System system;
  std::unique_ptr<OpenMM::VerletIntegrator> integrator;
  std::unique_ptr<OpenMM::Context> context;
  DirectOpenMM() {
    const WaterBox& w = Box();
    auto* bonds = new OpenMM::HarmonicBondForce();
    auto* angles = new OpenMM::HarmonicAngleForce();
    auto* nb = new OpenMM::NonbondedForce();
    nb->setNonbondedMethod(OpenMM::NonbondedForce::CutoffPeriodic);
    nb->setCutoffDistance(kOuter * 0.1);
    nb->setUseSwitchingFunction(true);
    nb->setSwitchingDistance(kInner * 0.1);
    std::vector<std::pair<int, int>> bondPairs;
    for (size_t i = 0; i < w.atoms.size(); ++i) {
      const MmAtom& a = w.atoms[i];
      system.addParticle(w.p.masses[a.type]);
      const double sigma = a.type == 1 ? 2 * 1.7683 / std::pow(2.0, 1.0 / 6) * 0.1 : 0.1;
      nb->addParticle(a.charge, sigma, a.type == 1 ? 0.1521 * forms::kKjPerKcal : 0.0);
      if (a.type == 1) {
        const int o = static_cast<int>(i);
        bonds->addBond(o, o + 1, 0.09572, forms::HarmonicPerNm2(553));
        bonds->addBond(o, o + 2, 0.09572, forms::HarmonicPerNm2(553));
        angles->addAngle(o + 1, o, o + 2, 104.52 * kPi / 180, forms::HarmonicPerRad2(100));
        bondPairs.emplace_back(o, o + 1);
        bondPairs.emplace_back(o, o + 2);
      }
    }
    nb->createExceptionsFromBonds(bondPairs, 0.8333, 0.5);
    system.addForce(bonds);
    system.addForce(angles);
    system.addForce(nb);
    const double edge = kSide * kSpacing * 0.1;
    system.setDefaultPeriodicBoxVectors(OpenMM::Vec3(edge, 0, 0), OpenMM::Vec3(0, edge, 0), OpenMM::Vec3(0, 0, edge));
    integrator = std::make_unique<OpenMM::VerletIntegrator>(0.0005);
    OpenMM::Platform::loadPluginsFromDirectory("/usr/lib/x86_64-linux-gnu/openmm/plugins");
    context = std::make_unique<OpenMM::Context>(system, *integrator, OpenMM::Platform::getPlatformByName("CPU"));
    std::vector<OpenMM::Vec3> x;
    for (const MmAtom& a : w.atoms) x.emplace_back(a.position[0] * 0.1, a.position[1] * 0.1, a.position[2] * 0.1);
    context->setPositions(x);
  }
};

template <class F>
double SecondsPerCall(F&& f, int calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < calls; ++k) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

// Seconds of one GROMACS molecular-dynamics step on the box, energies at every
// step; negative when GROMACS cannot run here, with the reason in `why`.
double GromacsSecondsPerStep(std::string* why) {
  static double seconds = 0;
  static std::string reason;
  static bool done = false;
  if (done) {
    *why = reason;
    return seconds;
  }
  done = true;
  seconds = -1;
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/quelmar-bench-gromacs-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    *why = reason = "no temporary folder";
    return seconds;
  }
  const fs::path folder = pattern;
  const WaterBox& w = Box();
  // R*ε van der Waals of the oxygens: c12 = ε (2R*)¹², c6 = 2ε (2R*)⁶, in kJ/mol and nm.
  const double r = 2 * 1.7683 * 0.1, eps = 0.1521 * forms::kKjPerKcal;
  std::ofstream top(folder / "box.top");
  top.precision(12);
  top << "[ defaults ]\n1 1 no 1.0 1.0\n\n[ atomtypes ]\nOW 15.9994 0 A " << 2 * eps * std::pow(r, 6) << ' '
      << eps * std::pow(r, 12) << "\nHW 1.008 0 A 0 0\n\n[ moleculetype ]\nSOL 2\n\n[ atoms ]\n"
      << "1 OW 1 SOL OW 1 -0.834 15.9994\n2 HW 1 SOL HW1 1 0.417 1.008\n3 HW 1 SOL HW2 1 0.417 1.008\n\n"
      << "[ bonds ]\n1 2 1 0.09572 " << forms::HarmonicPerNm2(553) << "\n1 3 1 0.09572 "
      << forms::HarmonicPerNm2(553) << "\n\n[ angles ]\n2 1 3 1 104.52 " << forms::HarmonicPerRad2(100)
      << "\n\n[ system ]\nbox\n\n[ molecules ]\nSOL " << w.atoms.size() / 3 << '\n';
  top.close();
  FILE* gro = std::fopen((folder / "box.gro").c_str(), "w");
  std::fprintf(gro, "box\n%zu\n", w.atoms.size());
  for (size_t i = 0; i < w.atoms.size(); ++i) {
    const auto& p = w.atoms[i].position;
    std::fprintf(gro, "%5zu%-5s%5s%5zu%8.3f%8.3f%8.3f\n", (i / 3 + 1) % 100000, "SOL",
                 i % 3 == 0 ? "OW" : i % 3 == 1 ? "HW1" : "HW2", (i + 1) % 100000, p[0] * 0.1, p[1] * 0.1,
                 p[2] * 0.1);
  }
  const double edge = kSide * kSpacing * 0.1;
  std::fprintf(gro, "%10.5f%10.5f%10.5f\n", edge, edge, edge);
  std::fclose(gro);
  constexpr int kSteps = 100;
  std::ofstream(folder / "box.mdp") << "integrator = md\ndt = 0.0005\nnsteps = " << kSteps
                                    << "\ncutoff-scheme = Verlet\npbc = xyz\ncoulombtype = Cut-off\n"
                                    << "rcoulomb = 1.0\nvdwtype = Cut-off\n"
                                    << "vdw-modifier = Potential-switch\nrvdw-switch = 0.8\nrvdw = 1.0\n"
                                    << "DispCorr = no\nconstraints = none\nnstcalcenergy = 1\nnstenergy = 1000\n"
                                    << "tcoupl = no\npcoupl = no\n";
  const std::string in = "cd '" + folder.string() + "' && ";
  if (std::system((in + "gmx_d grompp -f box.mdp -c box.gro -p box.top -o box.tpr > grompp.log 2>&1").c_str()) != 0) {
    reason = "GROMACS not timed: grompp failed or gmx_d is not installed";
  } else if (std::system((in + "gmx_d mdrun -s box.tpr -g md.log > mdrun.log 2>&1").c_str()) != 0) {
    std::ifstream log(folder / "mdrun.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    reason = text.find("rdtscp") != std::string::npos ? "GROMACS not timed: its mdrun needs rdtscp on this processor"
                                                      : "GROMACS not timed: mdrun failed";
  } else {
    // "       Time:   core   wall   %" in the run log.
    std::ifstream log(folder / "md.log");
    for (std::string line; std::getline(log, line);) {
      std::istringstream words(line);
      std::string first;
      double core = 0, wall = 0;
      if (words >> first && first == "Time:" && words >> core >> wall) seconds = wall / kSteps;
    }
    if (seconds < 0) reason = "GROMACS not timed: no time in its log";
  }
  fs::remove_all(folder);
  *why = reason;
  return seconds;
}

// Times both sides a few calls more and puts the ratios in the output.
template <class Ours, class Theirs>
void ReportRatio(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
  theirs();
  const double mine = SecondsPerCall(ours, 5);
  const double ratio = mine / SecondsPerCall(theirs, 5);
  state.counters["ratio_vs_openmm"] = ratio;
  std::string label = "our time / OpenMM's time = " + std::to_string(ratio);
  std::string why;
  const double gromacs = GromacsSecondsPerStep(&why);
  if (gromacs > 0) {
    state.counters["ratio_vs_gromacs"] = mine / gromacs;
    label += "; our time / GROMACS's time = " + std::to_string(mine / gromacs);
  } else {
    label += "; " + why;
  }
  state.SetLabel(label);
}

void BM_EnergyAndGradient20k(benchmark::State& state) {
  const WaterBox& w = Box();
  std::string error;
  auto model = MmModel::Build(w.p, w.atoms, w.options, {}, &error);
  if (!model) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<double> xyz = w.Coordinates();
  std::vector<double> g;
  double e = 0;
  auto ours = [&] { model->Evaluate(xyz, &e, &g, nullptr, &error); };
  for (auto _ : state) ours();
  DirectOpenMM direct;
  state.counters["atoms"] = static_cast<double>(w.atoms.size());
  ReportRatio(state, ours, [&] { direct.context->getState(OpenMM::State::Energy | OpenMM::State::Forces); });
}
BENCHMARK(BM_EnergyAndGradient20k)->Unit(benchmark::kMillisecond)->Iterations(5);

// One dynamics step of the drivers' shape (a gradient and a velocity Verlet
// update) against one step of OpenMM's own Verlet integrator.
void BM_DynamicsStep20k(benchmark::State& state) {
  const WaterBox& w = Box();
  std::string error;
  auto model = MmModel::Build(w.p, w.atoms, w.options, {}, &error);
  if (!model) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> xyz = w.Coordinates(), g, v(xyz.size(), 0.0);
  const std::vector<double>& m = model->masses();
  double e = 0;
  model->Evaluate(xyz, &e, &g, nullptr, &error);
  const double dt = 0.0005;
  auto ours = [&] {
    for (size_t k = 0; k < xyz.size(); ++k) {
      v[k] -= 0.5 * dt * g[k] * 418.4 / m[k / 3];
      xyz[k] += dt * v[k];
    }
    model->Evaluate(xyz, &e, &g, nullptr, &error);
    for (size_t k = 0; k < xyz.size(); ++k) v[k] -= 0.5 * dt * g[k] * 418.4 / m[k / 3];
  };
  for (auto _ : state) ours();
  DirectOpenMM direct;
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  ReportRatio(state, ours, [&] { direct.integrator->step(1); });
}
BENCHMARK(BM_DynamicsStep20k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The ab initio back end against psi4 driven directly on the same job: a
// Hartree-Fock/6-31G* geometry optimisation (six Cartesian d functions, the
// basis set's own form) of hexane (20 atoms), and of water as a quick check.
// Reported: the wall time of the whole optimisation, the gradients it took,
// and "ratio" = our time / psi4's time for the optimisation and per
// gradient (1.0 equal speed, 2.0 half the speed). psi4 optimises with its own
// optimiser in internal coordinates, so the counts of gradients differ; the
// per-gradient ratio shows the cost of the worker and its link.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/engine/qm_bench_support.h"
#include "engine/abinitio/abinitio_backend.h"
#include "engine/drivers/optimizers.h"
#include "protocol/wire/basis_functions.h"
#include "platform/files/program_folders.h"

namespace {

using namespace engine;
using namespace engine::abinitio;

using qmbench::QmMolecule;
using Molecule = QmMolecule;

Job OptimisationJob(const Molecule& m) {
  Job job = qmbench::QmAbInitioJob(m, 2, 1e-8);
  job.abInitio->fiveDOrbitals = 0;
  job.run.calculationType = 1;
  job.run.optimizer = 2;
  job.run.maxCycles = 200;
  job.run.rmsGradient = 0.1;
  return job;
}

struct CountingModel : EnergyModel {
  EnergyModel& inner;
  int gradients = 0;
  explicit CountingModel(EnergyModel& m) : inner(m) {}
  std::string Prepare(const Job& job) override { return inner.Prepare(job); }
  EnergyEvaluation Evaluate(const std::vector<Vec3>& p, RunReporter& r) override {
    ++gradients;
    return inner.Evaluate(p, r);
  }
};

// psi4 on its own: the same geometry and basis, one gradient and then its
// own optimiser; answers {seconds of the gradient, seconds of the optimisation}.
std::pair<double, double> Psi4Directly(const Molecule& m, int threads) {
  char folder[] = "/tmp/quelmar-abinitio-bench-XXXXXX";
  if (!mkdtemp(folder)) return {0, 0};
  std::ostringstream script;
  script << "import sys, time, os, shutil\n"
            "launcher = shutil.which('psi4')\n"
            "sys.path.insert(1, os.path.join(os.path.dirname(os.path.realpath(launcher)), '..', 'lib', "
            "'x86_64-linux-gnu'))\n"
            "import psi4\npsi4.core.be_quiet()\npsi4.set_num_threads("
         << threads << ")\nmol = psi4.geometry('''\n0 1\n";
  const char* symbols[] = {"", "H", "", "", "", "", "C", "", "O"};
  for (size_t i = 0; i < m.z.size(); ++i)
    script << symbols[m.z[i]] << " " << m.xyz[i][0] << " " << m.xyz[i][1] << " " << m.xyz[i][2] << "\n";
  script << "units angstrom\nsymmetry c1\nno_reorient\nno_com\n''')\n"
            "psi4.set_options({'basis': '6-31g*', 'scf_type': 'direct', 'e_convergence': 1e-8, "
            "'d_convergence': 1e-8, 'geom_maxiter': 200})\n"
            "t = time.time()\npsi4.gradient('scf')\ng = time.time() - t\n"
            "psi4.core.clean()\n"
            "t = time.time()\npsi4.optimize('scf')\n"
            "print('times', g, time.time() - t)\n";
  std::string path = std::string(folder) + "/run.py", out = std::string(folder) + "/out.txt";
  std::ofstream(path) << script.str();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder);
  std::string python = "/usr/bin/python3";
  char* argv[] = {python.data(), path.data(), nullptr};
  pid_t pid;
  double gradient = 0, optimisation = 0;
  if (posix_spawn(&pid, python.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status;
    waitpid(pid, &status, 0);
    // psi4's optimiser talks on the standard output too: the times follow their word.
    std::ifstream in(out);
    for (std::string word; in >> word;)
      if (word == "times") in >> gradient >> optimisation;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return {gradient, optimisation};
}

void Optimise(benchmark::State& state, Molecule (*molecule)()) {
  const int threads = 2;
  Molecule m = molecule();
  Job job = OptimisationJob(m);
  double ours = 0;
  int gradients = 0;
  for (auto _ : state) {
    BackEnd b = MakeAbInitioBackEnd(threads);
    CountingModel model(*b.energy);
    if (std::string why = model.Prepare(job); !why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    RunReporter reporter;
    auto start = std::chrono::steady_clock::now();
    std::string why = b.optimization->Optimize(model, job, reporter, [](const RunStep&) {});
    ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gradients = model.gradients;
    if (!why.empty()) state.SkipWithError(why.c_str());
  }
  auto [psi4Gradient, psi4Optimisation] = Psi4Directly(m, threads);
  state.counters["seconds"] = ours;
  state.counters["gradients"] = gradients;
  state.counters["psi4_seconds"] = psi4Optimisation;
  state.counters["ratio"] = psi4Optimisation > 0 ? ours / psi4Optimisation : 0;
  state.counters["gradient_ratio"] = psi4Gradient > 0 && gradients > 0 ? ours / gradients / psi4Gradient : 0;
}

void BM_WaterOptimisation(benchmark::State& state) { Optimise(state, qmbench::QmWater); }
void BM_HexaneOptimisation(benchmark::State& state) { Optimise(state, qmbench::QmHexane); }
BENCHMARK(BM_WaterOptimisation)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HexaneOptimisation)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

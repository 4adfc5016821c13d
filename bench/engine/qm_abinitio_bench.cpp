// Ab initio and density-functional single points through the server's path
// (the back end made for the run, its worker started, the job's energy, its
// charges and orbitals, the worker ended) against psi4's own program on the
// same geometry and basis in the same run: water, benzene and hexane at
// 6-31G* (five d functions, the options' default), Hartree-Fock and B3LYP,
// one thread each, the SCF converged to 1e-6 on both sides with the same
// integral scheme and guess.
//
// Counters: "cpu" our CPU seconds (this process and the worker), "peer_cpu"
// psi4's (`psi4 -n 1 input.dat output.dat`, its user and system time),
// "ratio" = cpu / peer_cpu, and both energies in hartree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iomanip>

#include "bench/engine/qm_bench_support.h"
#include "engine/abinitio/abinitio_backend.h"
#include "engine/server/run_loop.h"
#include "protocol/wire/framing.h"

namespace {

using namespace engine;
using namespace qmbench;

constexpr double kKcalPerHartreeBench = 627.5094740631;

Job SinglePointJob(const QmMolecule& m, bool b3lyp) {
  Job job = QmAbInitioJob(m, b3lyp ? 3 : 2, 1e-6);
  if (b3lyp) job.quantum->exchangeFunctional = 8;
  job.run.calculationType = 0;
  return job;
}

// psi4's program on the same single point; answers its CPU seconds and energy.
std::pair<double, double> Psi4Itself(const QmMolecule& m, bool b3lyp) {
  BenchFolder folder;
  std::ofstream in(folder.path + "/input.dat");
  in << std::setprecision(12) << "molecule {\n0 1\n";
  for (size_t i = 0; i < m.z.size(); ++i)
    in << QmSymbol(m.z[i]) << " " << m.xyz[i][0] << " " << m.xyz[i][1] << " " << m.xyz[i][2] << "\n";
  in << "units angstrom\nsymmetry c1\nno_reorient\nno_com\n}\n"
        "set {\n  basis 6-31g*\n  puream true\n  scf_type direct\n  guess core\n"
        "  e_convergence 1e-6\n  d_convergence 1e-6\n  maxiter 100\n}\n"
     << "e = energy('" << (b3lyp ? "b3lyp" : "scf") << "')\n"
     << "print_out('quelmar-bench-energy %.10f\\n' % e)\n";
  in.close();
  const double cpu = PeerCpuSeconds({"psi4", "-n", "1", "input.dat", "output.dat"}, folder.path);
  double energy = 0;
  std::ifstream out(folder.path + "/output.dat");
  for (std::string word; out >> word;)
    if (word == "quelmar-bench-energy") out >> energy;
  return {cpu, energy};
}

void SinglePoint(benchmark::State& state, QmMolecule (*molecule)(), bool b3lyp) {
  const QmMolecule m = molecule();
  const Job job = SinglePointJob(m, b3lyp);
  abinitio::RegisterAbInitioBackEnd({});
  double cpu = 0, energy = 0;
  for (auto _ : state) {
    const double before = CpuSecondsWithChildren();
    {
      BackEnd backEnd = abinitio::MakeAbInitioBackEnd(1);
      backEnd.method = protocol::catalogue::FindMethod(job.calculationMethod, -1);
      RunReporter reporter;
      std::string why = RunJob(backEnd, job, reporter, [&](int32_t type, const std::vector<uint8_t>& bytes) {
        // The first data block is the results record.
        if (type == protocol::wire::kTypeData && energy == 0)
          if (auto r = protocol::wire::DecodeComputationResults(bytes)) energy = r->totalEnergy / kKcalPerHartreeBench;
        return true;
      });
      if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
      }
    }  // the worker is ended and reaped here
    cpu = CpuSecondsWithChildren() - before;
  }
  auto [peer, peerEnergy] = Psi4Itself(m, b3lyp);
  state.counters["cpu"] = cpu;
  state.counters["peer_cpu"] = peer;
  state.counters["ratio"] = peer > 0 ? cpu / peer : 0;
  state.counters["energy"] = energy;
  state.counters["peer_energy"] = peerEnergy;
}

void BM_QmHfWater(benchmark::State& s) { SinglePoint(s, QmWater, false); }
void BM_QmHfBenzene(benchmark::State& s) { SinglePoint(s, QmBenzene, false); }
void BM_QmHfHexane(benchmark::State& s) { SinglePoint(s, QmHexane, false); }
void BM_QmB3lypWater(benchmark::State& s) { SinglePoint(s, QmWater, true); }
void BM_QmB3lypBenzene(benchmark::State& s) { SinglePoint(s, QmBenzene, true); }
void BM_QmB3lypHexane(benchmark::State& s) { SinglePoint(s, QmHexane, true); }
BENCHMARK(BM_QmHfWater)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_QmHfBenzene)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_QmHfHexane)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_QmB3lypWater)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_QmB3lypBenzene)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_QmB3lypHexane)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

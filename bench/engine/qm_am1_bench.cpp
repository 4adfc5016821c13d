// AM1 geometry optimisations of zig-zag alkanes (C16H34, C33H68, C49H100)
// through the server's path (the run loop over the semi-empirical back end,
// every step's blocks encoded, options as a fresh workbench sends them:
// Polak-Ribiere, RMS gradient 0.1 kcal/(mol Å), 15 cycles per atom) against
// MOPAC's own optimisation of the same geometry in the same run, stopped at
// the same gradient: `mopac job.mop` with "AM1 GNORM=g THREADS=1 GEO-OK",
// g = 0.1 x sqrt(3 x atoms), one thread.
//
// Counters: "cpu" our CPU seconds (this process and the MOPAC processes it
// ran), "peer_cpu" MOPAC's (user and system time), "ratio" = cpu / peer_cpu,
// "heat" and "peer_heat" the final heats of formation (kcal/mol), "cycles"
// the steps our run reported.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iomanip>

#include "bench/engine/qm_bench_support.h"
#include "engine/semiempirical/se_backend.h"
#include "engine/server/run_loop.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"

namespace {

using namespace engine;
using namespace qmbench;

constexpr int32_t kAm1Method = 5;

Job Am1OptimisationJob(const QmMolecule& m) {
  Job job;
  job.calculationMethod = 1;
  job.semiEmpiricalMethod = kAm1Method;
  job.quantum = protocol::wire::QuantumOptionRecord{};
  job.methodParameters = ShippedParameterBlock({"semi05a.txt", "semi05b.txt", "semi05c.txt"});
  job.run.calculationType = 1;
  job.run.optimizer = 2;
  job.run.rmsGradient = 0.1;
  job.run.maxCycles = std::min<int32_t>(32767, 15 * int32_t(m.z.size()));
  job.run.dataFrequency = 1;
  for (size_t i = 0; i < m.z.size(); ++i) {
    JobAtom a;
    a.number = int32_t(i);
    a.atomicNumber = m.z[i];
    a.position = m.xyz[i];
    a.mass = m.z[i] == 1 ? 1.008 : 12.011;
    job.atoms.push_back(a);
  }
  return job;
}

// MOPAC's own optimisation; answers its CPU seconds and final heat.
std::pair<double, double> MopacItself(const QmMolecule& m) {
  std::ostringstream keywords;
  keywords << std::setprecision(10) << "AM1 GNORM=" << 0.1 * std::sqrt(3.0 * double(m.z.size())) << " THREADS=1 GEO-OK";
  return MopacDirect(m, keywords.str());
}

void Am1Optimisation(benchmark::State& state) {
  const QmMolecule m = QmAlkane(int(state.range(0)));
  const Job job = Am1OptimisationJob(m);
  se::RegisterSemiEmpiricalBackEnd();
  double cpu = 0, heat = 0;
  int32_t cycles = 0;
  for (auto _ : state) {
    const double before = CpuSecondsWithChildren();
    BackEnd backEnd = se::MakeSemiEmpiricalBackEnd(kAm1Method);
    RunReporter reporter;
    std::string why = RunJob(backEnd, job, reporter, [&](int32_t type, const std::vector<uint8_t>& bytes) {
      if (type == protocol::wire::kTypeData && bytes.size() == protocol::wire::ComputationResults::kSize)
        if (auto r = protocol::wire::DecodeComputationResults(bytes)) heat = r->heatOfFormation, cycles = r->countA;
      return true;
    });
    cpu = CpuSecondsWithChildren() - before;
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  auto [peer, peerHeat] = MopacItself(m);
  state.counters["atoms"] = double(m.z.size());
  state.counters["cpu"] = cpu;
  state.counters["peer_cpu"] = peer;
  state.counters["ratio"] = peer > 0 ? cpu / peer : 0;
  state.counters["heat"] = heat;
  state.counters["peer_heat"] = peerHeat;
  state.counters["cycles"] = cycles;
}

BENCHMARK(Am1Optimisation)->Arg(16)->Arg(33)->Arg(49)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

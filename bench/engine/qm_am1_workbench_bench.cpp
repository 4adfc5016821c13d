// AM1 single points and geometry optimisations of zig-zag alkanes (C9H20,
// C25H52, C49H100 by default) as a user runs them: a headless workbench
// (`quelmar -headless`) opens the molecule, and a client of the automation
// library runs `do-single-point` or `do-optimization` with the options of a
// fresh workbench (Polak-Ribiere, RMS gradient 0.1 kcal/(mol Å), 15 cycles
// per atom). Measured: the CPU time of the workbench's whole process tree
// during the statement (the workbench, the computation server it starts,
// and the MOPAC processes the server runs), against MOPAC run directly on
// the same geometry in the same run, one thread:
//   single point:  `mopac job.mop` with "AM1 1SCF GRADIENTS THREADS=1 GEO-OK"
//   optimisation:  `mopac job.mop` with "AM1 GNORM=g THREADS=1 GEO-OK",
//                  g = 0.1 x sqrt(3 x atoms) (the run's RMS limit as MOPAC's norm)
// Each size runs ours, then the peer. A fresh workbench per measurement,
// so every run starts its computation server as a user's first run does.
//
// Counters: "cpu" ours, "peer_cpu" MOPAC's (user and system time), "ratio"
// = cpu / peer_cpu, "heat" and "peer_heat" the heats of formation (kcal/mol);
// "workbench", "server" and "mopac" split ours: the workbench's own time, the
// computation server's (its own and that of servers the workbench reaped),
// and that of the MOPAC processes the server ran.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <string>
#include <thread>

#include "bench/engine/qm_bench_support.h"
#include "bench/process_tree.h"
#include "platform/files/program_folders.h"
#include "platform/process/process.h"

namespace {

using namespace qmbench;

// The automation library's calls this benchmark makes, bound from the
// program folder's libqlapi.so.
struct AutomationClient {
  void* handle = nullptr;
  int32_t (*setErrorAction)(int32_t) = nullptr;
  int32_t (*setTimeouts)(int32_t, int32_t, int32_t) = nullptr;
  int32_t (*connect)(const char*) = nullptr;
  int32_t (*disconnect)() = nullptr;
  int32_t (*exec)(const char*) = nullptr;
  char* (*query)(const char*) = nullptr;
  void (*release)(void*) = nullptr;

  static AutomationClient& Get() {
    static AutomationClient c = [] {
      AutomationClient made;
      made.handle = dlopen((platform::ProgramFolder() + "/libqlapi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!made.handle) return made;
      auto bind = [&](auto& to, const char* name) { to = reinterpret_cast<std::decay_t<decltype(to)>>(dlsym(made.handle, name)); };
      bind(made.setErrorAction, "tvSetErrorAction");
      bind(made.setTimeouts, "tvSetTimeouts");
      bind(made.connect, "tvConnect");
      bind(made.disconnect, "tvDisconnect");
      bind(made.exec, "tvExecTxt");
      bind(made.query, "tvQueryTxt");
      bind(made.release, "tvFree");
      return made;
    }();
    return c;
  }
  bool Bound() const { return handle && setErrorAction && setTimeouts && connect && disconnect && exec && query && release; }
  // The value part of a query's answer ("name = value" or the value).
  std::string Query(const std::string& item) const {
    char* answer = query(item.c_str());
    if (!answer) return "";
    std::string text = answer;
    release(answer);
    if (auto at = text.find(" = "); at != std::string::npos) text = text.substr(at + 3);
    return text;
  }
};

// The alkane as a native file: elements, positions and single bonds.
void WriteAlkaneKvn(const QmMolecule& m, const std::string& path) {
  std::vector<std::vector<size_t>> bonds(m.z.size());
  size_t previousCarbon = SIZE_MAX, carbon = SIZE_MAX;
  for (size_t i = 0; i < m.z.size(); ++i) {
    if (m.z[i] == 6) {
      previousCarbon = carbon;
      carbon = i;
      if (previousCarbon != SIZE_MAX) bonds[i].push_back(previousCarbon), bonds[previousCarbon].push_back(i);
    } else {
      bonds[i].push_back(carbon), bonds[carbon].push_back(i);
    }
  }
  std::ofstream out(path);
  out << std::setprecision(10) << ";alkane\nforcefield amber\nsys 298.15 0 1\nmol 1 \"alkane\"\n";
  for (size_t i = 0; i < m.z.size(); ++i) {
    const char* symbol = QmSymbol(m.z[i]);
    out << "atom " << i + 1 << " " << symbol << i + 1 << " " << symbol << " ** - 0 " << m.xyz[i][0] << " "
        << m.xyz[i][1] << " " << m.xyz[i][2] << " " << bonds[i].size();
    for (size_t j : bonds[i]) out << " " << j + 1 << " s";
    out << "\n";
  }
  out << "endmol 1\n";
}

// A headless workbench of its own (private settings and sockets) holding
// the alkane under AM1, reached through the automation library.
class HeadlessWorkbench {
 public:
  HeadlessWorkbench(const BenchFolder& folder, const QmMolecule& m) {
    for (const char* sub : {"/config", "/data", "/run"}) std::filesystem::create_directories(folder.path + sub);
    std::filesystem::permissions(folder.path + "/run", std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (folder.path + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder.path + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder.path + "/run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    const std::string file = folder.path + "/alkane.kvn";
    WriteAlkaneKvn(m, file);
    std::string error;
    if (!process_.Start({platform::ProgramFolder() + "/quelmar", "-headless"}, &error)) {
      why_ = error;
      return;
    }
    AutomationClient& c = AutomationClient::Get();
    if (!c.Bound()) {
      why_ = "libqlapi.so does not load";
      return;
    }
    c.setErrorAction(0);
    c.setTimeouts(600000, 600000, 600000);
    for (int i = 0; i < 300 && !connected_; ++i) {
      connected_ = c.connect("") != 0;
      if (!connected_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!connected_) {
      why_ = "the workbench does not answer";
      return;
    }
    if (!c.exec(("[file-needs-saved no][open-file \"" + file +
                 "\"][calculation-method semi-empirical][semi-empirical-method am1]")
                    .c_str()))
      why_ = "the alkane does not open";
  }
  ~HeadlessWorkbench() {
    if (connected_) AutomationClient::Get().disconnect();
    process_.Terminate(5000);
  }
  const std::string& Why() const { return why_; }
  // CPU seconds of the whole process tree while `statement` runs, and its
  // parts: the workbench, its servers, their MOPAC processes.
  struct Cpu {
    double total = 0, workbench = 0, server = 0, mopac = 0;
  };
  Cpu Run(const std::string& statement) {
    std::map<int, benchtree::GenerationCpu> before, after;
    benchtree::ProcessTreeCpuByGeneration(process_.Pid(), before);
    if (!AutomationClient::Get().exec(statement.c_str())) why_ = statement + " failed";
    benchtree::ProcessTreeCpuByGeneration(process_.Pid(), after);
    auto delta = [&](int generation, double benchtree::GenerationCpu::*part) {
      return after[generation].*part - before[generation].*part;
    };
    Cpu c;
    c.workbench = delta(0, &benchtree::GenerationCpu::own);
    c.server = delta(0, &benchtree::GenerationCpu::reaped) + delta(1, &benchtree::GenerationCpu::own);
    c.mopac = delta(1, &benchtree::GenerationCpu::reaped);
    for (int g = 2; after.count(g) != 0; ++g)
      c.mopac += delta(g, &benchtree::GenerationCpu::own) + delta(g, &benchtree::GenerationCpu::reaped);
    c.total = c.workbench + c.server + c.mopac;
    return c;
  }
  double Real(const std::string& item) { return std::strtod(AutomationClient::Get().Query(item).c_str(), nullptr); }

 private:
  platform::ChildProcess process_;
  bool connected_ = false;
  std::string why_;
};

void MeasureAm1Run(benchmark::State& state, const std::string& statement, const std::string& peerKeywords) {
  const QmMolecule m = QmAlkane(int(state.range(0)));
  HeadlessWorkbench::Cpu cpu;
  double heat = 0, peer = 0, peerHeat = 0;
  for (auto _ : state) {
    {
      BenchFolder folder;
      HeadlessWorkbench workbench(folder, m);
      if (workbench.Why().empty()) cpu = workbench.Run(statement);
      if (!workbench.Why().empty()) {
        state.SkipWithError(workbench.Why().c_str());
        return;
      }
      heat = workbench.Real("heat-of-formation");
    }
    std::tie(peer, peerHeat) = MopacDirect(m, peerKeywords);
  }
  state.counters["atoms"] = double(m.z.size());
  state.counters["cpu"] = cpu.total;
  state.counters["workbench"] = cpu.workbench;
  state.counters["server"] = cpu.server;
  state.counters["mopac"] = cpu.mopac;
  state.counters["peer_cpu"] = peer;
  state.counters["ratio"] = peer > 0 ? cpu.total / peer : 0;
  state.counters["heat"] = heat;
  state.counters["peer_heat"] = peerHeat;
}

void Am1WorkbenchSinglePoint(benchmark::State& state) {
  MeasureAm1Run(state, "[do-single-point]", "AM1 1SCF GRADIENTS THREADS=1 GEO-OK");
}

void Am1WorkbenchOptimisation(benchmark::State& state) {
  std::ostringstream keywords;
  keywords << std::setprecision(10) << "AM1 GNORM=" << 0.1 * std::sqrt(3.0 * double(QmAlkane(int(state.range(0))).z.size()))
           << " THREADS=1 GEO-OK";
  MeasureAm1Run(state, "[do-optimization]", keywords.str());
}

BENCHMARK(Am1WorkbenchSinglePoint)->Arg(9)->Arg(25)->Arg(49)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(Am1WorkbenchOptimisation)->Arg(9)->Arg(25)->Arg(49)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

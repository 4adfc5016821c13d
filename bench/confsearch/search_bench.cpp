// Conformational searches of n-alkanes (6, 10 and 14 carbons: 3, 7 and 11
// C-C-C-C torsions) with the search's default options and a fixed seed, run
// by the search program against a headless workbench that optimises every
// structure with Orvel+ (MMFF94), against the peer: RDKit's ETKDG embedding
// and MMFF94 optimisation of as many conformers (bench/confsearch/
// rdkit_peer.py, run in the same benchmark). Reports minima per minute of
// CPU time on each side, counting the search program, the workbench and its
// computation servers, and their ratio; the lowest energies of both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "bench/process_tree.h"
#include "confsearch/host_link.h"
#include "confsearch/host_state.h"
#include "confsearch/host_system.h"
#include "confsearch/program.h"
#include "confsearch/run_state.h"
#include "confsearch/search_data.h"
#include "confsearch/search_file.h"
#include "confsearch/search_settings.h"
#include "platform/process/process.h"
#include "platform/win/message_box.h"

namespace {

using namespace confsearch;

// One private root for the whole benchmark process: the search program makes
// its own work folder inside it once per process, so it outlives each
// benchmark's workbench.
const std::string& BenchRoot() {
  static const std::string root = [] {
    char pattern[] = "/tmp/csbenchXXXXXX";
    if (!mkdtemp(pattern)) return std::string("/tmp/csbench-unmade");
    static char removed[sizeof pattern];
    std::memcpy(removed, pattern, sizeof pattern);
    std::string made = pattern;
    std::atexit([] {
      std::string command = std::string("rm -rf '") + removed + "'";
      int ignored = std::system(command.c_str());
      (void)ignored;
    });
    return made;
  }();
  return root;
}

struct Workbench {
  std::string root;
  std::unique_ptr<platform::ChildProcess> process;
  Workbench() {
    static int count = 0;
    root = BenchRoot();
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    root += "/" + std::to_string(++count);
    std::filesystem::create_directories(root);
    process = std::make_unique<platform::ChildProcess>();
    std::string error;
    process->Start({std::string(QUELMAR_BIN_DIR) + "/quelmar", "-headless"}, &error);
  }
  ~Workbench() {
    HostLink::Get().Reset();
    if (process) process->Terminate(5000);
  }
  // The program, started as it starts, once the workbench answers.
  bool StartSearchProgram() {
    HostLink& link = HostLink::Get();
    for (int i = 0; i < 150; ++i) {
      link.SetLibraryPath(std::string(QUELMAR_BIN_DIR) + "/libqlapi.so");
      if (link.Connect("")) {
        try {
          link.Exec("[query-response-has-tag true]");
          link.Reset();
          int status = 0;
          return StartProgram("", &status) != 0;
        } catch (const std::exception&) {
        }
      }
      link.Reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

// CPU seconds of this process.
double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

void AlkaneSearch(benchmark::State& state) {
  const int carbons = static_cast<int>(state.range(0));
  const int optimisations = static_cast<int>(state.range(1));
  // Each size starts afresh, as the program does.
  ResetSettings();
  ClearSearchData();
  SearchFile() = SearchFileState{};
  ResetHostState();
  ResetRunState();
  ClearSystem();
  Workbench workbench;
  if (!workbench.StartSearchProgram()) {
    state.SkipWithError("no workbench");
    return;
  }
  HostLink& link = HostLink::Get();
  const std::string file = workbench.root + "/alkane.kvn";
  CommandOutput("/usr/bin/python3 '" QUELMAR_SOURCE_DIR "/tests/confsearch/oracle.py' kvn " +
                std::string(static_cast<size_t>(carbons), 'C') + " alkane 7 '" + file + "'");
  std::string text = "[file-needs-saved no][open-file \"" + file + "\"][molecular-mechanics-method orvel+]"
                     "[menu-build-calculate-types][menu-setup-compile-parameter-file][multiple-selections true]";
  const int torsions = carbons - 3;
  for (int t = 1; t <= torsions; ++t) {
    text += "[select-none]";
    for (int a = t; a < t + 4; ++a) text += "[select-atom " + std::to_string(a) + ",1]";
    text += "[name-selection t" + std::to_string(t) + "]";
  }
  link.Exec(text + "[select-none][multiple-selections false]");
  SearchData& d = Search();
  d.torsionsToVary.clear();
  for (int t = 1; t <= torsions; ++t) d.torsionsToVary.push_back("t" + std::to_string(t));
  // The defaults, with the seed fixed and the optimisations counted.
  SearchSettings& s = Settings();
  s.SeedChoice = 1;
  s.SeedValue = 12345;
  s.MaxOpts = optimisations;
  s.MaxTries = s.MaxOpts * 50;
  // The workbench announces the new system; the program then takes it.
  ServiceLinks(1000);
  ChangeState();
  GetSystem(true);
  RestoreState();
  double cpu = 0;
  for (auto _ : state) {
    const double before = OwnCpuSeconds() + benchtree::ProcessTreeCpuSeconds(workbench.process->Pid());
    RunCommand(kCmdRunStart);
    while (RunState().running) RunCommand(kCmdNext);
    cpu = OwnCpuSeconds() + benchtree::ProcessTreeCpuSeconds(workbench.process->Pid()) - before;
  }
  if (d.kept.empty()) {
    std::string boxes;
    for (const auto& box : platform::win::DefaultMessageBoxPresenter().Shown()) boxes += "[" + box.text + "]";
    state.SkipWithError(("no conformation kept: " + boxes).c_str());
  } else {
    double peerCpu = 0, peerLowest = 0;
    int peerMinima = 0;
    const std::string peer = CommandOutput("/usr/bin/python3 '" QUELMAR_SOURCE_DIR "/bench/confsearch/rdkit_peer.py' " +
                                           std::to_string(carbons) + " " + std::to_string(optimisations) + " 42");
    if (std::sscanf(peer.c_str(), "cpu %lf minima %d lowest %lf", &peerCpu, &peerMinima, &peerLowest) != 3 ||
        peerCpu <= 0) {
      state.SkipWithError(("no answer from the RDKit peer: " + peer).c_str());
    } else {
      const double ours = d.progress.Optimizations / (cpu / 60), theirs = peerMinima / (peerCpu / 60);
      state.counters["minima_per_cpu_minute"] = ours;
      state.counters["rdkit_minima_per_cpu_minute"] = theirs;
      state.counters["cpu_ratio"] = theirs / ours;
      state.counters["lowest_energy"] = d.kept.front().energy;
      state.counters["rdkit_lowest_energy"] = peerLowest;
      state.counters["optimizations"] = d.progress.Optimizations;
    }
  }
  EndProgram();
}
BENCHMARK(AlkaneSearch)
    ->Args({6, 12})
    ->Args({10, 12})
    ->Args({14, 12})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

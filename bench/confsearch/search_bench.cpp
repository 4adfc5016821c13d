// A conformational search of n-decane over its seven C-C-C-C torsions with a
// fixed seed, run by the search program against a headless workbench that
// optimises every structure with molecular mechanics (AMBER). Reports the
// conformers kept per minute of search and the lowest energy reached
// (kcal/mol); the number of optimisations is the argument.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "confsearch/host_link.h"
#include "confsearch/host_state.h"
#include "confsearch/host_system.h"
#include "confsearch/program.h"
#include "confsearch/run_state.h"
#include "confsearch/search_data.h"
#include "confsearch/search_settings.h"
#include "platform/process/process.h"
#include "platform/win/message_box.h"

namespace {

using namespace confsearch;

struct Workbench {
  std::string root;
  std::unique_ptr<platform::ChildProcess> process;
  Workbench() {
    char pattern[] = "/tmp/csbenchXXXXXX";
    if (mkdtemp(pattern)) root = pattern;
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    process = std::make_unique<platform::ChildProcess>();
    std::string error;
    process->Start({std::string(QUELMAR_BIN_DIR) + "/quelmar", "-headless"}, &error);
  }
  ~Workbench() {
    HostLink::Get().Reset();
    if (process) process->Terminate(5000);
    std::string command = "rm -rf '" + root + "'";
    int ignored = std::system(command.c_str());
    (void)ignored;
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

void DecaneSearch(benchmark::State& state) {
  Workbench workbench;
  if (!workbench.StartSearchProgram()) {
    state.SkipWithError("no workbench");
    return;
  }
  HostLink& link = HostLink::Get();
  const std::string file = std::string(QUELMAR_SOURCE_DIR) + "/bench/confsearch/decane.kvn";
  std::string text = "[open-file \"" + file + "\"][molecular-mechanics-method amber]"
                     "[menu-setup-compile-parameter-file][multiple-selections true]";
  for (int t = 1; t <= 7; ++t) {
    text += "[select-none]";
    for (int a = t; a < t + 4; ++a) text += "[select-atom " + std::to_string(a) + ",1]";
    text += "[name-selection t" + std::to_string(t) + "]";
  }
  link.Exec(text + "[select-none][multiple-selections false]");
  SearchData& d = Search();
  d.torsionsToVary = {"t1", "t2", "t3", "t4", "t5", "t6", "t7"};
  SearchSettings& s = Settings();
  s.SeedChoice = 1;
  s.SeedValue = 12345;
  s.MaxOpts = static_cast<int32_t>(state.range(0));
  s.MaxTries = s.MaxOpts * 50;
  s.CompareEnergyCriterion = 0.2f;
  // The workbench announces the new system; the program then takes it.
  ServiceLinks(1000);
  ChangeState();
  GetSystem(true);
  RestoreState();
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    RunCommand(kCmdRunStart);
    while (RunState().running) RunCommand(kCmdNext);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (d.kept.empty()) {
    std::string boxes;
    for (const auto& box : platform::win::DefaultMessageBoxPresenter().Shown()) boxes += "[" + box.text + "]";
    state.SkipWithError(("no conformation kept: " + boxes).c_str());
  } else {
    state.counters["conformers_per_minute"] = d.progress.ConfsKept / (seconds / 60);
    state.counters["lowest_energy"] = d.kept.front().energy;
    state.counters["conformers"] = d.progress.ConfsKept;
    state.counters["optimizations"] = d.progress.Optimizations;
  }
  EndProgram();
}
BENCHMARK(DecaneSearch)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

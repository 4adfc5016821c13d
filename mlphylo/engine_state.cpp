#include "mlphylo/engine_state.h"

#include "platform/files/program_folders.h"

namespace mlphylo {

EngineState& Engine() {
  static EngineState state;
  return state;
}

ProcessState& Process() {
  static ProcessState state;
  return state;
}

void RunFiles::CloseAll() {
  ancestor2.reset();
  branches.reset();
  out.reset();
  rub.reset();
  inCodeml.reset();
  seq.reset();
  tree.reset();
  lnf.reset();
  rst1.reset();
}

void ResetRunState() {
  EngineState& e = Engine();
  e.files.CloseAll();
  e.com = MLRunOptions{};
  // The names stay until the next read; everything else of the alignment goes.
  std::vector<std::string> names = std::move(e.data.spname);
  e.data = SitePatterns{};
  e.data.spname = std::move(names);
  e.tree = MLTree{};
  // The inner store and the scaling tables keep their memory between runs.
  e.lk.conP0.clear();
  e.lk.P.clear();
  e.lk.conditionalsCurrent.clear();
  e.lk.lfunCount = e.lk.eigenQcCount = e.lk.eigenPtCount = 0;
  e.space.clear();
  e.lastFailure.clear();
}

void ResetEngineForTests() {
  EngineState& e = Engine();
  e.files.CloseAll();
  e = EngineState{};
  Process() = ProcessState{};
}

std::string RunPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return platform::WorkFolder() + "/" + name;
}

}  // namespace mlphylo

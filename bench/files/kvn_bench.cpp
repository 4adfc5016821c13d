// Writing and reading native molecule files of 10,000 to 100,000 atoms. The
// reported complexity shows whether time grows linearly with the atom count
// (bonds are resolved through a number index, not by a search per bond).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/read_monitor.h"
#include "files/kvn_reader.h"
#include "files/kvn_records.h"
#include "files/kvn_writer.h"
#include "../../tests/support/recorded_error_reports.h"

namespace {

void Quiet(MessageKind, int32_t, const char*) {}

// The string library beside the benchmark program (element rows and messages).
void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  char exe[4096] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
  dir = dir.substr(0, dir.rfind('/'));
  std::string error;
  if (!OpenStringLibrary(dir + "/" + kStringLibraryFileName, &error)) std::fprintf(stderr, "%s\n", error.c_str());
  test_support::RecordErrorReports(Quiet);
}

void FreshSystem() {
  ResetObjectHeapState();
  ResetNodeRecords();
  InitStringPool();
  ResetElementTable();
  InstallElementTable(BuildElementTable(false));
  ResetKvnRecords();
  SetWorkspace(NewWorkspace());
}

// Peptide-like chains of 200 atoms in residues of 10: carbon backbones with a
// double bond now and then.
void BuildSystem(int64_t atoms) {
  const int kChain = 200;
  for (int64_t made = 0; made < atoms; made += kChain) {
    MoleculeNode* molecule = NewMolecule(GetWorkspace(), "chain");
    AtomNode* previous = nullptr;
    TreeNode* residue = nullptr;
    for (int i = 0; i < kChain; ++i) {
      if (i % 10 == 0) {
        auto* r = AllocateNodeOf<ResidueNode>(kResidueNodeType);
        LinkNode(r, molecule, kLinkAppend);
        r->number = molecule->residueCount++;
        r->sequenceNumber = r->number + 1;
        r->nameOffset = InternString("GLY");
        residue = r;
      }
      AtomNode* atom = NewAtom(residue, i % 7 == 0 ? 7 : 6);
      atom->point.x = 1.5 * i;
      atom->point.y = 0.1 * static_cast<double>(made);
      atom->point.z = (i % 3) * 0.7;
      atom->charge = 0.01 * (i % 11) - 0.05;
      if (previous != nullptr) SetBondOrder(previous, atom, i % 5 == 0 ? 2 : 1, true, false, false, true);
      previous = atom;
    }
  }
}

std::string Path() { return "/tmp/quelmar_kvn_bench_" + std::to_string(getpid()) + ".kvn"; }

void BM_WriteKvnFile(benchmark::State& state) {
  Prepare();
  FreshSystem();
  BuildSystem(state.range(0));
  const std::string path = Path();
  for (auto _ : state) {
    SaveKvnFile(path.c_str(), nullptr);
  }
  state.SetComplexityN(state.range(0));
  std::remove(path.c_str());
}

void BM_ReadKvnFile(benchmark::State& state) {
  Prepare();
  FreshSystem();
  BuildSystem(state.range(0));
  const std::string path = Path();
  SaveKvnFile(path.c_str(), nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    FreeWorkspace(GetWorkspace());
    SetWorkspace(NewWorkspace());
    std::FILE* file = std::fopen(path.c_str(), "r");
    state.ResumeTiming();
    ReadKvnFile(file, path.c_str(), 0, SilentReadMonitor());
    state.PauseTiming();
    std::fclose(file);
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  std::remove(path.c_str());
}

BENCHMARK(BM_WriteKvnFile)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReadKvnFile)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

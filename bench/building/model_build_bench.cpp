// Model Build of drawn molecules of 50 to 2,000 heavy atoms (hydrogens
// completed before the timing): a branched alkane chain with a cyclohexane
// ring every tenth carbon, every atom drawn at the origin. Shows how the
// build time grows with the size of the molecule.
#include <benchmark/benchmark.h>

#include <string>

#include "building/build_services.h"
#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "platform/files/program_folders.h"

namespace {

void FreshState() {
  ResetBuildServices();
  ResetObjectHeapState();
  ResetNodeRecords();
  ResetWalkStampCounter();
  ResetAtomNumbering();
  InitStringPool();
  ResetElementTable();
  InstallElementTable(BuildElementTable(false));
  SetWorkspace(NewWorkspace());
  InstallBuildServices();
}

void Bond(AtomNode* a, AtomNode* b) { SetBondOrder(a, b, kBondSingle, true, false, false, true); }

// A chain of carbons; every tenth carries a cyclohexane ring.
MoleculeNode* Draw(int64_t heavyAtoms) {
  MoleculeNode* molecule = NewMolecule(GetWorkspace(), "drawn");
  AtomNode* previous = nullptr;
  int64_t made = 0;
  while (made < heavyAtoms) {
    AtomNode* c = NewAtom(molecule, 6);
    ++made;
    if (previous != nullptr) Bond(previous, c);
    previous = c;
    if (made % 10 == 0 && made + 6 <= heavyAtoms) {
      AtomNode* ring[6];
      for (AtomNode*& r : ring) r = NewAtom(molecule, 6);
      for (int i = 0; i < 6; ++i) Bond(ring[i], ring[(i + 1) % 6]);
      Bond(c, ring[0]);
      made += 6;
    }
  }
  return molecule;
}

void BM_ModelBuild(benchmark::State& state) {
  std::string error;
  if (!IsStringLibraryLoaded() &&
      !OpenStringLibrary(platform::ProgramFolder() + "/" + kStringLibraryFileName, &error)) {
    state.SkipWithError("the string library cannot be opened");
    return;
  }
  int64_t atoms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshState();
    MoleculeNode* molecule = Draw(state.range(0));
    CompleteHydrogensForBuild(false, molecule);
    ClearBuilderAddedMarks(molecule);
    atoms = CountAtomsInNode(molecule);
    state.ResumeTiming();
    ErrorFrame frame;
    try {
      BuildMoleculeModel(molecule);
    } catch (const NumberedError&) {
      state.SkipWithError("the build raised an error");
    }
    PopErrorFrame(1);
  }
  state.counters["atoms"] = static_cast<double>(atoms);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ModelBuild)->RangeMultiplier(2)->Range(50, 2000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

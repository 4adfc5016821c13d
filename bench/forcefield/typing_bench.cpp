// Typing protein systems of 5,000 to 50,000 atoms with the shipped AMBER
// rules: a chain of alanine residues capped like the sample dipeptide, every
// atom typed once per iteration. The complexity fit should be linear (oN):
// each atom walks the rules of its element and matches patterns of bounded
// size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/change_mask.h"
#include "core/tree_walker.h"
#include "forcefield/atom_typing.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "platform/files/program_folders.h"

namespace {

constexpr int kAtomsPerResidue = 10;

bool Setup() {
  static bool done = false;
  if (done) return true;
  std::string error;
  if (!OpenStringLibrary(platform::ProgramFolder() + "/" + kStringLibraryFileName, &error)) return false;
  // Compiled rules go to a scratch data folder, never the user's own.
  static std::string folder = "/tmp/quelmar-typing-bench";
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  done = true;
  return true;
}

void FreshState() {
  ResetObjectHeapState();
  ResetNodeRecords();
  ResetWalkStampCounter();
  ResetChangeMask();
  ResetAtomNumbering();
  InitStringPool();
  ResetElementTable();
  InstallElementTable(BuildElementTable(false));
  SetWorkspace(NewWorkspace());
}

AtomNode* Add(ResidueNode* residue, int element, AtomNode* bondedTo, uint8_t order = kBondSingle) {
  AtomNode* atom = NewAtom(residue, element);
  if (bondedTo != nullptr) SetBondOrder(bondedTo, atom, order, true, false, false, true);
  return atom;
}

// Alanine residues N H CA HA CB HB1-3 C O, the carbonyl of one bonded to the
// next one's nitrogen.
MoleculeNode* BuildProtein(int64_t atoms) {
  MoleculeNode* molecule = NewMolecule(GetWorkspace(), "protein");
  AtomNode* carbonyl = nullptr;
  for (int64_t made = 0; made < atoms; made += kAtomsPerResidue) {
    auto* residue = AllocateNodeOf<ResidueNode>(kResidueNodeType);
    LinkNode(residue, molecule, kLinkAppend);
    AtomNode* n = Add(residue, 7, carbonyl);
    Add(residue, 1, n);
    AtomNode* ca = Add(residue, 6, n);
    Add(residue, 1, ca);
    AtomNode* cb = Add(residue, 6, ca);
    for (int h = 0; h < 3; ++h) Add(residue, 1, cb);
    carbonyl = Add(residue, 6, ca);
    Add(residue, 8, carbonyl, kBondDouble);
  }
  return molecule;
}

void BM_TypeProtein(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("the string library cannot be opened");
    return;
  }
  FreshState();
  ResetParameterSets();
  ResetForceFields();
  SetCurrentForceFieldValue(kForceFieldAmber);
  MoleculeNode* molecule = BuildProtein(state.range(0));
  ErrorFrame frame;
  try {
    SelectCurrentTypeRules();  // compiled once, outside the timing
    for (auto _ : state) AssignAtomTypesWithSelectedRules(molecule, false);
  } catch (const NumberedError& e) {
    state.SkipWithError("typing raised an error");
  }
  PopErrorFrame(1);
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TypeProtein)->RangeMultiplier(2)->Range(5000, 50000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

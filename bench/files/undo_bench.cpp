// The undo copy of systems of 12,500 to 100,000 atoms: taking the copy, and
// Undo putting it back (the system it replaces freed, the selection and the
// named lists restored by atom position). Two shapes: chains of residues
// with a named list per residue, and a box of waters, one molecule each with
// the box selected. Each reports its growth exponent; both should stay near 1.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/growth.h"

#include "core/atoms_bonds.h"
#include "core/change_mask.h"
#include "core/element_table.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/selection_operations.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "files/undo_redo.h"

namespace undo_bench {

namespace {

void FreshState() {
  FreeUndoSlots();
  ResetUndoRedo();
  ResetSelections();
  ResetObjectHeapState();
  ResetNodeRecords();
  ResetWalkStampCounter();
  ResetChangeMask();
  InitStringPool();
  ResetElementTable();
  InstallElementTable(BuildElementTable(false));
  SetWorkspace(NewWorkspace());
  InitSelections();
}

// Chains of 200 atoms in residues of ten, each residue's atoms also in a
// named list of their own.
void BuildChains(int64_t atoms) {
  for (int64_t made = 0; made < atoms; made += 200) {
    MoleculeNode* molecule = NewMolecule(GetWorkspace(), "chain");
    AtomNode* previous = nullptr;
    TreeNode* residue = nullptr;
    NamedSelection* list = nullptr;
    for (int i = 0; i < 200; ++i) {
      if (i % 10 == 0) {
        auto* r = AllocateNodeOf<ResidueNode>(kResidueNodeType);
        LinkNode(r, molecule, kLinkAppend);
        r->number = molecule->residueCount++;
        residue = r;
        list = NewNamedSelection(("r" + std::to_string(made + i)).c_str());
      }
      AtomNode* atom = NewAtom(residue, 6);
      atom->point.x = 1.5 * i;
      atom->point.y = 0.1 * static_cast<double>(made);
      SelectAtomInList(list, 1, kSelectAtoms, 0, atom);
      if (previous != nullptr) SetBondOrder(previous, atom, kBondSingle, true, false, false, true);
      previous = atom;
    }
  }
}

// Waters as molecules of their own, every atom selected.
void BuildWaters(int64_t atoms) {
  for (int64_t made = 0; made + 3 <= atoms; made += 3) {
    MoleculeNode* water = NewMolecule(GetWorkspace(), nullptr);
    AtomNode* o = NewAtom(water, 8);
    AtomNode* h1 = NewAtom(water, 1);
    AtomNode* h2 = NewAtom(water, 1);
    o->point.x = static_cast<double>(made);
    SetBondOrder(o, h1, kBondSingle, true, false, false, true);
    SetBondOrder(o, h2, kBondSingle, true, false, false, true);
  }
  SelectAllAtoms();
}

enum class Shape { kChains, kWaters };
enum class Step { kCopy, kUndo };

void UndoBench(benchmark::State& state, Shape shape, Step step, const char* key) {
  const int64_t atoms = state.range(0);
  bench_growth::TimeSteps(
      state, key, static_cast<double>(atoms),
      [&] {
        FreshState();
        if (shape == Shape::kChains) {
          BuildChains(atoms);
        } else {
          BuildWaters(atoms);
        }
        if (step == Step::kUndo) SaveUndoSnapshot();
      },
      [&] {
        if (step == Step::kCopy) {
          SaveUndoSnapshot();
        } else {
          UndoEdit();
        }
      });
  FreshState();
}

void BM_UndoCopyChains(benchmark::State& state) { UndoBench(state, Shape::kChains, Step::kCopy, "copy chains"); }
void BM_UndoChains(benchmark::State& state) { UndoBench(state, Shape::kChains, Step::kUndo, "undo chains"); }
void BM_UndoCopyWaters(benchmark::State& state) { UndoBench(state, Shape::kWaters, Step::kCopy, "copy waters"); }
void BM_UndoWaters(benchmark::State& state) { UndoBench(state, Shape::kWaters, Step::kUndo, "undo waters"); }

void Sizes(benchmark::internal::Benchmark* b) {
  bench_growth::Doubling(b, 12500, 100000);
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_UndoCopyChains)->Apply(Sizes);
BENCHMARK(BM_UndoChains)->Apply(Sizes);
BENCHMARK(BM_UndoCopyWaters)->Apply(Sizes);
BENCHMARK(BM_UndoWaters)->Apply(Sizes);

}  // namespace

}  // namespace undo_bench

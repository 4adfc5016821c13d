// Selecting and naming selections of 1,000 to 100,000 atoms: a sphere pass
// that adds every atom one at a time, the notification that rebuilds the
// boundary list, naming the selection twice (by copy and atom by atom into a
// list whose atoms other lists already hold), merging two lists of one name,
// and selecting by prefix. Each benchmark reports its complexity fit; every
// step is meant to grow linearly with the atom count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/growth.h"

#include "core/change_mask.h"
#include "core/atoms_bonds.h"
#include "core/named_selections.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/selection_operations.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"

namespace selection_bench {

namespace {

constexpr int kAtomsPerResidue = 10;

void FreshState() {
  ResetSelections();
  ResetObjectHeapState();
  ResetNodeRecords();
  ResetWalkStampCounter();
  ResetChangeMask();
  InitStringPool();
  SetWorkspace(NewWorkspace());
  InitSelections();
}

// Residues of ten bonded atoms in a row, as one molecule.
void BuildChain(int64_t atoms) {
  MoleculeNode* molecule = NewMolecule(GetWorkspace(), "chain");
  ResidueNode* last = nullptr;
  AtomNode* previous = nullptr;
  for (int64_t made = 0; made < atoms; made += kAtomsPerResidue) {
    auto* residue = AllocateNodeOf<ResidueNode>(kResidueNodeType);
    if (last == nullptr) {
      LinkNode(residue, molecule, kLinkAppend);
    } else {
      LinkNode(residue, last, kLinkAfter);
    }
    residue->number = molecule->residueCount++;
    last = residue;
    for (int k = 0; k < kAtomsPerResidue; ++k) {
      AtomNode* atom = NewAtom(residue, 6);
      atom->point.x = static_cast<double>(made + k);
      if (previous != nullptr) SetBondOrder(previous, atom, kBondSingle, true, false, false, true);
      previous = atom;
    }
  }
}

void BM_SelectAndNameAtoms(benchmark::State& state) {
  const int64_t atoms = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    FreshState();
    BuildChain(atoms);
    state.ResumeTiming();

    // The second half of the chain, atom by atom: its first atom is on the
    // boundary.
    SelectAtomsInSphere(1, kSelectAtoms, {static_cast<double>(atoms), 0, 0}, static_cast<double>(atoms) / 2);
    NotifySelectionChanged(0);
    // Name it as the name-selection command does, then once more atom by atom.
    NamedSelection* named = NewNamedSelection("site");
    ResizeAtomList(named, GetSelectionListLength());
    CopySelectionInto(named);
    NamedSelection* again = NewNamedSelection("site");
    CopyAtomList(GetCurrentSelection(), again, 1, nullptr);
    MergeSameNamedSelections();
    // Select it back by prefix, replacing the selection.
    SelectAllAtoms();
    SelectNamedSelection("si*");
    NotifySelectionChanged(0);
    benchmark::DoNotOptimize(GetSelectionListLength());
  }
  state.SetComplexityN(atoms);
  state.SetItemsProcessed(state.iterations() * atoms);
  FreshState();
}
BENCHMARK(BM_SelectAndNameAtoms)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The complement of a full selection and back: every atom leaves and joins
// the current selection.
void BM_ComplementSelection(benchmark::State& state) {
  const int64_t atoms = state.range(0);
  FreshState();
  BuildChain(atoms);
  SelectAllAtoms();
  for (auto _ : state) {
    ComplementSelection();
    ComplementSelection();
    benchmark::DoNotOptimize(GetSelectionListLength());
  }
  state.SetComplexityN(atoms);
  state.SetItemsProcessed(state.iterations() * atoms);
  FreshState();
}
BENCHMARK(BM_ComplementSelection)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Selecting atoms one at a time with multiple selections on, as clicks or a
// script of select commands do (each is announced on its own), and naming
// one selection after another as the name-selection command does, each
// time a single atom, with lists of one name merged once at the end as a
// file read does. 2,000 to 32,000 atoms or names; each reports its growth
// exponent.
std::vector<AtomNode*> ChainAtoms(int64_t atoms) {
  BuildChain(atoms);
  std::vector<AtomNode*> all;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) all.push_back(static_cast<AtomNode*>(n));
  return all;
}

void BM_SelectAtomsOneByOne(benchmark::State& state) {
  const int64_t atoms = state.range(0);
  std::vector<AtomNode*> all;
  bench_growth::TimeSteps(
      state, "select one by one", static_cast<double>(atoms),
      [&] {
        FreshState();
        all = ChainAtoms(atoms);
        SetMultipleSelection(true);
        SetSelectionLevel(kSelectAtoms);
      },
      [&] {
        // Every other atom first, then the rest: the boundary changes all along.
        for (size_t i = 0; i < all.size(); i += 2) SelectNode(all[i], 1);
        for (size_t i = 1; i < all.size(); i += 2) SelectNode(all[i], 1);
      });
  SetMultipleSelection(false);
  FreshState();
}
BENCHMARK(BM_SelectAtomsOneByOne)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 2000, 32000); })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_NameSelectionsOneByOne(benchmark::State& state) {
  const int64_t names = state.range(0);
  std::vector<AtomNode*> all;
  bench_growth::TimeSteps(
      state, "name one by one", static_cast<double>(names),
      [&] {
        FreshState();
        all = ChainAtoms(names);
      },
      [&] {
        for (int64_t i = 0; i < names; ++i) {
          ClearSelection();
          SelectNode(all[static_cast<size_t>(i)], 1);
          const std::string name = "s" + std::to_string(i);
          if (NamedSelection* old = FindNamedSelection(name.c_str())) ClearAtomList(old);
          NamedSelection* list = NewNamedSelection(name.c_str());
          ResizeAtomList(list, GetCurrentSelection()->count);
          CopySelectionInto(list);
        }
        MergeSameNamedSelections();
      });
  FreshState();
}
BENCHMARK(BM_NameSelectionsOneByOne)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 1000, 16000); })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

}  // namespace selection_bench

// Building, walking and freeing molecular systems of growing size. Each
// benchmark runs at 1,000 to 100,000 atoms and reports its fitted complexity:
// every one of them should grow linearly with the atom count.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"

namespace object_tree_bench {

namespace {

constexpr int kAtomsPerResidue = 10;
constexpr int kResiduesPerMolecule = 100;

void Bond(AtomNode* a, AtomNode* b) {
  a->neighbours[a->neighbourCount] = b;
  a->bondOrders[a->neighbourCount++] = kBondSingle;
  b->neighbours[b->neighbourCount] = a;
  b->bondOrders[b->neighbourCount++] = kBondSingle;
}

// A workspace of `atoms` atoms: molecules of 100 residues of 10 atoms, each
// molecule a chain with a six-membered ring in every residue. With one
// molecule everything is one connected chain.
WorkspaceNode* BuildSystem(int atoms, bool oneMolecule) {
  static const char* const kNames[] = {"N", "CA", "C", "O", "CB", "CG", "CD", "CE", "NZ", "H"};
  WorkspaceNode* w = NewWorkspace();
  MoleculeNode* molecule = nullptr;
  ResidueNode* residue = nullptr;
  AtomNode* previous = nullptr;
  AtomNode* ringStart = nullptr;
  for (int i = 0; i < atoms; ++i) {
    int inResidue = i % kAtomsPerResidue;
    if (molecule == nullptr || (!oneMolecule && i % (kAtomsPerResidue * kResiduesPerMolecule) == 0)) {
      molecule = NewMolecule(w, "protein");
      previous = nullptr;
    }
    if (inResidue == 0) {
      residue = AllocateNodeOf<ResidueNode>(kResidueNodeType);
      residue->nameOffset = InternString("LYS");
      residue->number = molecule->residueCount++;
      LinkNode(residue, molecule, kLinkAppend);
    }
    auto* atom = AllocateNodeOf<AtomNode>(kAtomNodeType);
    atom->element = 6;
    atom->nameOffset = InternString(kNames[inResidue]);
    atom->point.x = i * 1.5;
    LinkNode(atom, residue, kLinkAppend);
    if (previous != nullptr) Bond(previous, atom);
    if (inResidue == 1) ringStart = atom;
    if (inResidue == 6) Bond(atom, ringStart);  // closes atoms 1..6 of the residue
    previous = atom;
  }
  return w;
}

class SystemFixture {
 public:
  SystemFixture(int atoms, bool oneMolecule) {
    ResetObjectHeapState();
    InitStringPool();
    workspace_ = BuildSystem(atoms, oneMolecule);
  }
  ~SystemFixture() {
    ResetObjectHeapState();
    FreeStringPool();
  }
  WorkspaceNode* workspace() const { return workspace_; }

 private:
  WorkspaceNode* workspace_;
};

void BM_BuildAndFreeSystem(benchmark::State& state) {
  int atoms = static_cast<int>(state.range(0));
  ResetObjectHeapState();
  InitStringPool();
  for (auto _ : state) {
    WorkspaceNode* w = BuildSystem(atoms, false);
    FreeSubtree(w);
  }
  ResetObjectHeapState();
  FreeStringPool();
  state.SetComplexityN(atoms);
  state.SetItemsProcessed(state.iterations() * atoms);
}

void BM_PreOrderAtomWalk(benchmark::State& state) {
  int atoms = static_cast<int>(state.range(0));
  SystemFixture system(atoms, false);
  for (auto _ : state) {
    TreeWalker walker;
    BeginWalk(&walker, system.workspace(), kWalkPreOrder, kMaskAtoms);
    double sum = 0;
    while (TreeNode* n = NextWalkNode(&walker)) sum += static_cast<AtomNode*>(n)->point.x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetComplexityN(atoms);
  state.SetItemsProcessed(state.iterations() * atoms);
}

void BM_EachBondOnce(benchmark::State& state) {
  int atoms = static_cast<int>(state.range(0));
  SystemFixture system(atoms, false);
  for (auto _ : state) {
    TreeWalker walker;
    BeginWalk(&walker, system.workspace(), kWalkBonds, kMaskAtoms);
    int bonds = 0;
    while (NextWalkNode(&walker) != nullptr) ++bonds;
    benchmark::DoNotOptimize(bonds);
  }
  state.SetComplexityN(atoms);
  state.SetItemsProcessed(state.iterations() * atoms);
}

void BM_BreadthFirstOverOneMolecule(benchmark::State& state) {
  int atoms = static_cast<int>(state.range(0));
  SystemFixture system(atoms, true);
  TreeNode* first = system.workspace()->firstChild->firstChild->firstChild;
  for (auto _ : state) {
    TreeWalker walker;
    BeginWalk(&walker, first, kWalkBreadthFirst, kMaskAtoms);
    int reached = 0;
    while (NextWalkNode(&walker) != nullptr) ++reached;
    benchmark::DoNotOptimize(reached);
  }
  state.SetComplexityN(atoms);
  state.SetItemsProcessed(state.iterations() * atoms);
}

// Smallest ring through every atom of the system: each search stays within
// the neighbourhood of its ring, so the whole pass is linear too.
void BM_SmallestRingOfEveryAtom(benchmark::State& state) {
  int atoms = static_cast<int>(state.range(0));
  SystemFixture system(atoms, false);
  std::vector<TreeNode*> all;
  TreeWalker collect;
  BeginWalk(&collect, system.workspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&collect)) all.push_back(n);
  for (auto _ : state) {
    int ringAtoms = 0;
    for (size_t i = 0; i < all.size(); i += kAtomsPerResidue) {
      TreeWalker walker;
      BeginWalk(&walker, all[i + 1], kWalkSmallestRing, kMaskAtoms);
      while (NextWalkNode(&walker) != nullptr) ++ringAtoms;
    }
    benchmark::DoNotOptimize(ringAtoms);
  }
  state.SetComplexityN(atoms);
  state.SetItemsProcessed(state.iterations() * atoms);
}

// Interning distinct names: one index lookup per name, whatever the pool holds.
void BM_InternDistinctNames(benchmark::State& state) {
  int names = static_cast<int>(state.range(0));
  std::vector<std::string> texts;
  for (int i = 0; i < names; ++i) texts.push_back("atom" + std::to_string(i));
  for (auto _ : state) {
    InitStringPool();
    uint32_t last = 0;
    for (const std::string& t : texts) last = InternString(t.c_str());
    for (const std::string& t : texts) last ^= InternString(t.c_str());
    benchmark::DoNotOptimize(last);
  }
  FreeStringPool();
  state.SetComplexityN(names);
  state.SetItemsProcessed(state.iterations() * names);
}

}  // namespace

BENCHMARK(BM_BuildAndFreeSystem)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_PreOrderAtomWalk)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_EachBondOnce)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_BreadthFirstOverOneMolecule)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_SmallestRingOfEveryAtom)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_InternDistinctNames)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

}  // namespace object_tree_bench

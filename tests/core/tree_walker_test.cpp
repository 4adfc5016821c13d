// The tree walker: node orders per mode and kind mask over small trees, the
// bond walks, breadth-first search with its paths, and the smallest ring.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"

namespace {

class TreeWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetObjectHeapState();
    ResetNodeRecords();
    ResetWalkStampCounter();
    InitStringPool();
  }
  void TearDown() override {
    ResetObjectHeapState();
    FreeStringPool();
  }

  // Every node gets a label so that walks can be compared as text.
  std::map<const TreeNode*, std::string> labels_;

  template <class T>
  T* Make(NodeType kind, TreeNode* parent, const std::string& label) {
    T* node = AllocateNodeOf<T>(kind);
    if (parent != nullptr) LinkNode(node, parent, kLinkAppend);
    labels_[node] = label;
    return node;
  }
  AtomNode* Atom(TreeNode* parent, const std::string& label, int element = 6) {
    AtomNode* atom = Make<AtomNode>(kAtomNodeType, parent, label);
    atom->element = static_cast<int8_t>(element);
    return atom;
  }
  static void Bond(AtomNode* a, AtomNode* b, uint8_t order = kBondSingle) {
    a->neighbours[a->neighbourCount] = b;
    a->bondOrders[a->neighbourCount++] = order;
    b->neighbours[b->neighbourCount] = a;
    b->bondOrders[b->neighbourCount++] = order;
  }
  // A ring of `n` atoms bonded in order, closing back to the first.
  std::vector<AtomNode*> Ring(TreeNode* parent, const std::string& prefix, int n) {
    std::vector<AtomNode*> atoms;
    for (int i = 0; i < n; ++i) atoms.push_back(Atom(parent, prefix + std::to_string(i + 1)));
    for (int i = 0; i < n; ++i) Bond(atoms[i], atoms[(i + 1) % n]);
    return atoms;
  }

  std::string Label(const TreeNode* node) {
    auto found = labels_.find(node);
    return found == labels_.end() ? "?" : found->second;
  }
  std::string Walk(TreeNode* start, uint32_t mode, uint32_t mask) {
    TreeWalker w{};
    BeginWalk(&w, start, mode, mask);
    return Rest(&w);
  }
  std::string Rest(TreeWalker* w) {
    std::string out;
    while (TreeNode* n = NextWalkNode(w)) out += (out.empty() ? "" : " ") + Label(n);
    return out;
  }
  // The bonds of a walk as "a-b" pairs (GetWalkBondAtoms after each step).
  std::string Bonds(TreeNode* start, uint32_t mode, uint32_t mask) {
    TreeWalker w;
    BeginWalk(&w, start, mode, mask);
    std::string out;
    while (NextWalkNode(&w) != nullptr) {
      AtomNode* a = nullptr;
      AtomNode* b = nullptr;
      GetWalkBondAtoms(&w, &a, &b);
      out += (out.empty() ? "" : " ") + Label(a) + "-" + Label(b);
    }
    return out;
  }
};

// W
// +- M1
// |  +- R1: a1 a2
// |  +- R2: a3
// |  +- a5 (directly under the molecule)
// +- M2: a4
// +- M3 (empty)
// +- ring (aromatic ring record)
class SmallTree : public TreeWalk {
 protected:
  void SetUp() override {
    TreeWalk::SetUp();
    w = Make<WorkspaceNode>(kWorkspaceNodeType, nullptr, "W");
    m1 = Make<MoleculeNode>(kMoleculeNodeType, w, "M1");
    r1 = Make<ResidueNode>(kResidueNodeType, m1, "R1");
    a1 = Atom(r1, "a1");
    a2 = Atom(r1, "a2", 1);
    r2 = Make<ResidueNode>(kResidueNodeType, m1, "R2");
    a3 = Atom(r2, "a3");
    a5 = Atom(m1, "a5");
    m2 = Make<MoleculeNode>(kMoleculeNodeType, w, "M2");
    a4 = Atom(m2, "a4");
    m3 = Make<MoleculeNode>(kMoleculeNodeType, w, "M3");
    ring = Make<AromaticRingNode>(kAromaticRingNodeType, w, "ring");
  }
  WorkspaceNode* w;
  MoleculeNode *m1, *m2, *m3;
  ResidueNode *r1, *r2;
  AtomNode *a1, *a2, *a3, *a4, *a5;
  AromaticRingNode* ring;
};

TEST_F(SmallTree, TreeModesYieldTheirOrderUnderEachMask) {
  struct Case {
    const char* start;
    uint32_t mode;
    uint32_t mask;
    const char* expected;
  };
  const Case cases[] = {
      {"W", kWalkPreOrder, kMaskStructure, "W M1 R1 a1 a2 R2 a3 a5 M2 a4 M3"},
      {"W", kWalkPreOrder, kMaskAtoms, "a1 a2 a3 a5 a4"},
      {"W", kWalkPreOrder, kMaskMoleculesWithChildren, "M1 M2"},
      {"W", kWalkPreOrder, kMaskResidues, "R1 R2"},
      {"W", kWalkPreOrder, kMaskEverything, "W M1 R1 a1 a2 R2 a3 a5 M2 a4 M3 ring"},
      {"W", kWalkPreOrder, kMaskUpToAnnotations, "W M1 R1 a1 a2 R2 a3 a5 M2 a4 M3"},
      {"W", kWalkPreOrder, kMaskAromaticRings, "ring"},
      {"W", kWalkPreOrder, kMaskWithChildren | kMaskMolecule | kMaskWorkspace, "W M1 M2"},
      {"W", kWalkPreOrder, kMaskWithoutChildren | kMaskMolecule, "M3"},
      {"W", kWalkPreOrder, kMaskModeSets, ""},
      {"W", kWalkPreOrder, kMaskAtom, ""},  // no structure bit: nothing passes
      {"W", kWalkPostOrder, kMaskStructure, "a1 a2 R1 a3 R2 a5 M1 a4 M2 M3 W"},
      {"W", kWalkPostOrder, kMaskAtoms, "a1 a2 a3 a5 a4"},
      {"M1", kWalkPreOrder, kMaskStructure, "M1 R1 a1 a2 R2 a3 a5"},
      {"R2", kWalkPostOrder, kMaskStructure, "a3 R2"},
      {"a1", kWalkPreOrder, kMaskEverything, "a1"},
      {"a1", kWalkPostOrder, kMaskEverything, "a1"},
      {"a5", kWalkPreOrder, kMaskEverything, "a5"},
      {"W", kWalkChildren, kMaskEverything, "M1 M2 M3 ring"},
      {"W", kWalkChildren, kMaskMoleculesWithChildren, "M1 M2"},
      {"M1", kWalkChildren, kMaskAtoms, "a5"},
      {"a4", kWalkChildren, kMaskEverything, ""},
      {"M2", kWalkSiblings, kMaskEverything, "M2 M3 ring"},
      {"R1", kWalkSiblings, kMaskResidues, "R1 R2"},
      {"W", kWalkSiblings, kMaskEverything, "W"},
      {"W", 8, kMaskEverything, ""},
      {"W", 9, kMaskEverything, ""},
  };
  std::map<std::string, TreeNode*> byName;
  for (const auto& [node, label] : labels_) byName[label] = const_cast<TreeNode*>(node);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(Walk(byName[c.start], c.mode, c.mask), c.expected);
  }
  for (uint32_t mode = 0; mode <= 17; ++mode) EXPECT_EQ(Walk(nullptr, mode, kMaskEverything), "") << mode;
}

TEST_F(SmallTree, ShownAtomMaskLeavesOutOnlyHiddenUnitedHydrogens) {
  a2->flags |= kAtomUnited;  // a hydrogen folded into its carbon
  a1->flags |= kAtomUnited;  // the united carbon itself stays
  a3->element = 0;           // element 0 without the flag stays
  EXPECT_EQ(Walk(w, kWalkPreOrder, kMaskShownAtoms), "a1 a3 a5 a4");
  EXPECT_EQ(Walk(w, kWalkPreOrder, kMaskAtoms), "a1 a2 a3 a5 a4");
  EXPECT_TRUE(IsNodeAccepted(nullptr, 0));
}

TEST_F(SmallTree, FreeingEachNodeAsPostOrderReturnsItFreesTheSubtree) {
  TreeWalker walker;
  BeginWalk(&walker, m1, kWalkPostOrder, kMaskEverything);
  std::string order;
  while (TreeNode* n = NextWalkNode(&walker)) {
    order += Label(n) + " ";
    FreeNode(n);  // freed memory is poisoned in checked builds
  }
  EXPECT_EQ(order, "a1 a2 R1 a3 R2 a5 M1 ");
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 1);
  EXPECT_EQ(Walk(w, kWalkChildren, kMaskEverything), "M2 M3 ring");
}

TEST_F(SmallTree, SeekMovesTreeWalksDirectlyAndStepsOtherWalksToTheNode) {
  TreeWalker walker;
  BeginWalk(&walker, w, kWalkPreOrder, kMaskAtoms);
  SeekWalk(&walker, a3);
  EXPECT_EQ(Rest(&walker), "a3 a5 a4");

  Bond(a1, a3);
  Bond(a1, a5);
  Bond(a1, a4);
  BeginWalk(&walker, a1, kWalkNeighbours, kMaskAtoms);
  SeekWalk(&walker, a5);
  EXPECT_EQ(Rest(&walker), "a5 a4");
  BeginWalk(&walker, a1, kWalkNeighbours, kMaskAtoms);
  SeekWalk(&walker, a2);  // not a neighbour: the walk ends
  EXPECT_EQ(NextWalkNode(&walker), nullptr);
}

TEST_F(SmallTree, ListWalksYieldMembersAndTheirDistinctMoleculesAndResidues) {
  NamedSelection* list = Make<NamedSelection>(kNamedSelectionNodeType, nullptr, "list");
  AtomNode* members[] = {a4, a1, a5, a2, a3, a4};
  list->count = 6;
  list->atoms = members;
  EXPECT_EQ(Walk(list, kWalkListMembers, kMaskAtoms), "a4 a1 a5 a2 a3 a4");
  EXPECT_EQ(Walk(list, kWalkListMolecules, kMaskStructure), "M2 M1");
  EXPECT_EQ(Walk(list, kWalkListResidues, kMaskStructure), "R1 R2");  // a4, a5 have no residue
  // Walks of another mode may run inside a stamped one.
  TreeWalker outer;
  BeginWalk(&outer, list, kWalkListMolecules, kMaskStructure);
  std::string seen;
  while (TreeNode* m = NextWalkNode(&outer)) seen += Label(m) + "(" + Walk(m, kWalkPreOrder, kMaskAtoms) + ")";
  EXPECT_EQ(seen, "M2(a4)M1(a1 a2 a3 a5)");

  list->count = 0;
  list->atoms = nullptr;
  EXPECT_EQ(Walk(list, kWalkListMembers, kMaskAtoms), "");
  EXPECT_EQ(Walk(list, kWalkListMolecules, kMaskStructure), "");
  EXPECT_EQ(Walk(m1, kWalkListMembers, kMaskAtoms), "");  // not a list record
}

TEST_F(SmallTree, ConstraintWalksYieldEntriesAndAtomsInPlace) {
  auto* torsion = Make<ConstraintRecord>(kConstraintNodeType, nullptr, "torsion");
  torsion->count = 4;
  AtomNode* atoms[] = {a1, a2, a3, a5};
  for (int i = 0; i < 4; ++i) torsion->atoms[i] = atoms[i];
  auto* length = Make<ConstraintRecord>(kConstraintNodeType, nullptr, "length");
  length->count = 2;
  length->atoms[0] = a1;
  length->atoms[1] = a2;
  EXPECT_EQ(Walk(torsion, kWalkConstraintAtoms, kMaskAtoms), "a1 a2 a3 a5");

  auto* list = AllocateNodeOf<AtomConstraintList>(kAtomConstraintListNodeType);
  labels_[list] = "list";
  EXPECT_EQ(Walk(list, kWalkAtomConstraints, kMaskEverything), "");
  list->count = 2;
  list->entries[0] = length;
  list->entries[1] = torsion;
  EXPECT_EQ(Walk(list, kWalkAtomConstraints, kMaskEverything), "length torsion");
}

TEST_F(TreeWalk, NeighbourWalkKeepsTheSlotOfEachReturnedBondPastSkippedNeighbours) {
  WorkspaceNode* w = Make<WorkspaceNode>(kWorkspaceNodeType, nullptr, "W");
  MoleculeNode* m = Make<MoleculeNode>(kMoleculeNodeType, w, "M");
  AtomNode* c = Atom(m, "C");
  AtomNode* h = Atom(m, "H", 1);
  AtomNode* o = Atom(m, "O", 8);
  AtomNode* n = Atom(m, "N", 7);
  h->flags |= kAtomUnited;  // hidden: skipped by the shown-atom mask
  Bond(c, h);
  Bond(c, o, kBondDouble);
  Bond(c, n, kBondHydrogen);
  EXPECT_EQ(Walk(c, kWalkNeighbours, kMaskAtoms), "H O N");

  TreeWalker walker;
  BeginWalk(&walker, c, kWalkNeighbours, kMaskShownAtoms);
  std::string seen;
  while (TreeNode* x = NextWalkNode(&walker)) {
    AtomNode* a = nullptr;
    AtomNode* b = nullptr;
    GetWalkBondAtoms(&walker, &a, &b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, x);
    seen += Label(x) + ":" + std::to_string(walker.bondIndex) + ":" + std::to_string(GetWalkBondOrder(&walker)) + " ";
  }
  EXPECT_EQ(seen, "O:1:2 N:2:0 ");
  EXPECT_EQ(Walk(o, kWalkNeighbours, kMaskAtoms), "C");
  EXPECT_EQ(Walk(Atom(m, "lone"), kWalkNeighbours, kMaskAtoms), "");
}

TEST_F(TreeWalk, EachBondOnceOverPairsRingsHydrogenBondsAndOutsideAtoms) {
  WorkspaceNode* w = Make<WorkspaceNode>(kWorkspaceNodeType, nullptr, "W");
  MoleculeNode* pair = Make<MoleculeNode>(kMoleculeNodeType, w, "pair");
  AtomNode* x = Atom(pair, "x");
  AtomNode* y = Atom(pair, "y");
  Bond(x, y);
  EXPECT_EQ(Bonds(pair, kWalkBonds, kMaskAtoms), "x-y");

  MoleculeNode* benzene = Make<MoleculeNode>(kMoleculeNodeType, w, "benzene");
  std::vector<AtomNode*> c = Ring(benzene, "c", 6);
  AtomNode* water = Atom(benzene, "o", 8);
  Bond(c[0], water, kBondHydrogen);  // never reported
  AtomNode* lone = Atom(benzene, "lone");
  (void)lone;
  EXPECT_EQ(Bonds(benzene, kWalkBonds, kMaskAtoms), "c1-c2 c1-c6 c2-c3 c3-c4 c4-c5 c5-c6");

  // A bond to an atom outside the walked subtree is reported once, from inside.
  Bond(y, c[3]);
  EXPECT_EQ(Bonds(pair, kWalkBonds, kMaskAtoms), "x-y y-c4");
  EXPECT_EQ(Bonds(w, kWalkBonds, kMaskAtoms), "x-y y-c4 c1-c2 c1-c6 c2-c3 c3-c4 c4-c5 c5-c6");
  // Outside the mask likewise: y is hidden, so its bonds come from x and c4.
  y->flags |= kAtomUnited;
  y->element = 1;
  EXPECT_EQ(Bonds(w, kWalkBonds, kMaskShownAtoms), "x-y c1-c2 c1-c6 c2-c3 c3-c4 c4-c5 c4-y c5-c6");
  EXPECT_EQ(Bonds(w, kWalkBonds, kMaskModeSets), "");

  TreeWalker walker;
  BeginWalk(&walker, pair, kWalkBonds, kMaskAtoms);
  NextWalkNode(&walker);
  EXPECT_EQ(GetWalkBondOrder(&walker), kBondSingle);
}

TEST_F(TreeWalk, BreadthFirstFollowsCovalentBondsWithLevelsAndPathsLeadBack) {
  WorkspaceNode* w = Make<WorkspaceNode>(kWorkspaceNodeType, nullptr, "W");
  MoleculeNode* m = Make<MoleculeNode>(kMoleculeNodeType, w, "M");
  // a - b - c - d, b - e (branch), a .. h (hydrogen bond), a = f with an order of 128
  AtomNode* a = Atom(m, "a");
  AtomNode* b = Atom(m, "b");
  AtomNode* c = Atom(m, "c");
  AtomNode* d = Atom(m, "d");
  AtomNode* e = Atom(m, "e");
  AtomNode* h = Atom(m, "h");
  AtomNode* f = Atom(m, "f");
  Bond(a, b);
  Bond(b, c, kBondDouble);
  Bond(c, d, kBondAromatic);
  Bond(b, e);
  Bond(a, h, kBondHydrogen);
  Bond(a, f, 128);
  Bond(d, a, kBondHydrogen);

  TreeWalker walker;
  BeginWalk(&walker, a, kWalkBreadthFirst, kMaskAtoms);
  std::string seen;
  while (TreeNode* n = NextWalkNode(&walker)) seen += Label(n) + std::to_string(n->walkLevel) + " ";
  EXPECT_EQ(seen, "a0 b1 c2 e2 d3 ");

  // Stop at d, then follow the path back to the origin, and from the origin.
  BeginWalk(&walker, a, kWalkBreadthFirst, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&walker)) {
    if (n == d) break;
  }
  TreeWalker path = walker;
  BeginWalk(&path, NoNodeStop(), kWalkPathBack, kMaskAtoms);
  EXPECT_EQ(Rest(&path), "d c b a");
  path = walker;
  BeginWalk(&path, b, kWalkPathBack, kMaskAtoms);
  EXPECT_EQ(Rest(&path), "d c b");
  path = walker;
  BeginWalk(&path, NoNodeStop(), kWalkPathFromOrigin, kMaskAtoms);
  EXPECT_EQ(Rest(&path), "a b c d");
  BeginWalk(&path, a, kWalkBreadthFirst, kMaskAtoms);
  SeekWalk(&path, c);  // a breadth-first walk steps to the node
  EXPECT_EQ(path.current, b);
  EXPECT_EQ(Rest(&path), "c e d");

  // Several origins at once, from a list.
  NamedSelection* list = Make<NamedSelection>(kNamedSelectionNodeType, nullptr, "list");
  AtomNode* members[] = {d, e};
  list->count = 2;
  list->atoms = members;
  BeginWalk(&walker, list, kWalkBreadthFirstList, kMaskAtoms);
  seen.clear();
  while (TreeNode* n = NextWalkNode(&walker)) seen += Label(n) + std::to_string(n->walkLevel) + " ";
  EXPECT_EQ(seen, "d0 e0 c1 b1 a2 ");
}

TEST_F(TreeWalk, PathsBackStepOnlyOverBondsTheSearchFollowed) {
  WorkspaceNode* w = Make<WorkspaceNode>(kWorkspaceNodeType, nullptr, "W");
  MoleculeNode* m = Make<MoleculeNode>(kMoleculeNodeType, w, "M");
  // a - b - c and a - k, with a hydrogen bond c..k listed first on c: k lies
  // one level before c, yet the search reached c through b.
  AtomNode* a = Atom(m, "a");
  AtomNode* b = Atom(m, "b");
  AtomNode* c = Atom(m, "c");
  AtomNode* k = Atom(m, "k");
  Bond(c, k, kBondHydrogen);
  Bond(a, b);
  Bond(b, c);
  Bond(a, k);
  TreeWalker walker{};
  BeginWalk(&walker, a, kWalkBreadthFirst, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&walker)) {
    if (n == c) break;
  }
  BeginWalk(&walker, NoNodeStop(), kWalkPathBack, kMaskAtoms);
  EXPECT_EQ(Rest(&walker), "c b a");
}

TEST_F(TreeWalk, SmallestRingYieldsTheRingThroughTheFirstRingBondStartLast) {
  WorkspaceNode* w = Make<WorkspaceNode>(kWorkspaceNodeType, nullptr, "W");
  MoleculeNode* m = Make<MoleculeNode>(kMoleculeNodeType, w, "M");

  // A chain has no ring.
  AtomNode* p = Atom(m, "p");
  AtomNode* q = Atom(m, "q");
  AtomNode* r = Atom(m, "r");
  Bond(p, q);
  Bond(q, r);
  EXPECT_EQ(Walk(q, kWalkSmallestRing, kMaskAtoms), "");
  EXPECT_EQ(Walk(Atom(m, "lone"), kWalkSmallestRing, kMaskAtoms), "");

  // Cyclohexane with a methyl on c1, whose first bond is the substituent.
  std::vector<AtomNode*> c;
  AtomNode* methyl = Atom(m, "me");
  for (int i = 0; i < 6; ++i) c.push_back(Atom(m, "c" + std::to_string(i + 1)));
  Bond(c[0], methyl);
  for (int i = 0; i < 6; ++i) Bond(c[i], c[(i + 1) % 6]);
  EXPECT_EQ(Walk(c[0], kWalkSmallestRing, kMaskAtoms), "c2 c3 c4 c5 c6 c1");
  EXPECT_EQ(Bonds(c[0], kWalkSmallestRing, kMaskAtoms), "c2-c3 c3-c4 c4-c5 c5-c6 c6-c1 c1-c2");
  EXPECT_EQ(Walk(methyl, kWalkSmallestRing, kMaskAtoms), "");
  // The cut bond is put back.
  EXPECT_EQ(c[0]->bondOrders[1], kBondSingle);
  EXPECT_EQ(c[1]->bondOrders[0], kBondSingle);

  // Fused rings: the first ring bond of the fusion atom decides, and a bridge
  // of hydrogen bonds is no shortcut.
  std::vector<AtomNode*> f = Ring(m, "f", 6);
  AtomNode* g1 = Atom(m, "g1");
  AtomNode* g2 = Atom(m, "g2");
  AtomNode* g3 = Atom(m, "g3");
  Bond(f[0], g1);
  Bond(g1, g2);
  Bond(g2, g3);
  Bond(g3, f[3]);  // a second, larger ring through f1 and f4
  Bond(f[0], f[3], kBondHydrogen);
  EXPECT_EQ(Walk(f[0], kWalkSmallestRing, kMaskAtoms), "f2 f3 f4 f5 f6 f1");
  // Three-membered ring.
  std::vector<AtomNode*> t = Ring(m, "t", 3);
  EXPECT_EQ(Walk(t[1], kWalkSmallestRing, kMaskAtoms), "t1 t3 t2");
}

TEST_F(TreeWalk, StampsAreFreshForEachStampedWalkAndNeverZero) {
  uint32_t first = NewWalkStamp();
  uint32_t second = NewWalkStamp();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(second, first + 1);
  WorkspaceNode* w = Make<WorkspaceNode>(kWorkspaceNodeType, nullptr, "W");
  MoleculeNode* m = Make<MoleculeNode>(kMoleculeNodeType, w, "M");
  AtomNode* a = Atom(m, "a");
  AtomNode* b = Atom(m, "b");
  Bond(a, b);
  // A second breadth-first walk reaches everything again: no marks to clear.
  EXPECT_EQ(Walk(a, kWalkBreadthFirst, kMaskAtoms), "a b");
  EXPECT_EQ(Walk(a, kWalkBreadthFirst, kMaskAtoms), "a b");
  EXPECT_EQ(Walk(w, kWalkPreOrder, kMaskAtoms), "a b");
}

}  // namespace

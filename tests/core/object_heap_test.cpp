// The object heap: node allocation and counts, linking modes with the append
// cache, freeing nodes and subtrees, the heap reset, and the node constructors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/node_records.h"
#include "core/change_mask.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace {

class ObjectHeap : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override {
    EXPECT_EQ(InnermostErrorFrame(), nullptr);
    ResetAll();
  }
  static void ResetAll() {
    ResetErrorFrames();
    test_support::RecordErrorReports([](MessageKind, int32_t, const char*) {});
    ResetObjectHeapState();
    ResetNodeRecords();
    ResetWalkStampCounter();
    InitStringPool();
  }

  static TreeNode* Node(NodeType kind = kHolderNodeType) { return AllocateNode(kind, sizeof(HolderNode)); }

  // The children of `parent` in list order, checked against childCount.
  static std::vector<TreeNode*> Children(const TreeNode* parent) {
    std::vector<TreeNode*> out;
    for (TreeNode* c = parent->firstChild; c != nullptr; c = c->nextSibling) {
      EXPECT_EQ(c->parent, parent);
      out.push_back(c);
    }
    EXPECT_EQ(static_cast<int32_t>(out.size()), parent->childCount);
    return out;
  }

  // Runs `body` inside an error frame and returns the error number it raised (0 for none).
  template <class F>
  static int32_t RaisedBy(F body) {
    int32_t id = 0;
    ErrorFrame frame;
    try {
      body();
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    return id;
  }
};

TEST_F(ObjectHeap, AllocatedNodesAreZeroedCountedAndStampedForProjectionByKind) {
  struct Case {
    NodeType kind;
    size_t bytes;
    bool projectAgain;
  };
  const Case cases[] = {
      {kWorkspaceNodeType, sizeof(WorkspaceNode), true}, {kMoleculeNodeType, sizeof(MoleculeNode), true},
      {kResidueNodeType, sizeof(ResidueNode), true},     {kAtomNodeType, sizeof(AtomNode), true},
      {kNamedSelectionNodeType, sizeof(NamedSelection), false},
      {kAromaticRingNodeType, sizeof(AromaticRingNode), false}, {kHolderNodeType, sizeof(HolderNode), false},
  };
  uint64_t lastSerial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TreeNode* node = AllocateNode(c.kind, c.bytes);
    ASSERT_TRUE(IsObjectPointer(node));
    EXPECT_EQ(node->kind, c.kind);
    EXPECT_GT(node->serial, lastSerial);
    lastSerial = node->serial;
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node->childCount, 0);
    EXPECT_EQ(GetNodeCount(c.kind), 1);
    if (c.projectAgain) {
      EXPECT_EQ(static_cast<PointNode*>(node)->point.colourWord, kProjectAgain);
    }
    // Everything after the head is zero.
    const auto* bytes = reinterpret_cast<const unsigned char*>(node);
    size_t from = c.projectAgain ? sizeof(PointNode) : sizeof(TreeNode);
    for (size_t i = from; i < c.bytes; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  }
}

TEST_F(ObjectHeap, LiveBlockTestRejectsFreedForeignAndInteriorPointers) {
  TreeNode* node = Node();
  int onStack = 0;
  EXPECT_TRUE(IsObjectPointer(node));
  EXPECT_FALSE(IsObjectPointer(nullptr));
  EXPECT_FALSE(IsObjectPointer(&onStack));
  EXPECT_FALSE(IsObjectPointer(reinterpret_cast<char*>(node) + 16));
  FreeNode(node);
  EXPECT_FALSE(IsObjectPointer(node));
  EXPECT_EQ(GetNodeCount(kHolderNodeType), 0);

  // A reused block is zero-filled again and live again.
  auto* reused = static_cast<HolderNode*>(AllocateObjectMemory(sizeof(HolderNode)));
  EXPECT_TRUE(IsObjectPointer(reused));
  EXPECT_EQ(reused->kind, 0u);
  FreeObjectMemory(reused);
  FreeObjectMemory(reused);  // a second free is ignored

  // Blocks too large for the shared chunks live and die on their own.
  void* large = AllocateObjectMemory(3 * 1024 * 1024);
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(IsObjectPointer(large));
  // Asked one after the other, blocks of different chunks are each found in
  // their own, and memory past the large block's end is no block.
  TreeNode* shared = Node();
  EXPECT_TRUE(IsObjectPointer(shared));
  EXPECT_TRUE(IsObjectPointer(large));
  EXPECT_FALSE(IsObjectPointer(static_cast<char*>(large) + 3 * 1024 * 1024 + 16));
  EXPECT_TRUE(IsObjectPointer(shared));
  FreeObjectMemory(large);
  EXPECT_FALSE(IsObjectPointer(large));
  EXPECT_TRUE(IsObjectPointer(shared));
}

TEST_F(ObjectHeap, AllocationBeyondTheLargestSizeRaisesNodeErrorAndCountsNothing) {
  EXPECT_EQ(AllocateObjectMemory(static_cast<size_t>(GetMaxInt()) + 1), nullptr);
  EXPECT_EQ(RaisedBy([] { AllocateNode(kModeSetNodeType, static_cast<size_t>(GetMaxInt()) + 1); }),
            kErrNodeAllocation);
  EXPECT_EQ(GetNodeCount(kModeSetNodeType), 0);
  EXPECT_EQ(RaisedBy([] { NewModeSet(GetMaxModeCount() + 1); }), kErrNodeAllocation);
  EXPECT_EQ(RaisedBy([] { NewModeSet(-1); }), kErrNodeAllocation);
  EXPECT_EQ(GetMaxModeCount(), 38347920);
  EXPECT_EQ(GetMaxInt(), 2147483647);
}

TEST_F(ObjectHeap, AppendKeepsOrderAndCountAlsoWithAStaleCache) {
  TreeNode* parent = Node();
  TreeNode* other = Node();
  std::vector<TreeNode*> expected;
  for (int i = 0; i < 4; ++i) {
    TreeNode* child = Node();
    LinkNode(child, parent, kLinkAppend);
    expected.push_back(child);
  }
  EXPECT_EQ(Children(parent), expected);
  EXPECT_EQ(GetAppendCache(), expected.back());

  // The cache's node is freed: the next append walks the list.
  FreeNode(expected.back());
  expected.pop_back();
  EXPECT_EQ(GetAppendCache(), nullptr);
  TreeNode* a = Node();
  LinkNode(a, parent, kLinkAppend);
  expected.push_back(a);
  EXPECT_EQ(Children(parent), expected);

  // An append to another parent in between moves the cache away.
  TreeNode* elsewhere = Node();
  LinkNode(elsewhere, other, kLinkAppend);
  TreeNode* elsewhere2 = Node();
  LinkNode(elsewhere2, other, kLinkAppend);
  TreeNode* b = Node();
  LinkNode(b, parent, kLinkAppend);
  expected.push_back(b);
  EXPECT_EQ(Children(parent), expected);

  // A node inserted after the cached last child makes the cache no longer last.
  TreeNode* c = Node();
  LinkNode(c, b, kLinkAfter);
  expected.push_back(c);
  TreeNode* d = Node();
  LinkNode(d, parent, kLinkAppend);
  expected.push_back(d);
  EXPECT_EQ(Children(parent), expected);
  EXPECT_EQ(Children(other), (std::vector<TreeNode*>{elsewhere, elsewhere2}));
}

TEST_F(ObjectHeap, AppendToAnEmptyParentKeepsTheCacheAndTheNextAppendWalksOnce) {
  TreeNode* first = Node();
  TreeNode* p1 = Node();
  LinkNode(first, p1, kLinkAppend);  // empty parent: first child, cache unchanged
  EXPECT_EQ(GetAppendCache(), nullptr);
  TreeNode* second = Node();
  LinkNode(second, p1, kLinkAppend);
  EXPECT_EQ(GetAppendCache(), second);
  EXPECT_EQ(Children(p1), (std::vector<TreeNode*>{first, second}));
}

TEST_F(ObjectHeap, LinkModesPlaceTheNodeAndMoveItFromItsOldParent) {
  struct Case {
    const char* name;
    int32_t mode;
    int otherIndex;  // which child of the parent is `other`; -1: the parent itself
    std::vector<int> order;  // resulting order; 9 stands for the new node
  };
  const Case cases[] = {
      {"after first", kLinkAfter, 0, {0, 9, 1, 2}},
      {"after last", kLinkAfter, 2, {0, 1, 2, 9}},
      {"before first", kLinkBefore, 0, {9, 0, 1, 2}},
      {"before middle", kLinkBefore, 1, {0, 9, 1, 2}},
      {"append", kLinkAppend, -1, {0, 1, 2, 9}},
      {"first child", kLinkFirstChild, -1, {9, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeNode* parent = Node();
    TreeNode* oldParent = Node();
    std::vector<TreeNode*> kids;
    for (int i = 0; i < 3; ++i) {
      kids.push_back(Node());
      LinkNode(kids.back(), parent, kLinkAppend);
    }
    TreeNode* node = Node();
    LinkNode(node, oldParent, kLinkAppend);
    LinkNode(Node(), oldParent, kLinkAppend);
    ASSERT_EQ(oldParent->childCount, 2);

    LinkNode(node, c.otherIndex < 0 ? parent : kids[c.otherIndex], c.mode);
    std::vector<TreeNode*> expected;
    for (int i : c.order) expected.push_back(i == 9 ? node : kids[i]);
    EXPECT_EQ(Children(parent), expected);
    EXPECT_EQ(Children(oldParent).size(), 1u);
    FreeSubtree(parent);
    FreeSubtree(oldParent);
  }
  for (uint32_t k = 0; k < kNodeTypeCount; ++k) EXPECT_EQ(GetNodeCount(static_cast<NodeType>(k)), 0);
}

TEST_F(ObjectHeap, NewParentMakesARootOverTheOtherAndDetachClearsLinks) {
  TreeNode* root = Node();
  TreeNode* top = Node();
  LinkNode(top, root, kLinkAppend);
  TreeNode* holder = Node();
  LinkNode(holder, top, kLinkNewParent);  // `top` is taken out of `root` first
  EXPECT_EQ(holder->parent, nullptr);
  EXPECT_EQ(Children(holder), std::vector<TreeNode*>{top});
  EXPECT_EQ(root->childCount, 0);

  LinkNode(top, nullptr, kLinkDetach);
  EXPECT_EQ(top->parent, nullptr);
  EXPECT_EQ(top->nextSibling, nullptr);
  EXPECT_EQ(holder->childCount, 0);
  EXPECT_EQ(holder->firstChild, nullptr);
}

TEST_F(ObjectHeap, FindAncestorOfTypeReturnsTheNodeItselfOrTheNearestAncestor) {
  WorkspaceNode* w = NewWorkspace();
  MoleculeNode* m = NewMolecule(w, nullptr);
  TreeNode* r = AllocateNode(kResidueNodeType, sizeof(ResidueNode));
  LinkNode(r, m, kLinkAppend);
  TreeNode* a = AllocateNode(kAtomNodeType, sizeof(AtomNode));
  LinkNode(a, r, kLinkAppend);
  EXPECT_EQ(FindAncestorOfType(a, kAtomNodeType), a);
  EXPECT_EQ(FindAncestorOfType(a, kResidueNodeType), r);
  EXPECT_EQ(FindAncestorOfType(a, kMoleculeNodeType), m);
  EXPECT_EQ(FindAncestorOfType(a, kWorkspaceNodeType), w);
  EXPECT_EQ(FindAncestorOfType(m, kResidueNodeType), nullptr);
  EXPECT_EQ(FindAncestorOfType(nullptr, kAtomNodeType), nullptr);
}

TEST_F(ObjectHeap, FreeNodeLeavesChildrenAndFreeSubtreeFreesEveryKind) {
  TreeNode* parent = Node();
  TreeNode* child = AllocateNode(kAtomNodeType, sizeof(AtomNode));
  LinkNode(child, parent, kLinkAppend);
  FreeNode(parent);
  EXPECT_TRUE(IsObjectPointer(child));
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 1);
  FreeNode(child);

  WorkspaceNode* w = NewWorkspace();
  std::vector<TreeNode*> all{w};
  for (int m = 0; m < 3; ++m) {
    MoleculeNode* mol = NewMolecule(w, "x");
    all.push_back(mol);
    TreeNode* res = AllocateNode(kResidueNodeType, sizeof(ResidueNode));
    LinkNode(res, mol, kLinkAppend);
    all.push_back(res);
    for (int a = 0; a < 4; ++a) {
      TreeNode* atom = AllocateNode(kAtomNodeType, sizeof(AtomNode));
      LinkNode(atom, a % 2 ? res : mol, kLinkAppend);
      all.push_back(atom);
      TreeNode* vectors = AllocateNode(kAtomVectorSetNodeType, AtomVectorSetBytes(2));
      LinkNode(vectors, atom, kLinkAppend);
      all.push_back(vectors);
    }
  }
  TreeNode* ring = NewAromaticRing();
  AppendToWorkspace(ring);  // no current workspace: not linked
  EXPECT_EQ(ring->parent, nullptr);
  LinkNode(ring, w, kLinkAppend);
  all.push_back(ring);

  FreeSubtree(w);
  for (TreeNode* n : all) EXPECT_FALSE(IsObjectPointer(n));
  for (uint32_t k = 0; k < kNodeTypeCount; ++k) EXPECT_EQ(GetNodeCount(static_cast<NodeType>(k)), 0) << k;
}

TEST_F(ObjectHeap, ResetNullsRegisteredPointersAndDropsEveryNode) {
  // Registered pointers must outlive their registration, as module state does.
  static TreeNode* kept;
  static NamedSelection* list;
  kept = nullptr;
  list = nullptr;
  RegisterHeapPointer(&kept);
  RegisterHeapPointer(&list);
  RegisterAppendCache();
  RegisterWorkspaceRoot();
  SetWorkspace(NewWorkspace());
  kept = Node();
  list = AllocateNodeOf<NamedSelection>(kNamedSelectionNodeType);
  TreeNode* child = Node();
  LinkNode(child, kept, kLinkAppend);
  LinkNode(Node(), kept, kLinkAppend);
  ASSERT_NE(GetAppendCache(), nullptr);

  ResetObjectHeap();
  EXPECT_EQ(kept, nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(GetWorkspace(), nullptr);
  EXPECT_EQ(GetAppendCache(), nullptr);
  EXPECT_FALSE(IsObjectPointer(child));
  EXPECT_EQ(GetObjectHeapReservedBytes(), kObjectHeapInitialSize);
  // The counters are the caller's to zero.
  EXPECT_EQ(GetNodeCount(kHolderNodeType), 3);
  ResetNodeCounts();
  EXPECT_EQ(GetNodeCount(kHolderNodeType), 0);
  EXPECT_NE(Node(), nullptr);
}

// A reset keeps the dropped heap's chunks for the heap after it: the blocks
// handed out from them read as zero, and a pointer into the old heap is live
// only where the new heap handed out a block at that very address.
TEST_F(ObjectHeap, AHeapAfterAResetTakesTheOldPagesBackClearedAndTheOldPointersDead) {
  for (bool released : {false, true}) {
    SCOPED_TRACE(released ? "spare chunks given back" : "spare chunks kept");
    // Atoms over several chunks, every byte after the head written.
    std::vector<TreeNode*> old;
    for (int i = 0; i < 20000; ++i) {
      TreeNode* atom = AllocateNode(kAtomNodeType, sizeof(AtomNode));
      std::memset(reinterpret_cast<unsigned char*>(atom) + sizeof(TreeNode), 0xAB, sizeof(AtomNode) - sizeof(TreeNode));
      old.push_back(atom);
    }
    ResetObjectHeap();
    ResetNodeCounts();
    if (released) ReleaseSpareObjectMemory();
    // Smaller blocks, so that most start where no atom started.
    constexpr size_t kHolderBytes = 200;
    std::set<const void*> handedOut;
    for (int i = 0; i < 30000; ++i) {
      TreeNode* node = AllocateNode(kHolderNodeType, kHolderBytes);
      handedOut.insert(node);
      const auto* bytes = reinterpret_cast<const unsigned char*>(node);
      for (size_t b = sizeof(TreeNode); b < kHolderBytes; ++b) ASSERT_EQ(bytes[b], 0) << "node " << i;
    }
    size_t live = 0;
    for (const TreeNode* atom : old) {
      EXPECT_EQ(IsObjectPointer(atom), handedOut.count(atom) != 0);
      live += handedOut.count(atom);
    }
    if (!released) {
      EXPECT_GT(live, 0u) << "the old pages were taken again";
    }
    ResetObjectHeap();
    ResetNodeCounts();
  }
}

// A heap the module still holds when the program ends is dropped among the
// statics' destructors, after the list of spare chunks made later than the
// module's state: keeping its chunks then must not write into that list
// (freed memory, which glibc later found corrupted and aborted on).
TEST_F(ObjectHeap, AHeapStillHeldWhenTheProgramEndsIsDroppedCleanly) {
  EXPECT_EXIT(
      {
        // A heap dropped here makes the list of spares, after the state.
        AllocateNode(kHolderNodeType, sizeof(HolderNode));
        ResetObjectHeap();
        // The next heap is held until the end.
        AllocateNode(kHolderNodeType, sizeof(HolderNode));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A module's kept copy (an undo copy) must not outlive the heap when the
// whole state is put back either: it would free a block of the old heap.
TEST_F(ObjectHeap, PuttingTheStateBackAlsoNullsRegisteredPointers) {
  static TreeNode* kept;
  kept = Node();
  RegisterHeapPointer(&kept);
  ResetObjectHeapState();
  EXPECT_EQ(kept, nullptr);
  // The registry is empty now: a later reset writes nothing to the old address.
  kept = reinterpret_cast<TreeNode*>(&kept);
  ResetObjectHeapState();
  EXPECT_EQ(kept, reinterpret_cast<TreeNode*>(&kept));
  kept = nullptr;
}

TEST_F(ObjectHeap, NodeCountsGoWithTheUndoAndRedoCopies) {
  Node(kAtomNodeType);
  SaveNodeCountsForUndo();
  Node(kAtomNodeType);
  Node(kMoleculeNodeType);
  SaveNodeCountsForRedo();
  RestoreNodeCountsFromUndo();
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 1);
  EXPECT_EQ(GetNodeCount(kMoleculeNodeType), 0);
  RestoreNodeCountsFromRedo();
  EXPECT_EQ(GetNodeCount(kAtomNodeType), 2);
  EXPECT_EQ(GetMoleculeCount(), 1);

  SetUndoSelectionCount(3);
  SetRedoSelectionCount(5);
  EXPECT_EQ(GetUndoSelectionCount(), 3);
  EXPECT_EQ(GetRedoSelectionCount(), 5);
}

// What the caches of the tree's shape rely on: the live count of a kind
// follows every node made and freed whatever the set counts say, and the
// count of link changes grows with every link, detach, free and reset.
TEST_F(ObjectHeap, LiveCountsAndLinkChangesFollowEveryChangeOfTheTree) {
  TreeNode* holder = Node();
  TreeNode* ring = Node(kAromaticRingNodeType);
  TreeNode* other = Node(kAromaticRingNodeType);
  EXPECT_EQ(CountLiveNodes(kAromaticRingNodeType), 2);
  ResetNodeCounts();  // the counts a reset of the workspace sets
  RestoreNodeCountsFromUndo();
  EXPECT_EQ(CountLiveNodes(kAromaticRingNodeType), 2);

  uint64_t before = CountLinkChanges();
  const auto changes = [&before] {
    const uint64_t now = CountLinkChanges();
    const uint64_t made = now - before;
    before = now;
    return made;
  };
  LinkNode(ring, holder, kLinkAppend);
  EXPECT_GT(changes(), 0u) << "append";
  LinkNode(other, ring, kLinkBefore);
  EXPECT_GT(changes(), 0u) << "insert";
  LinkNode(other, nullptr, kLinkDetach);
  EXPECT_GT(changes(), 0u) << "detach";
  EXPECT_EQ(changes(), 0u) << "nothing done";
  FreeNode(ring);
  EXPECT_GT(changes(), 0u) << "free";
  EXPECT_EQ(CountLiveNodes(kAromaticRingNodeType), 1);
  FreeSubtree(holder);
  FreeNode(other);
  EXPECT_EQ(CountLiveNodes(kAromaticRingNodeType), 0);
  Node(kAromaticRingNodeType);
  ResetObjectHeap();
  EXPECT_GT(changes(), 0u) << "heap reset";
  EXPECT_EQ(CountLiveNodes(kAromaticRingNodeType), 0);
  Node(kAromaticRingNodeType);
  ResetObjectHeapState();
  EXPECT_GT(changes(), 0u) << "heap state reset";
  EXPECT_EQ(CountLiveNodes(kAromaticRingNodeType), 0);
}

TEST_F(ObjectHeap, NewMoleculeInternsItsNameAndAnnouncesOnlyForTheCurrentWorkspace) {
  ResetChangeMask();
  WorkspaceNode* current = NewWorkspace();
  WorkspaceNode* scratch = NewWorkspace();
  SetWorkspace(current);

  MoleculeNode* named = NewMolecule(current, "water");
  MoleculeNode* unnamed = NewMolecule(current, nullptr);
  MoleculeNode* empty = NewMolecule(current, "");
  EXPECT_EQ(GetChangeMask(), 0x400u);
  ResetChangeMask();
  MoleculeNode* other = NewMolecule(scratch, "water");
  EXPECT_EQ(GetChangeMask(), 0u);
  EXPECT_STREQ(GetPooledString(named->nameOffset), "water");
  EXPECT_EQ(other->nameOffset, named->nameOffset);
  EXPECT_EQ(unnamed->nameOffset, 0u);
  EXPECT_EQ(empty->nameOffset, 0u);
  EXPECT_EQ(named->residueCount, 0);
  EXPECT_EQ(Children(current), (std::vector<TreeNode*>{named, unnamed, empty}));
  EXPECT_EQ(GetMoleculeCount(), 4);
}

TEST_F(ObjectHeap, WorkspaceAccessorsModeSetLookupAndFreeWorkspace) {
  EXPECT_EQ(FindModeSet(), nullptr);  // no workspace at all
  WorkspaceNode* w = NewWorkspace();
  SetWorkspace(w);
  EXPECT_EQ(FindModeSet(), nullptr);
  AppendToWorkspace(NewMolecule(w, "m"));
  ModeSetNode* modes = NewModeSet(3);
  EXPECT_EQ(modes->modeCount, 3);
  modes->EntryBytes(2)[kModeEntrySize - 1] = 7;  // the last entry byte is inside the record
  AppendToWorkspace(modes);
  EXPECT_EQ(FindModeSet(), modes);

  w->point.x = 1.5;
  w->point.y = -2;
  w->point.z = 3;
  double centre[3];
  GetWorkspaceCentre(centre);
  EXPECT_EQ(centre[0], 1.5);
  EXPECT_EQ(centre[1], -2);
  EXPECT_EQ(centre[2], 3);
  SetSysValue(298.15);
  EXPECT_EQ(GetSysValue(), 298.15);
  EXPECT_FALSE(HasCharges());
  SetChargesPresent(1);
  EXPECT_TRUE(HasCharges());

  w->spectrumBlock = AllocateMemory(64);  // freed with the workspace (the sanitizer sees a leak otherwise)
  SetUndoWorkspace(w);
  FreeWorkspace(w);
  EXPECT_EQ(GetWorkspace(), nullptr);
  EXPECT_EQ(GetUndoWorkspace(), nullptr);
  EXPECT_EQ(GetNodeCount(kModeSetNodeType), 0);
  EXPECT_EQ(GetMoleculeCount(), 0);
  EXPECT_EQ(GetNodeCount(kWorkspaceNodeType), 0);
}

}  // namespace

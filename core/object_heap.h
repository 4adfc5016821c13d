// The object heap: where every node of the object tree lives, node allocation
// by kind with live counts, linking, ancestor lookup and freeing.
//
// The heap is a private arena that grows without a fixed maximum (1 MB at
// first) and is dropped and created anew in one step when the workspace is
// emptied; the dropped heap's chunks are cleared and kept for the next one
// (up to 256 MB), so that refilling a workspace reuses its pages. Nodes never
// move; a node pointer stays valid until the node is freed or the heap is
// reset. Every block carries a hidden header word that holds the block's own
// address while it is live, so that a pointer kept in a cache can be tested
// with IsObjectPointer before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/node_records.h"
#include "core/core_namespace.h"

namespace core {

// Error numbers raised here.

inline constexpr size_t kObjectHeapInitialSize = 1048576;

// A zero-filled block of the heap with its header set, or null when the heap
// cannot supply it (also for a size above GetMaxInt()). Creates the heap when
// there is none yet.
void* AllocateObjectMemory(size_t bytes);
// Clears the header and frees the block. A pointer that is not a live block
// of the heap is ignored.
void FreeObjectMemory(void* block);
// False for null; true when the heap holds the block and its header holds the
// block's own address. Safe for any pointer value.
bool IsObjectPointer(const void* pointer);

// The heap pointer registry: globals that point into the heap and are set to
// null by ResetObjectHeap, in registration order.
using HeapPointerClear = void (*)(void* address);
void RegisterHeapPointerAddress(void* address, HeapPointerClear clear);
template <class T>
void RegisterHeapPointer(T** address) {
  RegisterHeapPointerAddress(address, [](void* a) { *static_cast<T**>(a) = nullptr; });
}

// Nulls every registered pointer (and the append cache), destroys the heap
// and creates a new one of 1 MB; raises 12784 when it cannot be created. The
// node counters are left to the caller.
void ResetObjectHeap();
// Destroys the heap if one exists (at exit).
void DestroyObjectHeap();
// Gives back to the system the cleared chunks that dropped heaps left for
// the heaps after them (benchmarks measure a heap's own pages with this).
void ReleaseSpareObjectMemory();
// Bytes the heap has taken from the system (its chunks), for tests and
// benchmarks.
size_t GetObjectHeapReservedBytes();

// A zero-filled node of `kind` with `bytes` bytes (at least the head); sets the
// project-again flag of the point for kinds 0-3, assigns the creation serial
// and counts the node. Raises 12464 when the heap cannot supply the block.
TreeNode* AllocateNode(NodeType kind, size_t bytes);
template <class T>
T* AllocateNodeOf(NodeType kind) {
  return static_cast<T*>(AllocateNode(kind, sizeof(T)));
}

// Link modes of LinkNode.
enum LinkMode : int32_t {
  kLinkDetach = 0,      // no parent, no sibling
  kLinkAfter = 1,       // after sibling `other`
  kLinkBefore = 2,      // before sibling `other`
  kLinkAppend = 3,      // last child of `other`
  kLinkFirstChild = 4,  // first child of `other`
  kLinkNewParent = 5,   // `node` becomes a root whose only child is `other`
};

// Unlinks `node` from its parent and relinks it by mode.
void LinkNode(TreeNode* node, TreeNode* other, int32_t mode);
// The node itself or its nearest ancestor of `kind`; null when none.
TreeNode* FindAncestorOfType(TreeNode* node, NodeType kind);
template <class T>
T* FindAncestorAs(TreeNode* node, NodeType kind) {
  return static_cast<T*>(FindAncestorOfType(node, kind));
}
// How many times a node was linked, relinked or detached, or the heap reset,
// since start-up: it only grows, so a cache of the tree's shape that noted it
// knows whether the shape may have changed since.
uint64_t CountLinkChanges();
// Nodes of `kind` allocated in the present heap and not freed, wherever they
// hang (copies kept for undo included): 0 means there is none anywhere.
int64_t CountLiveNodes(NodeType kind);
// Detaches the node, uncounts it and frees its block; its children are not
// touched (free whole subtrees with FreeSubtree).
void FreeNode(TreeNode* node);
// Frees every node below `node` and then `node`, children before parents.
void FreeSubtree(TreeNode* node);
// Frees every child of `parent` that has no children of its own and for which
// `test` answers true, in one pass over the child list (freeing them one by
// one looks through the list for each).
void FreeLeafChildrenWhere(TreeNode* parent, const std::function<bool(TreeNode*)>& test);
// Puts `children` (children of `parent`, each once) at the front of its child
// list in the order given, the others after them in their order, in one pass:
// a child at the front is unlinked without a walk along the list.
void MoveChildrenToFront(TreeNode* parent, const std::vector<TreeNode*>& children);

int32_t GetNodeCount(NodeType kind);
void ResetNodeCounts();
void SaveNodeCountsForUndo();
void SaveNodeCountsForRedo();
void RestoreNodeCountsFromUndo();
void RestoreNodeCountsFromRedo();

// Registers the append cache (the last node appended with kLinkAppend) with
// the heap pointer registry.
void RegisterAppendCache();
TreeNode* GetAppendCache();

// The selection counts that go with the undo and redo copies; the selection
// code stores them when it saves a copy.
int32_t GetUndoSelectionCount();
int32_t GetRedoSelectionCount();
void SetUndoSelectionCount(int32_t count);
void SetRedoSelectionCount(int32_t count);

// 2147483647: bounds counts by the largest allocation size.
int32_t GetMaxInt();

// Puts the module back to its start state (tests): registered pointers
// nulled, heap destroyed, registry emptied, counters and cache cleared,
// serials from 1 again. A registered pointer must outlive its registration.
void ResetObjectHeapState();

}  // namespace core

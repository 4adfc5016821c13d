// Small lookups over the object tree shared by the atom, bond, molecule and
// numbering operations.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/core_namespace.h"

namespace core {

inline MoleculeNode* MoleculeOf(TreeNode* node) {
  return static_cast<MoleculeNode*>(FindAncestorOfType(node, kMoleculeNodeType));
}

inline WorkspaceNode* WorkspaceOf(TreeNode* node) {
  return static_cast<WorkspaceNode*>(FindAncestorOfType(node, kWorkspaceNodeType));
}

// The residue an atom hangs in, or null when it hangs directly under a molecule.
inline ResidueNode* ResidueOf(AtomNode* atom) {
  TreeNode* parent = atom->parent;
  return parent != nullptr && parent->kind == kResidueNodeType ? static_cast<ResidueNode*>(parent)
                                                               : nullptr;
}

// True when `node` is `root` or hangs anywhere below it.
inline bool IsInSubtree(const TreeNode* node, const TreeNode* root) {
  for (; node != nullptr; node = node->parent) {
    if (node == root) return true;
  }
  return false;
}

inline bool IsInCurrentWorkspace(TreeNode* node) {
  WorkspaceNode* current = GetWorkspace();
  return current != nullptr && node != nullptr && WorkspaceOf(node) == current;
}

// A node pointer noted before an operation that may free it: it still names
// the same node only when the block is live and carries the same serial (a
// freed block may be reused by a new node).
struct NodeRef {
  TreeNode* node = nullptr;
  uint64_t serial = 0;
  uint32_t kind = 0;

  NodeRef() = default;
  explicit NodeRef(TreeNode* n) : node(n), serial(n ? n->serial : 0), kind(n ? n->kind : 0) {}
  bool IsLive() const {
    return node != nullptr && IsObjectPointer(node) && node->serial == serial && node->kind == kind;
  }
  template <class T>
  T* Get() const {
    return IsLive() ? static_cast<T*>(node) : nullptr;
  }
};

}  // namespace core

// Phylogenetic trees: binary trees of nodes with parent links, every node a
// scriptable object. Leaves are matched by name to the workspace's sequences
// and show a row of the tree's base alignment; inner nodes can receive the
// ancestral sequences that the likelihood engine reconstructs.
//
// The unrooted form: an unrooted tree whose top level has three subtrees
// (A, B, C) is stored as a root with first child A and a hidden inner node H
// as second child, whose children are B and C. Writers and views show the
// root with three children and leave H out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequence/sequences.h"

namespace sequence {

class DataSourceBase;
class PhyloNode;

// One node's views, one per tree data source that asked for it. Keys are
// unique; entries keep their order.
class NodeViewMap {
 public:
  DataSourceBase* Find(const DataSourceBase* key) const;
  // With a view: replaces the entry's value or appends one. With null:
  // removes the entry of that key.
  void Put(DataSourceBase* key, DataSourceBase* view);
  void RemoveAt(int i);
  void Clear() { entries_.clear(); }
  int Count() const { return static_cast<int>(entries_.size()); }
  DataSourceBase* KeyAt(int i) const { return entries_[static_cast<size_t>(i)].key; }
  DataSourceBase* ValueAt(int i) const { return entries_[static_cast<size_t>(i)].value; }

 private:
  struct Entry {
    DataSourceBase* key;
    DataSourceBase* value;
  };
  std::vector<Entry> entries_;
};

class PhyloTree : public QLObject {
 public:
  PhyloTree();
  // Destroys every node of the tree.
  ~PhyloTree() override;

  TextValue Get(const char* name, int index) const override;
  void WriteXml(XmlWriter& writer) const override;
  void ReadXml(XmlReader& reader, int pass) override { ReadOrMerge(reader, pass, false); }
  void MergeXml(XmlReader& reader, int pass) override { ReadOrMerge(reader, pass, true); }

  // The hidden inner node of the unrooted form, or null.
  PhyloNode* HiddenNode() const;

  PhyloNode* root = nullptr;
  MSA* baseMsa = nullptr;
  std::string label;
  bool unrooted = false;

 private:
  void ReadOrMerge(XmlReader& reader, int pass, bool merge);
};

class PhyloNode : public QLObject {
 public:
  PhyloNode();
  // Destroys the node alone; its children are the tree's to destroy. The
  // views made for the node are told that it is gone.
  ~PhyloNode() override;

  TextValue Get(const char* name, int index) const override;
  int Count(const char* name) const override;
  void Set(const char* name, int index, const char* value) override;
  void WriteXml(XmlWriter& writer) const override;
  void ReadXml(XmlReader& reader, int pass) override { ReadOrMerge(reader, pass, false, 0); }
  void MergeXml(XmlReader& reader, int pass) override { ReadOrMerge(reader, pass, true, 0); }
  void ReadOrMerge(XmlReader& reader, int pass, bool merge, int depth);

  bool HasChildren() const { return firstChild != nullptr || secondChild != nullptr; }

  std::string name;
  NodeViewMap nodeViews;
  float branchLength = 0.0f;
  MSAString* row = nullptr;
  PhyloTree* tree = nullptr;
  int32_t nodeIndex = 0;
  int32_t newIndex = 0;
  // The node's number in the likelihood engine's numbering (NumberNodes).
  int32_t fame = 0;
  PhyloNode* firstChild = nullptr;
  PhyloNode* secondChild = nullptr;
  PhyloNode* parent = nullptr;
  bool isLeaf = false;
  bool isRoot = false;
};

// The counters that number the nodes of Newick trees. The leaf counter goes
// on from tree to tree; the other two restart with every parse.
struct TreeCounters {
  int32_t leafCounter = 0;
  int32_t internalCounter = 0;
  int32_t nodeCounter = 0;
};
TreeCounters& Counters();

// A new node with that name; a non-empty length text gives its branch length.
PhyloNode* CreateTreeNode(const std::string& name, const std::string& lengthText);
// Sets parent links below `node`, whose own parent becomes `parent`.
void LinkParents(PhyloNode* node, PhyloNode* parent);
// Sets every node's tree.
void SetNodeTrees(PhyloTree* tree);
// The number of ancestors of the node.
int NodeDepth(const PhyloNode* node);

// All nodes of a tree from the last to the first in in-order (second
// subtree, node, first subtree).
class NodeIterator {
 public:
  explicit NodeIterator(const PhyloTree* tree) { Begin(tree); }
  void Begin(const PhyloTree* tree);
  void Advance();
  bool Valid() const { return node_ != nullptr; }
  PhyloNode* Node() const { return node_; }

 private:
  PhyloNode* node_ = nullptr;
};

// Pre-order from `node`: a callback answering false keeps the walk out of that
// node's subtree. The second subtree is walked before the first.
template <typename Callback>
void ForEachNode(PhyloNode* node, Callback&& callback) {
  std::vector<PhyloNode*> stack;
  if (node) stack.push_back(node);
  while (!stack.empty()) {
    PhyloNode* n = stack.back();
    stack.pop_back();
    if (!callback(n)) continue;
    if (n->firstChild) stack.push_back(n->firstChild);
    if (n->secondChild) stack.push_back(n->secondChild);
  }
}

// The nodes of the subtree in in-order: first subtree, node, second subtree.
void CollectNodes(PhyloNode* node, std::vector<PhyloNode*>* nodes);

// Numbers the inner nodes as the likelihood engine does for the tree as it
// is written (WriteNewick): the leaves are 1 to L, inner nodes from L + 1 in
// the order of their opening brackets, the root first. The hidden node of an
// unrooted tree shares the root's number; leaves keep theirs.
void NumberNodes(PhyloTree* tree);
// Leaves (and nodes) whose name matches a sequence's label show that
// sequence's row of the base alignment.
void LinkTreeSequences(PhyloTree* tree);
// Reads the engine's reconstructed sequences ("node#k" rows of an alignment
// file) and attaches each to the inner node numbered k, adding the row to
// the base alignment. Answers the number of rows attached.
int AttachAncestralSequences(PhyloTree* tree, const std::string& path);

}  // namespace sequence

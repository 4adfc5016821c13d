// Trees seen through data sources: a tree source is an aligned set whose
// members are the rows hanging on the nodes of one tree or subtree, and it
// hands out one node view per tree node, through which the tree viewer and
// scripts walk the tree (the root of an unrooted tree shows three children).
#pragma once

#include "sequence/data_sources.h"

namespace sequence {

class DataSource_PhyloNode;

class DataSource_PhyloTree : public DataSource_AlignedSet {
 public:
  DataSource_PhyloTree();
  TextValue Get(const char* name, int index) const override;
  int Count(const char* name) const override;

  int SequenceCount() const override;
  void SetAuxPointer(void*) override {}
  const std::string* Residues(int i) const override;
  int Length(int) const override { return ColumnCount(); }
  Sequence* SequenceAt(int i) const override;
  int ColumnCount() const override;
  // Member i: the i-th row met walking all nodes from the last leaf.
  MSAString* RowAt(int i) const override;
  std::vector<SetMember> Members() const override;

  // The view of the root shown.
  virtual DataSource_PhyloNode* RootNode() const = 0;
  // The view of a tree node for this source (made on first request).
  DataSource_PhyloNode* NodeSourceFor(PhyloNode* node) const;
  // A tree node is being destroyed: its view goes, and a root that was the
  // node is forgotten.
  virtual void ForgetNode(PhyloNode* node);
};

class DataSource_PhyloTree_Subtree : public DataSource_PhyloTree {
 public:
  DataSource_PhyloTree_Subtree() = default;
  // Frees the node views it made.
  ~DataSource_PhyloTree_Subtree() override;
  DataSource_PhyloNode* RootNode() const override;
  void SetRoot(PhyloNode* node);
  // Destroys the views made under the root shown, children first.
  void FreeNodeViews();
  void ForgetNode(PhyloNode* node) override;

  PhyloNode* root = nullptr;
};

// Whichever tree is current; follows it on code 5.
class DataSource_PhyloTree_PrimaryPhyloTree : public DataSource_PhyloTree_Subtree {
 public:
  DataSource_PhyloTree_PrimaryPhyloTree();
  void OnSourceNotify(int32_t code, intptr_t arg) override;
};

// The view of one node inside one tree source.
class DataSource_PhyloNode : public DataSourceBase {
 public:
  DataSource_PhyloNode(PhyloNode* node, const DataSource_PhyloTree* tree);
  // Leaves its node's map.
  ~DataSource_PhyloNode() override;
  TextValue Get(const char* name, int index) const override;
  int Count(const char* name) const override;
  const char* AttrName(int i) const override;
  void Set(const char* name, int index, const char* value) override;
  int FindAttr(const char* name) const override;
  int AttrCount() const override;

  int ChildCount() const;
  DataSource_PhyloNode* ChildAt(int i) const;
  DataSource_PhyloNode* Parent() const;
  // Pre-order over the view tree; false as soon as the callback says false.
  template <typename Callback>
  bool ForEach(Callback&& callback) {
    if (!callback(this)) return false;
    for (int i = 0; i < ChildCount(); ++i) {
      DataSource_PhyloNode* child = ChildAt(i);
      if (child && !child->ForEach(callback)) return false;
    }
    return true;
  }

  const DataSource_PhyloTree* tree;
  PhyloNode* node;
  bool shownAsRoot = false;
};

// A cursor over a view tree: mode 1 walks every node from the last leaf,
// mode 2 the leaves from the first.
class NodeViewCursor {
 public:
  void StartAllFromLast(const DataSource_PhyloTree* source);
  void StartLeavesFromFirst(const DataSource_PhyloTree* source);
  void Advance();
  DataSource_PhyloNode* Current() const { return current_; }
  bool Valid() const { return current_ != nullptr; }

 private:
  void DescendLast();
  void DescendFirst();
  DataSource_PhyloNode* current_ = nullptr;
  int index_ = 0;
  int mode_ = 1;
};

// The position of `child` among the children of `parent`; ChildCount when
// it is not one of them.
int ChildPosition(const DataSource_PhyloNode* parent, const DataSource_PhyloNode* child);

// Called by a tree node as it is destroyed: every view made for it goes.
void ForgetNodeViews(PhyloNode* node);

}  // namespace sequence

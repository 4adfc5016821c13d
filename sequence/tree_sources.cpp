/*
 * Presents phylogenetic trees as data sources through view objects, one for each pair of tree
 * source and node. Views are made on demand by NodeSourceFor and recorded in the node's nodeViews
 * under the source, so asking again returns the same object and views can be compared by address.
 * Row access walks these views with NodeViewCursor, which relies on ChildAt and Parent describing
 * the same tree. Views are deleted through ForgetNode, from the source's side or, with
 * ForgetNodeViews, from the node's side.
 */
#include "sequence/tree_sources.h"

#include "sequence/phylo_tree.h"

namespace sequence {

// ---- DataSource_PhyloTree ------------------------------------------------------------------------

DataSource_PhyloTree::DataSource_PhyloTree() { QLObject::Set("root", 0, ""); }

// The root is looked up at each request, so the answer follows changes of root instead of the
// value stored by the constructor.
TextValue DataSource_PhyloTree::Get(const char* name, int index) const {
  if (EqualsNoCase(name, "root")) {
    DataSource_PhyloNode* root = RootNode();
    return root ? FormatObjectHandle(root) : TextValue::Of("");
  }
  return DataSource_AlignedSet::Get(name, index);
}

int DataSource_PhyloTree::Count(const char* name) const {
  if (EqualsNoCase(name, "root")) return 1;
  return DataSource_SequenceSet::Count(name);
}

int DataSource_PhyloTree::SequenceCount() const {
  DataSource_PhyloNode* root = RootNode();
  if (root == nullptr) return 0;
  int count = 0;
  root->ForEach([&count](DataSource_PhyloNode* view) {
    if (view->node && view->node->row) count += 1;
    return true;
  });
  return count;
}

// Walks from the start on each call, so the cost grows with i. The index falls only at nodes with
// a row: for i = 1, the first row lowers it to 0, nodes without rows leave it alone, and the
// second row is returned.
MSAString* DataSource_PhyloTree::RowAt(int i) const {
  if (i < 0) return nullptr;
  NodeViewCursor cursor;
  for (cursor.StartAllFromLast(this); cursor.Valid(); cursor.Advance()) {
    PhyloNode* node = cursor.Current()->node;
    if (node && node->row && i-- == 0) return node->row;
  }
  return nullptr;
}

// Collects in the same cursor order as RowAt, so member i and row i agree, but needs a single
// walk. Members point at the rows' residues, and the first row's length serves as the width of
// them all.
std::vector<SetMember> DataSource_PhyloTree::Members() const {
  std::vector<MSAString*> rows;
  NodeViewCursor cursor;
  for (cursor.StartAllFromLast(this); cursor.Valid(); cursor.Advance()) {
    PhyloNode* node = cursor.Current()->node;
    if (node && node->row) rows.push_back(node->row);
  }
  std::vector<SetMember> members;
  members.reserve(rows.size());
  const int width = rows.empty() ? 0 : rows.front()->length();
  for (MSAString* row : rows) members.push_back({row->baseSequence, &row->residues(), width});
  return members;
}

const std::string* DataSource_PhyloTree::Residues(int i) const {
  MSAString* row = RowAt(i);
  return row ? &row->residues() : nullptr;
}

Sequence* DataSource_PhyloTree::SequenceAt(int i) const {
  MSAString* row = RowAt(i);
  return row ? row->baseSequence : nullptr;
}

int DataSource_PhyloTree::ColumnCount() const {
  MSAString* row = RowAt(0);
  return row ? row->length() : 0;
}

// Returns the view already recorded for this source or creates it. ChildPosition and the cursor
// depend on getting the same pointer each time. A null node gives null, so ChildAt can pass a
// missing child straight through.
DataSource_PhyloNode* DataSource_PhyloTree::NodeSourceFor(PhyloNode* node) const {
  if (node == nullptr) return nullptr;
  auto* key = const_cast<DataSource_PhyloTree*>(this);
  if (DataSourceBase* view = node->nodeViews.Find(key)) return static_cast<DataSource_PhyloNode*>(view);
  auto* view = new DataSource_PhyloNode(node, this);
  node->nodeViews.Put(key, view);
  return view;
}

void DataSource_PhyloTree::ForgetNode(PhyloNode* node) {
  DataSourceBase* view = node->nodeViews.Find(this);
  // The entry is cleared before the delete, so the view's destructor finds itself unregistered and
  // leaves the map alone.
  node->nodeViews.Put(this, nullptr);
  delete view;
}

// ---- Subtrees ------------------------------------------------------------------------------------

DataSource_PhyloTree_Subtree::~DataSource_PhyloTree_Subtree() {
  FreeNodeViews();
  // Views made under an earlier root (a current-tree source follows the
  // current tree without freeing them) go too.
  for (PhyloTree* tree : TreeList()) {
    std::vector<PhyloNode*> nodes;
    CollectNodes(tree->root, &nodes);
    for (PhyloNode* node : nodes)
      if (node->nodeViews.Find(this)) DataSource_PhyloTree::ForgetNode(node);
  }
}

DataSource_PhyloNode* DataSource_PhyloTree_Subtree::RootNode() const { return root ? NodeSourceFor(root) : nullptr; }

// The old views go first, because FreeNodeViews finds the tree through the old root. Marking the
// new root's view makes its Parent() null, which keeps upward walks inside the subtree.
void DataSource_PhyloTree_Subtree::SetRoot(PhyloNode* node) {
  if (root) FreeNodeViews();
  root = node;
  if (node) NodeSourceFor(node)->shownAsRoot = true;
}

void DataSource_PhyloTree_Subtree::FreeNodeViews() {
  // Every node of the tree that carries a view of this source, children
  // first; nodes are walked directly so that no view is made on the way.
  if (root == nullptr) return;
  // Climbs to the top of the tree, so views of nodes outside the present subtree are found as
  // well.
  PhyloNode* top = root;
  while (top->parent) top = top->parent;
  std::vector<PhyloNode*> nodes;
  CollectNodes(top, &nodes);
  for (PhyloNode* node : nodes)
    if (node->nodeViews.Find(this)) ForgetNode(node);
}

void DataSource_PhyloTree_Subtree::ForgetNode(PhyloNode* node) {
  DataSource_PhyloTree::ForgetNode(node);
  // Forgetting the root's view also drops the root, so the source does not keep pointing at a node
  // that is being removed.
  if (node == root) root = nullptr;
}

DataSource_PhyloTree_PrimaryPhyloTree::DataSource_PhyloTree_PrimaryPhyloTree() {
  PhyloTree* current = Workspace().currentTree;
  SetRoot(current ? current->root : nullptr);
  SetName("Current PhyloTree");
}

void DataSource_PhyloTree_PrimaryPhyloTree::OnSourceNotify(int32_t code, intptr_t) {
  if (code != kCodeCurrentTreeChanged) return;
  PhyloTree* current = Workspace().currentTree;
  // Set before NotifyChanged, so listeners that read the source at once see the new tree.
  root = current ? current->root : nullptr;
  NotifyChanged();
}

// ---- Node views ----------------------------------------------------------------------------------

DataSource_PhyloNode::DataSource_PhyloNode(PhyloNode* n, const DataSource_PhyloTree* t)
    : tree(t), node(n), shownAsRoot(n != nullptr && n->parent == nullptr) {}

DataSource_PhyloNode::~DataSource_PhyloNode() {
  auto* key = const_cast<DataSource_PhyloTree*>(tree);
  // Unregisters only if the map still names this view. That covers a view deleted directly;
  // ForgetNode has already cleared the entry.
  if (node && node->nodeViews.Find(key) == this) node->nodeViews.Put(key, nullptr);
}

namespace {

// True for the top node of an unrooted tree that has a hidden node. Such a root is shown with the
// hidden node's children in place of the hidden node.
bool IsUnrootedRoot(const PhyloNode* node) {
  return node && node->parent == nullptr && node->tree && node->tree->unrooted && node->tree->root == node &&
         node->tree->HiddenNode() != nullptr;
}

}  // namespace

int DataSource_PhyloNode::ChildCount() const {
  if (node == nullptr) return 0;
  int count = (node->firstChild ? 1 : 0) + (node->secondChild ? 1 : 0);
  // The hidden child is counted once already, and its two children replace it: 2 + 1 = 3.
  return IsUnrootedRoot(node) ? count + 1 : count;
}

DataSource_PhyloNode* DataSource_PhyloNode::ChildAt(int i) const {
  if (node == nullptr) return nullptr;
  PhyloNode* child = nullptr;
  if (IsUnrootedRoot(node)) {
    // With first child A and a hidden node holding B and C, indices 0, 1 and 2 give A, B and C;
    // other indices give null.
    PhyloNode* hidden = node->secondChild;
    child = i == 0 ? node->firstChild : i == 1 ? hidden->firstChild : i == 2 ? hidden->secondChild : nullptr;
  } else {
    child = i == 0 ? node->firstChild : i == 1 ? node->secondChild : nullptr;
  }
  return tree->NodeSourceFor(child);
}

DataSource_PhyloNode* DataSource_PhyloNode::Parent() const {
  if (shownAsRoot || node == nullptr || node->parent == nullptr) return nullptr;
  PhyloNode* parent = node->parent;
  // The counterpart of ChildAt: a child of the hidden node names the root as its parent. Otherwise
  // the cursor would climb to a node that no ChildAt call returns.
  if (parent->parent && IsUnrootedRoot(parent->parent) && parent->parent->secondChild == parent) parent = parent->parent;
  return tree->NodeSourceFor(parent);
}

// "parent" and "children" are answered with views of this tree source; other names go to the node
// itself.
TextValue DataSource_PhyloNode::Get(const char* name, int index) const {
  if (EqualsNoCase(name, "parent")) {
    DataSource_PhyloNode* parent = Parent();
    return parent ? FormatObjectHandle(parent) : TextValue::Of("");
  }
  if (EqualsNoCase(name, "children")) {
    DataSource_PhyloNode* child = ChildAt(index);
    return child ? FormatObjectHandle(child) : TextValue::Of("");
  }
  return node ? node->Get(name, index) : TextValue();
}

int DataSource_PhyloNode::Count(const char* name) const {
  if (EqualsNoCase(name, "parent")) return Parent() ? 1 : 0;
  if (EqualsNoCase(name, "children")) return ChildCount();
  return node ? node->Count(name) : 0;
}

// The two names of the view come first, so the node's attribute 0 is number 2 here. FindAttr and
// AttrCount must keep the same shift.
const char* DataSource_PhyloNode::AttrName(int i) const {
  if (i == 0) return "parent";
  if (i == 1) return "children";
  return node ? node->AttrName(i - 2) : nullptr;
}

void DataSource_PhyloNode::Set(const char* name, int index, const char* value) {
  if (node) node->Set(name, index, value);
}

int DataSource_PhyloNode::FindAttr(const char* name) const {
  if (EqualsNoCase(name, "parent")) return 0;
  if (EqualsNoCase(name, "children")) return 1;
  int i = node ? node->FindAttr(name) : -1;
  // A negative result means not found and must not be shifted into a valid index.
  return i < 0 ? i : i + 2;
}

int DataSource_PhyloNode::AttrCount() const { return (node ? node->AttrCount() : 0) + 2; }

// Returns the child count when the child is not found, one past the last valid index.
int ChildPosition(const DataSource_PhyloNode* parent, const DataSource_PhyloNode* child) {
  int count = parent->ChildCount();
  for (int i = 0; i < count; ++i)
    if (parent->ChildAt(i) == child) return i;
  return count;
}

void ForgetNodeViews(PhyloNode* node) {
  // Each entry's key is the tree source that made the view.
  while (node->nodeViews.Count() > 0) {
    auto* source = static_cast<DataSource_PhyloTree*>(node->nodeViews.KeyAt(0));
    source->ForgetNode(node);
  }
}

// ---- NodeViewCursor ------------------------------------------------------------------------------

void NodeViewCursor::DescendLast() {
  while (current_ && current_->ChildCount() > 0) current_ = current_->ChildAt(current_->ChildCount() - 1);
}

void NodeViewCursor::DescendFirst() {
  while (current_ && current_->ChildCount() > 0) current_ = current_->ChildAt(0);
}

// Mode 1 starts at the last leaf and moves towards the first, stopping at inner nodes as well as
// leaves. Root R with leaves A and B gives B, R, A.
void NodeViewCursor::StartAllFromLast(const DataSource_PhyloTree* source) {
  mode_ = 1;
  index_ = 0;
  current_ = source ? source->RootNode() : nullptr;
  DescendLast();
}

// Mode 2 starts at the first leaf and stops at leaves alone.
void NodeViewCursor::StartLeavesFromFirst(const DataSource_PhyloTree* source) {
  mode_ = 2;
  index_ = 0;
  current_ = source ? source->RootNode() : nullptr;
  DescendFirst();
}

void NodeViewCursor::Advance() {
  while (current_) {
    if (mode_ == 1) {
      if (current_->ChildCount() > 0) {
        // index_ still holds the position of the child just finished, so it must survive between
        // calls; the next subtree is the one before it.
        index_ -= 1;
        current_ = current_->ChildAt(index_);
        DescendLast();
        return;
      }
      DataSource_PhyloNode* p = current_->Parent();
      // A first child has nothing before it, so the climb goes on past such parents. Reaching a
      // view without a parent ends the walk.
      while (p && p->ChildAt(0) == current_) {
        current_ = p;
        p = p->Parent();
      }
      if (p == nullptr) {
        current_ = nullptr;
        return;
      }
      index_ = ChildPosition(p, current_);
      current_ = p;
      // A parent is visited once, after its last child. With children A, B, C the order is C, R,
      // B, A: coming up from B, the loop goes straight on to A.
      if (index_ < current_->ChildCount() - 1) continue;
      return;
    }
    if (current_->ChildCount() > 0) {
      index_ += 1;
      current_ = current_->ChildAt(index_);
      DescendFirst();
      return;
    }
    DataSource_PhyloNode* p = current_->Parent();
    // The mirror image of mode 1: a last child has nothing after it, so its parent is finished
    // too.
    while (p && p->ChildAt(p->ChildCount() - 1) == current_) {
      current_ = p;
      p = p->Parent();
    }
    if (p) index_ = ChildPosition(p, current_);
    current_ = current_->Parent();
    if (current_ == nullptr) return;
    // Coming up from a child that is not the last, the loop passes through the parent without
    // stopping and descends into the next child.
    if (index_ < current_->ChildCount() - 1) continue;
    return;
  }
}

}  // namespace sequence

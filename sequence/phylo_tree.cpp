#include "sequence/phylo_tree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "align/alignment_engine.h"
#include "sequence/tree_sources.h"

namespace sequence {

TreeCounters& Counters() {
  static TreeCounters counters;
  return counters;
}

// ---- NodeViewMap ---------------------------------------------------------------------------------

DataSourceBase* NodeViewMap::Find(const DataSourceBase* key) const {
  for (const Entry& e : entries_)
    if (e.key == key) return e.value;
  return nullptr;
}

void NodeViewMap::Put(DataSourceBase* key, DataSourceBase* view) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key != key) continue;
    if (view) entries_[i].value = view;
    else entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  if (view) entries_.push_back({key, view});
}

void NodeViewMap::RemoveAt(int i) {
  if (i >= 0 && i < Count()) entries_.erase(entries_.begin() + i);
}

// ---- PhyloTree -----------------------------------------------------------------------------------

PhyloTree::PhyloTree() {
  DeclareAttribute("label");
  DeclareAttribute("root");
}

PhyloTree::~PhyloTree() {
  // Children before parents, without recursion (trees may be deep).
  std::vector<PhyloNode*> nodes;
  if (root) nodes.push_back(root);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i]->firstChild) nodes.push_back(nodes[i]->firstChild);
    if (nodes[i]->secondChild) nodes.push_back(nodes[i]->secondChild);
  }
  root = nullptr;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) delete *it;
  SequenceWorkspace& w = Workspace();
  if (w.currentTree == this) w.currentTree = nullptr;
}

TextValue PhyloTree::Get(const char* attribute, int index) const {
  if (EqualsNoCase(attribute, "root")) return FormatObjectHandle(root);
  if (EqualsNoCase(attribute, "label")) return TextValue::Of(label);
  return QLObject::Get(attribute, index);
}

PhyloNode* PhyloTree::HiddenNode() const {
  if (!unrooted || root == nullptr || root->secondChild == nullptr || !root->secondChild->HasChildren()) return nullptr;
  return root->secondChild;
}

// ---- PhyloNode -----------------------------------------------------------------------------------

PhyloNode::PhyloNode() {
  for (const char* attribute : {"label", "children", "parent", "branchlength", "fame", "original", "new"})
    DeclareAttribute(attribute);
}

PhyloNode::~PhyloNode() { ForgetNodeViews(this); }

namespace {

TextValue Number(int32_t n) { return TextValue::Of(std::to_string(n)); }

}  // namespace

TextValue PhyloNode::Get(const char* attribute, int index) const {
  if (EqualsNoCase(attribute, "label")) return TextValue::Of(name);
  if (EqualsNoCase(attribute, "parent")) return FormatObjectHandle(parent);
  if (EqualsNoCase(attribute, "children")) return FormatObjectHandle(index == 0 ? secondChild : firstChild);
  if (EqualsNoCase(attribute, "branchlength")) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(branchLength));
    return TextValue::Of(buffer);
  }
  if (EqualsNoCase(attribute, "fame")) return Number(fame);
  if (EqualsNoCase(attribute, "original")) return Number(nodeIndex);
  if (EqualsNoCase(attribute, "new")) return Number(newIndex);
  return QLObject::Get(attribute, index);
}

int PhyloNode::Count(const char* attribute) const {
  if (EqualsNoCase(attribute, "parent")) return parent ? 1 : 0;
  if (EqualsNoCase(attribute, "children")) return (firstChild ? 1 : 0) + (secondChild ? 1 : 0);
  return QLObject::Count(attribute);
}

void PhyloNode::Set(const char* attribute, int index, const char* value) {
  if (EqualsNoCase(attribute, "label")) {
    if (value) name = value;
    return;
  }
  QLObject::Set(attribute, index, value);
}

// ---- Tree operations -----------------------------------------------------------------------------

PhyloNode* CreateTreeNode(const std::string& name, const std::string& lengthText) {
  auto* node = new PhyloNode;
  node->name = name;
  if (!lengthText.empty()) node->branchLength = std::strtof(lengthText.c_str(), nullptr);
  return node;
}

void LinkParents(PhyloNode* node, PhyloNode* parent) {
  if (node == nullptr) return;
  node->parent = parent;
  ForEachNode(node, [](PhyloNode* n) {
    if (n->secondChild) n->secondChild->parent = n;
    if (n->firstChild) n->firstChild->parent = n;
    return true;
  });
}

void SetNodeTrees(PhyloTree* tree) {
  ForEachNode(tree->root, [tree](PhyloNode* n) {
    n->tree = tree;
    return true;
  });
}

int NodeDepth(const PhyloNode* node) {
  int depth = 0;
  for (const PhyloNode* p = node ? node->parent : nullptr; p; p = p->parent) depth += 1;
  return depth;
}

void NodeIterator::Begin(const PhyloTree* tree) {
  node_ = tree ? tree->root : nullptr;
  while (node_ && node_->secondChild) node_ = node_->secondChild;
}

void NodeIterator::Advance() {
  if (node_ == nullptr) return;
  if (node_->firstChild) {
    node_ = node_->firstChild;
    while (node_->secondChild) node_ = node_->secondChild;
    return;
  }
  while (node_->parent && node_->parent->firstChild == node_) node_ = node_->parent;
  node_ = node_->parent;
}

void CollectNodes(PhyloNode* node, std::vector<PhyloNode*>* nodes) {
  // In-order without recursion.
  std::vector<PhyloNode*> stack;
  PhyloNode* n = node;
  while (n || !stack.empty()) {
    while (n) {
      stack.push_back(n);
      n = n->firstChild;
    }
    n = stack.back();
    stack.pop_back();
    nodes->push_back(n);
    n = n->secondChild;
  }
}

void NumberNodes(PhyloTree* tree) {
  if (tree == nullptr || tree->root == nullptr) return;
  int32_t leaves = 0;
  for (NodeIterator it(tree); it.Valid(); it.Advance())
    if (it.Node()->secondChild == nullptr) leaves += 1;
  int32_t n = leaves + 1;
  PhyloNode* hidden = tree->HiddenNode();
  // The order in which WriteNewick opens the brackets: a node, then its
  // first subtree, then its second (for the root of an unrooted tree, the
  // two subtrees of the hidden node, which is not written).
  std::vector<PhyloNode*> stack{tree->root};
  while (!stack.empty()) {
    PhyloNode* node = stack.back();
    stack.pop_back();
    if (!node->HasChildren()) continue;
    node->fame = n++;
    if (node == tree->root && hidden) {
      hidden->fame = node->fame;
      stack.push_back(hidden->secondChild);
      stack.push_back(hidden->firstChild);
    } else if (node->secondChild) {
      stack.push_back(node->secondChild);
    }
    if (node->firstChild) stack.push_back(node->firstChild);
  }
}

void LinkTreeSequences(PhyloTree* tree) {
  if (tree == nullptr) return;
  ForEachNode(tree->root, [tree](PhyloNode* node) {
    for (Sequence* s : SequenceList())
      if (EqualsNoCase(s->label, node->name) && tree->baseMsa) node->row = tree->baseMsa->RowOfSequence(s);
    return true;
  });
}

int AttachAncestralSequences(PhyloTree* tree, const std::string& path) {
  if (tree == nullptr || tree->baseMsa == nullptr || tree->root == nullptr) return 0;
  align::LoadSequenceFile(path);
  int count = align::GetClustalSequence(-1, nullptr);
  PhyloNode* hidden = tree->HiddenNode();
  int attached = 0;
  for (int i = 0; i < count; ++i) {
    char engineName[64] = {0};
    if (align::GetClustalSequenceName(i, engineName) < 0) continue;
    if (std::strncmp(engineName, "node#", 5) != 0) continue;
    int k = std::atoi(engineName + 5);
    int length = align::GetClustalSequence(i, nullptr);
    std::string residues(static_cast<size_t>(length > 0 ? length : 0), '-');
    if (length > 0) align::GetClustalSequence(i, residues.data());
    // Only inner nodes carry reconstructions; the hidden node of an unrooted
    // tree shares the root's number and the root shows it.
    for (NodeIterator it(tree); it.Valid(); it.Advance()) {
      PhyloNode* node = it.Node();
      if (node->fame != k || !node->HasChildren() || node == hidden) continue;
      Sequence* s = FindSequenceByLabel(engineName);
      if (s == nullptr) {
        s = AppendNewSequence(SequenceList());
        s->SetResidues(residues);
        s->header = node->name;
        s->label = node->name;
        s->active = true;
      }
      auto* row = new MSAString;
      row->SetResidues(residues);
      row->baseSequence = s;
      row->baseMsa = tree->baseMsa;
      tree->baseMsa->rows.push_back(row);
      node->row = row;
      attached += 1;
    }
  }
  return attached;
}

}  // namespace sequence

#include "files/undo_redo.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "building/constraint_transfer.h"
#include "command/ui_helpers.h"
#include "core/molecule_ops.h"
#include "core/named_selections.h"
#include "core/neighbour_lists.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/kvn_records.h"

namespace files {

namespace {

// A named list as positions of its atoms in the pre-order of the workspace.
struct SavedList {
  std::string name;
  std::vector<int32_t> atoms;
  uint32_t restraintFlags = 1;
  double forceConstant = 0;
  double restraintValue = 0;
  double tetherPoint[3] = {0, 0, 0};
};

// A copy of a workspace tree kept outside the object heap, so that a heap
// reset (a replacing read starts the heap over) cannot take it: the records
// back to back in pre-order, each with its parent's index and the address
// its node had, which serves as a key when the links between the copied
// records are made again.
struct FlatTree {
  struct Entry {
    const TreeNode* address;
    size_t offset;  // into `bytes`
    size_t size;    // the whole record, head included
    int32_t parent;  // index of the parent's entry; -1 for the root
    uint32_t kind;
  };
  std::vector<Entry> nodes;
  std::vector<char> bytes;
  bool Empty() const { return nodes.empty(); }
};

struct Slot {
  FlatTree copy;
  int32_t selectedCount = 0;
  std::vector<SavedList> lists;
  // The user's constraints (chirality among them), by atom position.
  std::vector<SavedConstraint> constraints;
  // The document the system was: a file opened since names another.
  std::string fileName;
};

struct UndoState {
  Slot undo;
  Slot redo;
  int32_t undoAvailable = 0;
  int32_t redoAvailable = 0;
};

UndoState& UndoRedoState() {
  static UndoState state;
  return state;
}

// The record size of a node of the workspace tree; 0 for a kind a copy does
// not carry.
size_t RecordSize(const TreeNode* node) {
  switch (node->kind) {
    case kWorkspaceNodeType: return sizeof(WorkspaceNode);
    case kMoleculeNodeType: return sizeof(MoleculeNode);
    case kResidueNodeType: return sizeof(ResidueNode);
    case kAtomNodeType: return sizeof(AtomNode);
    case kAtomVectorSetNodeType:
      return AtomVectorSetBytes(static_cast<size_t>(static_cast<const AtomVectorSetNode*>(node)->count));
    case kModeSetNodeType:
      return sizeof(ModeSetNode) +
             static_cast<size_t>(static_cast<const ModeSetNode*>(node)->modeCount) * kModeEntrySize;
    case kAnnotationNodeType: return sizeof(AnnotationNode);
    case kAromaticRingNodeType: return sizeof(AromaticRingNode);
    default: return 0;
  }
}

void Flatten(const TreeNode* node, int32_t parent, FlatTree* flat) {
  const size_t size = RecordSize(node);
  if (size == 0) return;
  const auto index = static_cast<int32_t>(flat->nodes.size());
  flat->nodes.push_back({node, flat->bytes.size(), size, parent, node->kind});
  const auto* record = reinterpret_cast<const char*>(node);
  flat->bytes.insert(flat->bytes.end(), record, record + size);
  for (const TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
    Flatten(child, index, flat);
}

FlatTree Flatten(const WorkspaceNode* source) {
  FlatTree flat;
  if (source != nullptr) Flatten(source, -1, &flat);
  return flat;
}

// The links of copied records still point at the nodes they were copied
// from: they are turned to the copies. Bonds to atoms outside the tree cannot
// be kept.
void Relink(const std::unordered_map<const TreeNode*, TreeNode*>& map) {
  auto remap = [&map](AtomNode* atom) -> AtomNode* {
    auto it = map.find(atom);
    return it == map.end() ? nullptr : static_cast<AtomNode*>(it->second);
  };
  for (const auto& [from, to] : map) {
    if (to->kind == kAtomNodeType) {
      auto* atom = static_cast<AtomNode*>(to);
      atom->listCount = 0;
      RewriteNeighbours(atom, remap);
    } else if (to->kind == kAromaticRingNodeType) {
      auto* ring = static_cast<AromaticRingNode*>(to);
      for (int32_t i = 0; i < ring->atomCount && i < kMaxRingAtoms; ++i) ring->atoms[i] = remap(ring->atoms[i]);
    }
  }
}

// A live tree made in the object heap from a kept copy.
WorkspaceNode* Materialize(const FlatTree& flat) {
  if (flat.Empty()) return NewWorkspace();
  std::unordered_map<const TreeNode*, TreeNode*> map;
  map.reserve(flat.nodes.size());
  std::vector<TreeNode*> made;
  made.reserve(flat.nodes.size());
  for (const FlatTree::Entry& entry : flat.nodes) {
    TreeNode* node = AllocateNode(static_cast<NodeType>(entry.kind), entry.size);
    // Everything after the head is the record's own data; the head is the
    // new node's (its links, serial and walk marks).
    std::memcpy(reinterpret_cast<char*>(node) + sizeof(TreeNode), flat.bytes.data() + entry.offset + sizeof(TreeNode),
                entry.size - sizeof(TreeNode));
    if (entry.parent >= 0) LinkNode(node, made[static_cast<size_t>(entry.parent)], kLinkAppend);
    made.push_back(node);
    map[entry.address] = node;
  }
  auto* root = static_cast<WorkspaceNode*>(made.front());
  root->spectrumBlock = nullptr;  // a block has one owner: the live system
  Relink(map);
  return root;
}

std::vector<AtomNode*> AtomsInOrder(WorkspaceNode* workspace) {
  std::vector<AtomNode*> atoms;
  TreeWalker walker;
  BeginWalk(&walker, workspace, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&walker)) atoms.push_back(static_cast<AtomNode*>(node));
  return atoms;
}

// The named lists of the current selection (the boundary list left out),
// their atoms by position in `workspace`.
std::vector<SavedList> SaveLists(WorkspaceNode* workspace) {
  std::vector<SavedList> saved;
  NamedSelection* root = GetCurrentSelection();
  if (root == nullptr) return saved;
  std::unordered_map<const AtomNode*, int32_t> position;
  std::vector<AtomNode*> atoms = AtomsInOrder(workspace);
  for (size_t i = 0; i < atoms.size(); ++i) position[atoms[i]] = static_cast<int32_t>(i);
  for (TreeNode* n = root->firstChild; n != nullptr; n = n->nextSibling) {
    auto* list = static_cast<NamedSelection*>(n);
    if (n->kind != kNamedSelectionNodeType || list == GetSelectionBoundary()) continue;
    SavedList entry;
    entry.name = list->name;
    entry.restraintFlags = list->restraintFlags;
    entry.forceConstant = list->forceConstant;
    entry.restraintValue = list->restraintValue;
    std::memcpy(entry.tetherPoint, list->tetherPoint, sizeof entry.tetherPoint);
    for (int32_t i = 0; i < list->count; ++i) {
      auto it = position.find(list->atoms[i]);
      if (it != position.end()) entry.atoms.push_back(it->second);
    }
    saved.push_back(entry);
  }
  return saved;
}

void RestoreLists(const std::vector<SavedList>& saved, WorkspaceNode* workspace) {
  if (GetCurrentSelection() == nullptr) return;
  std::vector<AtomNode*> atoms = AtomsInOrder(workspace);
  for (const SavedList& entry : saved) {
    NamedSelection* list = FindNamedSelection(entry.name.c_str());
    if (list == nullptr) list = NewNamedSelection(entry.name.c_str());
    for (int32_t index : entry.atoms) {
      if (index >= 0 && static_cast<size_t>(index) < atoms.size())
        SelectAtomInList(list, 1, kSelectAtoms, 0, atoms[static_cast<size_t>(index)]);
    }
    list->restraintFlags = entry.restraintFlags;
    list->forceConstant = entry.forceConstant;
    list->restraintValue = entry.restraintValue;
    std::memcpy(list->tetherPoint, entry.tetherPoint, sizeof entry.tetherPoint);
  }
}

std::vector<SavedConstraint> SaveConstraints(WorkspaceNode* workspace) {
  std::unordered_map<const AtomNode*, int32_t> position;
  std::vector<AtomNode*> atoms = AtomsInOrder(workspace);
  for (size_t i = 0; i < atoms.size(); ++i) position[atoms[i]] = static_cast<int32_t>(i);
  return SaveUserConstraints([&position](const AtomNode* atom) {
    auto it = position.find(atom);
    return it == position.end() ? -1 : it->second;
  });
}

void RestoreConstraints(const std::vector<SavedConstraint>& saved, WorkspaceNode* workspace) {
  if (saved.empty()) return;
  std::vector<AtomNode*> atoms = AtomsInOrder(workspace);
  RestoreUserConstraints(saved, [&atoms](int32_t index) -> AtomNode* {
    return index >= 0 && static_cast<size_t>(index) < atoms.size() ? atoms[static_cast<size_t>(index)] : nullptr;
  });
}

void FillSlot(Slot* slot) {
  WorkspaceNode* current = GetWorkspace();
  slot->copy = Flatten(current);
  slot->selectedCount = GetCurrentSelection() ? CountSelectedAtoms(false) : 0;
  slot->lists = SaveLists(current);
  slot->constraints = SaveConstraints(current);
  slot->fileName = GetCurrentFileName();
}

// A file opened since the copy was taken named the document after itself:
// the system given back is named after its own file again, and counts as
// changed, so that no Save writes it over the opened file and closing asks
// before it is lost.
void RestoreDocumentName(const Slot& slot) {
  if (slot.fileName == GetCurrentFileName()) return;
  if (slot.fileName.empty()) ResetFileNameToUntitled();
  else SetCurrentFileName(slot.fileName.c_str());
  MarkStructureChanged();
}

// Makes a live copy of the slot's system the current one and frees the
// previous system and the slot's copy.
void MakeCurrent(Slot* slot) {
  WorkspaceNode* previous = GetWorkspace();
  WorkspaceNode* restored = Materialize(slot->copy);
  if (previous != nullptr) {
    // Results that are not structure stay with the system.
    restored->spectrumBlock = previous->spectrumBlock;
    previous->spectrumBlock = nullptr;
    if (GetCurrentSelection() != nullptr) ClearSelection();
    // Every atom leaves the named lists before its node goes.
    while (previous->firstChild != nullptr) DeleteMolecule(previous->firstChild, false);
  }
  SetWorkspace(restored);
  if (previous != nullptr) FreeWorkspace(previous);
  slot->copy = FlatTree{};
  if (GetCurrentSelection() != nullptr) {
    RebuildSelectionFromFlags(slot->selectedCount);
    RestoreLists(slot->lists, restored);
  } else {
    // Without a selection model no flag may claim a selection.
    for (AtomNode* atom : AtomsInOrder(restored)) atom->flags &= ~kAtomSelected;
  }
  slot->lists.clear();
  RestoreConstraints(slot->constraints, restored);
  slot->constraints.clear();
  UpdateAllCentresOfMass();
}

void Refresh() {
  if (GetCurrentSelection() != nullptr) NotifySelectionChanged(0);
  ViewOfDocument()->SystemSwapped();
  RequestRedraw();
}

}  // namespace

WorkspaceNode* CopyWorkspaceTree(const WorkspaceNode* source) { return Materialize(Flatten(source)); }

void SaveUndoSnapshot() {
  UndoState& s = UndoRedoState();
  if (UndoAllowed()->UndoDisabled()) return;
  FillSlot(&s.undo);
  s.undoAvailable = 1;
}

void UndoEdit() {
  UndoState& s = UndoRedoState();
  if (s.undo.copy.Empty()) return;
  FillSlot(&s.redo);
  MakeCurrent(&s.undo);
  RestoreDocumentName(s.undo);
  Refresh();
  s.undoAvailable = 0;
  s.redoAvailable = 1;
}

void RedoEdit() {
  UndoState& s = UndoRedoState();
  if (s.redo.copy.Empty()) return;
  MakeCurrent(&s.redo);
  RestoreDocumentName(s.redo);
  Refresh();
  s.undoAvailable = 0;
  s.redoAvailable = 0;
}

struct SystemCheckpoint::Saved {
  Slot slot;
  // The named lists that existed: a list made since goes with Restore.
  std::vector<NodeRef> lists;
};

SystemCheckpoint::SystemCheckpoint() : saved_(new Saved) {
  FillSlot(&saved_->slot);
  if (NamedSelection* root = GetCurrentSelection())
    for (TreeNode* n = root->firstChild; n != nullptr; n = n->nextSibling) saved_->lists.emplace_back(n);
}

SystemCheckpoint::~SystemCheckpoint() { delete saved_; }

void SystemCheckpoint::Restore() {
  if (saved_->slot.copy.Empty()) return;
  MakeCurrent(&saved_->slot);
  if (NamedSelection* root = GetCurrentSelection()) {
    std::vector<NamedSelection*> made;
    for (TreeNode* n = root->firstChild; n != nullptr; n = n->nextSibling) {
      bool kept = false;
      for (const NodeRef& ref : saved_->lists) kept = kept || (ref.IsLive() && ref.node == n);
      if (!kept && n->kind == kNamedSelectionNodeType) made.push_back(static_cast<NamedSelection*>(n));
    }
    for (NamedSelection* list : made) ClearAtomList(list);
  }
  Refresh();
}

struct DocumentCheckpoint::Saved {
  Slot slot;
  int32_t modified = 0;
  std::string comment;
  std::string snapshot;
};

DocumentCheckpoint::DocumentCheckpoint() : saved_(new Saved) {
  FillSlot(&saved_->slot);
  saved_->modified = IsStructureModified();
  size_t length = 0;
  const char* comment = GetCommentText(&length);
  if (comment != nullptr) saved_->comment.assign(comment, length);
  if (const char* snapshot = GetSnapshotFileName()) saved_->snapshot = snapshot;
}

DocumentCheckpoint::~DocumentCheckpoint() { delete saved_; }

void DocumentCheckpoint::Restore() {
  Saved& s = *saved_;
  // The lists the read left (it starts the tree over) go before the system's
  // own lists are made again by name.
  if (NamedSelection* root = GetCurrentSelection()) {
    std::vector<NamedSelection*> lists;
    for (TreeNode* n = root->firstChild; n != nullptr; n = n->nextSibling)
      if (n->kind == kNamedSelectionNodeType) lists.push_back(static_cast<NamedSelection*>(n));
    for (NamedSelection* list : lists) ClearAtomList(list);
  }
  MakeCurrent(&s.slot);
  Refresh();
  if (s.slot.fileName.empty()) ResetFileNameToUntitled();
  else SetCurrentFileName(s.slot.fileName.c_str());
  SetCommentText(s.comment);
  SetSnapshotFileName(s.snapshot.empty() ? nullptr : s.snapshot.c_str());
  // Last: the view's refresh and the name's change may mark the system.
  SetStructureModified(s.modified);
}

int32_t IsUndoAvailable() { return UndoRedoState().undoAvailable; }
int32_t IsRedoAvailable() { return UndoRedoState().redoAvailable; }

void FreeUndoSlots() { UndoRedoState() = UndoState{}; }

void ResetUndoRedo() { UndoRedoState() = UndoState{}; }

}  // namespace files

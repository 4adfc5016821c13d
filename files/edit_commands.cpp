#include "files/edit_commands.h"

#include <string>
#include <vector>

#include "command/message_sink.h"
#include "command/script_commands.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/status_line.h"
#include "core/tree_walker.h"
#include "files/clipboard_exchange.h"
#include "files/sketch_clipboard.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/undo_redo.h"
#include "lexory/ids.h"

namespace {

constexpr uint32_t kBoxIconQuestion = 0x20;

// A node noted before a deletion may be freed by the deletion of another
// (hidden hydrogens go with their atom, an emptied molecule goes with its last
// atom); its serial tells whether the block still holds it.
struct NotedNode {
  TreeNode* node;
  uint64_t serial;
  bool Alive() const { return IsObjectPointer(node) && node->serial == serial; }
};

void DeleteSelectedItem(int32_t) { DeleteSelectedAtoms(); }

void CopyMenu() { CopySelectionToClipboard(); }
void PasteMenu() { PasteFromClipboard(); }
void CopySketchMenu() { CopySketchToClipboard(); }

}  // namespace

void DeleteSelectedAtoms() {
  NamedSelection* selection = GetCurrentSelection();
  int32_t n = selection != nullptr ? CountSelectedAtoms(false) : 0;
  if (n == 0) RaiseError(kErrNoAtomsToDelete);
  WorkspaceNode* workspace = GetWorkspace();
  std::vector<NotedNode> wholeMolecules;
  for (TreeNode* child = workspace->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind != kMoleculeNodeType || child->childCount == 0) continue;
    bool all = true;
    TreeWalker walker;
    BeginWalk(&walker, child, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* atom = NextWalkNode(&walker)) {
      if ((static_cast<AtomNode*>(atom)->flags & kAtomSelected) == 0) {
        all = false;
        break;
      }
    }
    if (all) wholeMolecules.push_back({child, child->serial});
  }
  std::vector<NotedNode> atoms;
  atoms.reserve(static_cast<size_t>(selection->count));
  for (int32_t i = 0; i < selection->count; ++i) {
    if (selection->atoms[i] != nullptr) atoms.push_back({selection->atoms[i], selection->atoms[i]->serial});
  }
  ClearSelection();
  int32_t deleted = 0;
  for (const NotedNode& noted : atoms) {
    if (!noted.Alive() || noted.node->kind != kAtomNodeType) continue;
    DeleteAtom(static_cast<AtomNode*>(noted.node), false);
    ++deleted;
    if (deleted % 10 == 0) ShowStructureStatus(kStatusAtomsDeleted, deleted);
  }
  ShowStructureStatus(kStatusAtomsDeleted, deleted);
  for (const NotedNode& noted : wholeMolecules) {
    if (noted.Alive() && noted.node->kind == kMoleculeNodeType) DeleteMolecule(noted.node, false);
  }
  UpdateAllCentresOfMass();
  NotifySelectionChanged(0);
  MarkStructureChanged();
  RequestRedraw();
}

void CutCommand() {
  if (!HasSelectedAtoms()) RaiseError(kErrNothingSelected);
  CopySelectionToClipboard();
  DeleteSelectedAtoms();
}

void ClearCommand() {
  if (!HasSelectedAtoms()) RaiseError(kErrNothingSelected);
  std::string question = LoadNumberedString(kQuestionDeleteAtoms);
  std::string title = LoadNumberedString(kApplicationNameText);
  if (ShowSinkBox(question.c_str(), title.c_str(), kBoxYesNo | kBoxIconQuestion) != kAnswerYes) return;
  DeleteSelectedAtoms();
  ViewOfDocument()->InvalidateScene();
}

void RegisterEditScriptCommands() { BindArglessCommand(kItemDeleteSelectedAtoms, DeleteSelectedItem); }

const std::vector<MenuHandlerEntry>& EditMenuHandlers() {
  static const std::vector<MenuHandlerEntry> handlers = {
      {kMenuEditCopy, CopyMenu, false, HasSelectedAtoms},
      {kMenuEditCopyIsisSketch, CopySketchMenu, false, HasSelectedAtoms},
      {kMenuEditPaste, PasteMenu, true, [] { return CanPaste(); }},
      {kMenuEditCut, CutCommand, true, HasSelectedAtoms},
      {kMenuEditClear, ClearCommand, false, HasSelectedAtoms},
      {kMenuEditUndo, UndoEdit, false, [] { return IsUndoAvailable() != 0; }},
      {kMenuEditRedo, RedoEdit, false, [] { return IsRedoAvailable() != 0; }},
  };
  return handlers;
}

namespace {

const MenuHandlerEntry* FindEntry(int32_t menuId) {
  for (const std::vector<MenuHandlerEntry>* table : {&FileMenuHandlers(), &EditMenuHandlers()})
    for (const MenuHandlerEntry& entry : *table)
      if (entry.id == menuId) return &entry;
  return nullptr;
}

}  // namespace

bool TakesUndoSnapshot(int32_t menuId) {
  const MenuHandlerEntry* entry = FindEntry(menuId);
  return entry != nullptr && entry->takesUndoCopy;
}

bool IsEditMenuItemEnabled(int32_t menuId) {
  const MenuHandlerEntry* entry = FindEntry(menuId);
  return entry == nullptr || entry->enabled == nullptr || entry->enabled();
}

void ResetEditCommands() {}

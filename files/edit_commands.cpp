#include "files/edit_commands.h"

#include <string>
#include <vector>

#include "command/message_sink.h"
#include "command/script_commands.h"
#include "command/ui_helpers.h"
#include "core/atom_deletion.h"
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

void DeleteSelectedItem(int32_t) { DeleteSelectedAtoms(); }

void CopyMenu() { CopySelectionToClipboard(); }
void PasteMenu() { PasteFromClipboard(); }
void CopySketchMenu() { CopySketchToClipboard(); }

}  // namespace

void DeleteSelectedAtoms() {
  NamedSelection* selection = GetCurrentSelection();
  int32_t n = selection != nullptr ? CountSelectedAtoms(false) : 0;
  if (n == 0) RaiseError(kErrNoAtomsToDelete);
  std::vector<AtomNode*> atoms(selection->atoms, selection->atoms + selection->count);
  ClearSelection();
  const int32_t deleted = DeleteAtoms(atoms, [](int32_t count) {
    if (count % 10 == 0) ShowStructureStatus(kStatusAtomsDeleted, count);
  });
  ShowStructureStatus(kStatusAtomsDeleted, deleted);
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

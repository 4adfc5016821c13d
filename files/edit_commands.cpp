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
      {kMenuEditCopy, CopyMenu}, {kMenuEditCopyIsisSketch, CopySketchMenu}, {kMenuEditPaste, PasteMenu}, {kMenuEditCut, CutCommand},
      {kMenuEditClear, ClearCommand}, {kMenuEditUndo, UndoEdit}, {kMenuEditRedo, RedoEdit},
  };
  return handlers;
}

bool TakesUndoSnapshot(int32_t menuId) {
  return menuId == kMenuEditCut || menuId == kMenuEditPaste || menuId == kMenuFileMerge ||
         menuId == kMenuFileOpen || menuId == kMenuScriptOpenScript ||
         (menuId >= kMenuFirstRecentFile && menuId < kMenuFirstRecentFile + 4);
}

bool IsEditMenuItemEnabled(int32_t menuId) {
  switch (menuId) {
    case kMenuEditCopy:
    case kMenuEditCopyIsisSketch:
    case kMenuEditCut:
    case kMenuEditClear: return HasSelectedAtoms();
    case kMenuEditPaste: return CanPaste();
    case kMenuEditUndo: return IsUndoAvailable() != 0;
    case kMenuEditRedo: return IsRedoAvailable() != 0;
    default: return true;
  }
}

void ResetEditCommands() {}

/*
 * Carries out the deleting edits and describes the Edit menu as a table of records. Cut, Clear and
 * the script command all end in DeleteSelectedAtoms, which takes the atoms out of the selection,
 * deletes them and then brings the derived data, the modified flag and the display up to date. The
 * menu queries look an id up in the File and Edit tables together, so a command's handler,
 * enabling test and undo wish stay in one record.
 */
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

namespace files {

namespace {

constexpr uint32_t kEditBoxIconQuestion = 0x20;
void DeleteSelectedItem(int32_t) { DeleteSelectedAtoms(); }


}  // namespace

void DeleteSelectedAtoms() {
  NamedSelection* selection = GetCurrentSelection();
  int32_t n = selection != nullptr ? CountSelectedAtoms(false) : 0;
  // RaiseError does not return, so past this line the selection is non-null and holds at least one
  // atom.
  if (n == 0) RaiseError(kErrNoAtomsToDelete);
  // The atom pointers are copied out because ClearSelection comes next, and the deletion must not
  // walk a selection that refers to vanishing atoms.
  std::vector<AtomNode*> atoms(selection->atoms, selection->atoms + selection->count);
  ClearSelection();
  const int32_t deleted = DeleteAtoms(atoms, [](int32_t count) {
    // Only multiples of ten are shown on the way; the call after the deletion shows the exact
    // total, such as 23.
    if (count % 10 == 0) ShowStructureStatus(kStatusAtomsDeleted, count);
  });
  ShowStructureStatus(kStatusAtomsDeleted, deleted);
  UpdateAllCentresOfMass();
  NotifySelectionChanged(0);
  // This has to follow the deletion, because MarkStructureChanged counts the molecules that are
  // left to decide whether there is anything to save.
  MarkStructureChanged();
  RequestRedraw();
}

void CutCommand() {
  if (!HasSelectedAtoms()) RaiseError(kErrNothingSelected);
  // Copying comes first because the deletion clears the selection that the copy reads.
  CopySelectionToClipboard();
  DeleteSelectedAtoms();
}

void ClearCommand() {
  if (!HasSelectedAtoms()) RaiseError(kErrNothingSelected);
  std::string question = LoadNumberedString(kQuestionDeleteAtoms);
  std::string title = LoadNumberedString(kApplicationNameText);
  // Any answer but Yes, a closed box included, leaves the atoms and the selection as they are.
  if (ShowSinkBox(question.c_str(), title.c_str(), kBoxYesNo | kEditBoxIconQuestion) != kAnswerYes) return;
  DeleteSelectedAtoms();
  ViewOfDocument()->InvalidateScene();
}

void RegisterEditScriptCommands() { BindArglessCommand(kItemDeleteSelectedAtoms, DeleteSelectedItem); }

const std::vector<MenuCommandRecord>& EditMenuRecords() {
  constexpr MenuBarMenu kEdit = MenuBarMenu::Edit;
  static const std::vector<MenuCommandRecord> records = {
      {.id = kMenuEditUndo,
       .caption = "&Undo\tCtrl+Z",
       .place = {kEdit, 0, 0},
       .handler = [](int32_t) { UndoEdit(); },
       .enabled = [] { return IsUndoAvailable() != 0; }},
      {.id = kMenuEditRedo,
       .caption = "&Redo",
       .place = {kEdit, 0, 1},
       .handler = [](int32_t) { RedoEdit(); },
       .enabled = [] { return IsRedoAvailable() != 0; }},
      {.id = kMenuEditCut,
       .caption = "Cu&t\tCtrl+X",
       .place = {kEdit, 1, 0},
       .handler = [](int32_t) { CutCommand(); },
       .takesUndoCopy = true,
       .enabled = HasSelectedAtoms},
      {.id = kMenuEditCopy,
       .caption = "&Copy\tCtrl+C",
       .place = {kEdit, 1, 1},
       .handler = [](int32_t) { CopySelectionToClipboard(); },
       .enabled = HasSelectedAtoms},
      {.id = kMenuEditPaste,
       .caption = "&Paste\tCtrl+V",
       .place = {kEdit, 1, 2},
       .handler = [](int32_t) { PasteFromClipboard(); },
       .takesUndoCopy = true,
       .enabled = [] { return CanPaste(); }},
      {.id = kMenuEditClear,
       .caption = "C&lear\tDel",
       .place = {kEdit, 1, 3},
       .handler = [](int32_t) { ClearCommand(); },
       .enabled = HasSelectedAtoms},
      {.id = kMenuEditCopyIsisSketch,
       .caption = "Copy ISIS S&ketch",
       .place = {kEdit, 2, 1},
       .handler = [](int32_t) { CopySketchToClipboard(); },
       .enabled = HasSelectedAtoms},
  };
  return records;
}

namespace {

// The returned pointer stays valid because both tables are constant statics built once. Null means
// that neither menu has the id.
const MenuCommandRecord* FindEntry(int32_t menuId) {
  for (const std::vector<MenuCommandRecord>* records : {&FileMenuRecords(), &EditMenuRecords()})
    for (const MenuCommandRecord& record : *records)
      if (record.id == menuId) return &record;
  return nullptr;
}

}  // namespace

bool TakesUndoSnapshot(int32_t menuId) {
  const MenuCommandRecord* entry = FindEntry(menuId);
  return entry != nullptr && entry->takesUndoCopy;
}

bool IsEditMenuItemEnabled(int32_t menuId) {
  const MenuCommandRecord* entry = FindEntry(menuId);
  // An unknown id and a record without a test both count as enabled; the order of the conditions
  // keeps the null cases from being called. TakesUndoSnapshot answers false for an unknown id
  // instead.
  return entry == nullptr || entry->enabled == nullptr || entry->enabled();
}

// There is nothing to reset, as the only static data here is the constant record table.
void ResetEditCommands() {}

}  // namespace files

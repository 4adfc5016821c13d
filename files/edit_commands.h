// The deleting edit commands (Cut, Clear and the script command that deletes
// the selection), the handlers of the Edit menu's clipboard and undo items,
// and their menu state.
#pragma once

#include <cstdint>
#include <vector>

#include "files/file_commands.h"
#include "files/files_namespace.h"

namespace files {

// Deletes the selected atoms and the molecules whose atoms were all
// selected; 16576 when none is selected.
void DeleteSelectedAtoms();
// Cut (Ctrl+X): 14800 without a selection; copies, then deletes (nothing is
// deleted when the copy fails).
void CutCommand();
// Clear (Delete): 14800 without a selection; asks, then deletes.
void ClearCommand();

// Binds delete-selected-atoms.
void RegisterEditScriptCommands();

// The records of the Edit menu's undo and clipboard commands.
const std::vector<MenuCommandRecord>& EditMenuRecords();
// The menu commands before which the dispatcher takes an undo copy and
// that this module handles.
bool TakesUndoSnapshot(int32_t menuId);
// Whether an Edit item of this module is enabled now; true for other ids.
bool IsEditMenuItemEnabled(int32_t menuId);

void ResetEditCommands();

}  // namespace files

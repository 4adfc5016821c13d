// Copy and Paste of molecules through the clipboard as native text: Copy puts
// the selected atoms there (velocities included), Paste adds the molecules it
// finds there to the system.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/window_types.h"
#include "files/files_namespace.h"

namespace files {

// Copy (Ctrl+C): 14800 without a selected atom; 12896 when the clipboard
// cannot be opened. The velocity switch keeps its value whatever happens.
void CopySelectionToClipboard();
// Paste (Ctrl+V): text first, else a sketch picture, else 14848.
void PasteFromClipboard();

// Menu state: an atom is selected; the clipboard holds something to paste.
bool HasSelectedAtoms();
bool CanPaste();

// The name under which messages name the clipboard (string 9632).
std::string ClipboardName();

void ResetClipboardExchange();

}  // namespace files

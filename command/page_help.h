// Help from the pages of property sheets and from dialogs: F1 asks for the
// help of the page's own dialog, the sheet's Help button for the contents.
#pragma once

#include <cstdint>

#include "platform/win/dialogs.h"
#include "command/command_namespace.h"

namespace command {

// Posted to the main window by dialogs on F1: open help at the context in
// wParam.
inline constexpr uint32_t kMsgContextHelp = 0x8005;

// The procedure of a property-sheet page (or of a dialog) that also answers
// help: F1 (WM_HELP) posts the main window kMsgContextHelp with `context`, the
// sheet's Help button (PSN_HELP) opens the help contents. Every other message
// goes to `procedure`.
platform::win::DialogProc WithPageHelp(platform::win::DialogProc procedure, int32_t context);

}  // namespace command

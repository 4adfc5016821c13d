// Links between the modules of the window layer (not for use outside it).
#pragma once

#include "platform/win/dialogs.h"
#include "platform/win/window_types.h"

namespace platform::win::detail {

// The queue and input modules forget what belongs to a destroyed window.
void QueueForgetWindow(WindowHandle window);
void InputForgetWindow(WindowHandle window);
// Focus, capture and the other pointers of the window module.
void WindowsForgetWindow(WindowHandle window);
// The procedure of a live window; `alive` tells whether the window exists.
WindowProc ProcOf(WindowHandle window, bool* alive);
// A dialog made as a child of `parent` (a property-sheet page); 0 when the
// template is unknown.
WindowHandle CreateChildDialog(int templateNumber, WindowHandle parent, DialogProc proc, LParam param);
// The driver that tests installed for modal runs (property sheets use it too).
ModalDialogDriver CurrentModalDialogDriver();

}  // namespace platform::win::detail

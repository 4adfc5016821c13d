// Help asked for inside a dialog: F1 (see IsDialogMessage) sends the dialog
// WM_HELP with a HelpInfo on the control that had the focus.
#pragma once

#include "platform/win/window_types.h"

namespace platform::win {

// What WM_HELP carries (its lParam points to it): the control that had the
// focus, or 0 and the dialog itself when none of its controls had.
struct HelpInfo {
  int controlId = 0;
  WindowHandle control = 0;
};

}  // namespace platform::win

// The gestures of the mouse tools 0-7 as one family: registration of their
// handlers, key commands and dialogs, and the abandoning of whatever drag
// runs (a tool switch, an error in a handler, a test's tear-down).
#pragma once

#include "view/view_namespace.h"

namespace view {

// Installs the handlers of tools 0-7 with the mouse tools, the handlers of
// the view keys 16546-16561 (zoom keys excepted) and the menu commands of the
// Zoom, Z Clip, Overlay and colour dialogs.
void RegisterToolGestures();
// Ends a running drag without finishing it: capture released, rubber bands
// hidden, pick session ended, fast dragging off.
void AbandonToolGestures();

}  // namespace view

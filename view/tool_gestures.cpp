/*
 * Forwards registration to four tool and command modules in turn, and abandonment to the
 * select/draw and view tools, without checking which drag runs.
 */
#include "view/tool_gestures.h"

#include "view/colour_commands.h"
#include "view/molecule_overlay.h"
#include "view/select_draw_tools.h"
#include "view/view_tools.h"

namespace view {

void RegisterToolGestures() {
  RegisterSelectDrawTools();
  RegisterViewTools();
  RegisterColourCommands();
  RegisterMoleculeOverlay();
}

void AbandonToolGestures() {
  AbandonSelectDrawGesture();
  AbandonViewToolDrag();
}

}  // namespace view

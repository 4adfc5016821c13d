// The view's answers to the object tree: redraw and invalidation requests,
// and the display settings that new atoms, shown-atom counts and colours
// read (core/view_requests.h).
#pragma once

#include "view/view_namespace.h"

namespace view {

// Installs both roles; at start-up, with the display variables.
void InstallObjectTreeRoles();

}  // namespace view

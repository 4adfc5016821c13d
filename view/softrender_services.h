// The view's side of the software renderer's roles: the display state it
// reads and the drawing helpers it calls.
#pragma once

#include "view/view_namespace.h"

namespace view {

// Installs the view's objects in the software renderer's role slots.
void InstallSoftRendererServices();

}  // namespace view

// Helpers shared by the display-state files of the view.
#pragma once

#include "view/view_namespace.h"

namespace view {

// Marks every atom of element 0 or 1 for projection again.
void MarkHydrogensForProjection();

}  // namespace view

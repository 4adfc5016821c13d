// The computations' answers to the selection dialogs: what the Select dialog
// reads of the results and the basis sets, and the reactant and product
// geometries kept when both halves of the system are named.
#pragma once

#include "compute/compute_namespace.h"

namespace compute {

// Start-up: installs both.
void InstallSelectionDialogRoles();

}  // namespace compute

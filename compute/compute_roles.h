// The roles the computations fill for the layers below them: what the
// molecule files ask of the results when the document changes, and what the
// view asks of the computations before it draws.
#pragma once

#include "compute/compute_namespace.h"

namespace compute {

void InstallComputeRoles();
void RemoveComputeRoles();

}  // namespace compute

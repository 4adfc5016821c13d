// The roles the computation options fill for the layers below: the charge
// and multiplicity and the dialog options of the molecule files, and the
// method and force-field settings of the typing.
#pragma once

#include "compute/compute_namespace.h"

namespace compute {

// engine-restart-needed on (announced when it changes).
void SetEngineRestartNeeded();
// Block-diagonal Newton-Raphson is for Orvel+ under molecular mechanics: any
// other method or force field takes the conjugate gradient instead.
void KeepOptimizerValid();

void InstallOptionRoles();
void RemoveOptionRoles();

}  // namespace compute

// The computation options' part of the start-up: the basis-set library, the
// periodic box and its commands.
#pragma once

#include "compute/compute_namespace.h"

namespace compute {

void RegisterComputationOptions();
// Every table, role and hook of the options back to its start (tests).
void ResetComputationOptions();

}  // namespace compute

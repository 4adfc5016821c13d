// The computations' part of the program's start-up: the result items, the
// run commands of the command language, and the roles the computations own.
#pragma once

#include "compute/compute_namespace.h"

namespace compute {

void RegisterComputeModule();

}  // namespace compute

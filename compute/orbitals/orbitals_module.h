// The orbitals' part of the program's start-up: the grid module is bound
// and the plotted grids installed as the view's and the software renderer's.
#pragma once

#include "compute/compute_namespace.h"

namespace compute {

void RegisterOrbitalModule();

}  // namespace compute

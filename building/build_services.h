// What the object tree asks of structure building: deleting an atom's
// constraints, keeping chirality constraints right when bonds change, the R/S
// label of an atom and the inversion of a stereo centre.
#pragma once

#include "building/building_namespace.h"

namespace building {

// Makes this module answer those calls of the object tree.
void InstallBuildServices();
// Puts the object tree's stand-ins back and forgets the module's state
// (tests).
void ResetBuildServices();

}  // namespace building

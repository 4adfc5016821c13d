// The Model Build, Add Hydrogens and bond perception commands in the running
// workbench: their menu handlers, the key of the drawing tool, re-bond and
// the build-option variable.
#pragma once

#include "building/building_namespace.h"

namespace building {

void RegisterModelBuildCommands();

}  // namespace building

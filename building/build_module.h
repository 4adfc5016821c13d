// Structure building in the running workbench: what the object tree, the
// selections and the dialogs ask of it, its command-language commands and its
// menu commands.
#pragma once

#include "building/building_namespace.h"

namespace building {

// Start-up: installs the services and registers the items and menu handlers.
void RegisterBuildModule();

}  // namespace building

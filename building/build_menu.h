// The Build menu and the building entries of the Edit and Setup menus in the
// running workbench: every command's handler, dialog template and
// command-language item, registered once at start-up.
#pragma once

#include "building/building_namespace.h"

namespace building {

void RegisterBuildMenu();
// Every module of the menu back to its start state (tests).
void ResetBuildMenu();

}  // namespace building

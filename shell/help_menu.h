// The Help menu: contents, help on help, the help topics, the manual, the
// tutorials and Home.
#pragma once

#include "shell/shell_namespace.h"

namespace shell {

// Registers the Help menu's commands.
void RegisterHelpMenu();

}  // namespace shell

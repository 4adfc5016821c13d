// The state of the command language in one call: the script commands, the
// statement executor, the script files, the script contexts, the message
// sink, change delivery, item values, the item table, the menu dispatcher
// with its menu states and busy rules, the custom menus, the main loop, the
// user-interface helpers and the other modules of the layer go back to their
// start state, in the order their links need (contexts hold subscriptions of
// the item table; the custom menus hang on the main window the helpers
// know). Test fixtures call this instead of the modules' own resets. The
// roles the command language calls up through are left as they are.
#pragma once

#include "command/command_namespace.h"

namespace command {

void ResetCommandState();

}  // namespace command

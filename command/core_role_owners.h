// The roles of the object tree that the command language owns: item changes
// reach change delivery, and status texts and beeps reach the status line.
#pragma once

#include "command/command_namespace.h"

namespace command {

// Installs both; at start-up, once the item table exists.
void InstallCommandRoles();
// Only the delivery of item changes (tests of the items).
void InstallItemChangeDelivery();

}  // namespace command

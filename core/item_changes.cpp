#include "core/item_changes.h"

RoleSlot<ItemChangeListener>& ItemChanges() {
  static ItemChangeListener standIn;
  static RoleSlot<ItemChangeListener> slot("item changes", "command", &standIn);
  return slot;
}

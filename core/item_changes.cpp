#include "core/item_changes.h"

namespace core {

RoleSlot<ItemChangeListener>& ItemChanges() {
  static ItemChangeListener standIn;
  static RoleSlot<ItemChangeListener> slot("item changes", "command", &standIn);
  return slot;
}

}  // namespace core

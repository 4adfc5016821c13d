// The object tree announces that a command-language item changed (an atom's
// coordinates, the selection target, the named selections) without knowing
// who listens. The command language installs the listener that delivers the
// change to its callbacks and subscribers.
#pragma once

#include <cstdint>

#include "platform/roles/role_slot.h"
#include "core/core_namespace.h"

namespace core {

class ItemChangeListener {
 public:
  virtual ~ItemChangeListener() = default;
  // Item `item` changed. Stand-in: nothing.
  virtual void ItemChanged(int32_t item) { (void)item; }
};

RoleSlot<ItemChangeListener>& ItemChanges();

// Tells the installed listener.
inline void AnnounceItemChange(int32_t item) { ItemChanges()->ItemChanged(item); }

}  // namespace core

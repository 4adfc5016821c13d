// The status line and the beep, which the object tree uses to say what an
// operation did. The command language owns the status line.
#pragma once

#include <cstdint>

#include "platform/roles/role_slot.h"
#include "core/core_namespace.h"

namespace core {

class StatusLine {
 public:
  virtual ~StatusLine() = default;
  // Shows the formatted text of message `id`. Stand-in: nothing.
  virtual void ShowStatus(int32_t id, const char* text) {
    (void)id;
    (void)text;
  }
  // Stand-in: nothing.
  virtual void Beep() {}
};

RoleSlot<StatusLine>& StatusLineRole();

// Formats message `id` with the arguments and shows it on the status line.
void ShowStructureStatus(int32_t id, ...);

}  // namespace core

// The names of the current force field and of an atom's type, for the
// selection status text. The typing owns the role.
#pragma once

#include "platform/roles/role_slot.h"
#include "core/core_namespace.h"

namespace core {

struct AtomNode;

class AtomTypeNames {
 public:
  virtual ~AtomTypeNames() = default;
  // Stand-ins: empty texts.
  virtual const char* ForceFieldName() { return ""; }
  virtual const char* AtomTypeName(const AtomNode* atom) {
    (void)atom;
    return "";
  }
};

RoleSlot<AtomTypeNames>& AtomTypeNamesRole();

}  // namespace core

// Word lists that their owner builds instead of a numbered string holding
// them: the semi-empirical methods and the density functionals are the rows
// of the computations' catalogue, so their lists are made from the rows
// whenever a list is read. The computations own the role; the numbered
// strings of such lists are empty.
#pragma once

#include <cstdint>
#include <string>

#include "platform/roles/role_slot.h"
#include "core/core_namespace.h"

namespace core {

class BuiltWordLists {
 public:
  virtual ~BuiltWordLists() = default;
  // The text of list `listId` when the owner builds it (true); the stand-in
  // builds none, so the numbered string is read.
  virtual bool ListText(int32_t listId, std::string* text) {
    (void)listId;
    (void)text;
    return false;
  }
};

RoleSlot<BuiltWordLists>& BuiltWordListsRole();

}  // namespace core

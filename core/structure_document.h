// The document that holds the molecular system: the object tree marks it
// changed when the structure changes, and asks or sets its modified flag.
// The molecule files own the document and install this role.
#pragma once

#include "platform/roles/role_slot.h"
#include "core/core_namespace.h"

namespace core {

class StructureDocument {
 public:
  virtual ~StructureDocument() = default;
  // The structure changed: the document needs saving and the undo store
  // knows it. Stand-in: nothing.
  virtual void MarkStructureChanged() {}
  // Stand-in: not modified; nothing.
  virtual bool IsStructureModified() { return false; }
  virtual void SetStructureModified(bool modified) { (void)modified; }
};

RoleSlot<StructureDocument>& StructureDocumentRole();

}  // namespace core

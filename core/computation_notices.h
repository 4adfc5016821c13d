// What the object tree tells the computations: the stored transition-state
// end points and the plotted grid no longer fit the system. The computations
// own the role.
#pragma once

#include "platform/roles/role_slot.h"
#include "core/core_namespace.h"

namespace core {

class ComputationNotices {
 public:
  virtual ~ComputationNotices() = default;
  // An atom was created or deleted. Stand-in: nothing.
  virtual void FreeTransitionStateEndpoints() {}
  // The selection or geometry changed under the plotted grid. Stand-in: nothing.
  virtual void MarkPlotGridStale() {}
  // Atom positions changed: the computed plot grid is forgotten and the
  // default grid box is to be computed again. Stand-in: nothing.
  virtual void PositionsChanged() {}
};

RoleSlot<ComputationNotices>& ComputationNoticesRole();

}  // namespace core

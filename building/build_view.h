// What structure building asks of the molecule view above it: to fit the
// view to the system after a build, and to recompute what it derived from
// atom positions after a rigid move. The view installs it at start-up; until
// then nothing happens.
#pragma once

#include <cstdint>

#include "platform/roles/role_slot.h"
#include "building/building_namespace.h"

namespace building {

// Scale to Fit flags: apply with depth; the same keeping the view's z
// translation (after an alignment).
inline constexpr int32_t kFitApplyWithDepth = 5;
inline constexpr int32_t kFitKeepingDepthShift = 15;

class BuildViewServices {
 public:
  virtual ~BuildViewServices() = default;
  // Scale to Fit with the view's flags (5: apply, with depth). Stand-in:
  // nothing.
  virtual void ScaleToFit(int32_t flags) { (void)flags; }
  // Atoms were moved: the inertial axes are recomputed at their next
  // drawing. Stand-in: nothing.
  virtual void AtomsMoved() {}
  // Atoms or the view were turned about an axis other than the screen's z
  // axis: the aromatic ring circles are recomputed for the tilt. Stand-in:
  // nothing.
  virtual void TurnedOutOfScreenPlane() {}
};
RoleSlot<BuildViewServices>& BuildViewRole();

// Makes the slot exist, so that start-up's wiring report lists it.
void DeclareBuildRoles();

}  // namespace building

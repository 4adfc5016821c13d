// The slots of the view's roles, each with its stand-in.
#include "view/view_roles.h"

namespace view {

RoleSlot<MainToolbar>& MainToolbarRole() {
  static MainToolbar standIn;
  static RoleSlot<MainToolbar> slot("main toolbar", "shell", &standIn);
  return slot;
}

RoleSlot<ComputationState>& ComputationStateRole() {
  static ComputationState standIn;
  static RoleSlot<ComputationState> slot("computation state", "compute", &standIn);
  return slot;
}

RoleSlot<PlottedGrids>& PlottedGridsRole() {
  static PlottedGrids standIn;
  static RoleSlot<PlottedGrids> slot("plotted grids", "compute", &standIn);
  return slot;
}

void ResetViewRoles() {
  MainToolbarRole().Install(nullptr);
  ComputationStateRole().Install(nullptr);
  PlottedGridsRole().Install(nullptr);
}

void DeclareViewRoles() {
  // Calling the accessor is enough: its first call constructs the slot.
  MainToolbarRole();
  ComputationStateRole();
  PlottedGridsRole();
}

}  // namespace view

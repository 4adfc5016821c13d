#include "building/build_view.h"

namespace building {

RoleSlot<BuildViewServices>& BuildViewRole() {
  static BuildViewServices standIn;
  static RoleSlot<BuildViewServices> slot("building's view", "view", &standIn);
  return slot;
}

void DeclareBuildRoles() { BuildViewRole(); }

}  // namespace building

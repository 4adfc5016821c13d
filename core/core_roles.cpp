// The slots of the roles through which core calls up, each with its stand-in
// and the subsystem that installs it.
#include "core/core_roles.h"

#include <cstdarg>

#include "core/atom_type_names.h"
#include "core/built_word_lists.h"
#include "core/computation_notices.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/item_changes.h"
#include "core/measurements.h"
#include "core/node_records.h"
#include "core/settings_codecs.h"
#include "core/status_line.h"
#include "core/structure_building.h"
#include "core/structure_document.h"
#include "core/view_requests.h"

namespace core {

namespace {

template <class Interface>
RoleSlot<Interface>& MakeSlot(const char* role, const char* owner) {
  static Interface standIn;
  static RoleSlot<Interface> slot(role, owner, &standIn);
  return slot;
}

}  // namespace

// Until the view installs its own settings, drawing code that asks is told sticks.
int32_t DisplaySettings::RenderMethod() { return kRenderSticks; }

void StructureBuilding::ComputePrincipalAxes(Vector3 axes[3], Vector3* centre, NamedSelection* list) {
  ComputeInertialAxes(axes, centre, list);
}

// The slot is made on the first call of its accessor, so a role can be asked during start-up
// without depending on the order in which source files are initialised.
RoleSlot<StructureDocument>& StructureDocumentRole() { return MakeSlot<StructureDocument>("structure document", "files"); }
RoleSlot<ViewRequests>& ViewRequestsRole() { return MakeSlot<ViewRequests>("view requests", "view"); }
RoleSlot<DisplaySettings>& DisplaySettingsRole() { return MakeSlot<DisplaySettings>("display settings", "view"); }
RoleSlot<StatusLine>& StatusLineRole() { return MakeSlot<StatusLine>("status line", "command"); }
RoleSlot<StructureBuilding>& StructureBuildingRole() {
  return MakeSlot<StructureBuilding>("structure building", "building");
}
RoleSlot<ComputationNotices>& ComputationNoticesRole() {
  return MakeSlot<ComputationNotices>("computation notices", "compute");
}
RoleSlot<AtomTypeNames>& AtomTypeNamesRole() { return MakeSlot<AtomTypeNames>("atom type names", "forcefield"); }
RoleSlot<BuiltWordLists>& BuiltWordListsRole() { return MakeSlot<BuiltWordLists>("word lists", "compute"); }
RoleSlot<ElementDialog>& ElementDialogRole() { return MakeSlot<ElementDialog>("element dialog", "building"); }
RoleSlot<ErrorReports>& ErrorReportsRole() { return MakeSlot<ErrorReports>("error reports", "command"); }
RoleSlot<SettingsCodecReports>& SettingsCodecReportsRole() {
  return MakeSlot<SettingsCodecReports>("settings codec reports", "command");
}

// Calling an accessor is what constructs its slot, and the returned references are not needed. A
// role added to core needs its call here too, or its slot stays unmade until something first asks
// for it.
void DeclareCoreRoles() {
  ItemChanges();
  StructureDocumentRole();
  ViewRequestsRole();
  DisplaySettingsRole();
  StatusLineRole();
  StructureBuildingRole();
  ComputationNoticesRole();
  AtomTypeNamesRole();
  BuiltWordListsRole();
  ElementDialogRole();
  ErrorReportsRole();
  SettingsCodecReportsRole();
}

// The variable arguments fill the message of this id. The id travels on with the finished text, so
// the status line receives both.
void ShowStructureStatus(int32_t id, ...) {
  char text[1000];
  va_list args;
  va_start(args, id);
  FormatMessageV(id, text, args);
  va_end(args);
  StatusLineRole()->ShowStatus(id, text);
}

}  // namespace core

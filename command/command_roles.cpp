#include "command/command_roles.h"

#include "command/atom_items.h"
#include "command/busy_rules.h"
#include "command/log_file.h"
#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/script_contexts.h"
#include "command/selection_dialogs.h"
#include "command/window_title.h"

namespace command {

RoleSlot<UndoCopyKeeper>& UndoCopyRole() {
  static UndoCopyKeeper standIn;
  static RoleSlot<UndoCopyKeeper> slot("undo copy", "files", &standIn);
  return slot;
}

RoleSlot<ComputationActivity>& ComputationActivityRole() {
  static ComputationActivity standIn;
  static RoleSlot<ComputationActivity> slot("computation activity", "compute", &standIn);
  return slot;
}

RoleSlot<BasisSetNames>& BasisSetNamesRole() {
  static BasisSetNames standIn;
  static RoleSlot<BasisSetNames> slot("basis-set names", "compute", &standIn);
  return slot;
}

RoleSlot<ResidueLabels>& ResidueLabelsRole() {
  static ResidueLabels standIn;
  static RoleSlot<ResidueLabels> slot("residue labels", "building", &standIn);
  return slot;
}

RoleSlot<ViewWindow>& ViewWindowRole() {
  static ViewWindow standIn;
  static RoleSlot<ViewWindow> slot("view window", "shell", &standIn);
  return slot;
}

void DeclareCommandRoles() {
  UndoCopyRole();
  ComputationActivityRole();
  ResidueLabelsRole();
  BasisSetNamesRole();
  ViewWindowRole();
  // Roles declared beside the modules that ask them.
  WindowTitleTextsRole();
  RedisplayInhibitionRole();
  ConversationEndingRole();
  ToolControlsRole();
  KeyboardZoomRole();
  LogDialogsRole();
  ShellTypesRole();
  TypeNameTablesRole();
  ForceFieldSettingsRole();
  DeclareSelectionDialogRoles();
}

}  // namespace command

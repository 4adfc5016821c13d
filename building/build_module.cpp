#include "building/build_module.h"

#include "building/build_services.h"
#include "building/build_view.h"
#include "building/builder_commands.h"
#include "building/build_menu.h"
#include "building/chirality_commands.h"
#include "building/constraints.h"
#include "building/stereochemistry.h"
#include "command/selection_dialogs.h"
#include "core/selections.h"

namespace {

// The letter the selection dialog lists: 'R', 'S' or none.
char RsLetter(const AtomNode* atom) {
  const char label = GetAtomChirality(const_cast<AtomNode*>(atom));
  return label == 'R' || label == 'S' ? label : 0;
}

}  // namespace

void RegisterBuildModule() {
  InstallBuildServices();
  SelectionDialogHooks dialogs{};
  dialogs.atomChirality = RsLetter;
  SetSelectionDialogHooks(dialogs);
  RegisterChiralityCommands();
  DeclareBuildRoles();
  RegisterModelBuildCommands();
  RegisterBuildMenu();
}

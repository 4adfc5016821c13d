#include "build/build_module.h"

#include "build/build_services.h"
#include "build/build_view.h"
#include "build/builder_commands.h"
#include "build/build_menu.h"
#include "build/chirality_commands.h"
#include "build/constraints.h"
#include "build/stereochemistry.h"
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

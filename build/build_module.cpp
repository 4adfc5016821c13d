#include "build/build_module.h"

#include "build/build_services.h"
#include "build/chirality_commands.h"
#include "build/constraints.h"
#include "build/stereochemistry.h"
#include "command/selection_dialogs.h"
#include "core/selections.h"

namespace {

const ConstraintRecord* FindConstraintOn(int32_t kind, AtomNode* const* atoms, int32_t count) {
  AtomNode* slots[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int32_t i = 0; i < count && i < 4; ++i) slots[i] = atoms[i];
  return FindConstraint(static_cast<uint32_t>(kind), slots[0], slots[1], slots[2], slots[3]);
}

// The letter the selection dialog lists: 'R', 'S' or none.
char RsLetter(const AtomNode* atom) {
  const char label = GetAtomChirality(const_cast<AtomNode*>(atom));
  return label == 'R' || label == 'S' ? label : 0;
}

}  // namespace

void RegisterBuildModule() {
  InstallBuildServices();
  SelectionHooks selection{};
  selection.findConstraint = FindConstraintOn;
  selection.getGeometryName = GetGeometryName;
  SetSelectionHooks(selection);
  SelectionDialogHooks dialogs{};
  dialogs.atomChirality = RsLetter;
  SetSelectionDialogHooks(dialogs);
  RegisterChiralityCommands();
}

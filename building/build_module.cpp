/*
 * Wires structure building into the program at start-up: the services and the R/S letters are
 * installed in their roles first, then the commands and the menu are registered.
 */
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

namespace building {

namespace {

// The Select dialog lists and selects atoms by their R/S letter.
class RsLetters : public SelectionChirality {
 public:
  // Any label other than R or S becomes 0, so the dialog sees no third letter. The cast is there
  // because GetAtomChirality takes a non-const atom.
  char Letter(const AtomNode* atom) override {
    const char label = GetAtomChirality(const_cast<AtomNode*>(atom));
    return label == 'R' || label == 'S' ? label : 0;
  }
};

}  // namespace

void RegisterBuildModule() {
  InstallBuildServices();
  // Static because the role is given its address, which must outlive this call.
  static RsLetters letters;
  SelectionChiralityRole().Install(&letters);
  RegisterChiralityCommands();
  DeclareBuildRoles();
  RegisterModelBuildCommands();
  RegisterBuildMenu();
}

}  // namespace building
